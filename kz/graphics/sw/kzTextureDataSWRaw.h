#pragma once

#include "kz/graphics/sw/kzTextureDataSW.h"

namespace kz::graphics {

// Software data that the program fills itself: CPU textures and render targets get their pixel
// memory at once, in the colour formats 2, 3 and 4 cleared to zero.
class TextureDataSWRaw : public TextureDataSW {
public:
    explicit TextureDataSWRaw(Texture& texture);

    // Stores the display size as 16.16 values; a stored x of 0 means the texture's own size.
    void setDisplaySize(int32_t x, int32_t y) override;
    void getDisplaySize(int32_t& x, int32_t& y) const override;

    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_displayX = 0;
    int32_t m_displayY = 0;
};

} // namespace kz::graphics
