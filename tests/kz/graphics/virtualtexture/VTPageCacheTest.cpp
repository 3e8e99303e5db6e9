#include "kz/graphics/virtualtexture/kzVTPageCache.h"

#include "kz/graphics/virtualtexture/kzVTLoader.h"
#include "kz/graphics/virtualtexture/kzVTPageTable.h"
#include "tests/kz/graphics/virtualtexture/VTTestKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::VTLoader;
using kz::graphics::engine::VTPageCache;
using kz::graphics::engine::VTPageTable;
using vttest::VTPageId;

// Terrain texels of the focus as the request pass hands it over.
float focusOf(int32_t terrainTexels)
{
    return float(terrainTexels) / 32768.0f;
}

// The loader passes driven by hand on the small cache: the test is the loader thread, the workers
// and the Render thread.
class PageCacheTest : public testing::Test {
protected:
    // One loader pass that requests the pages, then a frame that uploads what it queued.
    void pass(const std::vector<VTPageId>& pages)
    {
        for (const VTPageId& page : pages) {
            if (!m_table.requestPage(page))
                m_loader.getRequestRing().push(page);
        }
        m_loader.queueRequests();
        m_cache.updateCache(m_table, m_loader);
        m_table.nextFrame();
        while (m_loader.runStep(VTLoader::WorkerBaked) || m_loader.runStep(VTLoader::WorkerDecompress) ||
               m_loader.runStep(VTLoader::WorkerDynamic)) {
        }
        // Two frames, so that the jobs used are free again for the next pass.
        m_loader.renderLoadedPages();
        m_loader.renderLoadedPages();
        m_planned = m_cache.planIndirection(m_loader.getIndirectionQueue(), m_plan);
    }
    // The record index holding the page, or -1.
    int32_t recordOf(VTPageId page) const
    {
        for (uint32_t i = 0; i < VTPageCache::kMaxSlots; ++i) {
            if (m_cache.getRecord(i).holdsPage() && m_cache.getRecord(i).page() == page)
                return int32_t(i);
        }
        return -1;
    }
    // The page's record owns the slot the page table gives it.
    void expectSlotAgrees(VTPageId page)
    {
        const int32_t record = recordOf(page);
        ASSERT_GE(record, 0) << page.x << "," << page.y << "," << page.level;
        const VTPageTable::Value* value = m_table.find(page);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->slot & VTPageTable::kSlotMask, m_cache.getRecord(uint32_t(record)).slot);
    }
    bool evicted(VTPageId page) { return recordOf(page) < 0 && m_table.find(page) == nullptr; }

    zvtest::LogCapture m_log;
    vttest::SoftwareTextureServices m_textures;
    vttest::PageFileManager m_files;
    VTPageTable m_table;
    VTLoader m_loader{m_table};
    VTPageCache m_cache{false};
    VTPageCache::IndirectionPlan m_plan;
    bool m_planned = false;
};

TEST_F(PageCacheTest, RequestedPagesKeepTheirOrderAndSlotsBehindTheNewestOnes)
{
    const std::vector<VTPageId> first = {{0, 5, 3}, {1, 5, 3}, {2, 5, 3}, {3, 5, 3}, {4, 5, 3}};
    const std::vector<VTPageId> second = {{5, 5, 3}, {6, 5, 3}, {7, 5, 3}};
    const uint32_t n = m_cache.getSlotCount();
    ASSERT_EQ(n, 1024u);

    pass(first);
    // The five records that wrapped to the front took the pages in queue order, with the slots
    // of the last five records (record i started with slot n - 1 - i).
    for (uint32_t i = 0; i < first.size(); ++i) {
        EXPECT_TRUE(m_cache.getRecord(i).page() == first[i]) << i;
        EXPECT_EQ(m_cache.getRecord(i).slot, uint32_t(first.size()) - 1 - i) << i;
        EXPECT_EQ(m_cache.getRecord(i).flags, kz::graphics::engine::VTPageFiles::kFlagStored) << i;
        expectSlotAgrees(first[i]);
    }

    std::vector<VTPageId> both = first;
    both.insert(both.end(), second.begin(), second.end());
    pass(both);
    for (uint32_t i = 0; i < second.size(); ++i)
        EXPECT_TRUE(m_cache.getRecord(i).page() == second[i]) << i;
    for (uint32_t i = 0; i < first.size(); ++i) {
        const VTPageCache::Record& record = m_cache.getRecord(uint32_t(second.size()) + i);
        EXPECT_TRUE(record.page() == first[i]) << i;
        EXPECT_EQ(record.slot, uint32_t(first.size()) - 1 - i) << i;
        // Uploaded after the first pass, so resident when requested again.
        EXPECT_NE(record.flags & VTPageCache::kFlagResident, 0u) << i;
    }
    for (const VTPageId& page : second)
        expectSlotAgrees(page);

    // Only the second set is requested: it moves to the front, the first set drifts behind it
    // but stays cached.
    pass(second);
    for (uint32_t i = 0; i < second.size(); ++i)
        EXPECT_TRUE(m_cache.getRecord(i).page() == second[i]) << i;
    for (uint32_t i = 0; i < first.size(); ++i)
        EXPECT_TRUE(m_cache.getRecord(uint32_t(second.size()) + i).page() == first[i]) << i;

    // Every slot is owned by exactly one record; the small cache leaves records 1024 on empty.
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < n; ++i)
        slots.push_back(m_cache.getRecord(i).slot);
    std::sort(slots.begin(), slots.end());
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(slots[i], i);
    for (uint32_t i = n; i < VTPageCache::kMaxSlots; ++i)
        ASSERT_FALSE(m_cache.getRecord(i).holdsPage()) << i;
}

TEST_F(PageCacheTest, APageRequestedEveryPassKeepsItsSlotWhileOthersCycle)
{
    const VTPageId kept{3, 3, 4};
    pass({kept});
    const uint32_t slot = m_cache.getRecord(uint32_t(recordOf(kept))).slot;
    // Enough other pages to run through every record of the small cache twice.
    for (uint32_t round = 0; round < 2 * 1024 / 16; ++round) {
        std::vector<VTPageId> pages = {kept};
        for (uint16_t i = 0; i < 16; ++i) {
            const uint32_t n = round * 16 + i;
            pages.push_back({uint16_t(n % 64), uint16_t(64 + n / 64), 7});
        }
        pass(pages);
        ASSERT_EQ(m_cache.getRecord(uint32_t(recordOf(kept))).slot, slot) << round;
    }
    expectSlotAgrees(kept);
    // The pages of the first rounds lost their records to later ones.
    EXPECT_TRUE(evicted({0, 64, 7}));
    EXPECT_GE(recordOf({uint16_t((2 * 1024 - 1) % 64), uint16_t(64 + (2 * 1024 - 1) / 64), 7}), 0);
}

TEST_F(PageCacheTest, AReloadRectangleEvictsThePagesItMeetsAndInvalidatesItsTiles)
{
    // Level-3 pages cover 32768 texels; these lie in the terrain quarter and below the window.
    const VTPageId left{0, 0, 3};
    const VTPageId right{1, 0, 3};
    const VTPageId below{3, 3, 3};
    struct Case {
        uint32_t rect[4];
        std::vector<VTPageId> gone;
        std::vector<VTPageId> stay;
        uint32_t tiles[4]; // first column, first row, end column, end row
    };
    const std::vector<Case> cases = {
        {{40000, 100, 50000, 200}, {right}, {left, below}, {1, 0, 2, 1}},
        // Edges touch: the left page ends at 32768, which the rectangle starts on.
        {{32768, 0, 32800, 10}, {left, right}, {below}, {1, 0, 2, 1}},
        {{100000, 100000, 100001, 100001}, {below}, {left, right}, {3, 3, 4, 4}},
        {{200000, 200000, 262144, 262144}, {}, {left, right, below}, {6, 6, 8, 8}},
    };
    for (const Case& c : cases) {
        pass({left, right, below});
        pass({});
        m_cache.setAllTiles(VTPageCache::kTileValid);
        m_cache.reloadArea(c.rect[0], c.rect[1], c.rect[2], c.rect[3], 7);
        pass({});
        for (const VTPageId& page : c.gone)
            EXPECT_TRUE(evicted(page)) << c.rect[0] << " " << page.x << "," << page.y;
        for (const VTPageId& page : c.stay)
            EXPECT_GE(recordOf(page), 0) << c.rect[0] << " " << page.x << "," << page.y;
        for (uint32_t row = 0; row < 8; ++row) {
            for (uint32_t column = 0; column < 8; ++column) {
                const bool inside =
                    column >= c.tiles[0] && row >= c.tiles[1] && column < c.tiles[2] && row < c.tiles[3];
                EXPECT_EQ(m_cache.getTileValid(column, row), inside ? 0 : VTPageCache::kTileValid)
                    << c.rect[0] << " tile " << column << "," << row;
            }
        }
    }
    // The rectangle was taken: the next pass evicts nothing.
    pass({left, right, below});
    pass({});
    EXPECT_GE(recordOf(left), 0);
    EXPECT_GE(recordOf(right), 0);
}

TEST_F(PageCacheTest, ReloadAllEvictsEveryPageWhateverItsMapping)
{
    const std::vector<VTPageId> pages = {{0, 0, 0}, {1, 1, 1}, {5, 6, 3}, {512, 0, 11}, {2000, 2000, 11}};
    pass(pages);
    for (const VTPageId& page : pages)
        ASSERT_GE(recordOf(page), 0);
    m_cache.reloadAll();
    pass({});
    for (const VTPageId& page : pages)
        EXPECT_TRUE(evicted(page));
    for (uint32_t row = 0; row < 8; ++row) {
        for (uint32_t column = 0; column < 8; ++column)
            EXPECT_EQ(m_cache.getTileValid(column, row), 0);
    }
    // Requested again, they are placed again.
    pass(pages);
    for (const VTPageId& page : pages)
        expectSlotAgrees(page);
}

TEST_F(PageCacheTest, AWindowPageOnTheFarSideOfTheFocusIsEvictedWhenTheFocusWraps)
{
    // Window pages of level 11: ground column (x - 512) × 16 in terrain texels.
    const VTPageId nearPage{512, 0, 11}; // ground 0
    const VTPageId farPage{768, 0, 11};  // ground 4096
    m_loader.setDetailFocus(focusOf(8100), 0.0f);
    pass({nearPage, farPage});
    EXPECT_EQ(m_cache.getRecord(uint32_t(recordOf(nearPage))).mapping.x, 8192u);
    EXPECT_EQ(m_cache.getRecord(uint32_t(recordOf(farPage))).mapping.x, 4096u);

    // Moving the focus inside the same 8192 texels keeps both.
    m_loader.setDetailFocus(focusOf(8150), 0.0f);
    pass({});
    EXPECT_GE(recordOf(nearPage), 0);
    EXPECT_GE(recordOf(farPage), 0);

    // Crossing 8192: the far page now maps 8192 texels further and leaves; the near one stays.
    m_loader.setDetailFocus(focusOf(8300), 0.0f);
    pass({});
    EXPECT_GE(recordOf(nearPage), 0);
    EXPECT_TRUE(evicted(farPage));
    pass({farPage});
    EXPECT_EQ(m_cache.getRecord(uint32_t(recordOf(farPage))).mapping.x, 12288u);
}

// "level column row" of each planned tile, in plan order.
std::vector<std::string> tilesOf(const VTPageCache::IndirectionPlan& plan)
{
    std::vector<std::string> names;
    for (const VTPageCache::IndirectionTile& tile : plan.tiles)
        names.push_back(std::to_string(tile.level) + " " + std::to_string(tile.column) + " " + std::to_string(tile.row));
    return names;
}

// The window tiles of levels 9 to 11, which every planned frame rebuilds.
std::vector<std::string> windowTiles()
{
    std::vector<std::string> names;
    for (int level = 9; level < 12; ++level) {
        for (int row = 0; row < 2; ++row) {
            for (int column = 2; column < 4; ++column)
                names.push_back(std::to_string(level) + " " + std::to_string(column) + " " + std::to_string(row));
        }
    }
    return names;
}

TEST_F(PageCacheTest, OnlyTheTilesOfUploadedPagesAreRebuilt)
{
    // A coarse page rebuilds every tile of the first 4 x 4 of every level.
    pass({{0, 0, 0}});
    ASSERT_TRUE(m_planned);
    EXPECT_TRUE(m_plan.redirect);
    EXPECT_EQ(m_plan.tiles.size(), 9u + 3 * 12 + 12);

    // Nothing uploaded: nothing drawn.
    pass({{0, 0, 0}});
    EXPECT_FALSE(m_planned);
    EXPECT_TRUE(m_plan.tiles.empty());

    // A level-10 page in tile (0, 2): that tile of levels 10 and 11, then the window tiles.
    const VTPageId page{100, 300, 10};
    pass({{0, 0, 0}, page});
    ASSERT_TRUE(m_planned);
    std::vector<std::string> expected = {"10 0 2", "11 0 2"};
    const std::vector<std::string> window = windowTiles();
    expected.insert(expected.end(), window.begin(), window.end());
    EXPECT_EQ(tilesOf(m_plan), expected);
    const VTPageCache::IndirectionTile& tile = m_plan.tiles[0];
    EXPECT_EQ(tile.pages, 128u);
    ASSERT_EQ(tile.points.size(), 1u);
    const uint32_t slot = m_cache.getRecord(uint32_t(recordOf(page))).slot;
    EXPECT_EQ(tile.points[0].entry, 10u << 16 | (slot / 32) << 8 | (slot % 32));
    EXPECT_FLOAT_EQ(tile.points[0].x, 100.5f / 128.0f * 2.0f - 1.0f);
    EXPECT_FLOAT_EQ(tile.points[0].y, 1.0f - 44.5f / 128.0f * 2.0f);
    EXPECT_TRUE(m_plan.tiles[1].points.empty());

    // A window page lands in its window tile, with the resident level-10 page kept in its tile.
    pass({{0, 0, 0}, page, {512, 0, 11}});
    ASSERT_TRUE(m_planned);
    EXPECT_EQ(tilesOf(m_plan), window);
    EXPECT_EQ(m_plan.tiles[8].points.size(), 1u);
    EXPECT_EQ(m_plan.tiles[8].points[0].entry >> 16, 11u);
}

TEST(PageCacheSizeTest, TheLargeCacheHasFourTimesTheSlots)
{
    VTPageCache large(true);
    VTPageCache small(false);
    EXPECT_EQ(large.getSlotCount(), 4096u);
    EXPECT_EQ(small.getSlotCount(), 1024u);
    uint32_t x = 0;
    uint32_t y = 0;
    large.getSlotTexel(4095, x, y);
    EXPECT_EQ(x, 63u * 128);
    EXPECT_EQ(y, 63u * 128);
    small.getSlotTexel(33, x, y);
    EXPECT_EQ(x, 128u);
    EXPECT_EQ(y, 128u);
    EXPECT_EQ(small.getRecord(0).slot, 1023u);
    EXPECT_EQ(large.getRecord(0).slot, 4095u);
}

} // namespace
