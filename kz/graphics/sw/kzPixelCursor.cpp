#include "kz/graphics/sw/kzPixelCursor.h"

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTexturePalette.h"

namespace kz::graphics {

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

bool PixelCursor::readPaletteEntry(bool eightBit, uint32_t index, uint32_t& red, uint32_t& green, uint32_t& blue, uint32_t& alpha) const
{
    TextureData* data = m_texture ? m_texture->getData() : nullptr;
    TexturePalette* palette = data ? data->getPalette() : nullptr;
    // A texture read from a file carries no palette, and an index may lie past the entries.
    if (!palette || !palette->getEntries() || palette->getCount() <= 0 || index >= uint32_t(palette->getCount()))
        return false;
    const PixelCursor entry = palette->cursor().at(int32_t(index));
    if (eightBit)
        entry.read8(red, green, blue, alpha);
    else
        entry.readRaw(red, green, blue, alpha);
    return true;
}

} // namespace kz::graphics
