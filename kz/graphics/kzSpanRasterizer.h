#pragma once

#include <cstdint>

namespace kz::graphics {

struct RasterTarget;

// Called once per non-empty run of cells: the index of the first cell (row × stride + column),
// the number of cells, then w, u and v with their per-cell steps, all 16.16; the last two
// integers are always zero.
using SpanFunction = void (*)(const RasterTarget& target, int32_t index, int32_t count, int32_t w, int32_t dw,
    int32_t u, int32_t du, int32_t v, int32_t dv, int32_t, int32_t);

// Filled by the caller before each triangle. The clip rectangle must lie inside the destination
// grid and the masks must match the source image: neither is checked.
struct RasterTarget {
    uint16_t* target = nullptr;
    const uint8_t* source = nullptr;
    int32_t stride = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t sourceShift = 0;
    int32_t sourceMaskX = 0;
    int32_t sourceMaskY = 0;
    float sharpness = 0.0f;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t clipMinX = 0;
    int32_t clipMinY = 0;
    int32_t clipMaxX = 0;
    int32_t clipMaxY = 0;
    SpanFunction span = nullptr;
};

// Column, row, source texel coordinates and weight. Differences between the vertices of one
// triangle must stay within ±32767 so that the 16.16 slopes cannot overflow.
struct RasterVertex {
    int16_t x = 0;
    int16_t y = 0;
    int16_t u = 0;
    int16_t v = 0;
    int16_t w = 0;
};

// Scan-converts one triangle (any order, any winding): the top row and left edge are drawn, the
// bottom row and right edge are not.
void rasterizeTriangle(const RasterTarget& target, const RasterVertex& a, const RasterVertex& b,
    const RasterVertex& c);

// Adds (bilinear source sample − 32768) × (w >> 12) / 16384 to each cell, wrapping at 65536.
void spanAddBilinear(const RasterTarget& target, int32_t index, int32_t count, int32_t w, int32_t dw, int32_t u,
    int32_t du, int32_t v, int32_t dv, int32_t, int32_t);
// Moves each cell towards the level 8 × (w >> 16), the more the further the source is from 128.
void spanBlendToLevel(const RasterTarget& target, int32_t index, int32_t count, int32_t w, int32_t dw, int32_t u,
    int32_t du, int32_t v, int32_t dv, int32_t, int32_t);

// 1 for 2 up to 10 for 1024; 0 for anything else.
int32_t log2PowerOfTwo(int32_t n);
// 2^n − 1 for n from 1 to 10; 0 for anything else.
int32_t lowBitMask(int32_t n);

} // namespace kz::graphics
