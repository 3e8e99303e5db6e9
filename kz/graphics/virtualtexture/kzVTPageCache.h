#pragma once

#include "kz/graphics/virtualtexture/kzVTPageId.h"

#include "kz/graphics/virtualtexture/kzVTLoader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics::engine {

class VTPageTable;

// The physical side of the virtual texture: the slots pages are written into and the order in
// which they are given back. Each loader pass rebuilds the slot records from the previous ones:
// the pages requested in the pass keep their slots, the others drift towards the end of the order,
// and the records that wrap to the front are handed to the newly placed pages.
class VTPageCache {
public:
    static constexpr uint32_t kMaxSlots = 4096;
    static constexpr uint16_t kEmptyLevel = 0xFFFF;
    // Flags of a record: the low 24 bits and bits 24, 25 come from the page files.
    static constexpr uint32_t kFlagResident = 0x4000000;
    static constexpr uint32_t kPlacementFlagMask = 0xFF000000;
    // The reload rectangle is in texels of the virtual texture (terrain texels in its terrain
    // quarter).
    static constexpr uint32_t kTextureTexels = 0x40000;
    static constexpr uint32_t kTileColumns = 8;
    static constexpr uint8_t kTileValid = 0xFF;

    struct Record {
        uint16_t x = 0;
        uint16_t y = 0;
        uint16_t level = kEmptyLevel;
        uint32_t slot = 0;
        uint32_t flags = 0;
        VTPageMapping mapping;

        bool holdsPage() const { return level != kEmptyLevel; }
        VTPageId page() const { return {x, y, level}; }
    };

    // A point of the indirection pass: the page's centre in the tile's clip space and its entry
    // (level << 16 | slot row << 8 | slot column).
    struct IndirectionPoint {
        float x = 0.0f;
        float y = 0.0f;
        uint32_t entry = 0;
    };
    // A tile of one level to rebuild: every entry from its parent level's, then its points.
    // Level L <= 8 is one tile of 2^L pages square; finer levels are 8 x 8 tiles of 2^L / 8.
    struct IndirectionTile {
        uint16_t level = 0;
        uint16_t column = 0;
        uint16_t row = 0;
        uint16_t pages = 0;
        std::vector<IndirectionPoint> points;
    };
    // What one frame's indirection update draws, coarsest level first: the tiles, then (when
    // redirect is set) the window region of levels 4 to 8 and the window tiles of levels 9 to 11
    // (also listed in tiles, after the others).
    struct IndirectionPlan {
        std::vector<IndirectionTile> tiles;
        bool redirect = false;
    };

    // The large cache holds 4096 slots in 64 columns, the small one 1024 in 32.
    explicit VTPageCache(bool large);
    ~VTPageCache();
    VTPageCache(const VTPageCache&) = delete;
    VTPageCache& operator=(const VTPageCache&) = delete;

    // The graphics configuration's choice: large on feature-level class 2 or more with more than
    // 450 MiB of dedicated video memory.
    static bool isLargeConfigured();

    uint32_t getSlotCount() const { return m_slotCount; }
    uint32_t getColumns() const { return m_columns; }
    // Texel origin of a slot in the physical textures.
    void getSlotTexel(uint32_t slot, uint32_t& x, uint32_t& y) const;
    const Record& getRecord(uint32_t index) const { return m_banks[m_bank][index]; }

    // Any thread: grows the rectangle whose pages the next updateCache evicts.
    void reloadArea(uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY, int32_t value);
    // Every page is evicted by the next updateCache.
    void reloadAll();
    // Loader thread, at the end of a loader pass: evicts the reload rectangle, places the pages
    // the loader queued, and evicts window pages whose ground the detail focus has left.
    void updateCache(VTPageTable& table, VTLoader& loader);

    // Render thread: turns the pages uploaded this frame (the queue, emptied) and the resident
    // requested records into the tiles to rebuild. False, with an empty plan, when nothing was
    // uploaded: the indirection texture is then left as it is.
    bool planIndirection(std::vector<VTLoader::IndirectionUpdate>& queue, IndirectionPlan& plan);

    // 0 when the tile's indirection must be rebuilt; column = texel x div 32768.
    uint8_t getTileValid(uint32_t column, uint32_t row) const { return m_tileValid[row * kTileColumns + column]; }
    void setAllTiles(uint8_t value);

private:
    bool tileNeedsRebuild(bool fine, uint32_t column, uint32_t row) const;
    void evictArea(VTPageTable& table, VTLoader& loader, const uint32_t rect[4]);

    uint32_t m_slotCount;
    uint32_t m_columns;
    std::unique_ptr<Record[]> m_banks[2];
    uint32_t m_bank = 0;
    std::unique_ptr<kz::thread::Mutex> m_reloadLock;
    // minX, minY, maxX, maxY; empty while a min is not below its max.
    uint32_t m_reload[4] = {kTextureTexels, kTextureTexels, 0, 0};
    int32_t m_reloadValue = 0;
    uint8_t m_tileValid[kTileColumns * kTileColumns];
};

} // namespace kz::graphics::engine
