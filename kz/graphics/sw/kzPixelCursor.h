#pragma once

#include "kz/graphics/kzPixelFormat.h"

#include <cstdint>

namespace kz::graphics {

class Texture;

// Reads and writes single pixels of any uncompressed or palette format. A cursor stands on one
// pixel: a byte pointer, and for formats of less than a byte a pixel the sub-pixel index of the
// nibble (0 low, 1 high) or 2-bit group within that byte. Channels come and go either raw (the
// stored field values) or as 8-bit values. Formats a call does not handle leave its outputs, or the
// pixel, as they were.
//
// Palette formats (5, 11, 16, 17) read the entry of their index in the palette of the texture's
// data; without a texture, without a palette or with an index past its entries the outputs stay as
// they were. 24-bit formats touch their three bytes only.
//
// The tools call these once or twice for every pixel, so they are defined below and always
// inlined: a call per pixel costs more than the work itself. Only the palette look-up is out of
// line.
class PixelCursor {
public:
    PixelCursor(uint8_t* pixels, uint32_t format, const Texture* texture)
        : m_format(format), m_pixels(pixels), m_texture(texture)
    {
    }

    uint8_t* getPointer() const { return m_pixels; }
    uint32_t getFormat() const { return m_format; }
    int32_t getSubPixel() const { return m_subPixel; }

    // The cursor on pixel n counted from this cursor's byte pointer.
    PixelCursor at(int32_t n) const;

    void readRaw(uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha) const;
    // Narrower fields are scaled to 0-255 (truncating), wider ones give their top byte.
    void read8(uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha) const;

    // Values are masked to their fields.
    void writeRaw(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) const;
    // Channels 0-255, reduced to their fields by dropping low bits.
    void write8(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) const;

    // The whole stored value of the pixel (24, 32, 16 or 8 bits, the nibble or the 2-bit group);
    // palette indices are written with it. 0 for formats without one.
    uint32_t readPacked() const;
    void writePacked(uint32_t value) const;

private:
    // The entry of the index in the palette of the texture's data, read raw or as 8-bit values;
    // false, outputs untouched, when there is no such entry. Out of line and given values rather
    // than the cursor, so that a cursor in a pixel loop can stay in registers.
    static bool readPaletteEntry(const Texture* texture, bool eightBit, uint32_t index, uint32_t& red,
                                 uint32_t& green, uint32_t& blue, uint32_t& alpha);
    // The palette index this pixel stores; formats 5, 11, 16 and 17 only.
    uint32_t paletteIndex() const;

    // The stored value of a pixel as readPacked and writePacked see it: `bytes` little-endian bytes,
    // or a group of `bits` bits of one byte chosen by the sub-pixel index; neither for formats
    // without one.
    struct PackedField {
        uint32_t bytes;
        uint32_t bits;
    };
    PackedField packedField() const;

    int32_t m_subPixel = 0;
    uint32_t m_format;
    uint8_t* m_pixels;
    const Texture* m_texture;
};

// Stored values are little-endian whatever the host; these compile to plain loads and stores.
namespace pixel_detail {

// The first `bytes` (1-4) bytes at p; nothing for any other count.
[[gnu::always_inline]] inline uint32_t load(const uint8_t* p, uint32_t bytes)
{
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return p[0] | uint32_t(p[1]) << 8;
    case 3:
        return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 4:
        return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    default:
        return 0;
    }
}

[[gnu::always_inline]] inline void store(uint8_t* p, uint32_t value, uint32_t bytes)
{
    switch (bytes) {
    case 4:
        p[3] = uint8_t(value >> 24);
        [[fallthrough]];
    case 3:
        p[2] = uint8_t(value >> 16);
        [[fallthrough]];
    case 2:
        p[1] = uint8_t(value >> 8);
        [[fallthrough]];
    case 1:
        p[0] = uint8_t(value);
        break;
    default:
        break;
    }
}

inline void set4(uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha, uint32_t r, uint32_t g, uint32_t b,
                 uint32_t a)
{
    red = r;
    green = g;
    blue = b;
    alpha = a;
}

// Narrow fields widened to 0-255, truncating.
inline uint32_t scale5(uint32_t v) { return v * 255 / 31; }
inline uint32_t scale6(uint32_t v) { return v * 255 / 63; }
inline uint32_t scale10(uint32_t v) { return v * 255 / 1023; }

} // namespace pixel_detail

[[gnu::always_inline]] inline PixelCursor PixelCursor::at(int32_t n) const
{
    PixelCursor moved(*this);
    moved.m_subPixel = 0;
    int64_t offset = 0;
    switch (m_format) {
    case code(PixelFormat::Bgr8):
    case code(PixelFormat::Rgb8):
        offset = 3 * int64_t(n);
        break;
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::Rgba8):
    case code(PixelFormat::Unsupported18):
    case code(PixelFormat::Rgb10A2):
    case code(PixelFormat::Rg16F):
    case code(PixelFormat::R32F):
    case code(PixelFormat::Rg16S):
    case code(PixelFormat::Depth24S8):
    case code(PixelFormat::R11G11B10F):
    case code(PixelFormat::DepthRead):
        offset = 4 * int64_t(n);
        break;
    case code(PixelFormat::B5G6R5):
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::R5G6B5):
    case code(PixelFormat::Rgba4):
    case code(PixelFormat::Rgb5A1):
    case code(PixelFormat::R16F):
    case code(PixelFormat::R16):
    case code(PixelFormat::Rg8):
        offset = 2 * int64_t(n);
        break;
    case code(PixelFormat::Palette8):
    case code(PixelFormat::Block2):
    case code(PixelFormat::Block3):
    case code(PixelFormat::Palette5A3):
    case code(PixelFormat::Alpha8):
    case code(PixelFormat::Block5):
    case code(PixelFormat::R8):
        offset = n;
        break;
    case code(PixelFormat::Palette4):
    case code(PixelFormat::Block1):
    case code(PixelFormat::Block4):
        offset = n >> 1;
        moved.m_subPixel = n & 1;
        break;
    case code(PixelFormat::Palette2):
        offset = n >> 2;
        moved.m_subPixel = n & 3;
        break;
    case code(PixelFormat::Rgba32F):
    case code(PixelFormat::Rgba32U):
        offset = 16 * int64_t(n);
        break;
    case code(PixelFormat::Rgba16F):
    case code(PixelFormat::Rg32F):
    case code(PixelFormat::Rgba16S):
    case code(PixelFormat::Rg32U):
        offset = 8 * int64_t(n);
        break;
    default:
        break;
    }
    moved.m_pixels = m_pixels + offset;
    return moved;
}

[[gnu::always_inline]] inline void PixelCursor::readRaw(uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha) const
{
    using namespace pixel_detail;
    const uint8_t* p = m_pixels;
    switch (m_format) {
    case code(PixelFormat::Bgr8):
        set4(red, green, blue, alpha, p[2], p[1], p[0], 255);
        break;
    case code(PixelFormat::Bgra8):
        set4(red, green, blue, alpha, p[2], p[1], p[0], p[3]);
        break;
    case code(PixelFormat::Rgba8):
        set4(red, green, blue, alpha, p[0], p[1], p[2], p[3]);
        break;
    case code(PixelFormat::Rgb8):
        set4(red, green, blue, alpha, p[0], p[1], p[2], 255);
        break;
    case code(PixelFormat::B5G6R5): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, v >> 11, (v >> 5) & 0x3F, v & 0x1F, 255);
        break;
    }
    case code(PixelFormat::R5G6B5): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, v & 0x1F, (v >> 5) & 0x3F, v >> 11, 255);
        break;
    }
    case code(PixelFormat::Bgra4): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, (v >> 8) & 0xF, (v >> 4) & 0xF, v & 0xF, v >> 12);
        break;
    }
    case code(PixelFormat::Rgba4): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, v & 0xF, (v >> 4) & 0xF, (v >> 8) & 0xF, v >> 12);
        break;
    }
    case code(PixelFormat::Bgr5A1): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, (v >> 10) & 0x1F, (v >> 5) & 0x1F, v & 0x1F, v >> 15);
        break;
    }
    case code(PixelFormat::Rgb5A1): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, v & 0x1F, (v >> 5) & 0x1F, (v >> 10) & 0x1F, v >> 15);
        break;
    }
    case code(PixelFormat::Alpha8):
    case code(PixelFormat::R8):
        set4(red, green, blue, alpha, p[0], p[0], p[0], p[0]);
        break;
    case code(PixelFormat::Rg8):
        set4(red, green, blue, alpha, p[0], p[1], 255, 255);
        break;
    case code(PixelFormat::Palette8):
    case code(PixelFormat::Palette4):
    case code(PixelFormat::Palette2):
        readPaletteEntry(m_texture, false, paletteIndex(), red, green, blue, alpha);
        break;
    case code(PixelFormat::Palette5A3):
        if (readPaletteEntry(m_texture, false, paletteIndex(), red, green, blue, alpha))
            alpha = p[0] >> 5;
        break;
    case code(PixelFormat::Block1):
    case code(PixelFormat::Block2):
    case code(PixelFormat::Block3):
        set4(red, green, blue, alpha, 0, 0, 0, 0);
        break;
    default:
        break;
    }
}

[[gnu::always_inline]] inline void PixelCursor::read8(uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha) const
{
    using namespace pixel_detail;
    const uint8_t* p = m_pixels;
    switch (m_format) {
    // Format 18 reads as format 2 does, though a raw read leaves it.
    case code(PixelFormat::Unsupported18):
        set4(red, green, blue, alpha, p[2], p[1], p[0], p[3]);
        break;
    case code(PixelFormat::B5G6R5): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, scale5(v >> 11), scale6((v >> 5) & 0x3F), scale5(v & 0x1F), 255);
        break;
    }
    case code(PixelFormat::R5G6B5): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, scale5(v & 0x1F), scale6((v >> 5) & 0x3F), scale5(v >> 11), 255);
        break;
    }
    case code(PixelFormat::Bgra4): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, ((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17, (v >> 12) * 17);
        break;
    }
    case code(PixelFormat::Rgba4): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, (v & 0xF) * 17, ((v >> 4) & 0xF) * 17, ((v >> 8) & 0xF) * 17, (v >> 12) * 17);
        break;
    }
    case code(PixelFormat::Bgr5A1): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, scale5((v >> 10) & 0x1F), scale5((v >> 5) & 0x1F), scale5(v & 0x1F), (v >> 15) * 255);
        break;
    }
    case code(PixelFormat::Rgb5A1): {
        const uint32_t v = load(p, 2);
        set4(red, green, blue, alpha, scale5(v & 0x1F), scale5((v >> 5) & 0x1F), scale5((v >> 10) & 0x1F), (v >> 15) * 255);
        break;
    }
    case code(PixelFormat::Rgb10A2):
    case code(PixelFormat::R11G11B10F): {
        const uint32_t v = load(p, 4);
        set4(red, green, blue, alpha, scale10((v >> 20) & 0x3FF), scale10((v >> 10) & 0x3FF), scale10(v & 0x3FF), (v >> 30) * 85);
        break;
    }
    case code(PixelFormat::Rgba32F):
    case code(PixelFormat::Rgba32U):
        set4(red, green, blue, alpha, p[11], p[7], p[3], p[15]);
        break;
    case code(PixelFormat::Rgba16F):
    case code(PixelFormat::Rgba16S):
    case code(PixelFormat::Rg32U):
        set4(red, green, blue, alpha, p[5], p[3], p[1], p[7]);
        break;
    case code(PixelFormat::Rg32F):
        set4(red, green, blue, alpha, p[7], p[3], 0, 255);
        break;
    case code(PixelFormat::Rg16F):
    case code(PixelFormat::Rg16S):
        set4(red, green, blue, alpha, p[3], p[1], 0, 255);
        break;
    case code(PixelFormat::R32F):
        set4(red, green, blue, alpha, p[3], 0, 0, 255);
        break;
    case code(PixelFormat::R16F):
    case code(PixelFormat::R16):
        set4(red, green, blue, alpha, p[1], 0, 0, 255);
        break;
    case code(PixelFormat::Depth24S8):
    case code(PixelFormat::DepthRead):
        set4(red, green, blue, alpha, p[2], p[3], 0, 255);
        break;
    case code(PixelFormat::Palette8):
    case code(PixelFormat::Palette4):
    case code(PixelFormat::Palette2):
        readPaletteEntry(m_texture, true, paletteIndex(), red, green, blue, alpha);
        break;
    case code(PixelFormat::Palette5A3):
        if (readPaletteEntry(m_texture, true, paletteIndex(), red, green, blue, alpha))
            alpha = (p[0] >> 5) * 255 / 7;
        break;
    // Byte-wide fields read as the raw read gives them; the formats without pixel access (32, 33,
    // 34, 38) leave the outputs there as well.
    default:
        readRaw(red, green, blue, alpha);
        break;
    }
}

[[gnu::always_inline]] inline void PixelCursor::writeRaw(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) const
{
    using namespace pixel_detail;
    uint8_t* p = m_pixels;
    switch (m_format) {
    case code(PixelFormat::Bgr8):
        store(p, (blue & 0xFF) | (green & 0xFF) << 8 | (red & 0xFF) << 16, 3);
        break;
    case code(PixelFormat::Bgra8):
        store(p, (blue & 0xFF) | (green & 0xFF) << 8 | (red & 0xFF) << 16 | (alpha & 0xFF) << 24, 4);
        break;
    case code(PixelFormat::Rgba8):
        store(p, (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16 | (alpha & 0xFF) << 24, 4);
        break;
    case code(PixelFormat::Rgb8):
        store(p, (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16, 3);
        break;
    case code(PixelFormat::B5G6R5):
        store(p, (red & 0x1F) << 11 | (green & 0x3F) << 5 | (blue & 0x1F), 2);
        break;
    case code(PixelFormat::R5G6B5):
        store(p, (blue & 0x1F) << 11 | (green & 0x3F) << 5 | (red & 0x1F), 2);
        break;
    case code(PixelFormat::Bgra4):
        store(p, (alpha & 0xF) << 12 | (red & 0xF) << 8 | (green & 0xF) << 4 | (blue & 0xF), 2);
        break;
    case code(PixelFormat::Rgba4):
        store(p, (alpha & 0xF) << 12 | (blue & 0xF) << 8 | (green & 0xF) << 4 | (red & 0xF), 2);
        break;
    case code(PixelFormat::Bgr5A1):
        store(p, (alpha & 0x1) << 15 | (red & 0x1F) << 10 | (green & 0x1F) << 5 | (blue & 0x1F), 2);
        break;
    case code(PixelFormat::Rgb5A1):
        store(p, (alpha & 0x1) << 15 | (blue & 0x1F) << 10 | (green & 0x1F) << 5 | (red & 0x1F), 2);
        break;
    case code(PixelFormat::Alpha8):
        p[0] = uint8_t(alpha);
        break;
    case code(PixelFormat::R8):
        p[0] = uint8_t(red);
        break;
    default:
        break;
    }
}

[[gnu::always_inline]] inline void PixelCursor::write8(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) const
{
    red &= 0xFF;
    green &= 0xFF;
    blue &= 0xFF;
    alpha &= 0xFF;
    switch (m_format) {
    case code(PixelFormat::Bgr8):
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::Rgba8):
    case code(PixelFormat::Rgb8):
    case code(PixelFormat::Alpha8):
    case code(PixelFormat::R8):
        writeRaw(red, green, blue, alpha);
        break;
    case code(PixelFormat::B5G6R5):
    case code(PixelFormat::R5G6B5):
        writeRaw(red >> 3, green >> 2, blue >> 3, alpha);
        break;
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Rgba4):
        writeRaw(red >> 4, green >> 4, blue >> 4, alpha >> 4);
        break;
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::Rgb5A1):
        writeRaw(red >> 3, green >> 3, blue >> 3, alpha >> 7);
        break;
    case code(PixelFormat::Rg8):
        pixel_detail::store(m_pixels, red | green << 8, 2);
        break;
    default:
        break;
    }
}

[[gnu::always_inline]] inline PixelCursor::PackedField PixelCursor::packedField() const
{
    switch (m_format) {
    case code(PixelFormat::Bgr8):
    case code(PixelFormat::Rgb8):
        return {3, 0};
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::Rgba8):
        return {4, 0};
    case code(PixelFormat::B5G6R5):
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::R5G6B5):
    case code(PixelFormat::Rgba4):
    case code(PixelFormat::Rgb5A1):
    case code(PixelFormat::Rg8):
        return {2, 0};
    case code(PixelFormat::Palette8):
    case code(PixelFormat::Palette5A3):
    case code(PixelFormat::Alpha8):
    case code(PixelFormat::R8):
        return {1, 0};
    case code(PixelFormat::Palette4):
        return {0, 4};
    case code(PixelFormat::Palette2):
        return {0, 2};
    default:
        return {0, 0};
    }
}

[[gnu::always_inline]] inline uint32_t PixelCursor::paletteIndex() const
{
    // Format 17 keeps alpha in the bits above its index.
    return m_format == code(PixelFormat::Palette5A3) ? readPacked() & 0x1F : readPacked();
}

[[gnu::always_inline]] inline uint32_t PixelCursor::readPacked() const
{
    const PackedField field = packedField();
    if (field.bits == 0)
        return pixel_detail::load(m_pixels, field.bytes);
    const uint32_t mask = (1u << field.bits) - 1;
    return (m_pixels[0] >> (field.bits * uint32_t(m_subPixel))) & mask;
}

[[gnu::always_inline]] inline void PixelCursor::writePacked(uint32_t value) const
{
    const PackedField field = packedField();
    if (field.bits == 0) {
        pixel_detail::store(m_pixels, value, field.bytes);
        return;
    }
    const uint32_t shift = field.bits * uint32_t(m_subPixel);
    const uint32_t mask = (1u << field.bits) - 1;
    m_pixels[0] = uint8_t((m_pixels[0] & ~(mask << shift)) | (value & mask) << shift);
}

} // namespace kz::graphics
