#pragma once

#include <cstdint>

namespace kz::graphics {

// Every texture and palette names its pixel layout by a code from 1 to 40: 1 and 8 are 24-bit
// colour (blue first, red first), 2 and 7 32-bit colour with alpha, 3-4, 6, 9-10 and 15 16-bit
// packed colour, 5, 11, 16 and 17 palette indices, 12-14, 33 and 34 4x4 block formats, 19-31 and
// 35-40 the renderer's wide, float, depth and one- or two-channel formats, 38 JPEG-coded levels.

// The pixel format codes by name. Textures, palettes, the .tex file and the back end keep the code
// as a plain 32-bit number (code() gives it); these names are for the code that picks a format.
// Codes that share a memory layout differ in what the renderer makes of them.
enum class PixelFormat : uint32_t {
    Bgr8 = 1,           // bytes blue, green, red
    Bgra8 = 2,          // bytes blue, green, red, alpha: the back buffer and most render targets
    B5G6R5 = 3,         // 16-bit colour, blue in the low bits
    Bgra4 = 4,          // 16-bit colour with 4-bit alpha, blue in the low bits
    Palette8 = 5,       // 8-bit palette index
    Bgr5A1 = 6,         // 16-bit colour with 1-bit alpha, blue in the low bits
    Rgba8 = 7,          // bytes red, green, blue, alpha
    Rgb8 = 8,           // bytes red, green, blue
    R5G6B5 = 9,         // 16-bit colour, red in the low bits
    Rgba4 = 10,         // 16-bit colour with 4-bit alpha, red in the low bits
    Palette4 = 11,      // 4-bit palette index, two pixels a byte
    Block1 = 12,        // 4x4 blocks of 8 bytes (colour block)
    Block2 = 13,        // 4x4 blocks of 16 bytes
    Block3 = 14,        // 4x4 blocks of 16 bytes (alpha block, then colour block)
    Rgb5A1 = 15,        // 16-bit colour with 1-bit alpha, red in the low bits
    Palette2 = 16,      // 2-bit palette index, four pixels a byte
    Palette5A3 = 17,    // 5-bit palette index with 3-bit alpha
    Unsupported18 = 18, // no software pixel layout
    Rgb10A2 = 19,       // 10-bit colour channels and 2-bit alpha
    Rgba32F = 20,       // four 32-bit float channels
    Rgba16F = 21,       // four 16-bit float channels
    Rg32F = 22,         // two 32-bit float channels
    Rg16F = 23,         // two 16-bit float channels
    R32F = 24,          // one 32-bit float channel
    R16F = 25,          // one 16-bit float channel
    Alpha8 = 26,        // alpha only
    R16 = 27,           // one 16-bit normalised channel
    Rg16S = 28,         // two 16-bit signed channels
    Rgba16S = 29,       // four 16-bit signed channels
    Depth24S8 = 30,     // 24-bit depth and 8-bit stencil
    R11G11B10F = 31,    // packed float colour
    Opaque32 = 32,      // 32 bits without pixel access
    Block4 = 33,        // 4x4 blocks of 8 bytes (one channel)
    Block5 = 34,        // 4x4 blocks of 16 bytes (two channels)
    R8 = 35,            // one 8-bit channel (luminance in software data)
    Rg8 = 36,           // red in the low byte, green in the high byte
    DepthRead = 37,     // the depth buffer read as a texture
    JpegLevels = 38,    // each level a JPEG image
    Rg32U = 39,         // two 32-bit unsigned channels
    Rgba32U = 40,       // four 32-bit unsigned channels
};

// The stored code of the format.
constexpr uint32_t code(PixelFormat format)
{
    return static_cast<uint32_t>(format);
}

// Bytes that n pixels of the format take. For the block formats it is the size of n pixel columns
// of one row of 4x4 blocks, so that the count for the width is the size of one block row. Codes
// outside 1-40 take 0 bytes.
uint64_t bytesForPixels(uint32_t format, uint64_t pixelCount);

// Pixel rows that one row of storage holds: 4 for the block formats, 1 for every other code.
uint32_t blockHeight(uint32_t format);

// Whether a texture of the format has alpha when no back-end data says otherwise.
bool formatHasAlpha(uint32_t format);

} // namespace kz::graphics
