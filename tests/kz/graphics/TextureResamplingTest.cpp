/*
 * Checks the software texture resampling functions pixel by pixel: mip chains, resizing,
 * resampling of one level, and the wrapped border. Sources are mostly filled by ramp, and results
 * are compared as 32-bit words with values worked out here, by meanOfFour for halving and
 * swapRedBlue for the channel exchange. The wrapped test uses resampleLevel as its reference, so
 * it leans on the whole-step test, which compares that function with source pixels directly.
 * Refused input is expected to give a null texture or false.
 */
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureResampling.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SoftwareTextures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace resampling_test {

using kz::graphics::Texture;
using zvtest::bgra;
using zvtest::channelOf;
using zvtest::pixelWord;
using Held = zvtest::HeldTexture;

// Every channel different, so that averaging, sampling and swapped channels all show.
uint32_t ramp(int32_t level, uint32_t x, uint32_t y)
{
    // The level shifts only the first channel, by 40 a level, so a pixel read from the wrong level
    // shows there. The masks let values wrap: the last channel passes 255 once x + y reaches 56.
    return bgra((x * 5 + uint32_t(level) * 40) & 0xFF, (y * 7) & 0xFF, (x * 3 + y * 2) & 0xFF, (200 + x + y) & 0xFF);
}

uint32_t swapRedBlue(uint32_t word)
{
    // Bytes 1 and 3 stay, bytes 0 and 2 trade places: 0x11223344 becomes 0x11443322. Applying it
    // twice gives the word back.
    return (word & 0xFF00FF00u) | (word >> 16 & 0xFF) | (word & 0xFF) << 16;
}

// The mean, rounded down, of the 2 x 2 pixels a half-size pixel covers.
uint32_t meanOfFour(const Texture& texture, int32_t level, uint32_t x, uint32_t y)
{
    // The level is the finer one being averaged, while x and y count pixels of the half-size
    // result. Pixel (1, 0) of the result covers columns 2 and 3 of rows 0 and 1.
    const uint32_t w = uint32_t(texture.getWidth()) >> level;
    uint32_t word = 0;
    for (int shift : {0, 8, 16, 24}) {
        // Channels are summed apart so that no carry runs into the neighbouring one. Four times
        // 255 is 1020, and shifted right by 2 that is 255 again, so the result fits its byte.
        uint32_t sum = 0;
        for (uint32_t p : {2 * y * w + 2 * x, 2 * y * w + 2 * x + 1, (2 * y + 1) * w + 2 * x, (2 * y + 1) * w + 2 * x + 1})
            sum += channelOf(pixelWord(texture, level, p), shift);
        word |= (sum >> 2) << shift;
    }
    return word;
}

} // namespace resampling_test

using namespace resampling_test;

TEST(TextureResamplingTest, MipChainsHalveWhileBothSidesStayAboveFour)
{
    // The levels field counts the full-size level too. 20 x 20 has two, the second being 10 x 10,
    // while 16 x 16 has one because 8 x 8 is not made; 256 x 256 runs through 128, 64 and 32 down
    // to 16.
    struct Case {
        int32_t width;
        int32_t height;
        int32_t levels;
    };
    // Below 10 pixels a side there is no halving to make: the chain is a one-level copy.
    const Case cases[] = {{64, 32, 2}, {256, 256, 5}, {16, 16, 1}, {10, 40, 1}, {12, 12, 1}, {20, 20, 2},
                          {8, 8, 1}, {9, 64, 1}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // mipLevelCount answers 0 for the sizes under 10 wide, yet buildMipChain still returns one
        // level for them, so a caller cannot use the count directly as the number of levels in the
        // chain.
        EXPECT_EQ(kz::graphics::mipLevelCount(c.width, c.height), c.levels == 1 && c.width < 10 ? 0 : c.levels);
        Held source(zvtest::makePixelTexture(c.width, c.height, 1, ramp));
        source->setRegionCount(2);
        // A mark on the second region, looked for in the chain below: the regions must be carried
        // over along with the pixels.
        source->getRegions()[1].m_x = 9;
        Held chain(kz::graphics::buildMipChain(*source));
        ASSERT_NE(chain.get(), nullptr);
        EXPECT_EQ(chain->getFormat(), 2u);
        EXPECT_EQ(chain->getWidth(), c.width);
        ASSERT_EQ(chain->getLevelCount(), c.levels);
        EXPECT_EQ(chain->getRegions()[1].m_x, 9);
        for (uint32_t p = 0; p < uint32_t(c.width * c.height); ++p)
            ASSERT_EQ(pixelWord(*chain, 0, p), pixelWord(*source, 0, p)) << "pixel " << p;
        // The reference is the chain's own previous level, not level 0. Rounding down therefore
        // happens again at each step, and averaging larger blocks of level 0 in one go could give
        // other values.
        for (int32_t level = 1; level < c.levels; ++level) {
            const uint32_t w = uint32_t(c.width) >> level;
            for (uint32_t p = 0; p < w * (uint32_t(c.height) >> level); ++p)
                ASSERT_EQ(pixelWord(*chain, level, p), meanOfFour(*chain, level - 1, p % w, p / w)) << level << ":" << p;
        }
    }
}

TEST(TextureResamplingTest, MipChainsOfOtherFormatsAndTypes)
{
    // A format-7 source is converted first; the chain holds format-2 words of its colours.
    Held source(zvtest::makePixelTexture(32, 32, 1, ramp));
    Held swapped(kz::graphics::TextureConverter().convert(*source, 7, false));
    Held chain(kz::graphics::buildMipChain(*swapped));
    ASSERT_NE(chain.get(), nullptr);
    // Building the chain must not leave an extra reference on its source.
    EXPECT_EQ(swapped->getReferenceCount(), 1);
    for (uint32_t p = 0; p < 32 * 32; ++p)
        ASSERT_EQ(pixelWord(*chain, 0, p), pixelWord(*source, 0, p)) << p;

    zvtest::LogCapture log;
    // This texture has an accepted format and size, so the refusal comes from its volume type.
    Held volume(new Texture(kz::graphics::TextureStorageCpu, "", kz::graphics::TextureTypeVolume, 32, 32, 4, 2, nullptr, 0, 1));
    EXPECT_EQ(kz::graphics::buildMipChain(*volume), nullptr);
    // Built by the constructor alone, with no pixel data attached; the three functions must notice
    // this before reading pixels.
    Held bare(new Texture(kz::graphics::TextureStorageCpu, "bare", 32, 32, 2, nullptr, 0, 1));
    EXPECT_EQ(kz::graphics::buildMipChain(*bare), nullptr);
    EXPECT_EQ(kz::graphics::resizeTexture(*bare, 16, 16), nullptr);
    EXPECT_EQ(kz::graphics::resampleWrapped(*bare), nullptr);
    // The source does have pixels here: the zero width alone is refused.
    EXPECT_EQ(kz::graphics::resizeTexture(*source, 0, 16), nullptr);
}

TEST(TextureResamplingTest, ResizingChoosesBoxFilterBilinearOrTheSourceItself)
{
    // Black and white squares: the sum of two 255s and two 0s, shifted right by 2.
    Held checkerboard(zvtest::makePixelTexture(2, 2, 1, [](int32_t, uint32_t x, uint32_t y) {
        return (x + y) % 2 == 0 ? 0u : 0xFFFFFFFFu;
    }));
    Held grey(kz::graphics::resizeTexture(*checkerboard, 1, 1));
    ASSERT_NE(grey.get(), nullptr);
    EXPECT_EQ(pixelWord(*grey, 0, 0), 0x7F7F7F7Fu);

    Held source(zvtest::makePixelTexture(100, 60, 2, ramp));
    const int32_t before = source->getReferenceCount();
    // With the size unchanged no copy is made. The caller gets the source with one more reference
    // and has to release it just like a new texture.
    Texture* same = kz::graphics::resizeTexture(*source, 100, 60);
    EXPECT_EQ(same, source.get());
    EXPECT_EQ(source->getReferenceCount(), before + 1);
    same->release();

    // Exactly half in both directions selects the box filter. Both levels are kept, and each is
    // averaged from the source level of the same number, so level 1 (25 x 15) comes from the
    // source's 50 x 30 level and not from the new level 0.
    Held halved(kz::graphics::resizeTexture(*source, 50, 30));
    ASSERT_NE(halved.get(), nullptr);
    ASSERT_EQ(halved->getLevelCount(), 2);
    for (int32_t level = 0; level < 2; ++level) {
        const uint32_t w = 50u >> level;
        for (uint32_t p = 0; p < w * (30u >> level); ++p)
            ASSERT_EQ(pixelWord(*halved, level, p), meanOfFour(*source, level, p % w, p / w)) << level << ":" << p;
    }

    // 60 rows to 31: columns fall on even source columns exactly, rows between two source rows.
    Held stretched(kz::graphics::resizeTexture(*source, 50, 31));
    ASSERT_NE(stretched.get(), nullptr);
    const double ry = 60.0 / 31.0;
    for (uint32_t y = 0; y < 31; ++y) {
        // For y = 1 the position is 60 / 31 = 1.935, so row 1 counts for 0.065 and row 2 for
        // 0.935. The last row, y = 30, falls at 58.06 and reads rows 58 and 59.
        const double sy = y * ry;
        const uint32_t y0 = uint32_t(sy);
        const double fy = sy - y0;
        for (uint32_t x = 0; x < 50; ++x) {
            const uint32_t top = pixelWord(*source, 0, y0 * 100 + 2 * x);
            const uint32_t bottom = pixelWord(*source, 0, ((y0 + 1) % 60) * 100 + 2 * x);
            const uint32_t got = pixelWord(*stretched, 0, y * 50 + x);
            for (int shift : {0, 8, 16, 24}) {
                const double expected = channelOf(top, shift) * (1 - fy) + channelOf(bottom, shift) * fy;
                // Each weighted term is truncated on its own: up to one lost for each.
                ASSERT_NEAR(double(channelOf(got, shift)), expected, 2.0) << x << "," << y << " channel " << shift;
            }
            // Row 0 has a zero fraction, so no rounding is allowed for and the source word must
            // come through unchanged.
            if (y == 0) {
                ASSERT_EQ(got, top) << x;
            }
        }
    }
}

TEST(TextureResamplingTest, ResamplingByWholeStepsTakesSourcePixelsExactly)
{
    Held source(zvtest::makePixelTexture(4, 4, 1, ramp));
    std::vector<uint8_t> out(2 * 2 * 4);
    ASSERT_TRUE(kz::graphics::resampleLevel(*source, 2, 2, 0, out.data()));
    // Going from 4 to 2 makes a step of 2, which lands on columns 0 and 2 of rows 0 and 2. No
    // averaging takes place, unlike the same halving through resizeTexture.
    const uint32_t taken[] = {0, 2, 8, 10};
    for (uint32_t p = 0; p < 4; ++p) {
        // The output is raw bytes, lowest channel first. The last byte is widened before its
        // shift, because 200 << 24 does not fit a signed int.
        const uint32_t word = out[4 * p] | out[4 * p + 1] << 8 | out[4 * p + 2] << 16 | uint32_t(out[4 * p + 3]) << 24;
        EXPECT_EQ(word, pixelWord(*source, 0, taken[p])) << p;
    }

    zvtest::LogCapture log;
    // Both functions must turn down a format-3 texture, and the captured log must mention the
    // 4-byte pixels they need.
    Held packed(zvtest::makeSoftwareTexture(4, 4, 3));
    EXPECT_FALSE(kz::graphics::resampleLevel(*packed, 2, 2, 0, out.data()));
    EXPECT_EQ(kz::graphics::resampleWrapped(*packed), nullptr);
    EXPECT_NE(log.finish().find("4 bytes"), std::string::npos);
}

// Each level is resampled two pixels smaller and framed by the pixels of its opposite edges, red
// and blue exchanged; levels without room for a frame (2 x 2, 1 x 1) are copied, exchanged.
TEST(TextureResamplingTest, WrappedTexturesGetABorderFromTheOppositeEdges)
{
    Held source(zvtest::makePixelTexture(16, 16, 5, ramp));
    // Three regions go in and one comes out: unlike buildMipChain, wrapping does not carry the
    // source's regions over.
    source->setRegionCount(3);
    Held wrapped(kz::graphics::resampleWrapped(*source));
    ASSERT_NE(wrapped.get(), nullptr);
    EXPECT_EQ(wrapped->getFormat(), 2u);
    EXPECT_EQ(wrapped->getRegions().getCount(), 1);
    ASSERT_EQ(wrapped->getLevelCount(), 5);
    for (int32_t level = 0; level < 5; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        // The sides run 16, 8, 4, 2, 1, so the first three levels are framed, around inner images
        // of 14, 6 and 2 pixels a side.
        const uint32_t side = 16u >> level;
        if (side < 3) {
            for (uint32_t p = 0; p < side * side; ++p)
                EXPECT_EQ(pixelWord(*wrapped, level, p), swapRedBlue(pixelWord(*source, level, p))) << p;
            continue;
        }
        const uint32_t inner = side - 2;
        std::vector<uint8_t> scratch(inner * inner * 4);
        // The expected inner image comes from the function itself, so this test proves the framing
        // and the exchange, not the filtering.
        ASSERT_TRUE(kz::graphics::resampleLevel(*source, inner, inner, level, scratch.data()));
        const auto scratchAt = [&](uint32_t x, uint32_t y) {
            const uint8_t* q = &scratch[(y * inner + x) * 4];
            return q[0] | q[1] << 8 | q[2] << 16 | uint32_t(q[3]) << 24;
        };
        // Shifting by one and wrapping at the inner size gives both image and frame. With 14 inner
        // pixels, x = 1 reads column 0, x = 0 reads column 13 and x = 15 reads column 0. Adding
        // inner before subtracting keeps the unsigned value from going below zero at x = 0.
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                ASSERT_EQ(pixelWord(*wrapped, level, y * side + x),
                          swapRedBlue(scratchAt((x + inner - 1) % inner, (y + inner - 1) % inner))) << x << "," << y;
        // The corners come from the opposite corners.
        EXPECT_EQ(pixelWord(*wrapped, level, 0), swapRedBlue(scratchAt(inner - 1, inner - 1)));
        EXPECT_EQ(pixelWord(*wrapped, level, side * side - 1), swapRedBlue(scratchAt(0, 0)));
    }
    // Level 0 at 16 / 14 of a step: its first inner pixel is the source's first, exchanged.
    EXPECT_EQ(pixelWord(*wrapped, 0, 17), swapRedBlue(pixelWord(*source, 0, 0)));
}
