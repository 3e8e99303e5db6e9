/*
 * Checks how objects take property values from a compact block in a stream. A block is a run of
 * entries, each with a count byte, a property hash, an optional key and that many 4-byte values,
 * and a zero count ends it. readProperties() asks findProperty() to fill an AnimationValueLink for
 * the hash and passes the values on through setPropertyData(). Unknown or over-long entries still
 * have to be consumed in full, or the next count byte would be read from the middle of a value.
 * PropertyObject adds integer arrays to observe this, and Block builds the bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"

namespace {

using kz::MemoryStream;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::DummyObject;

// Blocks name a property by its hash alone, so the tests derive the hashes with the engine's own
// function.
const uint32_t kRadius = kz::hashString("m_radius");
const uint32_t kValues = kz::hashString("m_values");
const uint32_t kMany = kz::hashString("m_many");

// A dummy with two integer properties: "m_values" (three ints) and "m_many" (twenty ints).
class PropertyObject : public DummyObject {
public:
    int32_t m_values[3] = {};
    int32_t m_many[20] = {};
    int setCalls = 0;

    // Fills the link only for the two arrays and leaves other hashes, such as the radius, to the
    // base class. The link points straight into this object, so it must not be used after the
    // object is gone.
    bool findProperty(uint32_t hash, AnimationValueLink& link, uint32_t key) override
    {
        lastKey = key;
        if (hash == kValues || hash == kMany) {
            link.m_owner = this;
            link.m_property = hash;
            link.m_valueType = AnimationValueLink::VALUE_TYPE_INT;
            // The count is the property's capacity, not the number of values in the entry. It is
            // what keeps five incoming values from running past m_values into m_many.
            link.m_valueCount = hash == kValues ? 3 : 20;
            link.m_data = hash == kValues ? static_cast<void*>(m_values) : static_cast<void*>(m_many);
            return true;
        }
        return DummyObject::findProperty(hash, link, key);
    }
    // Counts the calls and lets the base class do the storing, so a test can tell one call per
    // entry from one call per value.
    void setPropertyData(AnimationValueLink& link, const void* source, int32_t byteCount) override
    {
        ++setCalls;
        DummyObject::setPropertyData(link, source, byteCount);
    }
    uint32_t lastKey = 0;
};

struct Block {
    std::vector<unsigned char> bytes;
    // An entry takes 1 + 4 + 4 × count bytes, plus 4 when keyed: two values need 13 bytes, or 17
    // with a key. The count is written separately from the values, so the caller must keep the two
    // in agreement.
    Block& entry(int count, uint32_t property, const std::vector<uint32_t>& values, bool keyed = false,
                 uint32_t key = 0)
    {
        bytes.push_back(static_cast<unsigned char>(count));
        put(property);
        if (keyed)
            put(key);
        for (uint32_t v : values)
            put(v);
        return *this;
    }
    Block& floats(int count, uint32_t property, const std::vector<float>& values)
    {
        std::vector<uint32_t> bits;
        for (float f : values) {
            uint32_t b = 0;
            std::memcpy(&b, &f, 4);
            bits.push_back(b);
        }
        return entry(count, property, bits);
    }
    Block& end()
    {
        bytes.push_back(0);
        return *this;
    }
    void put(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    std::unique_ptr<MemoryStream> stream() const
    {
        // One byte more than the block needs, leaving room for the marker byte that tests append
        // to see where reading stopped.
        auto s = std::make_unique<MemoryStream>(static_cast<int>(bytes.size()) + 1, true, kz::BaseStream::FLAG_BINARY);
        s->write(bytes.data(), static_cast<int>(bytes.size()));
        return s;
    }
};

TEST(PropertyBlockTest, DummyRadiusProperty)
{
    DummyObject* parent = new DummyObject();
    DummyObject* object = new DummyObject();
    parent->addChild(object);
    // The parent holds its own reference after addChild, so object stays usable until the parent
    // is released at the end.
    object->release();
    parent->setPosition(kz::Vector3<float>(1, 0, 0)); // a record of its own can cache
    // Called for its side effect: it computes the radius and sets the cached-bounds flag that the
    // later check relies on.
    parent->getBoundingRadius(false);
    ASSERT_TRUE(parent->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);

    auto in = Block().floats(1, kRadius, {2.5f}).end().stream();
    ASSERT_TRUE(object->readProperties(*in, false));
    EXPECT_EQ(object->getRadius(), 2.5f);
    EXPECT_EQ(in->getRemaining(), 0);
    // Written straight into the member: cached radii above are not invalidated on this path.
    EXPECT_TRUE(parent->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);

    AnimationValueLink link;
    link.prepare();
    // A failed lookup still leaves owner and type in the link, so callers must go by the return
    // value or m_data, not by m_owner.
    EXPECT_FALSE(object->findProperty(kz::hashString("m_enabled"), link, 0));
    EXPECT_EQ(link.m_data, nullptr);
    EXPECT_EQ(link.m_owner, object);
    EXPECT_EQ(link.m_valueType, AnimationValueLink::VALUE_TYPE_FLOAT);

    // getValueLink hands over a link that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<AnimationValueLink> bound(object->getValueLink(kRadius));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->m_property, kRadius);
    EXPECT_EQ(bound->m_valueCount, 1);
    EXPECT_NE(bound->m_data, nullptr);
    const float value = 7.0f;
    // The last argument is a size in bytes, not a number of values: one float is 4.
    bound->m_owner->setPropertyData(*bound, &value, 4);
    EXPECT_EQ(object->getRadius(), 7.0f);
    parent->release();
}

TEST(PropertyBlockTest, ObjectsWithoutPropertiesBindNothing)
{
    kz::graphics::GraphicsObject* object = new kz::graphics::GraphicsObject(kz::OBJECT_TYPE_LIGHT);
    EXPECT_EQ(object->getValueLink(kRadius), nullptr);
    // Their entries are read away whole.
    auto in = Block().floats(3, kRadius, {1, 2, 3}).floats(1, kRadius, {4}).end().stream();
    // The two entries take 17 and 9 bytes and the end marker 1. All 27 must be consumed even
    // though nothing is stored, leaving just this byte.
    in->writeUInt8(0x55);
    EXPECT_TRUE(object->readProperties(*in, false));
    EXPECT_EQ(in->getRemaining(), 1);
    EXPECT_EQ(object->getRadius(), 0.0f);
    object->release();
}

TEST(PropertyBlockTest, EntriesStayInStep)
{
    struct Case {
        const char* what;
        Block block;
        bool keyed;
        std::vector<int32_t> expectedValues;
        std::vector<int32_t> expectedManyHead; // first entries of m_many
        float expectedRadius;
    };
    // Each case puts a readable entry or the end marker behind the difficult one, so a reader that
    // loses its place gets wrong values or a wrong remainder. The count of 200 also needs the
    // count byte to be taken as unsigned, since as a signed byte it would be -56; its 800 bytes of
    // values must be drained although few are kept.
    const Case cases[] = {
        {"empty block reads one byte", Block().end(), false, {0, 0, 0}, {0, 0}, 0.0f},
        {"unknown property with three values is skipped",
         Block().entry(3, 0x12345678, {1, 2, 3}).entry(2, kValues, {8, 9}).end(), false, {8, 9, 0}, {0, 0}, 0.0f},
        {"more values than the property has",
         Block().entry(5, kValues, {1, 2, 3, 4, 5}).floats(1, kRadius, {1.5f}).end(), false, {1, 2, 3}, {0, 0},
         1.5f},
        {"more values than the reader buffers",
         Block()
             .entry(200, kMany, std::vector<uint32_t>(200, 6))
             .entry(1, kValues, {4})
             .end(),
         false, {4, 0, 0}, {6, 6}, 0.0f},
        {"keyed form", Block().entry(2, kValues, {3, 4}, true, 0xCAFE).end(), true, {3, 4, 0}, {0, 0}, 0.0f},
        {"radius once more after an over-long radius entry",
         Block().floats(4, kRadius, {1, 2, 3, 4}).floats(1, kRadius, {9}).end(), false, {0, 0, 0}, {0, 0}, 9.0f},
    };
    for (const Case& c : cases) {
        PropertyObject* object = new PropertyObject();
        auto in = c.block.stream();
        in->writeUInt8(0x55); // the byte after the block must stay unread
        ASSERT_TRUE(object->readProperties(*in, c.keyed)) << c.what;
        EXPECT_EQ(in->getRemaining(), 1) << c.what;
        EXPECT_EQ(std::vector<int32_t>(object->m_values, object->m_values + 3), c.expectedValues) << c.what;
        EXPECT_EQ(object->m_many[0], c.expectedManyHead[0]) << c.what;
        EXPECT_EQ(object->getRadius(), c.expectedRadius) << c.what;
        object->release();
    }
    // Values past 16 never reach the property.
    PropertyObject* object = new PropertyObject();
    // Twenty distinct values for a property with room for twenty, so the cut after the sixteenth
    // comes from the reader's limit and not from the property's size.
    std::vector<uint32_t> values;
    for (uint32_t i = 1; i <= 20; ++i)
        values.push_back(i);
    auto in = Block().entry(20, kMany, values).end().stream();
    ASSERT_TRUE(object->readProperties(*in, false));
    EXPECT_EQ(object->m_many[15], 16);
    EXPECT_EQ(object->m_many[16], 0);
    // The sixteen values arrive in a single call; the four surplus ones must not cause a second,
    // which would overwrite the start of the array.
    EXPECT_EQ(object->setCalls, 1);
    object->release();

    // The keyed form hands the key to findProperty.
    object = new PropertyObject();
    in = Block().entry(1, kValues, {1}, true, 0xCAFE).end().stream();
    ASSERT_TRUE(object->readProperties(*in, true));
    EXPECT_EQ(object->lastKey, 0xCAFEu);
    object->release();
}

TEST(PropertyBlockTest, TruncatedBlocksFail)
{
    // The entries take 13 and 9 bytes and the end marker 1, so lengths 0 to 22 are tried. Lengths
    // 13 and 22 stop exactly between entries and must fail too, because only a zero count ends a
    // block. The second property is unknown, which covers running out of data while skipping.
    const Block full = Block().entry(2, kValues, {3, 4}).entry(1, 0x999, {1}).end();
    for (size_t length = 0; length < full.bytes.size(); ++length) {
        Block cut;
        cut.bytes.assign(full.bytes.begin(), full.bytes.begin() + static_cast<long>(length));
        PropertyObject* object = new PropertyObject();
        auto in = cut.stream();
        EXPECT_FALSE(object->readProperties(*in, false)) << "length " << length;
        object->release();
    }
}

} // namespace
