/*
 * Builds textures in plain memory for tests and reads their pixels back. makePixelTexture calls
 * makeSoftwareTexture for the storage, then writes each level row by row as 32-bit words.
 * levelPixels gives the raw bytes of a level, and pixelWord and channelOf take single pixels and
 * channels out of them. Both make functions return a reference the caller must release, which
 * HeldTexture does at the end of its scope.
 */
#pragma once

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include <cstdint>
#include <functional>

namespace zvtest {

// Holds the reference a conversion or the test made.
class HeldTexture {
public:
    explicit HeldTexture(kz::graphics::Texture* texture = nullptr) : m_texture(texture) {}
    ~HeldTexture()
    {
        // Releases rather than deletes, so other holders of a reference keep the texture. Copying
        // is disabled because two holders would release one reference twice.
        if (m_texture != nullptr)
            m_texture->release();
    }
    HeldTexture(const HeldTexture&) = delete;
    HeldTexture& operator=(const HeldTexture&) = delete;

    kz::graphics::Texture* get() const { return m_texture; }
    kz::graphics::Texture& operator*() const { return *m_texture; }
    kz::graphics::Texture* operator->() const { return m_texture; }

private:
    kz::graphics::Texture* m_texture;
};

// A CPU texture with raw software data, every level allocated.
inline kz::graphics::Texture* makeSoftwareTexture(int32_t width, int32_t height, uint32_t format, int32_t levels = 1)
{
    auto* texture = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", width, height, format, nullptr, 0, levels);
    // The pointer is dropped here: the data is tied to the texture through the constructor
    // argument, and levelPixels reaches it through getData().
    new kz::graphics::TextureDataSWRaw(*texture);
    return texture;
}

inline uint8_t* levelPixels(const kz::graphics::Texture& texture, int32_t level)
{
    return texture.getData()->getLevel(level)->m_pixels;
}

inline uint64_t levelBytes(const kz::graphics::Texture& texture, int32_t level)
{
    // The cast is unchecked, so the texture must hold software data.
    return static_cast<kz::graphics::TextureDataSW*>(texture.getData())->getLevelSize(level);
}

// The format-2 word of pixel `index` of a level.
inline uint32_t pixelWord(const kz::graphics::Texture& texture, int32_t level, uint32_t index)
{
    // Pixels count row by row, so index is y * level width + x; index 3 starts at byte 12.
    return kz::ByteReader(levelPixels(texture, level) + 4 * index, 4).u32();
}

inline uint32_t bgra(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha)
{
    // Each argument must be at most 0xFF, or it spills into the next channel. bgra(0x11, 0x22,
    // 0x33, 0x44) gives 0x44332211, and channelOf with shift 16 then gives 0x33, the red.
    return blue | green << 8 | red << 16 | alpha << 24;
}

inline uint32_t channelOf(uint32_t word, int shift) { return (word >> shift) & 0xFF; }

// A format-2 texture whose every level is filled from the pixel function (level, x, y).
inline kz::graphics::Texture* makePixelTexture(int32_t width, int32_t height, int32_t levels,
                                               const std::function<uint32_t(int32_t, uint32_t, uint32_t)>& pixel)
{
    kz::graphics::Texture* texture = makeSoftwareTexture(width, height, 2, levels);
    for (int32_t level = 0; level < levels; ++level) {
        const uint32_t w = uint32_t(width) >> level;
        const uint32_t h = uint32_t(height) >> level;
        // The writer is sized to exactly this level: level 1 of an 8 by 4 texture is 4 by 2
        // pixels, so 32 bytes.
        kz::ByteWriter out(levelPixels(*texture, level), int(w * h * 4));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                out.u32(pixel(level, x, y));
    }
    return texture;
}

} // namespace zvtest
