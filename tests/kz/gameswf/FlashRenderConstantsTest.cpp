/*
 * Checks the numbers prepared for drawing: projection and shape matrices, technique choice, packed
 * colours, constant offsets and the mesh hash. The tests feed fixed input to static functions and
 * compare the results with expected values written in the test, so no device or shared state is
 * involved. Floats may differ by a small rounding error, while packed colours, offsets and hashes
 * must match exactly.
 */
#include "kz/gameswf/kzFlashRenderConstants.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using kz::FlashRenderConstants;

// Compares as many values as want holds, so got must point to at least that many. The tolerance is
// absolute and stays well below the smallest nonzero entries, such as 2 / 25600, about 0.000078.
void expectRows(const float* got, const std::vector<float>& want, const char* what)
{
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " value " << i;
}

struct FrameCase {
    int x, y, width, height;
    // Frame edges, in units of which 20 make a pixel here: 25600 / 1280 = 20.
    float x0, x1, y0, y1;
    std::vector<float> rows;
    const char* what;
};

// Layout 0: the frame rectangle maps to clip space with y down; the viewport origin lives only in
// the viewport matrix, which is the identity at origin 0.
TEST(FlashRenderConstants, FrameConstantsProjectTheFrameAndCarryTheViewportOrigin)
{
    // In the second case the left edge lands on -1: (2 x -1000 - 23600) / 25600. The top edge
    // lands on 1: (-2 x 500 + 15400) / 14400. The origin 100, 50 becomes 2 x 100 / 1280 and -2 x
    // 50 / 720.
    const FrameCase cases[] = {
        {0, 0, 1280, 720, 0, 25600, 0, 14400,
            {2.0f / 25600, 0, 0, 0, 0, -2.0f / 14400, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
            "origin 0"},
        {100, 50, 1280, 720, -1000, 24600, 500, 14900,
            {2.0f / 25600, 0, 0, 0, 0, -2.0f / 14400, 0, 0, 0, 0, 1, 0, -23600.0f / 25600, 15400.0f / 14400, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0,
                0, 1, 0, 200.0f / 1280, -100.0f / 720, 0, 1},
            "offset viewport and frame"},
    };
    for (const FrameCase& c : cases) {
        // Two 4 x 4 matrices back to back: the projection, then the viewport matrix.
        float vertex[32];
        FlashRenderConstants::frameVertex(vertex, c.x, c.y, c.width, c.height, c.x0, c.x1, c.y0, c.y1);
        expectRows(vertex, c.rows, c.what);
        float pixel[2];
        FlashRenderConstants::framePixel(pixel, c.width, c.height);
        EXPECT_FLOAT_EQ(pixel[0], 1.0f / c.width);
        EXPECT_FLOAT_EQ(pixel[1], 1.0f / c.height);
    }
}

TEST(FlashRenderConstants, ShapeAndBitmapMatricesFollowTheKitMatrix)
{
    gameswf::matrix m;
    m.a = 2;
    m.b = 3;
    m.c = 4;
    m.d = 5;
    m.tx = 6;
    m.ty = 7;
    float shape[16], bitmap[16], bare[16];
    FlashRenderConstants::shapeMatrix(m, shape);
    expectRows(shape, {2, 3, 0, 0, 4, 5, 0, 0, 0, 0, 1, 0, 6, 7, 0, 1}, "shape");
    FlashRenderConstants::bitmapMatrix(m, 2, 4, bitmap);
    // The x column is divided by the width 2 and the y column by the height 4: 6 / 2 = 3 and 7 / 4
    // = 1.75. Unlike the shape matrix, the third row is all zero.
    expectRows(bitmap, {1, 0.75f, 0, 0, 2, 1.25f, 0, 0, 0, 0, 0, 0, 3, 1.75f, 0, 1}, "bitmap");
    FlashRenderConstants::bitmapMatrix(m, 1, 1, bare);
    expectRows(bare, {2, 3, 0, 0, 4, 5, 0, 0, 0, 0, 0, 0, 6, 7, 0, 1}, "no bitmap");
}

TEST(FlashRenderConstants, TechniquesByBlendValue)
{
    // Values without a technique of their own, negative ones included, must fall back to 0.
    const int table[][2] = {{0, 0}, {2, 3}, {3, 2}, {7, 1}, {12, 4}, {1, 0}, {5, 0}, {-1, 0}, {255, 0}};
    for (const auto& row : table)
        EXPECT_EQ(FlashRenderConstants::techniqueForBlend(row[0]), row[1]) << "blend " << row[0];
}

struct ColorCase {
    uint32_t rgba;
    gameswf::color_transform cx;
    uint32_t multiplied, additive;
    const char* what;
};

// Colour bytes are clamped and truncated; alpha 255 at 3% is 7, below the handler's cut-off of 9.
TEST(FlashRenderConstants, StyleColoursAreClampedAndTruncated)
{
    // Red is the lowest byte and alpha the highest. In the last case the adds -20, 300 and 10.9
    // become 0, 255 and 10, which pack to 0x000aff00.
    const ColorCase cases[] = {
        {0xff336699u, {}, 0xff336699u, 0, "identity"},
        {0xff0000c8u, {2, 1, 1, 0.03f, 0, 0, 0, 0}, 0x070000ffu, 0, "r doubled to 255, alpha 7"},
        {0x80808080u, {0.5f, 0.5f, 0.5f, 0.5f, -20, 300, 10.9f, 0}, 0x40404040u, 0x000aff00u, "adds clamped and truncated"},
    };
    for (const ColorCase& c : cases) {
        EXPECT_EQ(FlashRenderConstants::multipliedColor(c.rgba, c.cx), c.multiplied) << c.what;
        EXPECT_EQ(FlashRenderConstants::additiveColor(c.cx), c.additive) << c.what;
    }
    float unit[4];
    FlashRenderConstants::unitColor(0xff336699u, unit);
    expectRows(unit, {0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 1}, "unit colour");
}

TEST(FlashRenderConstants, DrawPixelConstantsSitAtTheirIndices)
{
    using P = FlashRenderConstants::DrawPixel;
    // Indices count floats, hence the factor 4. Inserting a member would shift the ones behind it
    // away from their expected places.
    EXPECT_EQ(offsetof(P, colorAdd), 4u * 4);
    EXPECT_EQ(offsetof(P, distanceThreshold), 8u * 4);
    EXPECT_EQ(offsetof(P, edgeSmoothing), 9u * 4);
    EXPECT_EQ(offsetof(P, filterColor), 12u * 4);
    EXPECT_EQ(offsetof(P, filterAlpha), 15u * 4);
    EXPECT_EQ(offsetof(P, filterBlur), 16u * 4);
    EXPECT_EQ(offsetof(P, filterStrength), 18u * 4);
    EXPECT_EQ(offsetof(P, fillMode), 20u * 4);
}

// Sums of byte x m, m stepping as (m mod 65536) x 18000 + m / 65536 from the byte count (values
// worked out independently).
TEST(FlashRenderConstants, MeshHashOverCoordinateBytes)
{
    const uint8_t two[] = {1, 2};
    const uint8_t four[] = {1, 1, 1, 1};
    const uint8_t eight[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const int16_t coords[] = {0, 0, 400, -20};
    EXPECT_EQ(FlashRenderConstants::meshHash(two, sizeof two), 72002u);
    // The multipliers are 4, 72000, 116352001 and 460819775. The third comes from 72000 mod 65536
    // = 6464, times 18000, plus 1.
    EXPECT_EQ(FlashRenderConstants::meshHash(four, sizeof four), 577243780u);
    // Larger than 32 bits can hold, so the sum must be kept in 64 bits.
    EXPECT_EQ(FlashRenderConstants::meshHash(eight, sizeof eight), 907995545985u);
    EXPECT_EQ(FlashRenderConstants::meshHash(reinterpret_cast<const uint8_t*>(coords), sizeof coords), 308566432541u);
    // With a count of 0 the null pointer must not be read.
    EXPECT_EQ(FlashRenderConstants::meshHash(nullptr, 0), 0u);
}

} // namespace
