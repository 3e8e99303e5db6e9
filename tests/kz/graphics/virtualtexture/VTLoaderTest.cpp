/*
 * Drives VTLoader on a single thread and checks how requested pages become texels in staging
 * pairs. A page is entered in the page table, pushed to the request ring, turned into a placement
 * entry and a job, worked on, then uploaded by renderLoadedPages(), which stands for one frame.
 * The cases cover upload order, per-frame limits, damaged pages, job reuse, full queues and pages
 * removed midway. Exact counts can be expected because nothing runs between the steps.
 */
#include "kz/graphics/virtualtexture/kzVTLoader.h"

#include "kz/graphics/virtualtexture/kzVTPageTable.h"
#include "tests/kz/graphics/virtualtexture/VTTestKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kz::graphics::engine::VTLoader;
using kz::graphics::engine::VTPageTable;
using vttest::key;
using vttest::pageBytes;
using vttest::VTPageId;

const std::vector<uint8_t> kZeroPage(2 * vttest::kLayerBytes, 0);

// The loader driven by hand: the test is the loader thread, the workers and the Render thread.
class LoaderTest : public testing::Test {
protected:
    void queue(const std::vector<VTPageId>& pages)
    {
        // The table entry comes first because the loader takes it out again when it has no room.
        // Tests that expect find() to return null after queue() depend on that.
        for (const VTPageId& page : pages) {
            m_table.requestPage(page);
            m_loader.getRequestRing().push(page);
        }
        m_loader.queueRequests();
    }
    void runWorkers()
    {
        // Short-circuiting restarts from the baked worker after each step that did work, so
        // decompression runs only once no baked step is left. The loop ends when all three report
        // nothing to do in the same pass.
        while (m_loader.runStep(VTLoader::WorkerBaked) || m_loader.runStep(VTLoader::WorkerDecompress) ||
               m_loader.runStep(VTLoader::WorkerDynamic)) {
        }
    }
    bool resident(VTPageId page)
    {
        const VTPageTable::Value* value = m_table.find(page);
        return value != nullptr && (value->slot & VTPageTable::kResident) != 0;
    }

    // Members are built in this order and destroyed in reverse, so the table that the loader is
    // constructed with outlives it.
    zvtest::LogCapture m_log;
    vttest::SoftwareTextureServices m_textures;
    vttest::PageFileManager m_files;
    VTPageTable m_table;
    VTLoader m_loader{m_table};
};

TEST_F(LoaderTest, BakedPagesReachTheStagingPairsSixteenAFrame)
{
    struct Case {
        VTPageId page;
        std::vector<uint8_t> bytes;
    };
    // The index of a case is also the staging pair its page must land in, so the order matters.
    // The intact last case shows that the four failures before it do not disturb later pages.
    const std::vector<Case> cases = {
        {{5, 6, 3}, pageBytes(key(5, 6, 3), vttest::kTerrainWorld0)},
        {{6, 5, 3}, pageBytes(key(6, 5, 3), vttest::kObjects)},
        {{7, 7, 3}, pageBytes(key(7, 7, 3), vttest::kObjects)},
        {{3, 3, 8}, pageBytes(key(3, 3, 8), vttest::kTerrainWorld0)},
        {{2, 2, 7}, pageBytes(key(2, 2, 7), vttest::kTerrainWorld0)},
        // Oversize, missing file, cut stream, short read.
        {{6, 1, 3}, kZeroPage},
        {{2, 5, 3}, kZeroPage},
        {{7, 0, 3}, kZeroPage},
        {{0, 7, 3}, kZeroPage},
        {{1, 2, 3}, pageBytes(key(1, 2, 3), vttest::kTerrainWorld0)},
    };
    std::vector<VTPageId> pages;
    for (const Case& c : cases)
        pages.push_back(c.page);
    // Coarse pages the headers do not hold read as empty.
    for (uint16_t x = 0; x < 8; ++x)
        pages.push_back({x, 1, 3});
    // 10 cases plus 8 coarse pages. {6, 1, 3} is in both groups and still counts twice: a
    // duplicate gets its own placement entry, upload and staging pair.
    ASSERT_EQ(pages.size(), 18u);
    queue(pages);
    EXPECT_EQ(m_loader.getPlacementRing().getCount(), 18u);
    EXPECT_EQ(m_loader.getPlacementRing().at(3).flags, 11 | kz::graphics::engine::VTPageFiles::kFlagStored |
            kz::graphics::engine::VTPageFiles::kFlagCompose);
    // Entry 3 is page {3, 3, 8}: column 3 times scale 8 times 128 gives 3072.
    EXPECT_EQ(m_loader.getPlacementRing().at(3).mapping.x, 3u * 8 * 128);
    EXPECT_EQ(m_loader.getPlacementRing().at(3).mapping.scale, 8.0f);
    runWorkers();

    EXPECT_EQ(m_loader.renderLoadedPages(), 16u);
    EXPECT_EQ(m_loader.renderLoadedPages(), 2u);
    EXPECT_EQ(m_loader.renderLoadedPages(), 0u);
    // The last upload was in the second frame, yet the loader stays busy until two more frames
    // have passed.
    EXPECT_FALSE(m_loader.isIdle());
    EXPECT_EQ(m_loader.renderLoadedPages(), 0u);
    EXPECT_TRUE(m_loader.isIdle());

    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(vttest::stagingPage(m_loader, uint32_t(i)) == cases[i].bytes) << i;
        // Damaged pages become resident too, with zeroed texels.
        EXPECT_TRUE(resident(cases[i].page)) << i;
    }
    for (uint32_t pair = uint32_t(cases.size()); pair < 18; ++pair)
        EXPECT_TRUE(vttest::stagingPage(m_loader, pair) == kZeroPage) << pair;
    ASSERT_EQ(m_loader.getIndirectionQueue().size(), 18u);
    EXPECT_EQ(m_loader.getIndirectionQueue()[0].page, (VTPageId{5, 6, 3}));
    EXPECT_EQ(m_loader.getIndirectionQueue()[0].slot, VTPageTable::kNoSlot);
}

TEST_F(LoaderTest, AReusedJobNeverShowsTheTexelsOfItsLastPage)
{
    queue({{5, 6, 3}});
    runWorkers();
    EXPECT_EQ(m_loader.renderLoadedPages(), 1u);
    // Bring the same job buffer round again with a damaged page.
    for (int frame = 0; frame < 2; ++frame)
        m_loader.renderLoadedPages();
    // With the first page this makes 1 + 31 = 32 uploads, as many as there are jobs, so the next
    // request comes back to the buffer that held {5, 6, 3}.
    for (uint16_t i = 0; i < 31; ++i) {
        queue({{uint16_t(i % 8), uint16_t(2 + i / 8), 3}});
        runWorkers();
        m_loader.renderLoadedPages();
    }
    for (int frame = 0; frame < 3; ++frame)
        m_loader.renderLoadedPages();
    ASSERT_TRUE(m_loader.isIdle());
    queue({{2, 5, 3}});
    runWorkers();
    EXPECT_EQ(m_loader.renderLoadedPages(), 1u);
    // Pairs 0 to 31 went to the earlier uploads, so the damaged page is in pair 32. Leftover
    // texels in the reused buffer would show up here.
    EXPECT_TRUE(vttest::stagingPage(m_loader, 32) == kZeroPage);
}

TEST_F(LoaderTest, ComposedPagesTakeTheDynamicRingEightAFrame)
{
    std::vector<VTPageId> baked;
    for (uint16_t x = 0; x < 20; ++x)
        baked.push_back({x, 8, 5});
    std::vector<VTPageId> composed;
    for (uint16_t x = 0; x < 10; ++x)
        composed.push_back({uint16_t(200 + x), 7, 8});
    queue(baked);
    queue(composed);
    // The 20 baked pages were queued first and hold entries 0 to 19, which leaves 20 to 29 for the
    // composed ones.
    for (size_t i = 20; i < 30; ++i)
        EXPECT_EQ(m_loader.getPlacementRing().at(uint32_t(i)).flags,
            kz::graphics::engine::VTPageFiles::kNotFound | kz::graphics::engine::VTPageFiles::kFlagCompose);
    runWorkers();
    // The two limits are separate: 16 of 20 baked and 8 of 10 composed go in the first frame, the
    // remaining 4 and 2 in the second.
    EXPECT_EQ(m_loader.renderLoadedPages(), 16u + 8u);
    EXPECT_EQ(m_loader.renderLoadedPages(), 4u + 2u);
    for (const VTPageId& page : composed)
        EXPECT_TRUE(resident(page));
}

TEST_F(LoaderTest, RequestsWithoutRoomLeaveThePageTable)
{
    // 33 baked pages below the detail window: the last finds no free job.
    std::vector<VTPageId> pages;
    for (uint16_t x = 0; x < 33; ++x)
        pages.push_back({x, 16, 6});
    queue(pages);
    EXPECT_EQ(m_loader.getPlacementRing().getCount(), 32u);
    EXPECT_EQ(m_table.find({32, 16, 6}), nullptr);
    EXPECT_NE(m_table.find({31, 16, 6}), nullptr);
    runWorkers();
    // 32 pages at 16 a frame take two frames, and two more free the last jobs. The next batch
    // needs all 32 free.
    for (int frame = 0; frame < 4; ++frame)
        m_loader.renderLoadedPages();
    ASSERT_TRUE(m_loader.isIdle());

    // The placement ring (no page cache takes from it here) fills at 64; later pages are dropped.
    pages.clear();
    for (uint16_t x = 0; x < 33; ++x)
        pages.push_back({x, 17, 6});
    queue(pages);
    EXPECT_EQ(m_loader.getPlacementRing().getCount(), 64u);
    EXPECT_EQ(m_table.find({32, 17, 6}), nullptr);
    runWorkers();
    for (int frame = 0; frame < 4; ++frame)
        m_loader.renderLoadedPages();
    // The jobs have had their four frames again, so the full placement ring is what turns this
    // page away.
    queue({{5, 5, 6}});
    EXPECT_EQ(m_table.find({5, 5, 6}), nullptr);
    EXPECT_EQ(m_loader.getPlacementRing().getCount(), 64u);
}

TEST_F(LoaderTest, APageThatLeftTheTableBeforeItsUploadIsReported)
{
    queue({{5, 6, 3}, {6, 5, 3}});
    runWorkers();
    // The removal has to fall between the workers and the upload, when the texels are ready but
    // the table no longer knows the page.
    m_table.remove({5, 6, 3});
    // The dropped page counts towards the frame's total but uses no staging pair, so the second
    // page lands in pair 0.
    EXPECT_EQ(m_loader.renderLoadedPages(), 2u);
    EXPECT_NE(m_log.finish().find("VT BAKED PAGE LOAD FAILED (DROPPED FROM CACHE)"), std::string::npos);
    EXPECT_TRUE(vttest::stagingPage(m_loader, 0) == pageBytes(key(6, 5, 3), vttest::kObjects));
    m_loader.renderLoadedPages();
    m_loader.renderLoadedPages();
    EXPECT_TRUE(m_loader.isIdle());
}

} // namespace
