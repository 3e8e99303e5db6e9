#include "Source/GameUtils/tGameUtils.h"

#include <gtest/gtest.h>

namespace {

struct HsvToRgbCase {
    float h, s, v;
    float r, g, b;
};

TEST(GameUtilsColorTest, HsvToRgbCoversEverySectorAndClampsValue)
{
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
