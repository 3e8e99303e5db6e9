/*
 * Exercises ByteReader and ByteWriter over plain memory, memory streams and cached streams with
 * different read windows. Most tests prepare a byte vector, by hand or with a writer, then read it
 * back and compare values, position and the ok() state, often along more than one path. Failure is
 * sticky: once a field does not fit, later reads give zero and later writes are dropped. Where a
 * test looks at a stream after use, the reader or writer on it has first been synced or gone out
 * of scope.
 */
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/file/kzCachedInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using kz::BaseStream;
using kz::ByteOrder;
using kz::ByteReader;
using kz::ByteWriter;

// An input stream without a read window: every value goes through read().
class WindowlessSource : public kz::InputStream {
public:
    // BaseStream is a virtual base, so this most derived class has to construct it itself.
    explicit WindowlessSource(Bytes bytes) : BaseStream(BaseStream::FLAG_BINARY), m_bytes(std::move(bytes)) {}

    int getRemaining() override { return static_cast<int>(m_bytes.size()) - m_position; }
    void flush() override {}
    bool isValid() const override { return true; }
    int read(void* target, int count) override
    {
        // Negative counts become 0 and large ones stop at the end: with 9 bytes and position 7, a
        // request for 4 copies 2. The clamp needs getRemaining() to be at least 0, which holds
        // because m_position never passes the size.
        const int n = std::clamp(count, 0, getRemaining());
        std::memcpy(target, m_bytes.data() + m_position, static_cast<size_t>(n));
        m_position += n;
        return n;
    }
    bool setReadPosition(int position) override
    {
        // The size itself is a valid position, meaning the end. A refused position leaves the old
        // one in place.
        if (position < 0 || position > static_cast<int>(m_bytes.size()))
            return false;
        m_position = position;
        return true;
    }
    int getReadPosition() override { return m_position; }
    bool peek(int& byte) override
    {
        if (getRemaining() == 0)
            return false;
        byte = m_bytes[m_position];
        return true;
    }

private:
    Bytes m_bytes;
    int m_position = 0;
};

// Eight bytes every width below reads from its start.
const Bytes kMixedWidths = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};

TEST(ByteReader, EveryWidthInEveryOrder)
{
    struct Case {
        const char* what;
        // Results of all types are widened to 64 bits so one comparison serves every row. Signed
        // values are sign-extended through int64_t, and floats are compared by their bits, which
        // avoids rounding and NaN comparisons.
        uint64_t (*read)(ByteReader&);
        uint64_t little, big, swapped;
    };
    const Case cases[] = {
        {"u8", [](ByteReader& r) -> uint64_t { return r.u8(); }, 0x01, 0x01, 0x01},
        {"i8", [](ByteReader& r) -> uint64_t { return uint64_t(int64_t(r.i8())); }, 1, 1, 1},
        {"u16", [](ByteReader& r) -> uint64_t { return r.u16(); }, 0x0201, 0x0102, 0x0102},
        {"i16", [](ByteReader& r) -> uint64_t { return uint64_t(int64_t(r.i16())); }, 0x0201, 0x0102, 0x0102},
        {"u32", [](ByteReader& r) -> uint64_t { return r.u32(); }, 0x04030201, 0x01020304, 0x01020304},
        {"i32", [](ByteReader& r) -> uint64_t { return uint64_t(int64_t(r.i32())); }, 0x04030201, 0x01020304,
         0x01020304},
        // 8-byte integers keep little-endian order in the swapped form of a stream.
        {"u64", [](ByteReader& r) -> uint64_t { return r.u64(); }, 0x8807060504030201ull, 0x0102030405060788ull,
         0x8807060504030201ull},
        {"i64", [](ByteReader& r) -> uint64_t { return uint64_t(r.i64()); }, 0x8807060504030201ull,
         0x0102030405060788ull, 0x8807060504030201ull},
        {"f32", [](ByteReader& r) -> uint64_t { return std::bit_cast<uint32_t>(r.f32()); }, 0x04030201, 0x01020304,
         0x01020304},
        {"f64", [](ByteReader& r) -> uint64_t { return std::bit_cast<uint64_t>(r.f64()); }, 0x8807060504030201ull,
         0x0102030405060788ull, 0x0102030405060788ull},
    };
    const ByteOrder orders[] = {ByteOrder::Little, ByteOrder::Big, ByteOrder::Swapped};
    for (const Case& c : cases) {
        for (ByteOrder order : orders) {
            SCOPED_TRACE(testing::Message() << c.what << " order " << int(order));
            const uint64_t expected =
                order == ByteOrder::Little ? c.little : order == ByteOrder::Big ? c.big : c.swapped;
            ByteReader fromMemory(kMixedWidths.data(), int(kMixedWidths.size()), order);
            EXPECT_EQ(c.read(fromMemory), expected);
            EXPECT_TRUE(fromMemory.ok());

            // The same through a stream, and written back to the same bytes.
            kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
            stream.write(kMixedWidths.data(), int(kMixedWidths.size()));
            ByteReader fromStream(stream, order);
            EXPECT_EQ(c.read(fromStream), expected);
            // One value has been read since the start, so the position equals its width and
            // selects the matching write below.
            const int width = fromStream.position();

            unsigned char written[8] = {};
            ByteWriter writer(written, 8, order);
            switch (width) {
            case 1: writer.u8(uint8_t(expected)); break;
            case 2: writer.u16(uint16_t(expected)); break;
            case 4: writer.u32(uint32_t(expected)); break;
            default:
                // Width alone is not enough for 8 bytes: in Swapped order f64 is reversed while
                // u64 is not, so writing the double's bits with u64 would give other bytes than
                // were read.
                if (std::string(c.what) == "f64")
                    writer.f64(std::bit_cast<double>(expected));
                else
                    writer.u64(expected);
            }
            EXPECT_EQ(writer.position(), width);
            EXPECT_EQ(Bytes(written, written + width), Bytes(kMixedWidths.begin(), kMixedWidths.begin() + width));
        }
    }
}

// No order is passed to these readers, so it has to come from the stream: 12 34 reads as 0x3412
// without the swap flag and as 0x1234 with it.
TEST(ByteReader, StreamOrderFollowsTheSwapFlag)
{
    const Bytes bytes = {0x12, 0x34};
    kz::MemoryStream plain(const_cast<unsigned char*>(bytes.data()), 2,
                           BaseStream::FLAG_BINARY | BaseStream::FLAG_NOT_OWNER);
    EXPECT_EQ(ByteReader(plain).u16(), 0x3412);
    kz::MemoryStream swapped(const_cast<unsigned char*>(bytes.data()), 2,
                             BaseStream::FLAG_BINARY | BaseStream::FLAG_NOT_OWNER | BaseStream::FLAG_BYTE_SWAP);
    EXPECT_EQ(ByteReader(swapped).u16(), 0x1234);
}

// A record of mixed widths, cut at every length: the read fails at the first field that does not
// fit, every later field reads zero, and nothing past the end is touched.
TEST(ByteReader, ShortReadsFailForGood)
{
    // The fields take 1 + 2 + 4 + 4 + 8 = 19 bytes, so the writer must end exactly at the end of
    // the block.
    Bytes record(19);
    ByteWriter writer(record.data(), int(record.size()));
    writer.u8(0xAB).u16(0xBEEF).u32(0xDEADBEEF).f32(2.5f).u64(0x0102030405060708ull);
    ASSERT_TRUE(writer.ok());
    ASSERT_EQ(writer.position(), 19);

    const int ends[] = {1, 3, 7, 11, 19}; // where each field ends
    for (int cut = 0; cut <= int(record.size()); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes prefix(record.begin(), record.begin() + cut);
        // Sizes 1 and 3 are smaller than some fields, which therefore cross window edges, while 64
        // holds the whole record.
        for (int window : {0, 1, 3, 64}) {
            SCOPED_TRACE(window);
            kz::MemoryStream source(kz::BaseStream::FLAG_BINARY);
            source.write(prefix.data(), int(prefix.size()));
            kz::CachedInputStream cached(&source, window, BaseStream::FLAG_BINARY);
            ByteReader stream(cached);
            ByteReader memory(prefix.data(), int(prefix.size()));
            for (ByteReader* r : {&memory, &stream}) {
                // A braced list is evaluated from left to right, so the fields are read in record
                // order. Passing the same calls as function arguments would not guarantee that.
                const uint64_t values[] = {r->u8(), r->u16(), r->u32(), std::bit_cast<uint32_t>(r->f32()), r->u64()};
                const uint64_t whole[] = {0xAB, 0xBEEF, 0xDEADBEEF, std::bit_cast<uint32_t>(2.5f),
                                          0x0102030405060708ull};
                // With cut = 5, u8 and u16 end at 1 and 3 and are whole, but u32 would end at 7,
                // so it and both later fields must be zero.
                for (int f = 0; f < 5; ++f)
                    EXPECT_EQ(values[f], ends[f] <= cut ? whole[f] : 0u) << "field " << f;
                // This has to be checked before the extra u8 below, which runs past the end even
                // when the whole record was there.
                EXPECT_EQ(r->ok(), cut == 19);
                EXPECT_EQ(r->u8(), 0u);
            }
        }
    }
}

TEST(ByteReader, BlocksAndCountedStrings)
{
    struct Case {
        const char* what;
        Bytes bytes;
        // lengthBytes is the width of the length stored before the text, and max is the greatest
        // length accepted, itself included.
        int lengthBytes, max;
        bool ok;
        const char* text;
    };
    // The first row stores 3 in two little-endian bytes and equals its maximum, so it passes. In
    // the last row the length is 4294967295, which would be -1 as a signed 32-bit value, so a
    // signed comparison with the maximum would let it through.
    const Case cases[] = {
        {"fits", {3, 0, 'a', 'b', 'c'}, 2, 3, true, "abc"},
        {"empty", {0}, 1, 0, true, ""},
        {"over the maximum", {4, 'a', 'b', 'c', 'd'}, 1, 3, false, ""},
        {"longer than the data", {9, 0, 0, 0, 'a', 'b'}, 4, 100, false, ""},
        {"length cut short", {2}, 2, 10, false, ""},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 4, 1 << 30, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteReader reader(c.bytes.data(), int(c.bytes.size()));
        // Starting with other text shows that a failed read empties the string instead of leaving
        // the old content.
        kz::String text("before");
        EXPECT_EQ(reader.string(text, c.lengthBytes, c.max), c.ok);
        EXPECT_EQ(reader.ok(), c.ok);
        EXPECT_STREQ(text.getData(), c.text);
    }

    // A block cut short delivers what arrived.
    const Bytes bytes = {1, 2, 3};
    ByteReader reader(bytes.data(), 3);
    unsigned char block[5] = {};
    // Unlike a typed read, which gives zero when cut short, this returns the partial count and
    // still marks the reader as failed.
    EXPECT_EQ(reader.bytes(block, 5), 3);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(Bytes(block, block + 5), (Bytes{1, 2, 3, 0, 0}));

    // A count checked against what remains before it is used.
    ByteReader counts(bytes.data(), 3);
    EXPECT_TRUE(counts.need(3));
    // Asking for more than remains is itself a failure, although no byte has been read.
    EXPECT_FALSE(counts.need(4));
    EXPECT_FALSE(counts.ok());
}

TEST(ByteReader, NonFiniteFloatsKeptOrReplaced)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Bytes bytes(7 * 4);
    ByteWriter writer(bytes.data(), int(bytes.size()));
    const float stored[] = {1.0f, nan, -inf, 2.0f, 3.0f, inf, 4.0f};
    writer.f32s(stored, 7);

    ByteReader keep(bytes.data(), int(bytes.size()));
    EXPECT_EQ(keep.f32(), 1.0f);
    EXPECT_TRUE(std::isnan(keep.f32()));
    EXPECT_EQ(keep.f32(), -inf);
    EXPECT_EQ(keep.replacedCount(), 0);

    ByteReader replace(bytes.data(), int(bytes.size()));
    // From here NaN and infinities read one at a time come back as 7.0f.
    replace.setNonFinite(kz::NonFinite::Replace, 7.0f);
    EXPECT_EQ(replace.f32(), 1.0f);
    EXPECT_EQ(replace.f32(), 7.0f);
    EXPECT_EQ(replace.f32(), 7.0f);
    // A group with one non-finite value keeps every field; a finite group is taken.
    float vector[3] = {-1.0f, -2.0f, -3.0f};
    // The group is 2, 3 and infinity, so the whole of it is dropped. Its 12 bytes are still
    // consumed, which is why the next read finds 4.0f.
    replace.readF32s(vector, 3);
    EXPECT_EQ(vector[0], -1.0f);
    EXPECT_EQ(vector[2], -3.0f);
    float last = 0.0f;
    replace.readF32(last);
    EXPECT_EQ(last, 4.0f);
    // NaN, negative infinity and the one infinity in the group make 3. Replacing is not a failure,
    // so ok() stays true.
    EXPECT_EQ(replace.replacedCount(), 3);
    EXPECT_TRUE(replace.ok());
}

// The in-place path over a read window and the value-by-value path over read() give the same
// values and leave the stream at the same place, whatever the window's size.
TEST(ByteReader, WindowEdgesReadLikeTheSlowPath)
{
    Bytes bytes;
    {
        kz::MemoryStream out(BaseStream::FLAG_BINARY);
        ByteWriter writer(out, ByteOrder::Big);
        // Each round writes 1 + 2 + 4 + 8 = 15 bytes, 600 in all, which is why the windows below
        // include 14 to 16 and 599 to 601.
        for (int i = 0; i < 40; ++i)
            writer.u8(uint8_t(i)).u16(uint16_t(i * 300)).u32(uint32_t(i * 70001)).u64(uint64_t(i) << 40);
        // The writer is still alive when the bytes are copied out, so it must hand over anything
        // it holds first.
        writer.sync();
        bytes.assign(out.getData(), out.getData() + out.getSize());
    }
    auto readAll = [](ByteReader& r) {
        std::vector<uint64_t> values;
        for (int i = 0; i < 40; ++i) {
            values.push_back(r.u8());
            values.push_back(r.u16());
            values.push_back(r.u32());
            values.push_back(r.u64());
        }
        // The final state goes in as one more value, so comparing two runs also compares whether
        // they succeeded.
        values.push_back(r.ok());
        return values;
    };
    WindowlessSource slowSource(bytes);
    ByteReader slow(slowSource, ByteOrder::Big);
    const std::vector<uint64_t> expected = readAll(slow);
    // Without this, a baseline that failed could match fast readers failing in the same way.
    EXPECT_EQ(expected.back(), 1u);

    // Windows ending just before, on and just after each width's edge.
    for (int window : {1, 2, 3, 4, 5, 7, 8, 9, 14, 15, 16, 17, 31, 32, 33, 599, 600, 601}) {
        SCOPED_TRACE(window);
        kz::MemoryStream source(BaseStream::FLAG_BINARY);
        source.write(bytes.data(), int(bytes.size()));
        // Extra bytes after the records reveal a reader that leaves the stream too far ahead or
        // behind.
        source.write("tail", 4);
        kz::CachedInputStream cached(&source, window, BaseStream::FLAG_BINARY);
        {
            ByteReader fast(cached, ByteOrder::Big);
            EXPECT_EQ(readAll(fast), expected);
        }
        EXPECT_EQ(cached.getReadPosition(), int(bytes.size()));
        char tail[4];
        EXPECT_EQ(cached.read(tail, 4), 4);
        EXPECT_EQ(std::string(tail, 4), "tail");
    }
}

// Looking ahead for a magic word, and handing the stream to a nested reader, across every window
// size: the outer reader picks up exactly where the nested one stopped.
TEST(ByteReader, MatchAndNestedReadsAcrossWindowEdges)
{
    const Bytes bytes = {'G', 'F', 'X', '2', 0x11, 0x22, 0x33, 0x44, 0x55};
    for (int window : {0, 1, 2, 3, 4, 5, 64}) {
        SCOPED_TRACE(window);
        kz::MemoryStream source(BaseStream::FLAG_BINARY);
        source.write(bytes.data(), int(bytes.size()));
        kz::CachedInputStream cached(&source, window, BaseStream::FLAG_BINARY);
        ByteReader outer(cached);
        // The words differ only in the last character, so a mismatch found late must still leave
        // the position at 0, even when the window is shorter than the word.
        EXPECT_FALSE(outer.match("GFX3", 4));
        EXPECT_EQ(outer.position(), 0);
        EXPECT_TRUE(outer.match("GFX2", 4));
        EXPECT_EQ(outer.u8(), 0x11);
        {
            // The nested reader takes 22 33 from the same stream as 0x3322, and its scope ends
            // before the outer one reads on.
            ByteReader nested(*outer.stream());
            EXPECT_EQ(nested.u16(), 0x3322);
        }
        EXPECT_EQ(outer.u8(), 0x44);
        EXPECT_FALSE(outer.atEnd());
        EXPECT_EQ(outer.u8(), 0x55);
        EXPECT_TRUE(outer.atEnd());
        EXPECT_TRUE(outer.ok());
    }
}

TEST(ByteWriter, StreamsTakeTheSameBytesAsTypedWrites)
{
    kz::MemoryStream typed(BaseStream::FLAG_BINARY | BaseStream::FLAG_BYTE_SWAP);
    kz::MemoryStream windowed(BaseStream::FLAG_BINARY | BaseStream::FLAG_BYTE_SWAP);
    {
        ByteWriter writer(windowed);
        for (int i = 0; i < 100; ++i) {
            // Both streams carry the swap flag, so each of the 17 bytes per round must match,
            // including the 8-byte integer, which keeps little-endian order.
            typed.writeUInt32(unsigned(i * 977)).writeFloat(float(i) / 3).writeInt64(-i).writeUInt8(uint8_t(i));
            writer.u32(uint32_t(i * 977)).f32(float(i) / 3).i64(-i).u8(uint8_t(i));
        }
        EXPECT_TRUE(writer.ok());
    }
    ASSERT_EQ(windowed.getSize(), typed.getSize());
    EXPECT_EQ(0, std::memcmp(windowed.getData(), typed.getData(), size_t(typed.getSize())));

    // A writer that runs out of room fails and drops everything after.
    kz::MemoryStream fixed(6, false, BaseStream::FLAG_BINARY);
    ByteWriter full(fixed);
    // The first u32 fills 4 of the 6 bytes and the second does not fit. The u8 would fit, but it
    // is dropped because the writer has already failed, leaving 4.
    full.u32(1).u32(2).u8(3);
    EXPECT_FALSE(full.ok());
    full.sync();
    EXPECT_EQ(fixed.getSize(), 4);

    unsigned char block[3];
    ByteWriter small(block, 3);
    // The second u16 would end at 4 in a block of 3, so the position stays at 2 and no half value
    // counts.
    small.u16(1).u16(2);
    EXPECT_FALSE(small.ok());
    EXPECT_EQ(small.position(), 2);
}

} // namespace
