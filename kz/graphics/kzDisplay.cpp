/*
 * Creates the back-buffer texture with the display and gives its reference back at destruction; a
 * zero width gives aspect 0, avoiding the division.
 */
#include "kz/graphics/kzDisplay.h"

#include "kz/graphics/kzTexture.h"

namespace kz::graphics {

Display::Display(uint32_t width, uint32_t height)
    : m_aspect(width != 0 ? float(height) / float(width) : 0.0f),
      m_backBuffer(new Texture(TextureStorageBackBuffer, "", int32_t(width), int32_t(height), kBackBufferFormat, nullptr,
                               0, 1))
{
}

Display::~Display()
{
    m_backBuffer->release();
}

} // namespace kz::graphics
