/*
 * Loads DDS images into GPU textures, either flat or as cubes of six faces. The load step reads
 * the whole file into memory and has the parser check the headers and describe each face and mip
 * level as a pointer into that memory. It then creates an immutable texture and a shader view from
 * the description. The parser copies no pixels, so the file's bytes must stay alive until the
 * texture has been created.
 */
#include "kz/graphics/dx11/kzDDSReader.h"
#include "kz/graphics/dx11/kzWinDX11TextureData.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileStream.h"

#include <algorithm>
#include <limits>

namespace kz::graphics {

namespace {

constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte, as in a little-endian read of four file bytes:
    // 'D', 'X', 'T', '1' gives 0x31545844. The uint8_t casts stop a negative char from setting the
    // higher bits.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kMagic = fourCC('D', 'D', 'S', ' ');
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kDimension2D = 3;
constexpr uint32_t kMiscCube = 0x4;

struct DdsPixelFormat {
    uint32_t flags = 0, fourCC = 0, bits = 0, red = 0, green = 0, blue = 0, alpha = 0;
};

// Handles headers without the DX10 extension. Uncompressed pixels are accepted only with these
// exact 32-bit masks, alpha included; any other layout ends as Unknown, which makes parse fail.
gfx::Format formatOfPixelFormat(const DdsPixelFormat& pf)
{
    if (pf.flags & kPixelFourCC) {
        switch (pf.fourCC) {
        case fourCC('D', 'X', 'T', '1'): return gfx::Format::BC1_UNORM;
        case fourCC('D', 'X', 'T', '2'):
        case fourCC('D', 'X', 'T', '3'): return gfx::Format::BC2_UNORM;
        case fourCC('D', 'X', 'T', '4'):
        case fourCC('D', 'X', 'T', '5'): return gfx::Format::BC3_UNORM;
        case fourCC('A', 'T', 'I', '1'):
        case fourCC('B', 'C', '4', 'U'): return gfx::Format::BC4_UNORM;
        case fourCC('A', 'T', 'I', '2'):
        case fourCC('B', 'C', '5', 'U'): return gfx::Format::BC5_UNORM;
        default: return gfx::Format::Unknown;
        }
    }
    if ((pf.flags & kPixelRgb) && pf.bits == 32 && pf.green == 0xff00 && pf.alpha == 0xff000000u) {
        // Masks apply to a little-endian pixel, so a red mask of 0xff means red is the first byte
        // in memory.
        if (pf.red == 0xff && pf.blue == 0xff0000)
            return gfx::Format::R8G8B8A8_UNORM;
        if (pf.red == 0xff0000 && pf.blue == 0xff)
            return gfx::Format::B8G8R8A8_UNORM;
    }
    return gfx::Format::Unknown;
}

// The file's number is cast straight to gfx::Format, so the enum's values have to match the
// numbering used in the DX10 header. The list limits what gets through to formats whose size
// blockBytes can tell.
gfx::Format formatOfExtended(uint32_t code)
{
    switch (gfx::Format(code)) {
    case gfx::Format::BC1_UNORM: case gfx::Format::BC1_UNORM_SRGB:
    case gfx::Format::BC2_UNORM: case gfx::Format::BC2_UNORM_SRGB:
    case gfx::Format::BC3_UNORM: case gfx::Format::BC3_UNORM_SRGB:
    case gfx::Format::BC4_UNORM: case gfx::Format::BC5_UNORM:
    case gfx::Format::R8G8B8A8_UNORM: case gfx::Format::R8G8B8A8_UNORM_SRGB:
    case gfx::Format::B8G8R8A8_UNORM:
        return gfx::Format(code);
    default:
        return gfx::Format::Unknown;
    }
}

// Bytes of a 4x4 block, or 0 for the 32-bit formats.
uint32_t blockBytes(gfx::Format format)
{
    switch (format) {
    case gfx::Format::BC1_UNORM: case gfx::Format::BC1_UNORM_SRGB: case gfx::Format::BC4_UNORM:
        return 8;
    case gfx::Format::BC2_UNORM: case gfx::Format::BC2_UNORM_SRGB: case gfx::Format::BC3_UNORM:
    case gfx::Format::BC3_UNORM_SRGB: case gfx::Format::BC5_UNORM:
        return 16;
    // A block format newly accepted above needs a case here too, or parse would size it at four
    // bytes per pixel.
    default:
        return 0;
    }
}

} // namespace

// The layout can be partly filled when this returns false, so use it only after true. Its
// subresources point into data and own nothing.
bool DDSReader::parse(const uint8_t* data, size_t size, Layout& layout)
{
    layout = Layout();
    // The reader takes an int length, so larger sizes are refused before the cast.
    if (data == nullptr || size > size_t(std::numeric_limits<int>::max()))
        return false;
    ByteReader reader(data, int(size));
    if (reader.u32() != kMagic || reader.u32() != kHeaderSize)
        return false;
    // Fields are read strictly in file order, and unused ones are still consumed to keep the
    // position right. Running out of data is caught by the single ok() test further down.
    const uint32_t flags = reader.u32();
    const uint32_t height = reader.u32();
    const uint32_t width = reader.u32();
    reader.u32();
    const uint32_t depth = reader.u32();
    const uint32_t mipField = reader.u32();
    reader.skip(44);
    DdsPixelFormat pf;
    if (reader.u32() != kPixelFormatSize)
        return false;
    pf.flags = reader.u32();
    pf.fourCC = reader.u32();
    pf.bits = reader.u32();
    pf.red = reader.u32();
    pf.green = reader.u32();
    pf.blue = reader.u32();
    pf.alpha = reader.u32();
    reader.u32();
    const uint32_t caps2 = reader.u32();
    reader.skip(12);

    uint32_t faces = 1;
    // The extension adds five 32-bit fields, so pixel data starts at byte 148 instead of 128.
    if ((pf.flags & kPixelFourCC) && pf.fourCC == fourCC('D', 'X', '1', '0')) {
        layout.format = formatOfExtended(reader.u32());
        const uint32_t dimension = reader.u32();
        const uint32_t misc = reader.u32();
        const uint32_t arraySize = reader.u32();
        reader.u32();
        if (dimension != kDimension2D || arraySize != 1)
            return false;
        // One cube counts as an array size of 1 in the file, yet holds six faces.
        faces = (misc & kMiscCube) ? 6 : 1;
    } else {
        layout.format = formatOfPixelFormat(pf);
        if (caps2 & kCaps2Cube) {
            // Only complete cubes: a file with some faces missing does not hold what a cube needs.
            if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
                return false;
            faces = 6;
        }
    }
    const uint32_t mips = (flags & kFlagMipCount) && mipField != 0 ? mipField : 1;
    // These checks must come before the loop: it relies on nonzero sides, a known format and a
    // position inside the data.
    if (!reader.ok() || layout.format == gfx::Format::Unknown || width == 0 || height == 0 || width > kMaxSide ||
        height > kMaxSide || depth > 1 || mips > WinDX11TextureData::mipChainLength(width, height) ||
        (faces == 6 && width != height))
        return false;

    const uint32_t block = blockBytes(layout.format);
    size_t offset = size_t(reader.position());
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t mip = 0; mip < mips; ++mip) {
            const uint32_t w = std::max(1u, width >> mip);
            const uint32_t h = std::max(1u, height >> mip);
            // Block formats round up to whole blocks: a BC1 level 10 pixels wide has 3 blocks, so
            // a pitch of 24 bytes, and a 1-pixel level still takes a full block of 8.
            const uint32_t pitch = block != 0 ? std::max(1u, (w + 3) / 4) * block : w * 4;
            const uint32_t rows = block != 0 ? std::max(1u, (h + 3) / 4) : h;
            const uint64_t bytes = uint64_t(pitch) * rows;
            // Offset never passes size, so the subtraction can't wrap. Bytes left over after the
            // last level are ignored.
            if (bytes > size - offset)
                return false;
            // The order is all mips of one face, then the next face, which is how createTexture
            // receives them.
            layout.subresources.push_back({data + offset, pitch, uint32_t(bytes)});
            offset += size_t(bytes);
        }
    }
    layout.width = width;
    layout.height = height;
    layout.mipCount = mips;
    layout.faces = faces;
    return true;
}

bool DDSReader::load(const char* name, gfx::Device* device, Image& image)
{
    image = Image();
    if (name == nullptr || device == nullptr)
        return false;
    FileInputStream in(name, 0);
    if (!in.isValid())
        return false;
    const int size = in.getRemaining();
    // Clamping keeps a negative size from turning into a huge allocation; the next test then
    // rejects it.
    std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
    if (size <= 0 || in.read(bytes.data(), size) != size)
        return false;
    Layout layout;
    if (!parse(bytes.data(), bytes.size(), layout)) {
        KZ_LOG_WARNING("%s is not a DDS file that can be loaded\n", name);
        return false;
    }
    gfx::TextureDesc desc;
    desc.width = layout.width;
    desc.height = layout.height;
    desc.mipLevels = layout.mipCount;
    // A cube is made as six array slices plus the cube flag, so slices times mip levels equals the
    // number of subresources parsed.
    desc.arraySize = layout.faces;
    desc.format = layout.format;
    desc.usage = gfx::Usage::Immutable;
    desc.bindFlags = gfx::Bind::ShaderResource;
    desc.miscFlags = layout.faces == 6 ? gfx::Misc::TextureCube : 0;
    if (device->createTexture(desc, layout.subresources.data(), image.resource) != gfx::Result::Ok)
        return false;
    gfx::ShaderViewDesc view;
    view.format = layout.format;
    view.kind = layout.faces == 6 ? gfx::ViewKind::TextureCube : gfx::ViewKind::Texture2D;
    device->createShaderView(image.resource.get(), &view, image.view);
    image.format = layout.format;
    image.width = layout.width;
    image.height = layout.height;
    image.mipCount = layout.mipCount;
    return true;
}

} // namespace kz::graphics
