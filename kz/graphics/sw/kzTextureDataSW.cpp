/*
 * Keeps a texture's levels as plain memory blocks, with level 0 in a member of its own and the
 * smaller levels in a vector. The pixel format is looked up once at construction, and its bits per
 * pixel drive every level size computed afterwards. Pixels are either allocated here, and then
 * freed here, or recorded from outside through the level setters and left alone; m_ownsPixels
 * tells the two apart. Each full allocation first frees what was owned, then records sizes so that
 * attachLevels can later decide whether the memory still fits the texture.
 */
#include "kz/graphics/sw/kzTextureDataSW.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"

#include <algorithm>

namespace kz::graphics {

namespace {

// Storage per pixel, averaged for block formats: at 4 bits a 4x4 block takes 16 x 4 / 8 = 8 bytes.
// The result 0 marks a format without a layout and makes its level sizes 0.
uint32_t bitsPerPixel(uint32_t format)
{
    switch (format) {
    case code(PixelFormat::Palette2):
        return 2;
    case code(PixelFormat::Palette4):
    case code(PixelFormat::Block1):
    case code(PixelFormat::Block4):
        return 4;
    case code(PixelFormat::Palette8):
    case code(PixelFormat::Block2):
    case code(PixelFormat::Block3):
    case code(PixelFormat::Palette5A3):
    case code(PixelFormat::Alpha8):
    case code(PixelFormat::Block5):
    case code(PixelFormat::R8):
        return 8;
    case code(PixelFormat::B5G6R5):
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::R5G6B5):
    case code(PixelFormat::Rgba4):
    case code(PixelFormat::Rgb5A1):
    case code(PixelFormat::R16F):
    case code(PixelFormat::R16):
    case code(PixelFormat::Rg8):
        return 16;
    case code(PixelFormat::Bgr8):
    case code(PixelFormat::Rgb8):
    case code(PixelFormat::JpegLevels):
        return 24;
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::Rgba8):
    case code(PixelFormat::Rgb10A2):
    case code(PixelFormat::Rg16F):
    case code(PixelFormat::R32F):
    case code(PixelFormat::Rg16S):
    case code(PixelFormat::Depth24S8):
    case code(PixelFormat::R11G11B10F):
    case code(PixelFormat::Opaque32):
    case code(PixelFormat::DepthRead):
        return 32;
    case code(PixelFormat::Rgba16F):
    case code(PixelFormat::Rg32F):
    case code(PixelFormat::Rgba16S):
    case code(PixelFormat::Rg32U):
        return 64;
    case code(PixelFormat::Rgba32F):
    case code(PixelFormat::Rgba32U):
        return 128;
    default:
        return 0;
    }
}

// Describes how an 8-bit channel is packed: drop the loss bits, shift left, mask. Red 255 in
// format 3 becomes 255 >> 3 = 31, then 31 << 11 = 0xF800. A channel the format lacks has mask 0.
struct LayoutRow {
    uint32_t format;
    uint32_t shift[4];
    uint32_t mask[4];
    uint32_t loss[4];
};

// Channels in the order alpha, red, green, blue.
constexpr LayoutRow kLayoutRows[] = {
    {1, {0, 16, 8, 0}, {0, 0xFF0000, 0xFF00, 0xFF}, {0, 0, 0, 0}},
    {2, {24, 16, 8, 0}, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, {0, 0, 0, 0}},
    {3, {16, 11, 5, 0}, {0, 0xF800, 0x7E0, 0x1F}, {0, 3, 2, 3}},
    {4, {12, 8, 4, 0}, {0xF000, 0xF00, 0xF0, 0xF}, {4, 4, 4, 4}},
    {6, {15, 10, 5, 0}, {0x8000, 0x7C00, 0x3E0, 0x1F}, {7, 3, 3, 3}},
    {7, {24, 0, 8, 16}, {0xFF000000, 0xFF, 0xFF00, 0xFF0000}, {0, 0, 0, 0}},
    {8, {0, 0, 8, 16}, {0, 0xFF, 0xFF00, 0xFF0000}, {0, 0, 0, 0}},
    {9, {16, 0, 5, 11}, {0, 0x1F, 0x7E0, 0xF800}, {0, 3, 2, 3}},
    {10, {12, 0, 4, 8}, {0xF000, 0xF, 0xF0, 0xF00}, {4, 4, 4, 4}},
    {15, {15, 0, 5, 10}, {0x8000, 0x1F, 0x3E0, 0x7C00}, {7, 3, 3, 3}},
    {36, {0, 0, 8, 0}, {0, 0xFF, 0xFF00, 0}, {0, 0, 0, 0}},
};

} // namespace

PixelInfo TextureDataSW::definePixelInfo(uint32_t format)
{
    PixelInfo info;
    info.m_format = format;
    info.m_bitsPerPixel = bitsPerPixel(format);
    if (info.m_bitsPerPixel == 0) {
        KZ_LOG_ERROR("Pixel format not supported\n");
        return info;
    }
    // Formats without a row, such as the palette, block and float ones, keep PixelInfo's default
    // shifts, masks and losses; only their format and bits per pixel are set.
    for (const LayoutRow& row : kLayoutRows) {
        if (row.format != format)
            continue;
        std::copy(row.shift, row.shift + 4, info.m_shift);
        std::copy(row.mask, row.mask + 4, info.m_mask);
        std::copy(row.loss, row.loss + 4, info.m_loss);
    }
    return info;
}

TextureDataSW::TextureDataSW(Texture& texture)
    : m_levels(size_t(std::max(texture.getLevelCount() - 1, 0))),
      m_texture(texture),
      m_pixelInfo(definePixelInfo(texture.getFormat()))
{
    texture.setData(this);
}

TextureDataSW::~TextureDataSW()
{
    freePixels();
}

// Does nothing for pixels from outside. For owned ones it also zeroes the recorded size, so
// holdsLevelsFor cannot match memory that is gone.
void TextureDataSW::freePixels()
{
    if (!m_ownsPixels)
        return;
    delete[] m_level0.m_pixels;
    m_level0.m_pixels = nullptr;
    for (TextureLevel& level : m_levels) {
        delete[] level.m_pixels;
        level.m_pixels = nullptr;
    }
    m_ownsPixels = false;
    m_allocated[0] = m_allocated[1] = m_allocated[2] = 0;
    m_levelSizes.clear();
}

TextureLevel* TextureDataSW::findLevel(int32_t level)
{
    if (level == 0)
        return &m_level0;
    // Equal to the vector's size is still valid, since level 1 sits at index 0: a texture of 4
    // levels has 3 entries here and accepts levels 0 to 3.
    if (level < 0 || level > int32_t(m_levels.size()))
        return nullptr;
    return &m_levels[size_t(level) - 1];
}

TextureLevel* TextureDataSW::getLevel(int32_t level)
{
    return findLevel(level);
}

void TextureDataSW::setLevel0(uint8_t* pixels, uint32_t value)
{
    m_level0.m_pixels = pixels;
    m_level0.m_value = value;
}

// Stores the pointer without freeing the one it replaces, which is why allocateLevels calls
// freePixels before it gets here.
void TextureDataSW::setLevel(int32_t level, uint8_t* pixels, uint32_t value)
{
    if (level == 0) {
        setLevel0(pixels, value);
        return;
    }
    if (TextureLevel* descriptor = findLevel(level)) {
        descriptor->m_pixels = pixels;
        descriptor->m_value = value;
    }
}

void TextureDataSW::getDisplaySize(int32_t& x, int32_t& y) const
{
    // The size sits in the upper 16 bits, so a width of 640 gives 0x02800000. The shift is done
    // unsigned to keep it clear of signed overflow.
    x = int32_t(uint32_t(m_texture.getWidth()) << 16);
    y = int32_t(uint32_t(m_texture.getHeight()) << 16);
}

// No lock is taken: the caller gets the stored pointer, null when the level has no memory. For an
// unknown level the pitch is left unwritten.
uint8_t* TextureDataSW::lockLevel(int32_t level, uint32_t* pitch, uint32_t)
{
    TextureLevel* descriptor = findLevel(level);
    if (!descriptor)
        return nullptr;
    if (pitch) {
        // The row of the texture's width, halved per level; for formats of less than a byte a pixel
        // that is the packed row, not one byte a pixel.
        const uint64_t row = bytesForPixels(m_texture.getFormat(), uint32_t(std::max(m_texture.getWidth(), 0)));
        *pitch = level < 64 ? uint32_t(row >> level) : 0;
    }
    return descriptor->m_pixels;
}

uint64_t TextureDataSW::levelBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, int32_t level)
{
    // A level past the size is empty; 2^level is only formed while it can divide something.
    if (level < 0 || level >= 32)
        return 0;
    const uint64_t bits = bitsPerPixel(format);
    const uint64_t w = uint64_t(width) >> level;
    const uint64_t rows = uint64_t(height) >> level;
    const uint64_t slices = uint64_t(depth) >> level;
    // Flat textures leave the slices out, because a depth of 1 halves to 0 and would empty every
    // level after the first. Sides are not held at 1 either: 64x16 at level 5 is 2x0, hence 0
    // bytes.
    return depth > 1 ? (w * rows * slices * bits) / 8 : (w * rows * bits) / 8;
}

// Memory comes zeroed, and a level of 0 bytes gets a null pointer. An 8x8 texture of format 2 with
// 5 levels gets 256, 64, 16, 4 and 0 bytes.
uint8_t* TextureDataSW::allocateLevels(uint32_t width, uint32_t height, uint32_t depth)
{
    freePixels();
    m_ownsPixels = true;
    m_levelSizes.assign(m_levels.size() + 1, 0);
    for (int32_t i = 0; i <= int32_t(m_levels.size()); ++i) {
        const uint64_t bytes = levelBytes(m_pixelInfo.m_format, width, height, depth, i);
        uint8_t* pixels = bytes ? new uint8_t[bytes]() : nullptr;
        m_levelSizes[size_t(i)] = bytes;
        // Shifting a 32-bit width by 32 or more is undefined, so levels that deep get value 0.
        setLevel(i, pixels, i < 32 ? uint32_t(width >> i) : 0);
        if (i == 0)
            m_level0Size = bytes;
    }
    m_allocated[0] = width;
    m_allocated[1] = height;
    m_allocated[2] = depth;
    return m_level0.m_pixels;
}

// allocateLevel0 leaves the recorded size at zero, so its memory matches no real texture size.
bool TextureDataSW::holdsLevelsFor(uint32_t width, uint32_t height, uint32_t depth) const
{
    return m_ownsPixels && m_allocated[0] == width && m_allocated[1] == height && m_allocated[2] == depth;
}

TextureDataSW& TextureDataSW::attachLevels(Texture& texture)
{
    const uint32_t width = uint32_t(std::max(texture.getWidth(), 0));
    const uint32_t height = uint32_t(std::max(texture.getHeight(), 0));
    const uint32_t depth = texture.getType() == 3 ? uint32_t(std::max(texture.getDepth(), 0)) : 1;
    auto* data = dynamic_cast<TextureDataSW*>(texture.getData());
    // Reuse needs the format, level count and size all to match, as each of them changes the level
    // sizes. Data of another class fails the cast and is replaced.
    if (data != nullptr && data->m_pixelInfo.m_format == texture.getFormat() &&
        data->getExtraLevelCount() == std::max(texture.getLevelCount() - 1, 0) &&
        data->holdsLevelsFor(width, height, depth))
        return *data;
    delete texture.getData();
    // Cleared so that the texture holds no pointer to deleted data while the new object is built
    // and attaches itself.
    texture.setData(nullptr);
    data = new TextureDataSW(texture);
    data->allocateLevels(width, height, depth);
    return *data;
}

// Unlike allocateLevels, this leaves the bytes uninitialised, so the caller has to fill them. The
// other levels are recorded with size 0.
uint8_t* TextureDataSW::allocateLevel0(uint32_t byteCount)
{
    freePixels();
    m_ownsPixels = true;
    setLevel0(byteCount ? new uint8_t[byteCount] : nullptr, byteCount);
    m_level0Size = byteCount;
    m_levelSizes.assign(m_levels.size() + 1, 0);
    m_levelSizes[0] = byteCount;
    return m_level0.m_pixels;
}

// The old contents are not carried over, and pointers taken earlier from this level become
// invalid. A size of 0 also returns null, although the level did change.
uint8_t* TextureDataSW::resizeLevel(int32_t level, uint64_t byteCount)
{
    TextureLevel* descriptor = findLevel(level);
    if (descriptor == nullptr || !m_ownsPixels || size_t(level) >= m_levelSizes.size())
        return nullptr;
    delete[] descriptor->m_pixels;
    descriptor->m_pixels = byteCount ? new uint8_t[byteCount]() : nullptr;
    m_levelSizes[size_t(level)] = byteCount;
    if (level == 0)
        m_level0Size = byteCount;
    return descriptor->m_pixels;
}

uint64_t TextureDataSW::getLevelSize(int32_t level) const
{
    if (!m_ownsPixels || level < 0 || size_t(level) >= m_levelSizes.size())
        return 0;
    return m_levelSizes[size_t(level)];
}

// Pointers from an earlier call may dangle afterwards, since the vector can move its storage.
int32_t* TextureDataSW::allocateTable(uint32_t count)
{
    m_table.assign(count, 0);
    return m_table.data();
}

} // namespace kz::graphics
