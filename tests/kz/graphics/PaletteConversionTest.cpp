#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTexturePalette.h"
#include "kz/graphics/sw/kzNeuQuant.h"
#include "kz/graphics/sw/kzPaletteConverter.h"
#include "kz/graphics/sw/kzPixelCursor.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SoftwareTextures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace palette_test {

using kz::graphics::NeuQuant;
using kz::graphics::PaletteConverter;
using kz::graphics::PixelCursor;
using kz::graphics::Texture;
using kz::graphics::TextureConverter;
using zvtest::bgra;
using zvtest::channelOf;
using Held = zvtest::HeldTexture;

// The stored index value of pixel p of a level.
uint32_t storedAt(const Texture& texture, int32_t level, int32_t p)
{
    return PixelCursor(zvtest::levelPixels(texture, level), texture.getFormat(), &texture).at(p).readPacked();
}

// Palette entry i as a format-2 word of 8-bit channels.
uint32_t entryOf(const Texture& texture, int32_t i)
{
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    texture.getData()->getPalette()->cursor().at(i).read8(red, green, blue, alpha);
    return bgra(blue, green, red, alpha);
}

// A texture of the pixel words given row by row.
Texture* pictureOf(int32_t width, const std::vector<uint32_t>& words)
{
    const int32_t height = int32_t(words.size()) / width;
    return zvtest::makePixelTexture(width, height, 1,
                                    [&](int32_t, uint32_t x, uint32_t y) { return words[y * uint32_t(width) + x]; });
}

// Smooth shading, fine grain and hard edges in every channel: what a photograph gives a palette.
uint32_t photographic(int32_t, uint32_t x, uint32_t y)
{
    uint32_t seed = x * 7919u + y * 104729u;
    seed = seed * 1664525u + 1013904223u;
    const double grain = double((seed >> 24) % 13) - 6.0;
    const double u = x / 127.0;
    const double v = y / 127.0;
    const bool disc = (u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4) < 0.06;
    const auto channel = [&](double value) { return uint32_t(std::clamp(value + grain, 0.0, 255.0)); };
    const double red = disc ? 200 + 40 * v : 60 + 150 * u * v + 30 * std::sin(9 * v);
    const double green = disc ? 70 + 30 * u : 90 + 100 * std::sin(3 * u + 2 * v) * std::cos(4 * v);
    const double blue = disc ? 40 : 170 - 120 * v + 25 * std::cos(11 * u);
    return bgra(channel(blue), channel(green), channel(red), 255);
}

// Mean distance between the colours of two format-2 levels, over pixels or over 4 x 4 blocks.
double meanColourError(const Texture& a, const Texture& b, uint32_t block)
{
    const uint32_t width = uint32_t(a.getWidth());
    const uint32_t height = uint32_t(a.getHeight());
    double total = 0;
    uint32_t count = 0;
    for (uint32_t by = 0; by < height; by += block) {
        for (uint32_t bx = 0; bx < width; bx += block) {
            double sum[3] = {0, 0, 0};
            for (uint32_t y = by; y < by + block; ++y) {
                for (uint32_t x = bx; x < bx + block; ++x) {
                    const uint32_t wa = zvtest::pixelWord(a, 0, y * width + x);
                    const uint32_t wb = zvtest::pixelWord(b, 0, y * width + x);
                    for (int k = 0; k < 3; ++k)
                        sum[k] += double(channelOf(wa, 8 * k)) - double(channelOf(wb, 8 * k));
                }
            }
            const double n = double(block * block);
            total += std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / n;
            ++count;
        }
    }
    return total / count;
}

// Reads a palette texture back as format-2 pixels.
Texture* readBack(Texture& palettised)
{
    return TextureConverter().convert(palettised, 2, false);
}

} // namespace palette_test

using namespace palette_test;

// Without dither and with room for them, the image's own colours form the palette after
// transparent black, in order of first appearance; one colour too many and the palette is learned.
TEST(PaletteConversionTest, ExactColoursFillThePaletteWhileTheyFit)
{
    const uint32_t red = bgra(0, 0, 255, 255), green = bgra(0, 255, 0, 255), blue = bgra(255, 0, 0, 255);
    const uint32_t grey = bgra(128, 128, 128, 255);
    struct Case {
        const char* name;
        std::vector<uint32_t> pixels;
        int32_t paletteFormat;
        std::vector<uint32_t> entries; // the palette expected, or none when it is learned
    };
    const Case cases[] = {
        {"transparent black and three colours", {green, 0, red, green, blue, red, 0, blue}, 2, {0, green, red, blue}},
        {"the same, entries of one alpha bit", {green, 0, red, green, blue, red, 0, blue}, 15,
         {0, bgra(0, 255, 0, 255), bgra(0, 0, 255, 255), bgra(255, 0, 0, 255)}},
        {"four colours without transparent black", {green, red, blue, grey, grey, blue, red, green}, 2, {}},
    };
    // Enough pixels for the learning to settle.
    const auto repeated = [](const std::vector<uint32_t>& pixels) {
        std::vector<uint32_t> out;
        for (int i = 0; i < 1000; ++i)
            out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held source(pictureOf(4, repeated(c.pixels)));
        TextureConverter converter;
        converter.setPaletteFormat(c.paletteFormat);
        Held palettised(converter.convert(*source, 16, false));
        ASSERT_NE(palettised.get(), nullptr);
        EXPECT_EQ(palettised->getFormat(), 16u);
        auto& data = static_cast<kz::graphics::TextureDataSW&>(*palettised->getData());
        EXPECT_TRUE(data.isPaletteConverted());
        ASSERT_NE(data.getPalette(), nullptr);
        EXPECT_EQ(data.getPalette()->getCount(), 4);
        EXPECT_EQ(data.getPalette()->getEntryFormat(), c.paletteFormat);
        Held back(readBack(*palettised));
        if (!c.entries.empty()) {
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_EQ(entryOf(*palettised, i), c.entries[size_t(i)]) << "entry " << i;
            for (uint32_t p = 0; p < c.pixels.size(); ++p)
                EXPECT_EQ(zvtest::pixelWord(*back, 0, p), c.pixels[p]) << "pixel " << p;
            continue;
        }
        // Learned: transparent black, which the image lacks, is not kept; every colour finds an
        // entry of its own among the four learned.
        std::vector<uint32_t> entries;
        for (int32_t i = 0; i < 4; ++i)
            entries.push_back(entryOf(*palettised, i));
        EXPECT_NE(entries, (std::vector<uint32_t>{0, green, red, blue}));
        EXPECT_EQ(std::count(entries.begin(), entries.end(), 0u), 0);
        for (uint32_t p = 0; p < c.pixels.size(); ++p)
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(double(channelOf(zvtest::pixelWord(*back, 0, p), shift)),
                            double(channelOf(c.pixels[p], shift)), 4.0) << "pixel " << p;
    }
}

// Entries of format 15 keep entry 0 for transparent black: the quantiser's colours sit one above
// its own indices, and a pixel whose alpha falls below 127 once the error reaches it takes entry 0.
TEST(PaletteConversionTest, OneBitAlphaEntriesReserveTransparentBlack)
{
    Held source(zvtest::makePixelTexture(32, 32, 1, photographic));
    Held palettised(TextureConverter().convert(*source, 5, true));
    ASSERT_NE(palettised.get(), nullptr);
    EXPECT_EQ(entryOf(*palettised, 0), 0u);

    // The same quantiser on the same pixels gives the entries from 1 on and the first pixel's
    // index, which no error has reached yet.
    std::vector<uint8_t> bytes;
    for (uint32_t p = 0; p < 32 * 32; ++p) {
        const uint32_t word = zvtest::pixelWord(*source, 0, p);
        for (int shift : {0, 8, 16, 24})
            bytes.push_back(uint8_t(channelOf(word, shift)));
    }
    NeuQuant quantiser(255, bytes.data(), bytes.size(), 1);
    quantiser.learn(PaletteConverter::learningCycles(1.0f, 256));
    quantiser.unbias();
    for (int32_t i = 0; i < 255; ++i) {
        const uint32_t entry = entryOf(*palettised, i + 1);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(channelOf(entry, 8 * k), (uint32_t(quantiser.getChannel(i, k)) >> 3) * 255 / 31) << "entry " << i + 1;
    }
    quantiser.buildIndex();
    const uint32_t first = zvtest::pixelWord(*source, 0, 0);
    EXPECT_EQ(storedAt(*palettised, 0, 0), uint32_t(quantiser.search(int32_t(channelOf(first, 0)), int32_t(channelOf(first, 8)),
                                                                      int32_t(channelOf(first, 16)), 255)) + 1);

    // Alpha 128 is opaque, but an opaque entry leaves (128 - 255) x 1.5 of error, and 7/16 of it
    // takes the next pixel below 127; that pixel's error then lifts the one after.
    Held half(zvtest::makePixelTexture(8, 1, 1, [](int32_t, uint32_t, uint32_t) { return bgra(90, 90, 90, 128); }));
    Held dithered(TextureConverter().convert(*half, 5, true));
    Held plain(TextureConverter().convert(*half, 5, false));
    const std::vector<bool> transparent = {false, true, false, true};
    for (int32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(storedAt(*dithered, 0, p) == 0, transparent[size_t(p)]) << "pixel " << p;
        EXPECT_EQ(storedAt(*plain, 0, p), 1u) << "pixel " << p;
    }
}

TEST(PaletteConversionTest, AlphaIndexFormatStoresAlphaInStepsOf32)
{
    struct Case {
        uint32_t alpha;
        uint32_t step; // bits 5-7
    };
    const Case cases[] = {{200, 6}, {255, 7}, {31, 0}, {32, 1}, {0, 0}};
    std::vector<uint32_t> words;
    for (const Case& c : cases)
        words.push_back(bgra(30, 60, 90, c.alpha));
    Held source(pictureOf(int32_t(words.size()), words));
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dither" : "no dither");
        Held palettised(TextureConverter().convert(*source, 17, dither));
        ASSERT_NE(palettised.get(), nullptr);
        EXPECT_EQ(palettised->getData()->getPalette()->getCount(), 32);
        Held back(readBack(*palettised));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const uint32_t stored = storedAt(*palettised, 0, int32_t(i));
            if (!dither) {
                EXPECT_EQ(stored >> 5, cases[i].step) << "alpha " << cases[i].alpha;
            }
            EXPECT_EQ(channelOf(zvtest::pixelWord(*back, 0, uint32_t(i)), 24), (stored >> 5) * 255 / 7);
        }
    }
}

TEST(PaletteConversionTest, LearningFollowsThePaletteSizeAndTheTrainingLength)
{
    struct Cycles {
        float scale;
        int32_t entries;
        int32_t cycles;
    };
    const Cycles cycles[] = {
        {1.0f, 16, 16}, {1.0f, 4, 16}, {1.0f, 32, 32}, {1.0f, 64, 32}, {1.0f, 65, 128}, {1.0f, 256, 128},
        {0.5f, 256, 64}, {2.5f, 16, 40},
        // Scales that would leave nothing to count cycles by learn for one.
        {0.0f, 256, 1}, {-3.0f, 16, 1}, {std::numeric_limits<float>::quiet_NaN(), 32, 1},
    };
    for (const Cycles& c : cycles)
        EXPECT_EQ(PaletteConverter::learningCycles(c.scale, c.entries), c.cycles) << c.scale << " x " << c.entries;

    struct Step {
        uint64_t length;
        uint64_t step;
    };
    const Step steps[] = {
        {4 * 1000, 4 * 499}, {4 * 499, 1964}, {4 * 499 * 7, 1964}, {4ull * 499 * 491, 4 * 487},
        {4ull * 499 * 491 * 487, 4 * 503},
    };
    for (const Step& s : steps)
        EXPECT_EQ(NeuQuant::learningStep(s.length), s.step) << s.length;

    for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 255u, 256u, 1000u, 65535u, 65536u, 1u << 20, 66000000u, 4000000000u}) {
        const uint32_t exact = uint32_t(std::sqrt(double(k)));
        const uint32_t root = NeuQuant::squareRoot(k);
        EXPECT_LE(root, exact) << k;
        EXPECT_GE(root + 1 + exact / 64, exact) << k;
    }
}

// 256 entries learned from a photographic image: close per pixel without dither, and closer over
// small areas with it.
TEST(PaletteConversionTest, LearnedPalettesKeepPhotographsClose)
{
    Held source(zvtest::makePixelTexture(128, 128, 1, photographic));
    struct Case {
        bool dither;
        int32_t paletteFormat;
        double pixelBound;
        double areaBound;
    };
    // Diffusion trades error per pixel for a closer mean over areas.
    const Case cases[] = {{false, 2, 8.0, 4.5}, {true, 2, 11.0, 3.5}, {false, 15, 10.5, 6.5}, {true, 15, 12.5, 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dither " << c.dither << ", entries of format " << c.paletteFormat);
        TextureConverter converter;
        converter.setPaletteFormat(c.paletteFormat);
        Held palettised(converter.convert(*source, 5, c.dither));
        ASSERT_NE(palettised.get(), nullptr);
        Held back(readBack(*palettised));
        const double pixels = meanColourError(*source, *back, 1);
        const double areas = meanColourError(*source, *back, 4);
        EXPECT_LT(pixels, c.pixelBound);
        EXPECT_LT(areas, c.areaBound);
    }
}

// One palette serves every level, so each level's indices find its own colours; levels whose
// pixels end inside a byte keep their last pixels.
TEST(PaletteConversionTest, EveryLevelMapsToTheOnePalette)
{
    const uint32_t colours[3][2] = {{bgra(0, 0, 255, 255), bgra(0, 255, 0, 255)},
                                    {bgra(255, 0, 0, 255), bgra(0, 255, 255, 255)},
                                    {bgra(255, 0, 255, 255), bgra(255, 0, 255, 255)}};
    const auto pixel = [&](int32_t level, uint32_t x, uint32_t y) { return colours[level][(x + y) & 1]; };
    Held source(zvtest::makePixelTexture(6, 6, 3, pixel));
    for (uint32_t format : {5u, 11u, 16u, 17u}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        TextureConverter converter;
        converter.setPaletteFormat(2);
        Held palettised(converter.convert(*source, format, false));
        ASSERT_NE(palettised.get(), nullptr);
        ASSERT_EQ(palettised->getLevelCount(), 3);
        Held back(readBack(*palettised));
        for (int32_t level = 0; level < 3; ++level) {
            const uint32_t side = 6u >> level;
            for (uint32_t p = 0; p < side * side; ++p) {
                const uint32_t expected = pixel(level, p % side, p / side);
                // Format 16 has room for four colours: the five of all levels are learned.
                if (format == 16)
                    continue;
                EXPECT_EQ(zvtest::pixelWord(*back, level, p) & 0xFFFFFF, expected & 0xFFFFFF) << level << ":" << p;
            }
        }
    }
}

TEST(PaletteConversionTest, UnusableRequestsAreRefused)
{
    Held source(zvtest::makePixelTexture(4, 4, 1, photographic));
    for (int32_t paletteFormat : {5, 11, 12, 16, 17, 0, 40}) {
        SCOPED_TRACE(testing::Message() << "palette entries of format " << paletteFormat);
        zvtest::LogCapture log;
        TextureConverter converter;
        converter.setPaletteFormat(paletteFormat);
        EXPECT_EQ(converter.convert(*source, 5, true), nullptr);
        EXPECT_NE(log.finish().find("cannot hold colours"), std::string::npos);
    }
    zvtest::LogCapture log;
    EXPECT_EQ(PaletteConverter(false, 1.0f, 15).convert(*source, 3), nullptr);
    Held bare(new Texture(kz::graphics::TextureStorageCpu, "bare", 4, 4, 2, nullptr, 0, 1));
    EXPECT_EQ(PaletteConverter(false, 1.0f, 15).convert(*bare, 5), nullptr);
}

// Blocks have no single-pixel read: they are decoded before their colours are taken.
TEST(PaletteConversionTest, BlockSourcesAreDecodedFirst)
{
    Held source(zvtest::makePixelTexture(8, 8, 1, [](int32_t, uint32_t, uint32_t) { return bgra(40, 160, 200, 255); }));
    TextureConverter converter;
    Held blocks(converter.convert(*source, 12, false));
    Held palettised(converter.convert(*blocks, 11, false));
    ASSERT_NE(palettised.get(), nullptr);
    Held back(readBack(*palettised));
    for (uint32_t p = 0; p < 64; ++p)
        for (int shift : {0, 8, 16})
            ASSERT_NEAR(double(channelOf(zvtest::pixelWord(*back, 0, p), shift)),
                        double(channelOf(bgra(40, 160, 200, 255), shift)), 12.0) << p;
}
