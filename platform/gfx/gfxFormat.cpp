/*
 * Holds the table that describes the known formats and answers questions from it: lookup, names,
 * and whether two formats can be copied to each other. Small builders fill a FormatInfo and
 * wrappers set flags on a copy, so most formats take one expression. The table is built on first
 * use and not changed afterwards, so the pointers formatInfo returns stay valid. fullMipCount
 * stands apart and needs no table.
 */
#include "platform/gfx/gfxFormat.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace gfx {

namespace {

// Fields not passed here keep the struct's defaults, so a plain row has a block size of 1, no
// flags and no swizzle.
FormatInfo row(Format format, const char* name, uint32_t bytes, Format family, uint32_t internal, uint32_t glFormat,
               uint32_t glType)
{
    FormatInfo info;
    info.format = format;
    info.name = name;
    info.elementBytes = bytes;
    info.family = family;
    info.glInternal = internal;
    info.glFormat = glFormat;
    info.glType = glType;
    return info;
}

FormatInfo integer(FormatInfo info)
{
    info.integer = true;
    return info;
}

FormatInfo rendered(FormatInfo info)
{
    info.renderable = true;
    return info;
}

FormatInfo block(Format format, const char* name, uint32_t bytes, Format family, uint32_t internal, bool srgb = false)
{
    // Upload format and type stay 0, since OpenGL uploads compressed images by internal format and
    // byte size. bytes counts a whole 4 x 4 block: with 8 for BC1, a 16 x 16 image has 16 blocks
    // and takes 128 bytes.
    FormatInfo info = row(format, name, bytes, family, internal, 0, 0);
    info.blockSize = 4;
    info.srgb = srgb;
    return info;
}

FormatInfo depthFamily(Format format, const char* name, bool typeless)
{
    // The depth formats share one storage and one family, so they can be copied to each other.
    // GL_UNSIGNED_INT_24_8 has depth in the high 24 bits, so words in the layer's own layout need
    // depthWordToGl first: 0x12abcdef becomes 0xabcdef12.
    FormatInfo info = row(format, name, 4, Format::R24G8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
                          GL_UNSIGNED_INT_24_8);
    info.depthStencil = true;
    info.typeless = typeless;
    return info;
}

std::vector<FormatInfo> makeTable()
{
    using F = Format;
    std::vector<FormatInfo> t;
    t.push_back(rendered(row(F::R8G8B8A8_UNORM, "R8G8B8A8_UNORM", 4, F::R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)));
    FormatInfo srgb = rendered(row(F::R8G8B8A8_UNORM_SRGB, "R8G8B8A8_UNORM_SRGB", 4, F::R8G8B8A8_UNORM, GL_SRGB8_ALPHA8,
                                   GL_RGBA, GL_UNSIGNED_BYTE));
    srgb.srgb = true;
    t.push_back(srgb);
    t.push_back(integer(row(F::R8G8B8A8_UINT, "R8G8B8A8_UINT", 4, F::R8G8B8A8_UNORM, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE)));
    t.push_back(row(F::B5G6R5_UNORM, "B5G6R5_UNORM", 2, F::B5G6R5_UNORM, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5));
    // The reversed type puts the first component of GL_BGRA in the lowest bits: blue in bits 0 to
    // 4, alpha in bit 15.
    t.push_back(row(F::B5G5R5A1_UNORM, "B5G5R5A1_UNORM", 2, F::B5G5R5A1_UNORM, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV));
    t.push_back(block(F::BC1_UNORM, "BC1_UNORM", 8, F::BC1_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT));
    t.push_back(block(F::BC1_UNORM_SRGB, "BC1_UNORM_SRGB", 8, F::BC1_UNORM, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, true));
    t.push_back(block(F::BC2_UNORM, "BC2_UNORM", 16, F::BC2_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT));
    t.push_back(block(F::BC2_UNORM_SRGB, "BC2_UNORM_SRGB", 16, F::BC2_UNORM, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, true));
    t.push_back(block(F::BC3_UNORM, "BC3_UNORM", 16, F::BC3_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    t.push_back(block(F::BC3_UNORM_SRGB, "BC3_UNORM_SRGB", 16, F::BC3_UNORM, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, true));
    t.push_back(block(F::BC4_UNORM, "BC4_UNORM", 8, F::BC4_UNORM, GL_COMPRESSED_RED_RGTC1));
    t.push_back(block(F::BC5_UNORM, "BC5_UNORM", 16, F::BC5_UNORM, GL_COMPRESSED_RG_RGTC2));
    // Red sits in the low ten bits and alpha in the top two, the same packing encodeClearColour
    // writes.
    t.push_back(rendered(row(F::R10G10B10A2_UNORM, "R10G10B10A2_UNORM", 4, F::R10G10B10A2_UNORM, GL_RGB10_A2, GL_RGBA,
                             GL_UNSIGNED_INT_2_10_10_10_REV)));
    t.push_back(integer(row(F::R10G10B10A2_UINT, "R10G10B10A2_UINT", 4, F::R10G10B10A2_UNORM, GL_RGB10_A2UI,
                            GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV)));
    // A family is named by one of its members, here the float format; the uint row below names the
    // same one, which makes the two copy compatible.
    t.push_back(row(F::R32G32B32A32_FLOAT, "R32G32B32A32_FLOAT", 16, F::R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT));
    t.push_back(rendered(integer(row(F::R32G32B32A32_UINT, "R32G32B32A32_UINT", 16, F::R32G32B32A32_FLOAT, GL_RGBA32UI,
                                     GL_RGBA_INTEGER, GL_UNSIGNED_INT))));
    t.push_back(rendered(row(F::R16G16B16A16_FLOAT, "R16G16B16A16_FLOAT", 8, F::R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA,
                             GL_HALF_FLOAT)));
    t.push_back(row(F::R16G16B16A16_SNORM, "R16G16B16A16_SNORM", 8, F::R16G16B16A16_FLOAT, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT));
    t.push_back(integer(row(F::R16G16B16A16_SINT, "R16G16B16A16_SINT", 8, F::R16G16B16A16_FLOAT, GL_RGBA16I,
                            GL_RGBA_INTEGER, GL_SHORT)));
    t.push_back(row(F::R32G32_FLOAT, "R32G32_FLOAT", 8, F::R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT));
    t.push_back(rendered(integer(row(F::R32G32_UINT, "R32G32_UINT", 8, F::R32G32_FLOAT, GL_RG32UI, GL_RG_INTEGER,
                                     GL_UNSIGNED_INT))));
    t.push_back(row(F::R16G16_FLOAT, "R16G16_FLOAT", 4, F::R16G16_FLOAT, GL_RG16F, GL_RG, GL_HALF_FLOAT));
    t.push_back(rendered(row(F::R16G16_SNORM, "R16G16_SNORM", 4, F::R16G16_FLOAT, GL_RG16_SNORM, GL_RG, GL_SHORT)));
    t.push_back(integer(row(F::R16G16_UINT, "R16G16_UINT", 4, F::R16G16_FLOAT, GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT)));
    t.push_back(row(F::R32_FLOAT, "R32_FLOAT", 4, F::R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT));
    t.push_back(rendered(row(F::R16_FLOAT, "R16_FLOAT", 2, F::R16_FLOAT, GL_R16F, GL_RED, GL_HALF_FLOAT)));
    // The single byte is stored as red, and the swizzle makes a sample read as (0, 0, 0, value).
    FormatInfo a8 = row(F::A8_UNORM, "A8_UNORM", 1, F::A8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    a8.glSwizzle[0] = GL_ZERO;
    a8.glSwizzle[1] = GL_ZERO;
    a8.glSwizzle[2] = GL_ZERO;
    a8.glSwizzle[3] = GL_RED;
    t.push_back(a8);
    t.push_back(row(F::R16_UNORM, "R16_UNORM", 2, F::R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT));
    t.push_back(row(F::R11G11B10_FLOAT, "R11G11B10_FLOAT", 4, F::R11G11B10_FLOAT, GL_R11F_G11F_B10F, GL_RGB,
                    GL_UNSIGNED_INT_10F_11F_11F_REV));
    t.push_back(rendered(row(F::R8_UNORM, "R8_UNORM", 1, F::R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE)));
    t.push_back(row(F::R8G8_UNORM, "R8G8_UNORM", 2, F::R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE));
    t.push_back(depthFamily(F::R24G8_TYPELESS, "R24G8_TYPELESS", true));
    t.push_back(rendered(depthFamily(F::D24_UNORM_S8_UINT, "D24_UNORM_S8_UINT", false)));
    t.push_back(depthFamily(F::R24_UNORM_X8_TYPELESS, "R24_UNORM_X8_TYPELESS", false));
    t.push_back(row(F::B8G8R8A8_UNORM, "B8G8R8A8_UNORM", 4, F::B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE));
    return t;
}

} // namespace

const std::vector<FormatInfo>& formatTable()
{
    static const std::vector<FormatInfo> table = makeTable();
    return table;
}

const FormatInfo* formatInfo(Format format)
{
    for (const FormatInfo& info : formatTable()) {
        if (info.format == format)
            return &info;
    }
    return nullptr;
}

const char* formatName(Format format)
{
    const FormatInfo* info = formatInfo(format);
    return info ? info->name : "unknown format";
}

uint32_t fullMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    // The largest dimension sets the length of the chain, halved and rounded down until it is 1:
    // 300 x 20 goes 300, 150, 75, 37, 18, 9, 4, 2, 1, so 9 levels. A size of zero still gives 1.
    uint32_t largest = std::max(width, std::max(height, depth));
    uint32_t count = 1;
    while (largest > 1) {
        largest >>= 1;
        ++count;
    }
    return count;
}

bool copyCompatible(Format a, Format b)
{
    const FormatInfo* x = formatInfo(a);
    const FormatInfo* y = formatInfo(b);
    // A format the table lacks is refused, even against itself.
    if (!x || !y)
        return false;
    if (x->family == y->family)
        return true;
    // Exactly one side must be block-compressed, with one texel standing for one block. BC1 and
    // R32G32_UINT pass at 8 bytes each; BC1 and BC4 fail, as both are compressed and their
    // families differ.
    return (x->blockSize == 4) != (y->blockSize == 4) && x->elementBytes == y->elementBytes && !x->depthStencil &&
           !y->depthStencil;
}

} // namespace gfx
