/*
 * Covers the two ways a page id is packed, as a request texel and as a key, and the table that
 * remembers per page its slot and the frame of its last request. A page counts as requested only
 * while that frame equals the table's current one, so nextFrame ends all requests without touching
 * the entries.
 */
#include "kz/graphics/virtualtexture/kzVTPageTable.h"

#include <gtest/gtest.h>

namespace {

using kz::graphics::engine::VTPageId;
using kz::graphics::engine::VTPageTable;

TEST(VTPageIdTest, RequestTexelsDecodeEveryField)
{
    struct Case {
        uint32_t texel;
        VTPageId page;
    };
    // Low bytes of x and y come first, then four high bits of each, then the level. 0x5A3C2B1D
    // gives x 0xC1D, y 0x32B and level 10; the leading 5 is dropped.
    const Case cases[] = {
        {0x00000000u, {0, 0, 0}},
        {0x000000FFu, {255, 0, 0}},
        {0x0000FF00u, {0, 255, 0}},
        {0x000F0000u, {0xF00, 0, 0}},
        {0x00F00000u, {0, 0xF00, 0}},
        {0x0B000000u, {0, 0, 11}},
        {0x0F000000u, {0, 0, 15}},
        // The top four bits mean nothing.
        {0xF0000000u, {0, 0, 0}},
        {0x5A3C2B1Du, {0xC1D, 0x32B, 10}},
        {0xFFFFFFFFu, {0xFFF, 0xFFF, 15}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VTPageId::fromRequestTexel(c.texel), c.page) << std::hex << c.texel;
    }
}

TEST(VTPageIdTest, KeysPackXYAndLevel)
{
    EXPECT_EQ((VTPageId{0xABC, 0x123, 11}.key()), 0x0B123ABCu);
    EXPECT_EQ((VTPageId{0, 0, 13}.key()), 0x0D000000u);
    for (const VTPageId page : {VTPageId{0, 0, 0}, VTPageId{4095, 4095, 11}, VTPageId{7, 3000, 5}})
        EXPECT_EQ(VTPageId::fromKey(page.key()), page);
}

// requestPage enters an unknown page without a slot and returns false; it returns true once the
// page is known.
TEST(VTPageTableTest, RequestTouchSlotAndRemove)
{
    VTPageTable table;
    const VTPageId a{1, 2, 3};
    const VTPageId b{4, 5, 6};
    EXPECT_FALSE(table.requestPage(a));
    ASSERT_NE(table.find(a), nullptr);
    EXPECT_EQ(table.find(a)->slot, VTPageTable::kNoSlot);
    EXPECT_TRUE(table.requestPage(a));
    EXPECT_TRUE(table.isRequested(a));
    EXPECT_FALSE(table.isRequested(b));

    // Touching an unknown page enters nothing; setting its slot neither.
    table.touchPage(b);
    table.setSlot(b, 7);
    EXPECT_EQ(table.find(b), nullptr);
    EXPECT_EQ(table.getCount(), 1);

    table.setSlot(a, uint16_t(VTPageTable::kResident | 42));
    bool resident = false;
    EXPECT_TRUE(table.isRequestedResident(a, resident));
    EXPECT_TRUE(resident);

    table.nextFrame();
    EXPECT_FALSE(table.isRequested(a));
    // Reset first, to show that the resident flag is filled in even when the answer is false.
    resident = false;
    EXPECT_FALSE(table.isRequestedResident(a, resident));
    EXPECT_TRUE(resident);
    table.touchPage(a);
    EXPECT_TRUE(table.isRequested(a));
    EXPECT_EQ(table.find(a)->lastRequested, 1u);

    table.remove(a);
    EXPECT_EQ(table.find(a), nullptr);
    EXPECT_FALSE(table.requestPage(a));
}

// The last ten pages must still be found after the other 2990 are removed around them.
TEST(VTPageTableTest, ManyPagesSurviveGrowthAndShrinking)
{
    VTPageTable table;
    for (uint16_t i = 0; i < 3000; ++i)
        EXPECT_FALSE(table.requestPage({uint16_t(i % 64), uint16_t(i / 64), 11}));
    EXPECT_EQ(table.getCount(), 3000);
    for (uint16_t i = 0; i < 2990; ++i)
        table.remove({uint16_t(i % 64), uint16_t(i / 64), 11});
    EXPECT_EQ(table.getCount(), 10);
    for (uint16_t i = 2990; i < 3000; ++i)
        EXPECT_TRUE(table.requestPage({uint16_t(i % 64), uint16_t(i / 64), 11}));
}

// The counter has 16 bits. A page last requested in frame 0 looks requested again once 65536
// frames bring the counter back to 0, though nobody asked for it.
TEST(VTPageTableTest, TheFrameCounterWrapsAfter65536Passes)
{
    VTPageTable table;
    const VTPageId page{3, 3, 3};
    table.requestPage(page);
    for (int pass = 0; pass < 65535; ++pass) {
        table.nextFrame();
        ASSERT_FALSE(table.isRequested(page)) << pass;
    }
    table.nextFrame();
    EXPECT_EQ(table.getFrame(), 0);
    EXPECT_TRUE(table.isRequested(page));
}

} // namespace
