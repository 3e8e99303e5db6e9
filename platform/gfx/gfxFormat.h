#pragma once

#include "platform/gfx/gfx.h"

namespace gfx {

// One row per format the renderer uses: its size, how texels group, and how the OpenGL device
// stores and uploads it.
struct FormatInfo {
    Format format = Format::Unknown;
    const char* name = "Unknown";
    // Bytes of one element: a texel, or a 4 x 4 block of a block-compressed format.
    uint32_t elementBytes = 0;
    // 4 for block-compressed formats, else 1.
    uint32_t blockSize = 1;
    // Formats of one family share a memory layout and may be viewed and copied as each other.
    Format family = Format::Unknown;
    bool typeless = false;
    bool depthStencil = false;
    bool integer = false;
    bool srgb = false;
    // Listed as a render-target format.
    bool renderable = false;
    // OpenGL storage: internal format, upload format and type.
    uint32_t glInternal = 0;
    uint32_t glFormat = 0;
    uint32_t glType = 0;
    // Sampling swizzle where OpenGL lacks the layout (0 = none).
    uint32_t glSwizzle[4] = {0, 0, 0, 0};
};

// Null for a format the table lacks.
const FormatInfo* formatInfo(Format format);
const char* formatName(Format format);
const std::vector<FormatInfo>& formatTable();

// Size of one mip of a dimension (never below 1).
inline uint32_t mipExtent(uint32_t extent, uint32_t mip)
{
    const uint32_t e = extent >> mip;
    return e ? e : 1;
}
// Elements across an extent of texels (blocks for block formats).
inline uint32_t elementsAcross(const FormatInfo& info, uint32_t texels)
{
    return (texels + info.blockSize - 1) / info.blockSize;
}
inline uint32_t rowBytes(const FormatInfo& info, uint32_t width)
{
    return elementsAcross(info, width) * info.elementBytes;
}
// The pitch of CPU-side images: rows start on 64-byte boundaries, so that callers that ignore the
// pitch they are given fail at once.
inline uint32_t hostRowPitch(const FormatInfo& info, uint32_t width)
{
    return (rowBytes(info, width) + 63u) & ~63u;
}
uint32_t fullMipCount(uint32_t width, uint32_t height, uint32_t depth);

// Whether a copy between the two formats is allowed: one family, or a block-compressed format and
// an uncompressed one whose texel is as large as the block.
bool copyCompatible(Format a, Format b);

// Depth-stencil words: ours keep depth in the low 24 bits and stencil in the high 8; OpenGL's
// packed type the other way round.
inline uint32_t depthWordToGl(uint32_t word) { return (word << 8) | (word >> 24); }
inline uint32_t depthWordFromGl(uint32_t word) { return (word >> 8) | (word << 24); }

} // namespace gfx

namespace gfx {

// The bytes a clear writes into one texel of a render-target format (integer formats take the
// colour's values as integers, sRGB formats encode).
bool encodeClearColour(Format format, const float colour[4], uint8_t* texel);
uint16_t floatToHalf(float value);
float halfToFloat(uint16_t half);
float linearToSrgb(float linear);

} // namespace gfx
