/*
 * Supplies the starting memory of CPU textures and render targets, built on the level allocation
 * of TextureDataSW, and lets a caller override the display size the base derives from the texture.
 */
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzPixelFormat.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics {

TextureDataSWRaw::TextureDataSWRaw(Texture& texture) : TextureDataSW(texture)
{
    const int32_t storage = texture.getStorage();
    // Other storage kinds get no pixels here, only the table and the size below.
    if (storage == TextureStorageCpu || storage == TextureStorageTarget) {
        const uint32_t width = uint32_t(std::max(texture.getWidth(), 0));
        const uint32_t height = uint32_t(std::max(texture.getHeight(), 0));
        uint8_t* pixels = allocateLevels(width, height, uint32_t(std::max(texture.getDepth(), 0)));
        uint64_t clearBytes = 0;
        switch (texture.getFormat()) {
        case code(PixelFormat::Bgra8):
            clearBytes = uint64_t(width) * height * 4;
            break;
        case code(PixelFormat::B5G6R5):
        case code(PixelFormat::Bgra4):
            clearBytes = uint64_t(width) * height * 2;
            break;
        // These formats start at zero too, because allocateLevels hands out zeroed memory.
        default:
            break;
        }
        // Keeps the memset within level 0, whose byte count getMemorySize returns.
        clearBytes = std::min(clearBytes, getMemorySize());
        if (pixels && clearBytes)
            std::memset(pixels, 0, clearBytes);
    }
    allocateTable(1);
    m_width = texture.getWidth();
    m_height = texture.getHeight();
}

void TextureDataSWRaw::setDisplaySize(int32_t x, int32_t y)
{
    m_displayX = x;
    m_displayY = y;
}

void TextureDataSWRaw::getDisplaySize(int32_t& x, int32_t& y) const
{
    // Only x decides: setting it to 0 brings back the derived size, whatever y holds. Set values
    // are returned unshifted, while the base shifts its own left by 16.
    if (m_displayX != 0) {
        x = m_displayX;
        y = m_displayY;
        return;
    }
    TextureDataSW::getDisplaySize(x, y);
}

} // namespace kz::graphics
