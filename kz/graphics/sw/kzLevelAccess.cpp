/*
 * Answers size, memory and pixel-format questions about single texture levels for the software
 * converters. Side lengths come from arithmetic alone, while bits, pointers and byte counts go
 * through the texture's data object, and pixelsThatFit combines the last two. Nothing is cached,
 * so an answer holds only until the level is resized.
 */
#include "kz/graphics/sw/kzLevelAccess.h"

#include "kz/graphics/kzTexLevelRuns.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include <algorithm>

namespace kz::graphics::level_access {

uint32_t sideOfLevel(int32_t side, int32_t level)
{
    // The level bound also keeps the shift below 32, the width of the type. A side of 5 gives 2 at
    // level 1 and 0 at level 3.
    return side > 0 && level >= 0 && level < kMaxLevels ? uint32_t(side) >> level : 0;
}

int32_t levelsOf(const Texture& texture)
{
    return std::clamp(texture.getLevelCount(), 1, kMaxLevels);
}

uint64_t bytesOfLevel(const Texture& texture, int32_t level)
{
    if (auto* data = dynamic_cast<TextureDataSW*>(texture.getData()); data != nullptr && data->ownsPixels())
        return data->getLevelSize(level);
    return TexLevelRuns::of(texture, level).m_capacity;
}

uint8_t* pixelsOfLevel(const Texture& texture, int32_t level)
{
    TextureData* data = texture.getData();
    TextureLevel* descriptor = data != nullptr ? data->getLevel(level) : nullptr;
    return descriptor != nullptr ? descriptor->m_pixels : nullptr;
}

uint32_t pixelBits(const Texture& texture)
{
    const PixelInfo* info = texture.getData() != nullptr ? texture.getData()->getPixelInfo() : nullptr;
    return info != nullptr ? info->m_bitsPerPixel : 0;
}

uint64_t pixelsThatFit(const Texture& texture, int32_t level)
{
    const uint32_t bits = pixelBits(texture);
    // Division drops a partial pixel: 10 bytes at 32 bits hold 80 / 32 = 2.
    return bits != 0 ? bytesOfLevel(texture, level) * 8 / bits : 0;
}

void copyRegions(const Texture& from, Texture& to)
{
    const int32_t count = from.getRegions().getCount();
    if (!to.setRegionCount(uint32_t(count)))
        return;
    for (int32_t i = 0; i < count; ++i)
        to.getRegions()[i] = from.getRegions()[i];
}

} // namespace kz::graphics::level_access
