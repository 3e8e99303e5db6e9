#include "kz/graphics/sw/kzPixelCursor.h"

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTexturePalette.h"

namespace kz::graphics {

namespace {

// Stored values are little-endian whatever the host; these compile to plain loads and stores.
uint32_t load16(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8);
}

uint32_t load24(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}

uint32_t load32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void store16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void store24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

void store32(uint8_t* p, uint32_t v)
{
    store16(p, v);
    store16(p + 2, v >> 16);
}

void set4(uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    red = r;
    green = g;
    blue = b;
    alpha = a;
}

uint32_t scale5(uint32_t v) { return v * 255 / 31; }
uint32_t scale6(uint32_t v) { return v * 255 / 63; }
uint32_t scale10(uint32_t v) { return v * 255 / 1023; }

} // namespace

PixelCursor PixelCursor::at(int32_t n) const
{
    PixelCursor moved(*this);
    moved.m_subPixel = 0;
    int64_t offset = 0;
    switch (m_format) {
    case 1: case 8:
        offset = 3 * int64_t(n);
        break;
    case 2: case 7: case 18: case 19: case 23: case 24: case 28: case 30: case 31: case 37:
        offset = 4 * int64_t(n);
        break;
    case 3: case 4: case 6: case 9: case 10: case 15: case 25: case 27: case 36:
        offset = 2 * int64_t(n);
        break;
    case 5: case 13: case 14: case 17: case 26: case 34: case 35:
        offset = n;
        break;
    case 11: case 12: case 33:
        offset = n >> 1;
        moved.m_subPixel = n & 1;
        break;
    case 16:
        offset = n >> 2;
        moved.m_subPixel = n & 3;
        break;
    case 20: case 40:
        offset = 16 * int64_t(n);
        break;
    case 21: case 22: case 29: case 39:
        offset = 8 * int64_t(n);
        break;
    default:
        break;
    }
    moved.m_pixels = m_pixels + offset;
    return moved;
}

uint32_t PixelCursor::paletteIndex() const
{
    const uint32_t byte = *m_pixels;
    switch (m_format) {
    case 11:
        return (byte >> (4 * m_subPixel)) & 0xF;
    case 16:
        return (byte >> (2 * m_subPixel)) & 0x3;
    case 17:
        return byte & 0x1F;
    default:
        return byte;
    }
}

template <bool EightBit>
bool PixelCursor::readPaletteEntry(uint32_t index, uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha) const
{
    TextureData* data = m_texture ? m_texture->getData() : nullptr;
    TexturePalette* palette = data ? data->getPalette() : nullptr;
    // A texture read from a file carries no palette, and an index may lie past the entries.
    if (!palette || !palette->getEntries() || palette->getCount() <= 0 || index >= uint32_t(palette->getCount()))
        return false;
    const PixelCursor entry = palette->cursor().at(int32_t(index));
    if constexpr (EightBit)
        entry.read8(red, green, blue, alpha);
    else
        entry.readRaw(red, green, blue, alpha);
    return true;
}

void PixelCursor::readRaw(uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha) const
{
    const uint8_t* p = m_pixels;
    switch (m_format) {
    case 1:
        set4(red, green, blue, alpha, p[2], p[1], p[0], 255);
        break;
    case 2:
        set4(red, green, blue, alpha, p[2], p[1], p[0], p[3]);
        break;
    case 7:
        set4(red, green, blue, alpha, p[0], p[1], p[2], p[3]);
        break;
    case 8:
        set4(red, green, blue, alpha, p[0], p[1], p[2], 255);
        break;
    case 3: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, v >> 11, (v >> 5) & 0x3F, v & 0x1F, 255);
        break;
    }
    case 9: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, v & 0x1F, (v >> 5) & 0x3F, v >> 11, 255);
        break;
    }
    case 4: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, (v >> 8) & 0xF, (v >> 4) & 0xF, v & 0xF, v >> 12);
        break;
    }
    case 10: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, v & 0xF, (v >> 4) & 0xF, (v >> 8) & 0xF, v >> 12);
        break;
    }
    case 6: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, (v >> 10) & 0x1F, (v >> 5) & 0x1F, v & 0x1F, v >> 15);
        break;
    }
    case 15: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, v & 0x1F, (v >> 5) & 0x1F, (v >> 10) & 0x1F, v >> 15);
        break;
    }
    case 26: case 35:
        set4(red, green, blue, alpha, p[0], p[0], p[0], p[0]);
        break;
    case 36:
        set4(red, green, blue, alpha, p[0], p[1], 255, 255);
        break;
    case 5: case 11: case 16:
        readPaletteEntry<false>(paletteIndex(), red, green, blue, alpha);
        break;
    case 17:
        if (readPaletteEntry<false>(paletteIndex(), red, green, blue, alpha))
            alpha = p[0] >> 5;
        break;
    case 12: case 13: case 14:
        set4(red, green, blue, alpha, 0, 0, 0, 0);
        break;
    default:
        break;
    }
}

void PixelCursor::read8(uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha) const
{
    const uint8_t* p = m_pixels;
    switch (m_format) {
    case 1:
        set4(red, green, blue, alpha, p[2], p[1], p[0], 255);
        break;
    case 2: case 18:
        set4(red, green, blue, alpha, p[2], p[1], p[0], p[3]);
        break;
    case 7:
        set4(red, green, blue, alpha, p[0], p[1], p[2], p[3]);
        break;
    case 8:
        set4(red, green, blue, alpha, p[0], p[1], p[2], 255);
        break;
    case 3: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, scale5(v >> 11), scale6((v >> 5) & 0x3F), scale5(v & 0x1F), 255);
        break;
    }
    case 9: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, scale5(v & 0x1F), scale6((v >> 5) & 0x3F), scale5(v >> 11), 255);
        break;
    }
    case 4: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, ((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17, (v >> 12) * 17);
        break;
    }
    case 10: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, (v & 0xF) * 17, ((v >> 4) & 0xF) * 17, ((v >> 8) & 0xF) * 17, (v >> 12) * 17);
        break;
    }
    case 6: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, scale5((v >> 10) & 0x1F), scale5((v >> 5) & 0x1F), scale5(v & 0x1F), (v >> 15) * 255);
        break;
    }
    case 15: {
        const uint32_t v = load16(p);
        set4(red, green, blue, alpha, scale5(v & 0x1F), scale5((v >> 5) & 0x1F), scale5((v >> 10) & 0x1F), (v >> 15) * 255);
        break;
    }
    case 19: case 31: {
        const uint32_t v = load32(p);
        set4(red, green, blue, alpha, scale10((v >> 20) & 0x3FF), scale10((v >> 10) & 0x3FF), scale10(v & 0x3FF), (v >> 30) * 85);
        break;
    }
    case 20: case 40:
        set4(red, green, blue, alpha, p[11], p[7], p[3], p[15]);
        break;
    case 21: case 29: case 39:
        set4(red, green, blue, alpha, p[5], p[3], p[1], p[7]);
        break;
    case 22:
        set4(red, green, blue, alpha, p[7], p[3], 0, 255);
        break;
    case 23: case 28:
        set4(red, green, blue, alpha, p[3], p[1], 0, 255);
        break;
    case 24:
        set4(red, green, blue, alpha, p[3], 0, 0, 255);
        break;
    case 25: case 27:
        set4(red, green, blue, alpha, p[1], 0, 0, 255);
        break;
    case 30: case 37:
        set4(red, green, blue, alpha, p[2], p[3], 0, 255);
        break;
    case 26: case 35:
        set4(red, green, blue, alpha, p[0], p[0], p[0], p[0]);
        break;
    case 36:
        set4(red, green, blue, alpha, p[0], p[1], 255, 255);
        break;
    case 5: case 11: case 16:
        readPaletteEntry<true>(paletteIndex(), red, green, blue, alpha);
        break;
    case 17:
        if (readPaletteEntry<true>(paletteIndex(), red, green, blue, alpha))
            alpha = (p[0] >> 5) * 255 / 7;
        break;
    case 12: case 13: case 14:
        set4(red, green, blue, alpha, 0, 0, 0, 0);
        break;
    default:
        break;
    }
}

void PixelCursor::writeRaw(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) const
{
    uint8_t* p = m_pixels;
    switch (m_format) {
    case 1:
        store24(p, (blue & 0xFF) | (green & 0xFF) << 8 | (red & 0xFF) << 16);
        break;
    case 2:
        store32(p, (blue & 0xFF) | (green & 0xFF) << 8 | (red & 0xFF) << 16 | (alpha & 0xFF) << 24);
        break;
    case 7:
        store32(p, (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16 | (alpha & 0xFF) << 24);
        break;
    case 8:
        store24(p, (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
        break;
    case 3:
        store16(p, (red & 0x1F) << 11 | (green & 0x3F) << 5 | (blue & 0x1F));
        break;
    case 9:
        store16(p, (blue & 0x1F) << 11 | (green & 0x3F) << 5 | (red & 0x1F));
        break;
    case 4:
        store16(p, (alpha & 0xF) << 12 | (red & 0xF) << 8 | (green & 0xF) << 4 | (blue & 0xF));
        break;
    case 10:
        store16(p, (alpha & 0xF) << 12 | (blue & 0xF) << 8 | (green & 0xF) << 4 | (red & 0xF));
        break;
    case 6:
        store16(p, (alpha & 0x1) << 15 | (red & 0x1F) << 10 | (green & 0x1F) << 5 | (blue & 0x1F));
        break;
    case 15:
        store16(p, (alpha & 0x1) << 15 | (blue & 0x1F) << 10 | (green & 0x1F) << 5 | (red & 0x1F));
        break;
    case 26:
        p[0] = uint8_t(alpha);
        break;
    case 35:
        p[0] = uint8_t(red);
        break;
    default:
        break;
    }
}

void PixelCursor::write8(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) const
{
    red &= 0xFF;
    green &= 0xFF;
    blue &= 0xFF;
    alpha &= 0xFF;
    switch (m_format) {
    case 1: case 2: case 7: case 8: case 26: case 35:
        writeRaw(red, green, blue, alpha);
        break;
    case 3: case 9:
        writeRaw(red >> 3, green >> 2, blue >> 3, alpha);
        break;
    case 4: case 10:
        writeRaw(red >> 4, green >> 4, blue >> 4, alpha >> 4);
        break;
    case 6: case 15:
        writeRaw(red >> 3, green >> 3, blue >> 3, alpha >> 7);
        break;
    case 36:
        store16(m_pixels, red | green << 8);
        break;
    default:
        break;
    }
}

uint32_t PixelCursor::readPacked() const
{
    const uint8_t* p = m_pixels;
    switch (m_format) {
    case 1: case 8:
        return load24(p);
    case 2: case 7:
        return load32(p);
    case 3: case 4: case 6: case 9: case 10: case 15: case 36:
        return load16(p);
    case 5: case 17: case 26: case 35:
        return p[0];
    case 11:
        return (p[0] >> (4 * m_subPixel)) & 0xF;
    case 16:
        return (p[0] >> (2 * m_subPixel)) & 0x3;
    default:
        return 0;
    }
}

void PixelCursor::writePacked(uint32_t value) const
{
    uint8_t* p = m_pixels;
    switch (m_format) {
    case 1: case 8:
        store24(p, value);
        break;
    case 2: case 7:
        store32(p, value);
        break;
    case 3: case 4: case 6: case 9: case 10: case 15: case 36:
        store16(p, value);
        break;
    case 5: case 17: case 26: case 35:
        p[0] = uint8_t(value);
        break;
    case 11: {
        const uint32_t shift = 4 * uint32_t(m_subPixel);
        p[0] = uint8_t((p[0] & ~(0xFu << shift)) | (value & 0xF) << shift);
        break;
    }
    case 16: {
        const uint32_t shift = 2 * uint32_t(m_subPixel);
        p[0] = uint8_t((p[0] & ~(0x3u << shift)) | (value & 0x3) << shift);
        break;
    }
    default:
        break;
    }
}

} // namespace kz::graphics
