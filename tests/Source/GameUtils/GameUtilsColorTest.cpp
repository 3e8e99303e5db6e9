/*
 * Checks the colour helpers of GameUtils: HSV to RGB and back, 16-bit 5-6-5 packing and unpacking,
 * and comparison within a tolerance. The tests walk tables of inputs and expected results. The RGB
 * to HSV test also feeds its result back through the other conversion, so the two must agree on
 * the range of the hue.
 */
#include "Source/GameUtils/tGameUtils.h"

#include <gtest/gtest.h>

namespace {

// Hue is given in turns, not degrees, so 1/3 is green and 1 is the whole circle.
struct HsvToRgbCase {
    float h, s, v;
    float r, g, b;
};

TEST(GameUtilsColorTest, HsvToRgbCoversEverySectorAndClampsValue)
{
    // Hues past the circle are not wrapped: -0.1 and about 1.177 give black, while exactly 1.0 is
    // still red.
    const HsvToRgbCase cases[] = {
        {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},         // red
        {1.0f / 3.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},  // green
        {2.0f / 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},  // blue
        {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},         // a full turn is red again
        {0.5f, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f},         // value clamped to 1
        {1.0f / 12.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f}, // sector 0 rising green
        {0.25f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f},        // sector 1 falling red
        {0.75f, 0.5f, 0.8f, 0.6f, 0.4f, 0.8f},        // sector 4
        {11.0f / 12.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.5f},// sector 5
        {-0.1f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},        // negative hue: black
        {7.0f / 6.0f + 0.01f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const HsvToRgbCase& c : cases) {
        const kz::Color rgb = GameUtils::hsvToRgb({c.h, c.s, c.v});
        EXPECT_NEAR(rgb.r, c.r, 1e-5f) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(rgb.g, c.g, 1e-5f) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(rgb.b, c.b, 1e-5f) << c.h << " " << c.s << " " << c.v;
        EXPECT_EQ(rgb.a, 1.0f);
    }
}

struct RgbToHsvCase {
    float r, g, b;
    float h, s, v;
};

// For (0.9, 0.1, 0.3) red leads with a spread of 0.8, so the raw hue is (0.1 - 0.3) / 0.8 / 6 =
// -0.04167. A full turn is added to give 0.95833, because hsvToRgb would turn a negative hue into
// black.
TEST(GameUtilsColorTest, RgbToHsvMatchesTheStandardConversion)
{
    // Expected values from an independent implementation of the standard conversion; ties between
    // red and another channel count as red.
    const RgbToHsvCase cases[] = {
        {0.2f, 0.4f, 0.6f, 0.5833333f, 0.6666667f, 0.6000000f},
        {0.9f, 0.1f, 0.3f, 0.9583333f, 0.8888889f, 0.9000000f},
        {0.5f, 0.5f, 0.25f, 0.1666667f, 0.5000000f, 0.5000000f},
        {0.3f, 0.8f, 0.8f, 0.5000000f, 0.6250000f, 0.8000000f},
        {1.0f, 0.0f, 0.0f, 0.0000000f, 1.0000000f, 1.0000000f},
        {0.1f, 0.7f, 0.2f, 0.3611111f, 0.8571429f, 0.7000000f},
        {0.6f, 0.6f, 0.6f, 0.0000000f, 0.0000000f, 0.6000000f},
        {0.8f, 0.2f, 0.9f, 0.8095238f, 0.7777778f, 0.9000000f},
        {0.05f, 0.0f, 0.1f, 0.7500000f, 1.0000000f, 0.1000000f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 2.0f / 3.0f, 1.0f, 1.0f},
    };
    for (const RgbToHsvCase& c : cases) {
        const GameUtils::Hsv hsv = GameUtils::rgbToHsv(kz::Color(c.r, c.g, c.b, 0.25f));
        EXPECT_NEAR(hsv.h, c.h, 1e-5f) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(hsv.s, c.s, 1e-5f) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(hsv.v, c.v, 1e-5f) << c.r << " " << c.g << " " << c.b;
        // And back.
        const kz::Color back = GameUtils::hsvToRgb(hsv);
        EXPECT_NEAR(back.r, c.r, 1e-5f);
        EXPECT_NEAR(back.g, c.g, 1e-5f);
        EXPECT_NEAR(back.b, c.b, 1e-5f);
    }
}

} // namespace

namespace {

// Red takes the top five bits, green the middle six and blue the low five, so full green is 63 <<
// 5 = 0x07E0.
TEST(GameUtilsColorTest, SixteenBitColoursPackAndUnpack)
{
    EXPECT_EQ(GameUtils::packRGB565(255, 255, 255), 0xFFFF);
    EXPECT_EQ(GameUtils::packRGB565(0, 0, 0), 0x0000);
    EXPECT_EQ(GameUtils::packRGB565(255, 0, 0), 0xF800);
    EXPECT_EQ(GameUtils::packRGB565(0, 255, 0), 0x07E0);

    struct ToCase {
        kz::Color color;
        std::uint16_t expected;
    };
    // Scaling truncates: 0.5 * 255 becomes 127, which leaves 15 in five bits and 31 in six, hence
    // 0x7BEF. Alpha is dropped.
    const ToCase toCases[] = {
        {{0.5f, 0.5f, 0.5f, 1.0f}, 0x7BEF},
        {{1.0f, 1.0f, 1.0f, 0.0f}, 0xFFFF},
        // Out-of-range components stay in their own field.
        {{0.0f, 2.0f, 0.0f, 1.0f}, 0x07E0},
        {{-1.0f, 0.0f, 1.0f, 1.0f}, 0x001F},
    };
    for (const ToCase& c : toCases)
        EXPECT_EQ(GameUtils::colorToRGB565(c.color), c.expected) << c.color.r << " " << c.color.g << " " << c.color.b;

    // Unpacking does not fill the low bits, so white comes back below 1.0: 31 << 3 = 248 and 63 <<
    // 2 = 252.
    const GameUtils::Rgb full = GameUtils::colorFromRGB565(0xFFFF);
    EXPECT_FLOAT_EQ(full.r, 248.0f / 255.0f);
    EXPECT_FLOAT_EQ(full.g, 252.0f / 255.0f);
    EXPECT_FLOAT_EQ(full.b, 248.0f / 255.0f);
    const GameUtils::Rgb green = GameUtils::colorFromRGB565(0x07E0);
    EXPECT_EQ(green.r, 0.0f);
    EXPECT_EQ(green.b, 0.0f);
}

TEST(GameUtilsColorTest, ColoursAreEqualStrictlyInsideTheTolerance)
{
    const kz::Color base(0.5f, 0.25f, 0.75f, 1.0f);
    struct Case {
        kz::Color other;
        bool equal;
    };
    const Case cases[] = {
        {base, true},
        {{0.5009f, 0.25f, 0.75f, 1.0f}, true},
        {{0.5f, 0.2491f, 0.75f, 1.0f}, true},
        {{0.5011f, 0.25f, 0.75f, 1.0f}, false},
        {{0.5f, 0.25f, 0.7489f, 1.0f}, false},
        {{0.5f, 0.25f, 0.75f, 0.998f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameUtils::colorsEqual(c.other, base), c.equal)
            << c.other.r << " " << c.other.g << " " << c.other.b << " " << c.other.a;
}

} // namespace
