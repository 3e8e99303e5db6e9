/*
 * Checks how DummyObject reads and writes its binary scene record. Builder puts record bytes
 * together by hand, Stream loads them into a MemoryStream, and read() turns them into an object
 * whose fields and leftover bytes are then compared. Fields follow one another without markers, so
 * one wrong size shifts everything behind it; that is why several records end in a spare byte that
 * has to stay unread. The round-trip and truncation tests take their bytes from written() instead,
 * which sets the reader against the engine's own writer. Objects are reference counted, and the
 * tests hand theirs back with release().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"

namespace {

using kz::MemoryStream;
using kz::graphics::engine::DummyObject;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;
using Bytes = std::vector<unsigned char>;

// Little-endian record bytes built by hand, independent of the engine's streams.
struct Builder {
    Bytes bytes;
    Builder& u8(unsigned v)
    {
        bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    // Shifting takes the lowest byte first whatever the host's byte order is: 0x1234 becomes 34 12
    // 00 00.
    Builder& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    Builder& u16(unsigned v)
    {
        bytes.push_back(static_cast<unsigned char>(v));
        bytes.push_back(static_cast<unsigned char>(v >> 8));
        return *this;
    }
    // Copies the bit pattern rather than converting the value, so NaN and infinity enter the
    // record unchanged.
    Builder& f32(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // A text is a 32-bit byte count followed by the characters, without a terminator: "abc" takes
    // 4 + 3 = 7 bytes, and an empty text is just four zero bytes.
    Builder& text(const std::string& t)
    {
        u32(static_cast<uint32_t>(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    Builder& raw(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

// The fixed part: ignored floats, position, ignored floats, scale, rotation, radius.
Builder& transformPart(Builder& b)
{
    // The whole part is 3 + 3 + 6 + 3 + 4 + 1 = 20 floats, or 80 bytes. The ignored groups hold 99
    // and -7, which no test expects in a field, so a reader that is off by a group fails the
    // comparisons.
    for (int i = 0; i < 3; ++i)
        b.f32(99.0f);
    b.f32(1).f32(2).f32(3);
    for (int i = 0; i < 6; ++i)
        b.f32(-7.0f);
    b.f32(4).f32(5).f32(6);
    b.f32(0).f32(0.6f).f32(0).f32(0.8f);
    b.f32(2.5f);
    return b;
}

// Fills a stream that is ready for reading. No seek is needed after the write, because reading
// starts at the first byte however much has been written.
struct Stream {
    MemoryStream stream;
    // The flags have to match those the bytes were produced with, since they decide the byte order
    // in which numbers are decoded.
    explicit Stream(const Bytes& bytes, unsigned flags = kz::BaseStream::FLAG_BINARY)
        : stream(static_cast<int>(bytes.size()), true, flags)
    {
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    }
};

// Returns a copy of the bytes, so the result outlives the local stream. A failed write is reported
// but does not stop the caller, which then goes on with whatever was written.
Bytes written(DummyObject& object, unsigned flags = kz::BaseStream::FLAG_BINARY)
{
    MemoryStream out(0, true, flags);
    EXPECT_TRUE(object.write(out));
    return Bytes(out.getData(), out.getData() + out.getSize());
}

TEST(ObjectRecordTest, ReadsARecordFromAnIndependentWriter)
{
    Builder b;
    transformPart(b);
    // The stored identifier hash is deliberately not the hash of "front wheel", so the check
    // further down can tell a recomputed hash from one that was merely read.
    b.u32(0x11111111).u32(0xABCD1234); // identifier hash (recomputed from the text), name hash
    b.text("front wheel");
    b.text(""); // no name text: the stored hash stands
    b.u32(0);   // variation 0 reads as every variation
    // Bit 16 lies outside the 16 bits that are kept and bit 0 is the cached-bounds bit, so
    // 0x00012365 should end up as 0x2364 before the Euler flag is added.
    b.u32(0x00012365);
    b.u8(1).u8(0);                                  // no data tree
    // The 16-bit count gives the length of the key text, so this entry is 1 + 4 + 2 + 3 = 10
    // bytes. Discarding it still means stepping over all ten, or the next tag would be read from
    // inside the text.
    b.u8(2).u32(0x1234).u16(3).raw({'a', 'b', 'c'}); // key, discarded
    // Nothing follows an unknown tag, so the reader has to take the very next byte as a tag. If it
    // skipped anything here, the Euler angles below would be lost.
    b.u8(77);                                       // unknown tag: no payload
    b.u8(3).f32(0.1f).f32(0.2f).f32(0.3f);          // Euler angles
    b.u8(4).u32(0).u16(0);
    b.u8(0);
    b.f32(0).f32(0); // graphics record
    b.u8(0xEE);      // the next record's first byte stays in the stream

    Stream in(b.bytes);
    DummyObject* object = new DummyObject();
    ASSERT_TRUE(object->read(in.stream));
    // Exactly the 0xEE byte is left: the reader took the whole record and nothing of what comes
    // after it.
    EXPECT_EQ(in.stream.getRemaining(), 1);
    EXPECT_EQ(object->getPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(object->getScale(), Vec3(4, 5, 6));
    EXPECT_EQ(object->getRotation(), Quat(0, 0.6f, 0, 0.8f));
    EXPECT_EQ(object->getRadius(), 2.5f);
    EXPECT_EQ(object->getIdentifier().getHash(), kz::hashString("front wheel"));
    EXPECT_EQ(object->getIdentifier().getName(), "front wheel");
    EXPECT_EQ(object->getName().getHash(), 0xABCD1234u);
    EXPECT_FALSE(object->getName().hasName());
    EXPECT_EQ(object->getVariation(), 0x3FFFFFFFu);
    // Low 16 bits replace the flags; the cached-bounds bit is cleared; the tag adds the Euler flag.
    EXPECT_EQ(object->getFlags(), (0x2365 & ~0x1) | kz::OBJECT_FLAG_EULER_ROTATION);
    EXPECT_EQ(object->getData()->m_eulerAngles, Vec3(0.1f, 0.2f, 0.3f));
    object->release();
}

// NaN and infinity from a shared file never reach the object: a position, scale, rotation, radius
// or angle group holding one keeps the object's value, and the rest of the record reads on.
TEST(ObjectRecordTest, NonFiniteTransformValuesKeepTheObjectsValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Builder b;
    for (int i = 0; i < 3; ++i)
        b.f32(nan); // ignored floats are not checked
    // One bad component rejects the whole group: 1 and 3 are finite, yet the position must not
    // become a mix of old and new values.
    b.f32(1).f32(nan).f32(3);
    for (int i = 0; i < 6; ++i)
        b.f32(inf);
    // The only clean group among the checked ones; it shows that a rejected position does not stop
    // later groups from being applied.
    b.f32(4).f32(5).f32(6);
    b.f32(0).f32(-inf).f32(0).f32(0.8f);
    b.f32(nan);
    b.u32(0).u32(0).text("").text("");
    b.u32(0).u32(0);
    b.u8(3).f32(0.1f).f32(inf).f32(0.3f);
    b.u8(0);
    b.f32(0).f32(0);

    Stream in(b.bytes);
    DummyObject* object = new DummyObject();
    // The values before reading are the reference, so the test does not depend on what a new
    // object starts with.
    const Vec3 position = object->getPosition();
    const Quat rotation = object->getRotation();
    const float radius = object->getRadius();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(object->read(in.stream));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(object->getPosition(), position);
    EXPECT_EQ(object->getScale(), Vec3(4, 5, 6));
    EXPECT_EQ(object->getRotation(), rotation);
    EXPECT_EQ(object->getRadius(), radius);
    EXPECT_TRUE(std::isfinite(object->getData()->m_eulerAngles.y));
    // The four are one each in position, rotation, radius and Euler angles. The three NaN and six
    // infinite values in the ignored floats must not be counted, or the log would say 13.
    EXPECT_NE(log.find("4 non-finite value(s)"), std::string::npos) << log;
    EXPECT_EQ(in.stream.getRemaining(), 0);
    object->release();
}

TEST(ObjectRecordTest, RoundTripKeepsEveryFieldAndWritesTheSameBytes)
{
    // With the byte-swap flag, writer and reader must both swap; if only one did, lengths and
    // floats would come out wrong.
    for (unsigned flags : {kz::BaseStream::FLAG_BINARY, kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_BYTE_SWAP}) {
        DummyObject* source = new DummyObject();
        source->setRotationScaleTranslate(Quat(0.5f, -0.5f, 0.5f, 0.5f), Vec3(1, 2, 3), Vec3(-4, 5, 6.5f));
        source->setEulerRotation(Vec3(1, 2, 3));
        source->setRadius(9.0f);
        source->setIdentifier(kz::HashKey("ident", true));
        source->setName(kz::HashKey("name of it", true));
        source->setVariation(0x5);
        source->addFlag(kz::OBJECT_FLAG_HIDE | kz::OBJECT_FLAG_BOUNDS_VALID);

        const Bytes bytes = written(*source, flags);
        // Base record: 80 + 8 + 4 + 5 + 4 + 10 + 8, Euler tag 13, empty key tag 7, end 1; graphics 8.
        EXPECT_EQ(bytes.size(), 80u + 8 + 4 + 5 + 4 + 10 + 8 + 13 + 7 + 1 + 8);

        Stream in(bytes, flags);
        DummyObject* copy = new DummyObject();
        ASSERT_TRUE(copy->read(in.stream));
        EXPECT_EQ(in.stream.getRemaining(), 0);
        EXPECT_EQ(copy->getPosition(), source->getPosition());
        EXPECT_EQ(copy->getRotation(), source->getRotation());
        EXPECT_EQ(copy->getScale(), source->getScale());
        EXPECT_EQ(copy->getRadius(), 9.0f);
        EXPECT_EQ(copy->getIdentifier().getName(), "ident");
        EXPECT_EQ(copy->getName().getName(), "name of it");
        EXPECT_EQ(copy->getVariation(), 0x5u);
        // The source was written with the cached-bounds bit set, but reading clears it, because a
        // cached radius means nothing for a freshly loaded object.
        EXPECT_EQ(copy->getFlags(), kz::OBJECT_FLAG_HIDE | kz::OBJECT_FLAG_EULER_ROTATION);
        EXPECT_EQ(copy->getData()->m_eulerAngles, Vec3(1, 2, 3));
        copy->addFlag(kz::OBJECT_FLAG_BOUNDS_VALID); // as the source had it
        // Comparing bytes also covers parts of the record that have no getter check above.
        EXPECT_EQ(written(*copy, flags), bytes);
        source->release();
        copy->release();
    }
}

TEST(ObjectRecordTest, TruncatedRecordsFailAtEveryLength)
{
    DummyObject* source = new DummyObject();
    source->setEulerRotation(Vec3(1, 2, 3));
    source->setIdentifier(kz::HashKey("abc", true));
    source->setName(kz::HashKey("name", true));
    const Bytes bytes = written(*source);
    source->release();
    // Stops one short of the full size, so each proper prefix is tried, from the empty stream to a
    // record that lacks only its last byte.
    for (size_t length = 0; length < bytes.size(); ++length) {
        Stream in(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length)));
        DummyObject* object = new DummyObject();
        EXPECT_FALSE(object->read(in.stream)) << "length " << length;
        object->release();
    }
}

TEST(ObjectRecordTest, LyingTextLengthsFail)
{
    // As signed 32-bit numbers the first two are negative, -1 and the smallest value, and the
    // third is the largest. The others are plausible lengths that merely exceed the 40 bytes
    // present.
    const uint32_t lengths[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 64, 0x10000};
    for (uint32_t length : lengths) {
        Builder b;
        transformPart(b);
        b.u32(0).u32(0).u32(length);
        b.raw(Bytes(40, 'x')); // fewer bytes than claimed
        Stream in(b.bytes);
        DummyObject* object = new DummyObject();
        EXPECT_FALSE(object->read(in.stream)) << length;
        object->release();
    }
}

TEST(ObjectRecordTest, LongTextsAreRead)
{
    const std::string name(5000, 'n');
    Builder b;
    transformPart(b);
    // The stored name hash is 0 here, so the expected hash can only come from the text.
    b.u32(0).u32(0).text("").text(name).u32(1).u32(0).u8(0).f32(0).f32(0);
    Stream in(b.bytes);
    DummyObject* object = new DummyObject();
    ASSERT_TRUE(object->read(in.stream));
    EXPECT_EQ(object->getName().getHash(), kz::hashString(name.c_str()));
    EXPECT_EQ(object->getName().getName().getLength(), 5000);
    object->release();
}

TEST(ObjectRecordTest, GraphicsRecordLayouts)
{
    struct Case {
        const char* what;
        Bytes tail;
        bool ok;
        int remaining;
    };
    Builder current;
    current.f32(0).f32(0).u8(9);
    Builder old;
    // The older layout announces itself by a first word with all bits set, followed by nine
    // floats: 4 + 36 = 40 bytes. As a float that word is a NaN, so it cannot be confused with a
    // finite first value of the two-float layout.
    old.u32(0xFFFFFFFF);
    for (int i = 0; i < 9; ++i)
        old.f32(1.0f);
    old.u8(9);
    Builder oldShort;
    // These 12 bytes would be enough for the two-float layout. The failure therefore proves that
    // the marker commits the reader to the longer one.
    oldShort.u32(0xFFFFFFFF).f32(1).f32(1);
    const Case cases[] = {
        {"two floats", current.bytes, true, 1},
        {"older 40-byte layout", old.bytes, true, 1},
        {"older layout cut short", oldShort.bytes, false, 0},
        {"one float only", Bytes{0, 0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        Builder b;
        transformPart(b);
        b.u32(0).u32(0).text("").text("").u32(1).u32(0).u8(0).raw(c.tail);
        Stream in(b.bytes);
        DummyObject* object = new DummyObject();
        EXPECT_EQ(object->read(in.stream), c.ok) << c.what;
        // After a failed read the position in the stream is unspecified, so it is compared for
        // successful cases only.
        if (c.ok) {
            EXPECT_EQ(in.stream.getRemaining(), c.remaining) << c.what;
        }
        object->release();
    }
}

TEST(ObjectRecordTest, DataTreeSectionIsReadAndDiscarded)
{
    Builder b;
    transformPart(b);
    b.u32(0).u32(0).text("").text("").u32(1).u32(0);
    // A binary data tree: a root keyed by hash 5 with one value and no children.
    b.u8(1).u8(1);
    b.u8(1).u8(0).u32(5);                                  // node, key by hash
    // The value's length of 2 counts the zero byte behind the '4', unlike the texts in the fixed
    // part, which carry no terminator.
    b.u8(1).u8(1).raw({'v'}).u8(6).u16(2).raw({'4', 0});   // one value: key "v", text "4"
    b.u8(0);                                               // end of values
    b.u8(0);                                               // end of children
    b.u8(0);                                               // end of tags
    b.f32(0).f32(0).u8(0x42);
    Stream in(b.bytes);
    DummyObject* object = new DummyObject();
    ASSERT_TRUE(object->read(in.stream));
    // The tree is discarded, so the stream position is the only evidence that it was walked
    // correctly; one miscounted level would leave a different remainder.
    EXPECT_EQ(in.stream.getRemaining(), 1);
    object->release();
}

} // namespace
