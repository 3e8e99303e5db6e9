/*
 * Turns a textured triangle into horizontal runs of cells and passes each run to the span function
 * held in the target. The vertices are sorted by row and the triangle is split at the middle one;
 * a long edge and a short edge then move down together while each row is clipped between them.
 * Position and attributes travel as 16.16 values, restarted by multiplication wherever clipping
 * skips rows or columns. The two span functions here sample the source with wrapping coordinates
 * and write the cells.
 */
#include "kz/graphics/kzSpanRasterizer.h"

#include <algorithm>
#include <cstdlib>

namespace kz::graphics {

namespace {

// x, u, v, w of a vertex or an edge.
constexpr int kRasterValues = 4;

struct RasterPoint {
    int32_t y = 0;
    int32_t values[kRasterValues] = {};
};

// One edge's x and attributes at the current row, with their per-row slopes, all 16.16.
struct RasterEdge {
    int32_t value[kRasterValues] = {};
    int32_t slope[kRasterValues] = {};

    void advance()
    {
        for (int i = 0; i < kRasterValues; ++i)
            value[i] = wrapAdd(value[i], slope[i]);
    }

    // Goes through unsigned because signed overflow is undefined, and the step taken after the
    // last row or cell may leave the 32-bit range.
    static int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
};

// Starts the edge from `from` to `to` (over `height` rows) `rows` rows below `from`.
RasterEdge makeEdge(const RasterPoint& from, const RasterPoint& to, int32_t height, int32_t rows)
{
    RasterEdge edge;
    for (int i = 0; i < kRasterValues; ++i) {
        // The height must not be zero. From x 10 to x 20 over 4 rows the slope is 163840 (2.5),
        // and starting 2 rows down gives 983040, which is x 15.
        edge.slope[i] = int32_t(int64_t(to.values[i] - from.values[i]) * 65536 / height);
        edge.value[i] = int32_t(int64_t(from.values[i]) * 65536 + int64_t(rows) * edge.slope[i]);
    }
    return edge;
}

// Draws rows [rowBegin, rowEnd) between the two edges; false when no later row can reach the clip
// rectangle.
bool scanRows(const RasterTarget& target, RasterEdge& left, RasterEdge& right, int32_t rowBegin, int32_t rowEnd)
{
    int64_t rowOffset = int64_t(rowBegin) * target.stride;
    for (int32_t row = rowBegin; row < rowEnd; ++row, rowOffset += target.stride) {
        const int32_t leftX = left.value[0] >> 16;
        const int32_t rightX = right.value[0] >> 16;
        // Taken before clipping, so that the steps below do not depend on the clip rectangle.
        const int32_t width = rightX - leftX;
        int32_t start = leftX;
        int32_t skip = 0;
        if (leftX < target.clipMinX) {
            // The right edge is already outside and moving away. Stopping here also drops the
            // lower half, because the left edge leans at least as far the same way.
            if (rightX < target.clipMinX && right.slope[0] < 0)
                return false;
            skip = target.clipMinX - leftX;
            start = target.clipMinX;
        }
        int32_t end = rightX;
        if (rightX > target.clipMaxX) {
            end = target.clipMaxX;
            if (target.clipMaxX < start && left.slope[0] > 0)
                return false;
        }
        // Clipping only narrows the run, so a non-empty one implies width > 0 and the division
        // below has a non-zero divisor.
        if (end > start) {
            int32_t values[kRasterValues] = {};
            int32_t steps[kRasterValues] = {};
            for (int i = 1; i < kRasterValues; ++i) {
                // With u going from 0 to 8.0 over 4 cells the step is 2.0; if the clip hides one
                // cell, the run starts at u = 2.0.
                steps[i] = int32_t((int64_t(right.value[i]) - left.value[i]) / width);
                values[i] = int32_t(int64_t(left.value[i]) + int64_t(skip) * steps[i]);
            }
            target.span(target, int32_t(rowOffset + start), end - start, values[3], steps[3], values[1], steps[1],
                values[2], steps[2], 0, 0);
        }
        // Both edges move on even when the row drew nothing, or they would lag behind the row
        // number.
        left.advance();
        right.advance();
    }
    return true;
}

RasterPoint toPoint(const RasterTarget& target, const RasterVertex& vertex)
{
    RasterPoint point;
    point.y = vertex.y + target.offsetY;
    point.values[0] = vertex.x + target.offsetX;
    point.values[1] = vertex.u;
    point.values[2] = vertex.v;
    point.values[3] = vertex.w;
    return point;
}

int32_t wrapAdd(int32_t a, int32_t b)
{
    return RasterEdge::wrapAdd(a, b);
}

// The source texel at (x, y), the source repeating in both directions.
int32_t sourceTexel(const RasterTarget& target, int32_t x, int32_t y)
{
    // Masking also wraps negative coordinates: with a shift of 3 and masks of 7, (-1, 2) reads
    // index 16 + 7 = 23. A mask of 0 pins its coordinate to 0.
    return target.source[((y & target.sourceMaskY) << target.sourceShift) + (x & target.sourceMaskX)];
}

// From 0 to 65280, with 4-bit sub-texel fractions; u and v already shifted by half a texel.
int32_t bilinearSample(const RasterTarget& target, int32_t u, int32_t v)
{
    const int32_t x0 = u >> 16;
    const int32_t y0 = v >> 16;
    // For u = 1.75 the texel is 1 and the fraction 12, so texel 1 weighs 4 and texel 2 weighs 12.
    // The four combined weights add up to 256.
    const int32_t fx = (u >> 12) & 15;
    const int32_t fy = (v >> 12) & 15;
    return sourceTexel(target, x0, y0) * (16 - fx) * (16 - fy) + sourceTexel(target, x0 + 1, y0) * fx * (16 - fy)
        + sourceTexel(target, x0, y0 + 1) * (16 - fx) * fy + sourceTexel(target, x0 + 1, y0 + 1) * fx * fy;
}

} // namespace

void rasterizeTriangle(const RasterTarget& target, const RasterVertex& a, const RasterVertex& b,
    const RasterVertex& c)
{
    const int32_t ax = a.x + target.offsetX;
    const int32_t bx = b.x + target.offsetX;
    const int32_t cx = c.x + target.offsetX;
    if (ax < target.clipMinX && bx < target.clipMinX && cx < target.clipMinX)
        return;
    if (ax >= target.clipMaxX && bx >= target.clipMaxX && cx >= target.clipMaxX)
        return;

    RasterPoint points[3] = {toPoint(target, a), toPoint(target, b), toPoint(target, c)};
    std::sort(points, points + 3, [](const RasterPoint& p, const RasterPoint& q) { return p.y < q.y; });
    const RasterPoint& top = points[0];
    const RasterPoint& middle = points[1];
    const RasterPoint& bottom = points[2];
    // A triangle lying on a single row covers nothing, and leaving here keeps the total height at
    // least 1 for the divisions.
    if (bottom.y < target.clipMinY || top.y > target.clipMaxY || top.y == bottom.y)
        return;

    const int32_t total = bottom.y - top.y;
    // When the middle vertex shares a row with the top or bottom one, that half has no rows to
    // draw, but its edge still needs a non-zero divisor.
    const int32_t upper = std::max(middle.y - top.y, 1);
    const int32_t lower = std::max(bottom.y - middle.y, 1);

    // A top at row -3 with clipMinY 0 starts at row 0 with both edges moved down 3 rows. The short
    // edge is built even if this half is clipped away, as its slope picks the side.
    const int32_t upperBegin = std::max(top.y, target.clipMinY);
    const int32_t upperEnd = std::min(middle.y, target.clipMaxY);
    RasterEdge longEdge = makeEdge(top, bottom, total, upperBegin - top.y);
    RasterEdge shortEdge = makeEdge(top, middle, upper, upperBegin - top.y);
    // The side is decided once, by the upper edge, and kept for the lower half.
    const bool longIsRight = shortEdge.slope[0] <= longEdge.slope[0];
    if (upperBegin < upperEnd) {
        const bool more = longIsRight ? scanRows(target, shortEdge, longEdge, upperBegin, upperEnd)
                                      : scanRows(target, longEdge, shortEdge, upperBegin, upperEnd);
        if (!more)
            return;
    }

    const int32_t lowerBegin = std::max(middle.y, target.clipMinY);
    const int32_t lowerEnd = std::min(bottom.y, target.clipMaxY);
    if (lowerBegin >= lowerEnd)
        return;
    // Rebuilt from the top vertex rather than carried on, since the rows between may have been
    // clipped and never stepped through.
    longEdge = makeEdge(top, bottom, total, lowerBegin - top.y);
    shortEdge = makeEdge(middle, bottom, lower, lowerBegin - middle.y);
    if (longIsRight)
        scanRows(target, shortEdge, longEdge, lowerBegin, lowerEnd);
    else
        scanRows(target, longEdge, shortEdge, lowerBegin, lowerEnd);
}

void spanAddBilinear(const RasterTarget& target, int32_t index, int32_t count, int32_t w, int32_t dw, int32_t u,
    int32_t du, int32_t v, int32_t dv, int32_t, int32_t)
{
    // Half a texel is 32768, so u = 2.5, the centre of texel 2, becomes 2.0 and reads that texel
    // unmixed.
    u = wrapAdd(u, -32768);
    v = wrapAdd(v, -32768);
    uint16_t* cell = target.target + index;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t sample = bilinearSample(target, u, v) - 32768;
        // A flat source of 255 samples to 65280, or 32512 after centring; with w = 1.0 that is
        // 32512 × 16 / 16384 = 31. A source of 128 adds nothing.
        const int64_t delta = sample * (w >> 12) / 16384;
        cell[i] = uint16_t(uint32_t(cell[i]) + uint32_t(delta));
        w = wrapAdd(w, dw);
        u = wrapAdd(u, du);
        v = wrapAdd(v, dv);
    }
}

void spanBlendToLevel(const RasterTarget& target, int32_t index, int32_t count, int32_t w, int32_t dw, int32_t u,
    int32_t du, int32_t v, int32_t dv, int32_t, int32_t)
{
    u = wrapAdd(u, -32768);
    v = wrapAdd(v, -32768);
    uint16_t* cell = target.target + index;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t brightness = bilinearSample(target, u, v) >> 8;
        // t is the share of the old cell out of 256. With sharpness 0 and brightness 96 it is 128,
        // so a cell of 1000 and a level of 800 give 900.
        float t = 256.0f - float(std::abs(128 - brightness)) * (target.sharpness + 4.0f);
        // Written as a negation so that a NaN also becomes 0 before the integer conversion.
        if (!(t > 0.0f))
            t = 0.0f;
        const int64_t n = int64_t(t);
        const int64_t level = int64_t(w >> 16) * 8;
        const int64_t blended = (((256 - n) * level) >> 8) + ((int64_t(cell[i]) * n) >> 8);
        cell[i] = uint16_t(uint64_t(blended));
        w = wrapAdd(w, dw);
        u = wrapAdd(u, du);
        v = wrapAdd(v, dv);
    }
}

// A result of 0 is ambiguous: 1 gives it as well as sizes such as 12 or 2048.
int32_t log2PowerOfTwo(int32_t n)
{
    for (int32_t shift = 1; shift <= 10; ++shift) {
        if (n == (1 << shift))
            return shift;
    }
    return 0;
}

// A 0 from log2PowerOfTwo yields a mask of 0, while 256 gives 8 and then 255.
int32_t lowBitMask(int32_t n)
{
    return n >= 1 && n <= 10 ? (1 << n) - 1 : 0;
}

} // namespace kz::graphics
