#include "kz/graphics/kzTextureData.h"

namespace kz::graphics {

TextureData::~TextureData() = default;

TextureLevel* TextureData::getLevel(int32_t)
{
    return nullptr;
}

void TextureData::getDisplaySize(int32_t& x, int32_t& y) const
{
    x = 0;
    y = 0;
}

} // namespace kz::graphics
