#include "kz/graphics/sw/kzPixelCursor.h"

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTexturePalette.h"

namespace kz::graphics {

bool PixelCursor::readPaletteEntry(const Texture* texture, bool eightBit, uint32_t index, uint32_t& red,
                                   uint32_t& green, uint32_t& blue, uint32_t& alpha)
{
    TextureData* data = texture ? texture->getData() : nullptr;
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
