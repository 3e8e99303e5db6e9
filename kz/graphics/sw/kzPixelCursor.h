#pragma once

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
    // False, outputs untouched, when there is no palette entry for the index.
    template <bool EightBit>
    bool readPaletteEntry(uint32_t index, uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha) const;
    // The palette index this pixel stores; formats 5, 11, 16 and 17 only.
    uint32_t paletteIndex() const;

    int32_t m_subPixel = 0;
    uint32_t m_format;
    uint8_t* m_pixels;
    const Texture* m_texture;
};

} // namespace kz::graphics
