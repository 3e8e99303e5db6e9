#include "kz/graphics/kzSpanRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace spanraster {

using kz::graphics::RasterTarget;
using kz::graphics::RasterVertex;

struct SpanCall {
    int32_t index;
    int32_t count;
    int32_t w, dw, u, du, v, dv;
};

std::vector<SpanCall>* g_calls = nullptr;

void recordSpan(const RasterTarget&, int32_t index, int32_t count, int32_t w, int32_t dw, int32_t u, int32_t du,
    int32_t v, int32_t dv, int32_t zero1, int32_t zero2)
{
    EXPECT_EQ(zero1, 0);
    EXPECT_EQ(zero2, 0);
    g_calls->push_back({index, count, w, dw, u, du, v, dv});
}

// Counts how often each cell is written.
void countSpan(const RasterTarget& target, int32_t index, int32_t count, int32_t, int32_t, int32_t, int32_t,
    int32_t, int32_t, int32_t, int32_t)
{
    for (int32_t i = 0; i < count; ++i)
        ++target.target[index + i];
}

RasterVertex vertex(int16_t x, int16_t y, int16_t u = 0, int16_t v = 0, int16_t w = 0)
{
    RasterVertex result;
    result.x = x;
    result.y = y;
    result.u = u;
    result.v = v;
    result.w = w;
    return result;
}

// A grid of `size` × `size` cells, clipped to the whole grid, counting writes per cell.
struct CountGrid {
    explicit CountGrid(int32_t size) : m_size(size), m_cells(size_t(size) * size, 0)
    {
        m_target.target = m_cells.data();
        m_target.stride = size;
        m_target.clipMaxX = size;
        m_target.clipMaxY = size;
        m_target.span = countSpan;
    }

    uint16_t at(int32_t x, int32_t y) const { return m_cells[size_t(y) * m_size + x]; }

    void draw(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c)
    {
        kz::graphics::rasterizeTriangle(m_target, a, b, c);
    }

    int32_t m_size;
    std::vector<uint16_t> m_cells;
    RasterTarget m_target;
};

std::vector<SpanCall> recordTriangle(const RasterTarget& base, const RasterVertex& a, const RasterVertex& b,
    const RasterVertex& c)
{
    std::vector<SpanCall> calls;
    g_calls = &calls;
    RasterTarget target = base;
    target.span = recordSpan;
    kz::graphics::rasterizeTriangle(target, a, b, c);
    g_calls = nullptr;
    return calls;
}

RasterTarget clipTarget(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY)
{
    RasterTarget target;
    target.stride = 256;
    target.clipMinX = minX;
    target.clipMinY = minY;
    target.clipMaxX = maxX;
    target.clipMaxY = maxY;
    return target;
}


TEST(SpanRasterizer, TrianglesWithoutAreaInTheClipMakeNoSpan)
{
    struct Case {
        const char* name;
        RasterVertex a, b, c;
        int32_t offsetX, offsetY;
    };
    const Case cases[] = {
        {"zero height", vertex(10, 20), vertex(50, 20), vertex(30, 20), 0, 0},
        {"left of the clip", vertex(-30, 10), vertex(-1, 40), vertex(-20, 60), 0, 0},
        {"left of the clip after the offset", vertex(30, 10), vertex(49, 40), vertex(40, 60), -50, 0},
        {"right of the clip", vertex(100, 10), vertex(140, 40), vertex(100, 60), 0, 0},
        {"above the clip", vertex(10, -40), vertex(50, -30), vertex(30, -1), 0, 0},
        {"below the clip", vertex(10, 101), vertex(50, 120), vertex(30, 140), 0, 0},
        {"below the clip after the offset", vertex(10, 1), vertex(50, 20), vertex(30, 40), 0, 100},
        {"only its bottom row on clipMinY", vertex(10, -20), vertex(50, -20), vertex(30, 0), 0, 0},
    };
    const RasterTarget target = clipTarget(0, 0, 100, 100);
    for (const Case& c : cases) {
        RasterTarget shifted = target;
        shifted.offsetX = c.offsetX;
        shifted.offsetY = c.offsetY;
        EXPECT_TRUE(recordTriangle(shifted, c.a, c.b, c.c).empty()) << c.name;
    }
}

// A right triangle with its corner at (2, 3): cells (x, y) with 2 <= x and y < 13 and x < 2 + (y - 3).
TEST(SpanRasterizer, FlatEdgesInEitherVertexOrderCoverTheSameCells)
{
    struct Case {
        const char* name;
        RasterVertex a, b, c;
    };
    // Flat bottom: (2,3) top, (2,13) and (12,13) share the bottom row.
    // Flat top: (2,3) and (12,3) share the top row, (12,13) below.
    const Case flatBottom[] = {
        {"flat bottom a", vertex(2, 3), vertex(2, 13), vertex(12, 13)},
        {"flat bottom b", vertex(2, 3), vertex(12, 13), vertex(2, 13)},
        {"flat bottom c", vertex(12, 13), vertex(2, 13), vertex(2, 3)},
    };
    const Case flatTop[] = {
        {"flat top a", vertex(2, 3), vertex(12, 3), vertex(12, 13)},
        {"flat top b", vertex(12, 3), vertex(2, 3), vertex(12, 13)},
        {"flat top c", vertex(12, 13), vertex(12, 3), vertex(2, 3)},
    };
    for (const Case& c : flatBottom) {
        CountGrid grid(32);
        grid.draw(c.a, c.b, c.c);
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 32; ++x) {
                const bool inside = y >= 3 && y < 13 && x >= 2 && x < 2 + (y - 3);
                ASSERT_EQ(grid.at(x, y), inside ? 1 : 0) << c.name << " at " << x << "," << y;
            }
        }
    }
    for (const Case& c : flatTop) {
        CountGrid grid(32);
        grid.draw(c.a, c.b, c.c);
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 32; ++x) {
                const bool inside = y >= 3 && y < 13 && x >= 2 + (y - 3) && x < 12;
                ASSERT_EQ(grid.at(x, y), inside ? 1 : 0) << c.name << " at " << x << "," << y;
            }
        }
    }
}

TEST(SpanRasterizer, TopRowAndLeftEdgeAreWrittenBottomRowRightEdgeAndClipBoundsAreNot)
{
    // An axis-aligned square from (4, 4) to (12, 12) as two triangles: exactly 8 × 8 cells, each once.
    CountGrid grid(16);
    grid.draw(vertex(4, 4), vertex(12, 4), vertex(12, 12));
    grid.draw(vertex(4, 4), vertex(12, 12), vertex(4, 12));
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(grid.at(x, y), (x >= 4 && x < 12 && y >= 4 && y < 12) ? 1 : 0) << x << "," << y;
    }

    // The same square against a clip rectangle that cuts it on every side: clipMin inclusive,
    // clipMax exclusive.
    CountGrid clipped(16);
    clipped.m_target.clipMinX = 6;
    clipped.m_target.clipMinY = 5;
    clipped.m_target.clipMaxX = 9;
    clipped.m_target.clipMaxY = 10;
    clipped.draw(vertex(4, 4), vertex(12, 4), vertex(12, 12));
    clipped.draw(vertex(4, 4), vertex(12, 12), vertex(4, 12));
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(clipped.at(x, y), (x >= 6 && x < 9 && y >= 5 && y < 10) ? 1 : 0) << x << "," << y;
    }
}

// A thin sliver that leaves the clip rectangle sideways, moving away from it, is drawn only while
// it is inside, and the spans it does make carry the clipped start.
TEST(SpanRasterizer, TrianglesLeavingSidewaysStopAtTheClip)
{
    struct Case {
        const char* name;
        RasterVertex a, b, c;
        int32_t lastRow;
    };
    const Case cases[] = {
        // Leaves on the left: both edges move left by one cell per row.
        {"left", vertex(20, 0), vertex(30, 0), vertex(-180, 200), 18},
        // Leaves on the right.
        {"right", vertex(60, 0), vertex(70, 0), vertex(270, 200), 38},
    };
    const RasterTarget target = clipTarget(10, 0, 100, 100);
    for (const Case& c : cases) {
        const std::vector<SpanCall> calls = recordTriangle(target, c.a, c.b, c.c);
        ASSERT_FALSE(calls.empty()) << c.name;
        for (const SpanCall& call : calls) {
            const int32_t column = call.index % 256;
            EXPECT_GE(column, 10) << c.name;
            EXPECT_LE(column + call.count, 100) << c.name;
        }
        EXPECT_EQ(calls.back().index / 256, c.lastRow) << c.name;
    }
}

TEST(SpanRasterizer, PowerOfTwoHelpers)
{
    struct Case {
        int32_t n;
        int32_t log2;
        int32_t mask;
    };
    const Case cases[] = {{1, 0, 1}, {2, 1, 3}, {300, 0, 0}, {1024, 10, 0}, {2048, 0, 0}, {4, 2, 15}, {0, 0, 0},
        {10, 0, 1023}, {11, 0, 0}, {-2, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(kz::graphics::log2PowerOfTwo(c.n), c.log2) << c.n;
        EXPECT_EQ(kz::graphics::lowBitMask(c.n), c.mask) << c.n;
    }
    // Sizes that are no power of two up to 1024 give mask 0: every sample reads column 0.
    for (int32_t width : {1, 300, 2048})
        EXPECT_EQ(kz::graphics::lowBitMask(kz::graphics::log2PowerOfTwo(width)), 0) << width;
}

// A source of `size` × `size` texels, all `value`.
struct SourceImage {
    SourceImage(int32_t size, uint8_t value) : m_texels(size_t(size) * size, value)
    {
        m_target.source = m_texels.data();
        m_target.sourceWidth = size;
        m_target.sourceHeight = size;
        m_target.sourceShift = kz::graphics::log2PowerOfTwo(size);
        m_target.sourceMaskX = kz::graphics::lowBitMask(m_target.sourceShift);
        m_target.sourceMaskY = m_target.sourceMaskX;
    }

    std::vector<uint8_t> m_texels;
    RasterTarget m_target;
};

TEST(SpanRasterizer, AdditiveSpansAddTheWeightedSampleAndWrap)
{
    struct Case {
        uint8_t source;
        int16_t weight;
        uint16_t before;
        uint16_t after;
    };
    // (source − 128) × 256 × (weight × 16) / 16384 = (source − 128) × weight / 4.
    const Case cases[] = {
        {128, 100, 1000, 1000},
        {255, 100, 1000, 1000 + 3175},
        {0, 100, 5000, 5000 - 3200},
        {255, 100, 65000, uint16_t(65000 + 3175 - 65536)},
        {0, 100, 100, uint16_t(100 - 3200 + 65536)},
        {129, 3, 7, 7}, // 3/4 truncates towards zero
        {127, 3, 7, 7},
    };
    for (const Case& c : cases) {
        SourceImage image(8, c.source);
        std::vector<uint16_t> cells(4, c.before);
        image.m_target.target = cells.data();
        kz::graphics::spanAddBilinear(image.m_target, 1, 2, int32_t(c.weight) << 16, 0, 5 << 16, 1 << 16, 3 << 16, 0, 0, 0);
        EXPECT_EQ(cells[0], c.before);
        EXPECT_EQ(cells[1], c.after) << int(c.source) << " " << c.weight;
        EXPECT_EQ(cells[2], c.after) << int(c.source) << " " << c.weight;
        EXPECT_EQ(cells[3], c.before);
    }
}

TEST(SpanRasterizer, BlendToLevelKeepsCellsAtSource128AndSetsTheLevelAtSource0)
{
    struct Case {
        uint8_t source;
        float sharpness;
        uint16_t before;
        uint16_t after;
    };
    const Case cases[] = {
        {128, 0.0f, 12345, 12345},
        {128, 7.5f, 40000, 40000},
        {0, 0.0f, 12345, 8 * 300},
        {0, -2.0f, 50000, 8 * 300},
        {255, 0.0f, 0, 8 * 300},
        // |128 − 96| × 4 = 128: halfway between the cell and the level.
        {96, 0.0f, 1000, (128 * 2400 >> 8) + (1000 * 128 >> 8)},
    };
    for (const Case& c : cases) {
        SourceImage image(16, c.source);
        image.m_target.sharpness = c.sharpness;
        std::vector<uint16_t> cells(3, c.before);
        image.m_target.target = cells.data();
        kz::graphics::spanBlendToLevel(image.m_target, 0, 3, 300 << 16, 0, 0, 3 << 14, 0, 5 << 13, 0, 0);
        for (uint16_t cell : cells)
            EXPECT_EQ(cell, c.after) << int(c.source) << " " << c.sharpness;
    }
}

TEST(SpanRasterizer, BilinearSamplesInterpolateAndRepeat)
{
    // Texel column x holds 16 × x: u at a texel centre reads that texel, halfway between two
    // reads their mean, and column 4 of a width-4 source is column 0 again.
    SourceImage image(4, 0);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x)
            image.m_texels[size_t(y) * 4 + x] = uint8_t(16 * x);
    }
    struct Case {
        int32_t u;
        int32_t expected;
    };
    // The span subtracts half a texel, so u = (x + 0.5) << 16 samples texel x exactly; the added
    // value is (s − 32768) × 16 / 16384 with weight 1 (w >> 12 = 16).
    const Case cases[] = {
        {(1 << 16) + 32768, 16 * 256},
        {(2 << 16), (16 * 256 + 32 * 256) / 2},
        {(4 << 16) + 32768, 0},
        {(-4 << 16) + 32768, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> cells(1, 1000);
        image.m_target.target = cells.data();
        kz::graphics::spanAddBilinear(image.m_target, 0, 1, 1 << 16, 0, c.u, 0, 32768, 0, 0, 0);
        EXPECT_EQ(cells[0], uint16_t(1000 + (c.expected - 32768) * 16 / 16384)) << c.u;
    }
}

// The rasterizer against rows evaluated in double precision: per row both edges at the row's top,
// cells from floor(left) up to floor(right), clipped. The 16.16 slopes may move each end by one.
TEST(SpanRasterizer, AgreesWithADoublePrecisionReferenceOnRandomTriangles)
{
    std::mt19937 random(142);
    std::uniform_int_distribution<int> coordinate(-60, 320);
    std::uniform_int_distribution<int> offset(-20, 20);
    std::uniform_int_distribution<int> clipLow(0, 40);
    std::uniform_int_distribution<int> clipHigh(200, 256);
    int64_t spansChecked = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        RasterTarget target = clipTarget(clipLow(random), clipLow(random), clipHigh(random), clipHigh(random));
        target.offsetX = offset(random);
        target.offsetY = offset(random);
        RasterVertex v[3];
        for (RasterVertex& p : v)
            p = vertex(int16_t(coordinate(random)), int16_t(coordinate(random)));
        const std::vector<SpanCall> calls = recordTriangle(target, v[0], v[1], v[2]);

        double x[3], y[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = v[i].x + target.offsetX;
            y[i] = v[i].y + target.offsetY;
        }
        int order[3] = {0, 1, 2};
        std::sort(order, order + 3, [&](int a, int b) { return y[a] < y[b]; });
        const int t = order[0], m = order[1], b = order[2];
        auto along = [&](int from, int to, double row) {
            return x[from] + (x[to] - x[from]) * (row - y[from]) / (y[to] - y[from]);
        };

        std::vector<int32_t> spanStart(256, -1), spanEnd(256, -1);
        for (const SpanCall& call : calls) {
            const int32_t row = call.index / 256;
            ASSERT_GE(row, target.clipMinY);
            ASSERT_LT(row, target.clipMaxY);
            ASSERT_EQ(spanStart[row], -1) << "two spans on row " << row;
            spanStart[row] = call.index % 256;
            spanEnd[row] = spanStart[row] + call.count;
        }
        for (int32_t row = 0; row < 256; ++row) {
            int32_t refStart = 0, refEnd = 0;
            if (row >= target.clipMinY && row < target.clipMaxY && row >= y[t] && row < y[b]) {
                const double longX = along(t, b, row);
                const double shortX = row < y[m] ? along(t, m, row) : along(m, b, row);
                refStart = std::max<int32_t>(int32_t(std::floor(std::min(longX, shortX))), target.clipMinX);
                refEnd = std::min<int32_t>(int32_t(std::floor(std::max(longX, shortX))), target.clipMaxX);
            }
            const bool refEmpty = refEnd <= refStart;
            if (spanStart[row] < 0) {
                // A missing span is allowed only where the reference holds at most two cells.
                EXPECT_TRUE(refEmpty || refEnd - refStart <= 2) << "iteration " << iteration << " row " << row;
                continue;
            }
            ++spansChecked;
            EXPECT_LE(std::abs(spanStart[row] - (refEmpty ? spanStart[row] : refStart)), 1)
                << "iteration " << iteration << " row " << row;
            if (refEmpty)
                EXPECT_LE(spanEnd[row] - spanStart[row], 2) << "iteration " << iteration << " row " << row;
            else
                EXPECT_LE(std::abs(spanEnd[row] - refEnd), 1) << "iteration " << iteration << " row " << row;
        }
    }
    EXPECT_GT(spansChecked, 10000);
}

// Attributes arrive at the span interpolated across the triangle: with u equal to x and w equal
// to y, each span starts at its own column and row.
TEST(SpanRasterizer, AttributesFollowTheCells)
{
    const RasterTarget target = clipTarget(0, 0, 256, 256);
    const std::vector<SpanCall> calls
        = recordTriangle(target, vertex(10, 10, 10, 0, 10), vertex(110, 10, 110, 0, 10), vertex(10, 110, 10, 0, 110));
    ASSERT_EQ(calls.size(), 100u);
    for (const SpanCall& call : calls) {
        const int32_t row = call.index / 256;
        const int32_t column = call.index % 256;
        EXPECT_NEAR(call.u / 65536.0, column, 0.01);
        EXPECT_NEAR(call.du / 65536.0, 1.0, 0.01);
        EXPECT_NEAR(call.w / 65536.0, row, 0.01);
        EXPECT_EQ(call.dw, 0);
        EXPECT_EQ(call.v, 0);
    }
}

} // namespace spanraster
