/*
 * Checks the fixed table of object colours: its size, the conversion of its entries to floats, and
 * the answers to indices outside it. Each test builds the table itself, so the tests do not depend
 * on their order.
 */
#include "Source/gameplay/track/objects/tObjectColourPalettes.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(ObjectColourPalettesTest, FifteenPalettesBuiltOnce)
{
    buildObjectColourPalettes();
    // The second call must add nothing: the count stays 15 instead of doubling to 30.
    buildObjectColourPalettes();
    ASSERT_EQ(ObjectColourPalettes::getPaletteCount(), 15);

    const std::vector<int> expected = {1, 24, 8, 7, 3, 6, 3, 4, 4, 13, 3, 9, 4, 3, 3};
    std::vector<int> counts;
    for (int p = 0; p < 15; ++p)
        counts.push_back(ObjectColourPalettes::getColourCount(p));
    EXPECT_EQ(counts, expected);
}

TEST(ObjectColourPalettesTest, ColoursAreTheTableOver255WithFullAlpha)
{
    ObjectColourPalettes::build();
    struct Case {
        int palette, colour;
        int r, g, b;
    };
    const Case cases[] = {
        {0, 0, 250, 250, 250}, {1, 23, 77, 97, 38},    {1, 13, 109, 207, 250}, {2, 7, 134, 168, 88},
        {5, 0, 209, 201, 191}, {9, 12, 125, 105, 150}, {11, 8, 55, 96, 164},  {14, 2, 167, 160, 143},
    };
    for (const Case& c : cases) {
        const kz::Color* colour = ObjectColourPalettes::getColour(c.palette, c.colour);
        ASSERT_NE(colour, nullptr) << c.palette << "/" << c.colour;
        // Compared exactly, without a tolerance, so the table has to divide by 255 in float just
        // as this line does.
        EXPECT_EQ(colour->r, float(c.r) / 255.0f) << c.palette << "/" << c.colour;
        EXPECT_EQ(colour->g, float(c.g) / 255.0f);
        EXPECT_EQ(colour->b, float(c.b) / 255.0f);
        EXPECT_EQ(colour->a, 1.0f);
    }
}

TEST(ObjectColourPalettesTest, LookupsOutsideTheTableFindNothing)
{
    ObjectColourPalettes::build();
    // Indices just past an edge: palette 0 has one colour, so colour 1 is outside, and palette 1
    // has 24, so colour 24 is.
    const int outside[][2] = {{-1, 0}, {15, 0}, {0, 1}, {1, 24}, {3, -1}};
    for (const auto& at : outside)
        EXPECT_EQ(ObjectColourPalettes::getColour(at[0], at[1]), nullptr) << at[0] << "/" << at[1];
    EXPECT_EQ(ObjectColourPalettes::getColourCount(15), 0);
}

}  // namespace
