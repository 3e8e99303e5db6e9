/*
 * Checks the software pixel store behind a texture: how it attaches, how many bytes a level gets,
 * what a lock returns and which display size it reports. The tests make a Texture, construct the
 * data on it with new and then work through the data's pointer. Constructing the data is what
 * attaches it, so the texture has to exist first, and the tests delete no data themselves:
 * releasing the texture is their one cleanup. Level sizes and pitches are compared with fixed
 * numbers that follow from the dimensions and the bits per pixel.
 */
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/kzTexturePalette.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// From the address sanitizer's runtime: the size a live heap block was allocated with.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace {

using kz::graphics::Texture;
using kz::graphics::TextureDataSW;
using kz::graphics::TextureDataSWRaw;
using kz::graphics::TextureLevel;

// Writes every byte a level should have; the address sanitizer reports a level made too small, and
// where it runs the exact allocation size is compared as well.
void expectLevelBytes(TextureDataSW& data, int32_t level, uint64_t bytes)
{
    SCOPED_TRACE(testing::Message() << "level " << level);
    TextureLevel* descriptor = data.getLevel(level);
    // A failed ASSERT leaves this helper and not the calling test, so the caller goes on with its
    // next check.
    ASSERT_NE(descriptor, nullptr);
    // Zero bytes means a descriptor that exists but has no pixels, unlike a level out of range,
    // whose descriptor itself is null.
    if (bytes == 0) {
        EXPECT_EQ(descriptor->m_pixels, nullptr);
        return;
    }
    ASSERT_NE(descriptor->m_pixels, nullptr);
    std::memset(descriptor->m_pixels, 0x5A, bytes);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__sanitizer_get_allocated_size(descriptor->m_pixels), bytes);
#endif
}

// Owns one reference to the texture and gives it back in the destructor. Copying is deleted
// because two owners would release the same reference twice.
class SoftwareTexture {
public:
    SoftwareTexture(int32_t storage, int32_t type, int32_t width, int32_t height, int32_t depth, uint32_t format,
                    int32_t levels)
        : m_texture(new Texture(storage, "", type, width, height, depth, format, nullptr, 0, levels))
    {
    }
    ~SoftwareTexture() { m_texture->release(); }
    SoftwareTexture(const SoftwareTexture&) = delete;
    SoftwareTexture& operator=(const SoftwareTexture&) = delete;

    Texture& operator*() const { return *m_texture; }
    Texture* operator->() const { return m_texture; }

private:
    Texture* m_texture;
};

TEST(TextureDataSW, AttachesWithADescriptorPerLevel)
{
    SoftwareTexture texture(1, 2, 16, 16, 1, 2, 4);
    TextureDataSW* data = new TextureDataSW(*texture);
    EXPECT_EQ(texture->getData(), data);
    EXPECT_EQ(&data->getTexture(), &*texture);
    // Four levels in total are one base level and 3 extra ones, so indexes 0 to 3 have descriptors
    // while 4 and -1 give null.
    EXPECT_EQ(data->getExtraLevelCount(), 3);
    EXPECT_FALSE(data->ownsPixels());
    EXPECT_EQ(data->getPixelInfo()->m_format, 2u);
    EXPECT_EQ(data->getPixelInfo()->m_bitsPerPixel, 32u);

    EXPECT_EQ(data->getLevel(0), data->getLevel0());
    EXPECT_NE(data->getLevel(3), nullptr);
    EXPECT_NE(data->getLevel(3), data->getLevel(2));
    EXPECT_EQ(data->getLevel(4), nullptr);
    EXPECT_EQ(data->getLevel(-1), nullptr);

    // Levels set from outside; a level the data does not have is ignored.
    uint8_t pixels[4] = {};
    data->setLevel(0, pixels, 4);
    data->setLevel(2, pixels + 1, 2);
    data->setLevel(9, pixels, 9);
    EXPECT_EQ(data->getLevel0()->m_pixels, pixels);
    EXPECT_EQ(data->getLevel0()->m_value, 4u);
    EXPECT_EQ(data->getLevel(2)->m_pixels, pixels + 1);
    EXPECT_EQ(data->getLevel(2)->m_value, 2u);
}

// A level's dimensions are the base ones halved once per level and rounded down; its bytes are
// their product times the bits per pixel, divided by 8 and rounded down again. At 4 bits, 10x6
// takes 60 * 4 / 8 = 30 bytes and its 5x3 level 15 * 4 / 8 = 7. Depth halves too: 8x8x8 at 16 bits
// takes 1024 bytes, then 4x4x4 takes 128.
TEST(TextureDataSW, AllocatedLevelsHalveEachStep)
{
    const struct {
        int32_t type;
        uint32_t width, height, depth, format;
        int32_t levels;
        std::vector<uint64_t> bytes;
        std::vector<uint32_t> widths;
    } cases[] = {
        {2, 256, 128, 1, 2, 3, {131072, 32768, 8192}, {256, 128, 64}},
        {2, 10, 6, 1, 11, 2, {30, 7}, {10, 5}},
        {3, 8, 8, 8, 3, 3, {1024, 128, 16}, {8, 4, 2}},
        // Levels past the size hold nothing, however many are asked for.
        {2, 2, 1, 1, 7, 40, {8, 0, 0}, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth << " format " << c.format);
        SoftwareTexture texture(1, c.type, int32_t(c.width), int32_t(c.height), int32_t(c.depth), c.format, c.levels);
        TextureDataSW* data = new TextureDataSW(*texture);
        uint8_t* level0 = data->allocateLevels(c.width, c.height, c.depth);
        EXPECT_TRUE(data->ownsPixels());
        EXPECT_EQ(level0, data->getLevel0()->m_pixels);
        // After allocateLevels the memory size is that of level 0 alone: 131072 for the first
        // case, not the 172032 of its three levels together.
        EXPECT_EQ(data->getMemorySize(), c.bytes[0]);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            expectLevelBytes(*data, int32_t(i), c.bytes[i]);
            // allocateLevels leaves the level's width in m_value. Dimensions are not held at 1:
            // the 2x1 case has widths 2, 1, 0, and its level 1 is already empty because the height
            // has become 0.
            EXPECT_EQ(data->getLevel(int32_t(i))->m_value, c.widths[i]) << i;
        }
        // Level 39 halves more often than a 32-bit size has bits, so this checks that such a level
        // still comes out empty.
        if (c.levels == 40)
            expectLevelBytes(*data, 39, 0);
    }
}

TEST(TextureDataSW, AllocatingAgainReplacesThePixels)
{
    SoftwareTexture texture(1, 2, 8, 8, 1, 2, 2);
    TextureDataSW* data = new TextureDataSW(*texture);
    data->allocateLevels(8, 8, 1);
    // Replaces the whole set and not just level 0: level 1 loses its pixels too. The argument is a
    // byte count, and the same 100 lands in m_value, where allocateLevels puts a width.
    uint8_t* alone = data->allocateLevel0(100);
    EXPECT_EQ(data->getLevel0()->m_value, 100u);
    EXPECT_EQ(data->getMemorySize(), 100u);
    expectLevelBytes(*data, 0, 100);
    EXPECT_EQ(data->getLevel(1)->m_pixels, nullptr);
    EXPECT_EQ(alone, data->getLevel0()->m_pixels);
}

// A level given a size of its own: the other levels keep theirs; pixels from elsewhere have no size
// and cannot be resized.
TEST(TextureDataSW, ResizedLevelKeepsItsNewSize)
{
    SoftwareTexture texture(1, 2, 8, 8, 1, 38, 3);
    TextureDataSW* data = new TextureDataSW(*texture);
    data->allocateLevels(8, 8, 1);
    // At 3 bytes a pixel, level 1 is 4 * 4 * 3 = 48 bytes and level 2 is 2 * 2 * 3 = 12.
    EXPECT_EQ(data->getLevelSize(2), 12u);
    uint8_t* grown = data->resizeLevel(2, 700);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(data->getLevel(2)->m_pixels, grown);
    // Resizing changes the byte size but not m_value, which stays at the level's width, 8 >> 2 =
    // 2.
    EXPECT_EQ(data->getLevel(2)->m_value, 2u);
    EXPECT_EQ(data->getLevelSize(2), 700u);
    EXPECT_EQ(data->getLevelSize(1), 48u);
    expectLevelBytes(*data, 2, 700);
    EXPECT_EQ(data->resizeLevel(3, 10), nullptr);

    uint8_t outside[16] = {};
    SoftwareTexture borrowed(1, 2, 2, 2, 1, 2, 1);
    TextureDataSW* lent = new TextureDataSW(*borrowed);
    lent->setLevel0(outside, 2);
    EXPECT_EQ(lent->getLevelSize(0), 0u);
    EXPECT_EQ(lent->resizeLevel(0, 32), nullptr);
    EXPECT_EQ(lent->getLevel0()->m_pixels, outside);
    // Detaches the stack array, so the data no longer points at it when the texture is released.
    lent->setLevel0(nullptr, 0);
}

TEST(TextureDataSW, UnsupportedFormatHasNoSizes)
{
    // The capture has to start before the data is constructed, because the constructor already
    // logs the message.
    zvtest::LogCapture log;
    SoftwareTexture texture(1, 2, 64, 64, 1, 18, 2);
    TextureDataSW* data = new TextureDataSW(*texture);
    EXPECT_NE(log.finish().find("Pixel format not supported\n"), std::string::npos);
    EXPECT_EQ(data->getPixelInfo()->m_bitsPerPixel, 0u);
    EXPECT_EQ(data->allocateLevels(64, 64, 1), nullptr);
    EXPECT_EQ(data->getMemorySize(), 0u);
}

// The pitch is the byte length of one row in the locked level: the width halved once per level,
// times the bits per pixel, divided by 8. Format 3 at width 256 and level 2 gives 64 * 2 = 128;
// format 11, at half a byte a pixel, gives 256 / 2 = 128 for level 0.
TEST(TextureDataSW, LockGivesLevelPixelsAndPitch)
{
    const struct {
        uint32_t format;
        int32_t width;
        int32_t level;
        uint32_t pitch;
    } cases[] = {
        {3, 256, 2, 128}, {3, 256, 0, 512}, {1, 5, 0, 15}, {12, 16, 0, 32}, {11, 256, 0, 128}, {16, 256, 1, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width << " level " << c.level);
        SoftwareTexture texture(1, 2, c.width, 8, 1, c.format, 3);
        TextureDataSW* data = new TextureDataSW(*texture);
        data->allocateLevels(uint32_t(c.width), 8, 1);
        uint32_t pitch = 0;
        EXPECT_EQ(data->lockLevel(c.level, &pitch, TextureDataSW::kLockRead), data->getLevel(c.level)->m_pixels);
        EXPECT_EQ(pitch, c.pitch);
        data->unlockLevel(c.level);
        EXPECT_EQ(data->lockLevel(3, &pitch, 0), nullptr);
    }
}

TEST(TextureDataSW, TablePaletteAndDisplaySize)
{
    SoftwareTexture texture(1, 2, 3, 5, 1, 7, 1);
    TextureDataSW* data = new TextureDataSW(*texture);
    EXPECT_EQ(data->getTableSize(), 0u);
    int32_t* table = data->allocateTable(4);
    EXPECT_EQ(data->getTableSize(), 4u);
    EXPECT_TRUE(std::all_of(table, table + 4, [](int32_t v) { return v == 0; }));
    // A second allocation sets the count to 2 and does not add to the 4 entries from before.
    data->allocateTable(2);
    EXPECT_EQ(data->getTableSize(), 2u);

    data->setPalette(new kz::graphics::TexturePalette(16, 7));
    data->setPalette(new kz::graphics::TexturePalette(4, 3));
    EXPECT_EQ(data->getPalette()->getCount(), 4);

    int32_t x = 0, y = 0;
    data->setDisplaySize(9, 9); // software data keeps no display size of its own
    data->getDisplaySize(x, y);
    // Display sizes are 16.16 fixed point, so the texture's width of 3 is reported as 3 << 16 =
    // 196608, and the 9 set above has no effect.
    EXPECT_EQ(x, 3 << 16);
    EXPECT_EQ(y, 5 << 16);
}

TEST(TextureDataSWRaw, AllocatesForCpuAndTargetKinds)
{
    const struct {
        int32_t storage;
        uint32_t format;
        bool allocated;
        // False means that the zero fill is not checked for this row, not that the pixels must
        // differ from zero.
        bool cleared;
    } cases[] = {
        {0, 2, false, false}, {1, 4, true, true}, {1, 3, true, true},  {1, 2, true, true},
        {2, 2, false, false}, {3, 2, true, true}, {3, 7, true, false}, {1, 35, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.storage << " format " << c.format);
        SoftwareTexture texture(c.storage, 2, 16, 8, 1, c.format, 2);
        TextureDataSWRaw* data = new TextureDataSWRaw(*texture);
        EXPECT_EQ(texture->getData(), data);
        EXPECT_EQ(data->ownsPixels(), c.allocated);
        EXPECT_EQ(data->getLevel0()->m_pixels != nullptr, c.allocated);
        EXPECT_EQ(data->getLevel(1)->m_pixels != nullptr, c.allocated);
        if (c.cleared) {
            const uint8_t* pixels = data->getLevel0()->m_pixels;
            EXPECT_TRUE(std::all_of(pixels, pixels + data->getMemorySize(), [](uint8_t b) { return b == 0; }));
        }
        // The table gets its single zero entry for every kind in the list, also for kinds 0 and 2,
        // which have no pixels.
        ASSERT_EQ(data->getTableSize(), 1u);
        EXPECT_EQ(data->getTable()[0], 0);
        EXPECT_EQ(data->getWidth(), 16);
        EXPECT_EQ(data->getHeight(), 8);
    }
}

TEST(TextureDataSWRaw, StoredDisplaySizeWinsWhenSet)
{
    SoftwareTexture texture(2, 2, 16, 8, 1, 2, 1);
    TextureDataSWRaw* data = new TextureDataSWRaw(*texture);
    int32_t x = 0, y = 0;
    data->getDisplaySize(x, y);
    EXPECT_EQ(x, 16 << 16);
    EXPECT_EQ(y, 8 << 16);

    // Set through the texture, which passes the size on to its attached data.
    texture->forwardDisplaySize(3 << 16, 2 << 16);
    data->getDisplaySize(x, y);
    EXPECT_EQ(x, 3 << 16);
    EXPECT_EQ(y, 2 << 16);

    // One zero is enough to drop the stored pair: y comes back as the texture's 8 << 16 and not as
    // 7.
    data->setDisplaySize(0, 7);
    data->getDisplaySize(x, y);
    EXPECT_EQ(x, 16 << 16);
    EXPECT_EQ(y, 8 << 16);
}

} // namespace
