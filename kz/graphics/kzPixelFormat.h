#pragma once

#include <cstdint>

namespace kz::graphics {

// Every texture and palette names its pixel layout by a code from 1 to 40: 1 and 8 are 24-bit
// colour (blue first, red first), 2 and 7 32-bit colour with alpha, 3-4, 6, 9-10 and 15 16-bit
// packed colour, 5, 11, 16 and 17 palette indices, 12-14, 33 and 34 4x4 block formats, 19-31 and
// 35-40 the renderer's wide, float, depth and one- or two-channel formats, 38 JPEG-coded levels.

// Bytes that n pixels of the format take. For the block formats it is the size of n pixel columns
// of one row of 4x4 blocks, so that the count for the width is the size of one block row. Codes
// outside 1-40 take 0 bytes.
uint64_t bytesForPixels(uint32_t format, uint64_t pixelCount);

// Pixel rows that one row of storage holds: 4 for the block formats, 1 for every other code.
uint32_t blockHeight(uint32_t format);

// Whether a texture of the format has alpha when no back-end data says otherwise.
bool formatHasAlpha(uint32_t format);

} // namespace kz::graphics
