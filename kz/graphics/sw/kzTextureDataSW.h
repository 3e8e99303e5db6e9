#pragma once

#include "kz/graphics/kzPixelInfo.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/kzTexturePalette.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::graphics {

class Texture;

// Texture data in system memory: the pixels of every level, what the texture tools read and write.
class TextureDataSW : public TextureData {
public:
    // Attaches itself as the texture's data, with a descriptor for each of the texture's levels and
    // the texture format's layout. No pixel memory is held yet.
    explicit TextureDataSW(Texture& texture);
    // Frees the pixels when it holds them, then its tables and the palette.
    ~TextureDataSW() override;

    // The layout record of a format; format 18 and codes outside 1-40 are logged as unsupported and
    // get bits per pixel 0, which makes every size computed from them 0.
    static PixelInfo definePixelInfo(uint32_t format);

    uint64_t getMemorySize() const override { return m_level0Size; }
    const PixelInfo* getPixelInfo() const override { return &m_pixelInfo; }
    TextureLevel* getLevel0() override { return &m_level0; }
    TextureLevel* getLevel(int32_t level) override;
    TexturePalette* getPalette() override { return m_palette.get(); }
    void setPalette(TexturePalette* palette) override { m_palette.reset(palette); }
    void setLevel0(uint8_t* pixels, uint32_t value) override;
    uint32_t getTableSize() const override { return uint32_t(m_table.size()); }
    void getDisplaySize(int32_t& x, int32_t& y) const override;
    void setFlag(uint8_t flag) override { m_flag = flag; }
    bool hasAlpha() const override { return false; }
    uint8_t* lockLevel(int32_t level, uint32_t* pitch, uint32_t flags) override;
    void unlockLevel(int32_t) override {}

    // Records a level's pixels and value (level 0 included); nothing for a level it does not have.
    void setLevel(int32_t level, uint8_t* pixels, uint32_t value);
    int32_t getExtraLevelCount() const { return int32_t(m_levels.size()); }

    // Allocates every level, each half the size of the one before (depth too, above 1), with its
    // width as value. Returns level 0's pixels.
    uint8_t* allocateLevels(uint32_t width, uint32_t height, uint32_t depth);
    // Allocates n bytes as level 0, with n as value.
    uint8_t* allocateLevel0(uint32_t byteCount);
    // Gives one level of pixels this data owns n zeroed bytes in place of its memory, keeping its
    // value; null, nothing changed, when the data does not own its pixels or has no such level.
    uint8_t* resizeLevel(int32_t level, uint64_t byteCount);
    // Bytes held for a level of pixels this data owns; 0 when the pixels came from elsewhere.
    uint64_t getLevelSize(int32_t level) const;
    // Bytes that allocateLevels gives a level of a texture of that size and format.
    static uint64_t levelBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, int32_t level);
    // Whether allocateLevels made the pixels held now, for that size and this data's format.
    bool holdsLevelsFor(uint32_t width, uint32_t height, uint32_t depth) const;
    // The texture's software data with every level allocated for its size, format and level count:
    // the data it has when that already holds them, else new data in place of the old, which is
    // deleted. Volumes get levels of their depth, other types depth 1.
    static TextureDataSW& attachLevels(Texture& texture);
    bool ownsPixels() const { return m_ownsPixels; }

    // A fresh zeroed table of n integers in place of the previous one.
    int32_t* allocateTable(uint32_t count);
    int32_t* getTable() { return m_table.data(); }

    uint8_t getFlag() const { return m_flag; }
    // Set by the palette conversion on the data it makes.
    bool isPaletteConverted() const { return m_paletteConverted; }
    void setPaletteConverted(bool converted) { m_paletteConverted = converted; }

    Texture& getTexture() const { return m_texture; }

protected:
    TextureLevel* findLevel(int32_t level);

private:
    void freePixels();

    TextureLevel m_level0;
    std::vector<TextureLevel> m_levels;
    Texture& m_texture;
    PixelInfo m_pixelInfo;
    uint64_t m_level0Size = 0;
    bool m_ownsPixels = false;
    uint8_t m_flag = 0;
    bool m_paletteConverted = false;
    // The size allocateLevels was given; zero when the pixels came from elsewhere.
    uint32_t m_allocated[3] = {0, 0, 0};
    // Bytes of each owned level, level 0 first; empty when the pixels came from elsewhere.
    std::vector<uint64_t> m_levelSizes;
    std::vector<int32_t> m_table;
    std::unique_ptr<TexturePalette> m_palette;
};

} // namespace kz::graphics
