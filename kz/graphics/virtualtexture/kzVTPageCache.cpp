/*
 * Tracks which virtual-texture page sits in which physical slot and works out which parts of the
 * indirection texture need redrawing. Two record banks alternate: updateCache reads the current
 * one and writes the other in a new order, a slot travelling with its record. Reload requests
 * gather in one locked rectangle, which the next updateCache takes and evicts. planIndirection
 * turns resident records and fresh uploads into tiles, guided by the 8 x 8 tile flags that
 * evictions and uploads clear and a finished plan sets again.
 */
#include "kz/graphics/virtualtexture/kzVTPageCache.h"

#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/virtualtexture/kzVTLoader.h"
#include "kz/graphics/virtualtexture/kzVTPageTable.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics::engine {

namespace {

constexpr uint32_t kLargeSlots = 4096;
constexpr uint32_t kLargeColumns = 64;
constexpr uint32_t kSmallSlots = 1024;
constexpr uint32_t kSmallColumns = 32;
constexpr int32_t kLargeFeatureLevel = 2;
constexpr uint32_t kLargeVideoMemoryMB = 450;

// Tiles of levels 9 and finer: 8 x 8 per level, each 32768 texels square like a tile-valid flag.
constexpr uint32_t kFineTileLevel = 9;
constexpr uint32_t kRebuiltTiles = 4;
constexpr uint16_t kLevels = 12;

// The detail window's tiles: columns 2 and 3 of rows 0 and 1.
bool isWindowTile(uint32_t column, uint32_t row)
{
    return column >= 2 && column < 4 && row < 2;
}

struct PlannedEntry {
    uint16_t x;
    uint16_t y;
    uint16_t level;
    uint16_t slot;
    bool uploaded;
};

} // namespace

// Records are reused from the end of the order, so reversed slots make the first pages land in the
// lowest ones: with 1024 slots and 10 pages in the first pass, records 1014 to 1023 are filled,
// which own slots 9 to 0.
VTPageCache::VTPageCache(bool large)
    : m_slotCount(large ? kLargeSlots : kSmallSlots),
      m_columns(large ? kLargeColumns : kSmallColumns),
      m_reloadLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeNormal))
{
    for (std::unique_ptr<Record[]>& bank : m_banks)
        bank.reset(new Record[kMaxSlots]);
    // The first record owns the last slot.
    for (uint32_t i = 0; i < m_slotCount; ++i)
        m_banks[m_bank][i].slot = m_slotCount - 1 - i;
    setAllTiles(kTileValid);
}

// Textures held by hand would not be released by any member's destructor. The definition sits here
// because the header only forward-declares Mutex, and unique_ptr needs the full type to delete it.
VTPageCache::~VTPageCache()
{
    releaseResources();
}

bool VTPageCache::isLargeConfigured()
{
    const GraphicConfig* config = GraphicConfig::getInstance();
    return config != nullptr && config->m_featureLevel >= kLargeFeatureLevel &&
        config->m_videoMemoryMB > kLargeVideoMemoryMB;
}

// Slots run row by row: with 64 columns, slot 130 is column 2 of row 2.
void VTPageCache::getSlotTexel(uint32_t slot, uint32_t& x, uint32_t& y) const
{
    x = slot % m_columns * VTLoader::kPageSide;
    y = slot / m_columns * VTLoader::kPageSide;
}

void VTPageCache::setAllTiles(uint8_t value)
{
    std::memset(m_tileValid, value, sizeof(m_tileValid));
}

// Requests merge into one bounding rectangle, so two distant areas also evict what lies between
// them: (0, 0, 100, 100) and (1000, 1000, 1100, 1100) become (0, 0, 1100, 1100).
void VTPageCache::reloadArea(uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY, int32_t value)
{
    kz::thread::LockGuard hold(m_reloadLock.get());
    m_reload[0] = std::min(m_reload[0], minX);
    m_reload[1] = std::min(m_reload[1], minY);
    m_reload[2] = std::max(m_reload[2], maxX);
    m_reload[3] = std::max(m_reload[3], maxY);
    m_reloadValue = value;
}

void VTPageCache::reloadAll()
{
    reloadArea(0, 0, kTextureTexels, kTextureTexels, -1);
}

void VTPageCache::evictArea(VTPageTable& table, VTLoader& loader, const uint32_t rect[4])
{
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        Record& record = m_banks[m_bank][i];
        if (!record.holdsPage())
            continue;
        // The page is tested by where the loader maps it now, not by the mapping stored in its
        // record. Edges that merely touch count as an overlap.
        VTPageId base;
        VTPageMapping mapping;
        loader.resolvePage(record.page(), base, mapping);
        const double extent = double(VTLoader::kPageSide) * mapping.scale;
        if (mapping.x <= rect[2] && mapping.y <= rect[3] && double(rect[0]) <= mapping.x + extent &&
            double(rect[1]) <= mapping.y + extent) {
            // The table entry goes first, because page() reads the level that the next line
            // clears. The record keeps its slot.
            table.remove(record.page());
            record.level = kEmptyLevel;
        }
    }
    const uint32_t tileTexels = kTextureTexels / kTileColumns;
    // Rounding the first tile down and the end up includes partly covered tiles: texels 30000 to
    // 40000 give tiles 0 and 1. The 64-bit sum keeps a very large texel from wrapping.
    const auto firstTile = [&](uint32_t texel) { return std::min(texel / tileTexels, kTileColumns); };
    const auto endTile = [&](uint32_t texel) {
        return std::min(uint32_t((uint64_t(texel) + tileTexels - 1) / tileTexels), kTileColumns);
    };
    for (uint32_t row = firstTile(rect[1]); row < endTile(rect[3]); ++row) {
        for (uint32_t column = firstTile(rect[0]); column < endTile(rect[2]); ++column)
            m_tileValid[row * kTileColumns + column] = 0;
    }
}

void VTPageCache::updateCache(VTPageTable& table, VTLoader& loader)
{
    uint32_t rect[4];
    {
        // Copying and resetting under one lock means that a request arriving later in the pass
        // waits for the next one instead of being lost.
        kz::thread::LockGuard hold(m_reloadLock.get());
        std::memcpy(rect, m_reload, sizeof(rect));
        m_reload[0] = m_reload[1] = kTextureTexels;
        m_reload[2] = m_reload[3] = 0;
    }
    if (rect[0] < rect[2] && rect[1] < rect[3])
        evictArea(table, loader, rect);

    const uint32_t n = m_slotCount;
    const uint32_t placed = loader.getPlacementRing().getCount();
    const Record* old = m_banks[m_bank].get();
    m_bank ^= 1;
    Record* built = m_banks[m_bank].get();

    // The count fixes the new order. With 1024 slots, 10 placed and 100 requested, the kept
    // records go to 10 to 109 and the 924 others to 110 to 1023, then 0 to 9. Together the indices
    // are n consecutive values modulo n, so each built record is written once, provided
    // isRequested and isRequestedResident agree on what is requested.
    uint32_t requested = 0;
    for (uint32_t i = 0; i < n; ++i)
        requested += old[i].holdsPage() && table.isRequested(old[i].page()) ? 1 : 0;

    uint32_t kept = placed;
    uint32_t other = placed + requested;
    for (uint32_t i = 0; i < n; ++i) {
        const Record& record = old[i];
        bool resident = false;
        if (record.holdsPage() && table.isRequestedResident(record.page(), resident)) {
            Record& moved = built[kept++ % n];
            moved = record;
            // The resident bit is refreshed only for requested pages. Others carry their last
            // value along, and planIndirection goes on listing them by it until the record is
            // emptied or reused.
            moved.flags = resident ? moved.flags | kFlagResident : moved.flags & ~kFlagResident;
            continue;
        }
        const uint32_t u = other++ % n;
        Record& moved = built[u];
        moved = record;
        VTLoader::Placement entry;
        // A record that wrapped to the front gives its slot to a queued page, and its old page
        // must leave the table. If nothing can be popped, it keeps its page unless the mapping is
        // stale.
        if (u < placed && loader.popPlacement(entry)) {
            if (record.holdsPage())
                table.remove(record.page());
            moved.x = entry.page.x;
            moved.y = entry.page.y;
            moved.level = entry.page.level;
            moved.mapping = entry.mapping;
            moved.flags = entry.flags & kPlacementFlagMask;
            table.setSlot(entry.page, uint16_t(record.slot));
        } else if (record.holdsPage() && loader.isMappingStale(record.page(), record.mapping)) {
            table.remove(record.page());
            moved.level = kEmptyLevel;
            moved.flags = 0;
        }
    }
}

} // namespace kz::graphics::engine

namespace kz::graphics::engine {

bool VTPageCache::planIndirection(std::vector<VTLoader::IndirectionUpdate>& queue, IndirectionPlan& plan)
{
    plan.tiles.clear();
    plan.redirect = false;
    if (queue.empty())
        return false;

    std::vector<PlannedEntry> entries;
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        const Record& record = m_banks[m_bank][i];
        if (record.holdsPage() && (record.flags & kFlagResident) != 0)
            entries.push_back({record.x, record.y, record.level, uint16_t(record.slot), false});
    }
    uint16_t coarsest = kLevels;
    for (const VTLoader::IndirectionUpdate& update : queue) {
        // Uploads follow the residents, and the stable sort keeps them last within their level.
        entries.push_back({update.page.x, update.page.y, update.page.level, update.slot, true});
        coarsest = std::min(coarsest, update.page.level);
    }
    queue.clear();

    // Stable counting sort by level; x and y are kept within their level.
    uint32_t starts[kLevels + 1] = {};
    for (PlannedEntry& entry : entries) {
        entry.level = std::min<uint16_t>(entry.level, VTPageId::kFinestLevel);
        entry.x &= uint16_t((1u << entry.level) - 1);
        entry.y &= uint16_t((1u << entry.level) - 1);
        ++starts[entry.level + 1];
    }
    for (uint16_t level = 0; level < kLevels; ++level)
        starts[level + 1] += starts[level];
    std::vector<PlannedEntry> sorted(entries.size());
    uint32_t cursors[kLevels];
    std::copy(starts, starts + kLevels, cursors);
    for (const PlannedEntry& entry : entries)
        sorted[cursors[entry.level]++] = entry;

    // A new page of the three coarsest levels shows through every tile.
    if (coarsest < 3)
        setAllTiles(0);

    std::vector<IndirectionTile> windowTiles;
    // Levels 9 to 11 are walked whatever the coarsest upload, for the window's tiles.
    const uint16_t first = std::min<uint16_t>(coarsest, kFineTileLevel);
    // Flags cleared at one level also select the finer tiles that inherit from it: an upload at
    // level 7 within the first 4 x 4 tiles rebuilds levels 7 and 8 and its tile of levels 9 to 11,
    // but not level 6.
    for (uint16_t level = first; level < kLevels; ++level) {
        const bool fine = level >= kFineTileLevel;
        const uint32_t side = fine ? kTileColumns : 1;
        const uint32_t pages = (1u << level) / side;
        std::vector<IndirectionTile> tiles(size_t(side) * side);
        for (uint32_t row = 0; row < side; ++row) {
            for (uint32_t column = 0; column < side; ++column)
                tiles[row * side + column] = {level, uint16_t(column), uint16_t(row), uint16_t(pages), {}};
        }
        for (uint32_t i = starts[level]; i < starts[level + 1]; ++i) {
            const PlannedEntry& entry = sorted[i];
            const uint32_t column = entry.x / pages;
            const uint32_t row = entry.y / pages;
            // Below level 3 a page spans several flags and the shift would underflow; such uploads
            // cleared all flags above. At level 11 the shift is 8, so page 1300 lies in column 5.
            if (entry.uploaded && level >= 3) {
                // The flag of the 32768-texel tile the page lies in.
                const uint32_t shift = level - 3;
                m_tileValid[(entry.y >> shift) * kTileColumns + (entry.x >> shift)] = 0;
            }
            // The half aims at the page's centre, and y is flipped because clip space points up:
            // page 0 of 64 gives x -0.984375 and y 0.984375.
            const float px = (float(entry.x % pages) + 0.5f) / float(pages) * 2.0f - 1.0f;
            const float py = 1.0f - (float(entry.y % pages) + 0.5f) / float(pages) * 2.0f;
            const uint32_t entryValue =
                uint32_t(level) << 16 | (entry.slot / m_columns) << 8 | (entry.slot % m_columns);
            tiles[row * side + column].points.push_back({px, py, entryValue});
        }
        // Points gathered for fine tiles outside the first 4 x 4 are dropped. A tile without
        // points is still planned, so that its parent's entries replace those of pages that have
        // gone.
        for (uint32_t row = 0; row < std::min(side, kRebuiltTiles); ++row) {
            for (uint32_t column = 0; column < std::min(side, kRebuiltTiles); ++column) {
                IndirectionTile& tile = tiles[row * side + column];
                if (fine && isWindowTile(column, row)) {
                    windowTiles.push_back(std::move(tile));
                    continue;
                }
                if (level >= coarsest && tileNeedsRebuild(fine, column, row))
                    plan.tiles.push_back(std::move(tile));
            }
        }
    }
    // The window follows the focus: its tiles are rebuilt whatever their flags.
    for (IndirectionTile& tile : windowTiles)
        plan.tiles.push_back(std::move(tile));
    plan.redirect = true;
    setAllTiles(kTileValid);
    return true;
}

bool VTPageCache::tileNeedsRebuild(bool fine, uint32_t column, uint32_t row) const
{
    if (fine)
        return getTileValid(column, row) == 0;
    // A level of one tile is rebuilt when any rebuilt flag under it is invalid.
    for (uint32_t r = 0; r < kRebuiltTiles; ++r) {
        for (uint32_t c = 0; c < kRebuiltTiles; ++c) {
            if (getTileValid(c, r) == 0)
                return true;
        }
    }
    return false;
}

} // namespace kz::graphics::engine
