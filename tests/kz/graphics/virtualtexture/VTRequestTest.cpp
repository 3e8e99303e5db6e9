/*
 * Runs the page request pass of VTSystem on the calling thread and checks which pages land in the
 * loader's request ring, and in what order. A test passes in texels built by texelOf, empties the
 * ring into a vector and compares that with the expected pages. Page table and ring live on
 * between the passes of a test, so an opening pass() gets the coarse pages out of the way. Later
 * passes can still start with a prefetch page that no texel asked for, such as {0, 2, 3}.
 */
#include "kz/graphics/virtualtexture/kzVTSystem.h"

#include "tests/kz/graphics/virtualtexture/VTTestKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using vttest::texelOf;
using kz::graphics::engine::VTLoader;
using kz::graphics::engine::VTPageId;
using kz::graphics::engine::VTSystem;

// The request processing without its threads: each pass's new pages are taken from the ring.
class RequestTest : public testing::Test {
protected:
    std::vector<VTPageId> pass(std::vector<uint32_t> texels = {})
    {
        m_system.processRequests(texels.data(), uint32_t(texels.size()));
        return drain();
    }
    std::vector<VTPageId> drain()
    {
        std::vector<VTPageId> pages;
        VTPageId page;
        while (m_system.getLoader().getRequestRing().pop(page))
            pages.push_back(page);
        return pages;
    }

    // Declared before the system, so it is built first and destroyed after it.
    zvtest::LogCapture m_log;
    VTSystem m_system;
};

TEST_F(RequestTest, TheFirstPassQueuesTheCoarsePagesInOrder)
{
    const std::vector<VTPageId> pages = pass();
    const std::vector<VTPageId> expected = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0, 0, 2},
        {1, 0, 2}, {2, 0, 2}, {3, 0, 2}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}, {3, 1, 2}, {0, 2, 2}, {1, 2, 2},
        {2, 2, 2}, {3, 2, 2}, {0, 3, 2}, {1, 3, 2}, {2, 3, 2}, {3, 3, 2}};
    EXPECT_EQ(pages, expected);
    // They stay requested on every pass.
    m_system.getPageTable().nextFrame();
    // The 21 coarse pages have table entries by now and are not queued again; the one page left is
    // the prefetch's.
    EXPECT_TRUE(pass().size() == 1);
    for (const VTPageId& page : expected)
        EXPECT_TRUE(m_system.getPageTable().isRequested(page));
}

TEST_F(RequestTest, ThePrefetchWalksLevelsTwoToSixOnePageAPass)
{
    pass();
    std::vector<VTPageId> prefetched;
    // The walk needs 4 + 16 + 64 + 256 = 340 passes, so 60 of these 400 yield nothing.
    for (int i = 0; i < 400; ++i) {
        const std::vector<VTPageId> pages = pass();
        ASSERT_LE(pages.size(), 1u);
        if (!pages.empty())
            prefetched.push_back(pages[0]);
    }
    // (0, 1, 2) was asked on the first pass, where the coarse step already held it.
    const std::vector<VTPageId> first = {{0, 2, 3}, {1, 2, 3}, {0, 3, 3}, {1, 3, 3}, {0, 4, 4}, {1, 4, 4},
        {2, 4, 4}, {3, 4, 4}, {0, 5, 4}};
    ASSERT_EQ(prefetched.size(), 4u + 16u + 64u + 256u);
    EXPECT_EQ(std::vector<VTPageId>(prefetched.begin(), prefetched.begin() + 9), first);
    EXPECT_EQ(prefetched.back(), (VTPageId{15, 31, 6}));
    std::set<uint32_t> distinct;
    for (const VTPageId& page : prefetched) {
        // A quarter of the level's width in pages. At level 3 it is 8 / 4 = 2, which gives x 0 to
        // 1 and y 2 to 3.
        const uint32_t e = (1u << page.level) / 4;
        EXPECT_TRUE(page.x < e && page.y >= e && page.y < 2 * e) << page.x << "," << page.y << "," << page.level;
        distinct.insert(page.key());
    }
    EXPECT_EQ(distinct.size(), prefetched.size());
}

TEST_F(RequestTest, RequestsAreQueuedInTexelOrderEachAfterItsParent)
{
    pass();
    const std::vector<VTPageId> pages = pass({texelOf({9, 9, 5}), texelOf({5, 9, 4}), texelOf({9, 9, 5}),
        texelOf({5, 9, 4}), texelOf({300, 17, 10}), texelOf({5, 9, 4})});
    // The level sits in a texel's top bits, so ascending order puts {5, 9, 4} before {9, 9, 5},
    // and repeats collapse. A parent halves x and y one level down: {300, 17, 10} gives {150, 8,
    // 9}.
    const std::vector<VTPageId> expected = {{0, 2, 3}, {2, 4, 3}, {5, 9, 4}, {4, 4, 4}, {9, 9, 5},
        {150, 8, 9}, {300, 17, 10}};
    EXPECT_EQ(pages, expected);
}

TEST_F(RequestTest, OnlyIdenticalTexelsGiveOnePageAndItsParent)
{
    pass();
    const std::vector<uint32_t> same(5000, texelOf({5, 9, 4}));
    const std::vector<VTPageId> expected = {{0, 2, 3}, {2, 4, 3}, {5, 9, 4}};
    EXPECT_EQ(pass(same), expected);
    EXPECT_EQ(m_system.getPageTable().getCount(), 21 + 1 + 2);
}

TEST_F(RequestTest, TexelZeroAsksForTheWholeTexturePage)
{
    pass();
    m_system.getPageTable().nextFrame();
    const std::vector<VTPageId> pages = pass(std::vector<uint32_t>(64, 0u));
    // Page {0, 0, 0} came in with the coarse pages, so the prefetch page stands alone.
    EXPECT_EQ(pages, (std::vector<VTPageId>{{0, 2, 3}}));
    EXPECT_TRUE(m_system.getPageTable().isRequested({0, 0, 0}));
}

TEST_F(RequestTest, LevelNineWindowPagesAskNoParent)
{
    pass();
    struct Case {
        VTPageId page;
        bool parent;
    };
    // The window is x 128 to 255 and y 0 to 127 at level 9. The cases cover two opposite corners,
    // a step outside on each open side, and the same position at levels 10 and 8.
    const Case cases[] = {
        {{128, 0, 9}, false},
        {{130, 5, 9}, false},
        {{255, 127, 9}, false},
        {{127, 5, 9}, true},
        {{256, 5, 9}, true},
        {{130, 128, 9}, true},
        {{130, 5, 10}, true},
        {{130, 5, 8}, true},
    };
    for (const Case& c : cases) {
        std::vector<VTPageId> pages = pass({texelOf(c.page)});
        // Trims from the front, which drops the prefetch page and keeps the page with any expected
        // parent.
        pages.erase(pages.begin(), pages.end() - (c.parent ? 2 : 1));
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.back(), c.page);
        if (c.parent) {
            EXPECT_EQ(pages.front(), (VTPageId{uint16_t(c.page.x >> 1), uint16_t(c.page.y >> 1), uint16_t(c.page.level - 1)}));
        }
        EXPECT_EQ(m_system.getPageTable().find({uint16_t(c.page.x >> 1), uint16_t(c.page.y >> 1),
                      uint16_t(c.page.level - 1)}) != nullptr,
            c.parent)
            << c.page.x << "," << c.page.y << "," << c.page.level;
    }
}

TEST_F(RequestTest, LevelsTwelveAndAboveAreDropped)
{
    pass();
    for (uint16_t level : {12, 13, 15}) {
        const std::vector<VTPageId> pages = pass({texelOf({3, 4, level})});
        EXPECT_LE(pages.size(), 1u);
        EXPECT_EQ(m_system.getPageTable().find({3, 4, level}), nullptr) << level;
        EXPECT_EQ(m_system.getPageTable().find({1, 2, uint16_t(level - 1)}), nullptr) << level;
    }
}

TEST_F(RequestTest, AFullRingTouchesKnownPagesAndQueuesNothing)
{
    const VTPageId known{40, 41, 7};
    const VTPageId parent{20, 20, 6};
    const VTPageId unknown{50, 51, 7};
    // Enters the page and its parent in the table; pass() also leaves the ring empty for the fill
    // below.
    pass({texelOf(known)});
    m_system.getPageTable().nextFrame();
    m_system.getPageTable().nextFrame();
    VTLoader::RequestRing& ring = m_system.getLoader().getRequestRing();
    // With the prefetch page of the pass, the ring reaches 254 entries.
    for (uint16_t i = 0; i < VTLoader::kRequestRingLimit - 1; ++i)
        ring.push({i, 0, 11});
    // The temporary vector lives until the end of the full expression, so its data is valid
    // throughout the call.
    m_system.processRequests(std::vector<uint32_t>{texelOf(known), texelOf(unknown)}.data(), 2);
    EXPECT_EQ(ring.getCount(), VTLoader::kRequestRingLimit);
    EXPECT_TRUE(m_system.getPageTable().isRequested(known));
    EXPECT_TRUE(m_system.getPageTable().isRequested(parent));
    // A page with an entry is not queued again, so an entry made while the ring is full would keep
    // the page from loading later.
    EXPECT_EQ(m_system.getPageTable().find(unknown), nullptr);
    drain();
}

TEST_F(RequestTest, TheCoarseStepNeverOverfillsTheRing)
{
    VTLoader::RequestRing& ring = m_system.getLoader().getRequestRing();
    // Leaves 5 free slots for a first pass that wants 21 coarse pages. The ring must end exactly
    // full with its oldest entry untouched.
    for (uint16_t i = 0; i < VTLoader::kRequestRingSize - 5; ++i)
        ring.push({i, 0, 11});
    m_system.processRequests(nullptr, 0);
    EXPECT_EQ(ring.getCount(), VTLoader::kRequestRingSize);
    EXPECT_EQ(ring.at(0), (VTPageId{0, 0, 11}));
    drain();
}

} // namespace
