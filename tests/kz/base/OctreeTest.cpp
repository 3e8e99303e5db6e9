/*
 * Checks a loose octree through items that record what it does to them. Items are filed by
 * position and radius into cells with enlarged bounds, and the tests find the cell through the
 * item's m_octreeNode or compare sphere queries with a plain loop over the items. Later tests hold
 * a Walk open on the same or another thread: cells must not change while one runs, so moves and
 * late additions are kept and filed afterwards, while removals wait. The octree stores pointers,
 * so items must keep their address while they are in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "kz/base/kzOctree.h"

namespace {

// Carries what the octree works with: position, radius, two back pointers that it fills in, the
// enter and leave calls, and a sort key. The journal and id serve the tests alone.
struct TestItem {
    kz::Vector3<float> m_position;
    float m_radius = 0.0f;
    // Null while the item is in no cell, which includes an item already registered but waiting for
    // a walk to end.
    kz::Octree<TestItem>::Node* m_octreeNode = nullptr;
    kz::Octree<TestItem>* m_octree = nullptr;
    // Shared between items, so that the order of calls across them can be checked; null records
    // nothing.
    std::vector<int>* m_journal = nullptr;
    int m_id = 0;
    int32_t m_key = 0;

    TestItem() = default;
    TestItem(float x, float y, float z, float r) : m_position(x, y, z), m_radius(r) {}
    void enteredOctree()
    {
        EXPECT_TRUE(m_octreeNode != nullptr || m_octree->getDeferredMoveCount() > 0)
            << "filed, or kept for filing after a walk, before its objects are told";
        if (m_journal)
            m_journal->push_back(m_id);
    }
    // Called while m_octree is still set. It records the negative id, so item 1 entering and
    // leaving reads as 1, -1.
    void leavingOctree()
    {
        EXPECT_NE(m_octree, nullptr) << "still in the octree while its objects leave";
        if (m_journal)
            m_journal->push_back(-m_id);
    }
    int32_t getSortKey() const { return m_key; }
};

using Octree = kz::Octree<TestItem>;

// The half size of the cell that holds the item, found by walking the cells.
float cellHalfSize(const Octree& octree, const TestItem& item)
{
    // Stays -1 when no cell of this octree holds the item.
    float found = -1.0f;
    octree.forEachCell([&](const Octree::Node& cell, float h, const kz::Vector3<float>&) {
        if (&cell == item.m_octreeNode)
            found = h;
    });
    return found;
}

// Every item whose sphere overlaps the query sphere, by looking at each one, in address order.
std::vector<const TestItem*> overlapping(const std::vector<TestItem>& items, const kz::Vector3<float>& centre, float r)
{
    std::vector<const TestItem*> found;
    for (const TestItem& item : items) {
        // Compares squares, so no root is taken, and strictly: spheres that just touch do not
        // overlap, which is also the rule the queries are held to.
        const float reach = item.m_radius + r;
        if (reach * reach > (item.m_position - centre).getLengthSQ())
            found.push_back(&item);
    }
    return found;
}

float smallestCreatedHalfSize(const Octree& octree)
{
    float smallest = octree.getRootHalfSize();
    octree.forEachCell([&](const Octree::Node&, float h, const kz::Vector3<float>&) { smallest = std::min(smallest, h); });
    return smallest;
}

TEST(OctreeTest, SmallItemDescendsToTheMinimumRadius)
{
    TestItem item(0.5f, 0.5f, 0.5f, 1.0f);
    // Halving 1024 six times gives the minimum, 16, so the item goes down six levels and no
    // smaller cell is made, although a radius of 1 would fit one.
    Octree octree(1024.0f, 16.0f);
    octree.addObject(&item);
    EXPECT_EQ(cellHalfSize(octree, item), 16.0f);
    EXPECT_EQ(smallestCreatedHalfSize(octree), 16.0f);
    EXPECT_EQ(item.m_octree, &octree);
}

TEST(OctreeTest, FilingRuleTable)
{
    struct Case {
        kz::Vector3<float> m_position;
        float m_radius;
        float m_expectedHalfSize;
    };
    // Above the minimum size, an item goes down when the cell's half size exceeds its radius and,
    // on each axis, it lies within 1.5 * h - r of the child's centre, h being the child's half
    // size. For 290 and the 128 child centred on 384 the distance is 94, more than 92, so the item
    // stays in the 256 cell.
    const Case cases[] = {
        // Too big for any child's loose cube: 512 > 1.5 * 512 - 600 = 168.
        {{0, 0, 0}, 600.0f, 1024.0f},
        // Outside the root's loose bounds altogether.
        {{5000, 0, 0}, 1.0f, 1024.0f},
        // Descends 512 -> 256 -> 128 (|300 - 384| = 84 <= 1.5 * 128 - 100 = 92), then 64 is too
        // small for the radius.
        {{300, 300, 300}, 100.0f, 128.0f},
        // The same sphere a little further from the 128 child's centre stays in the 256 cell.
        {{290, 290, 290}, 100.0f, 256.0f},
        // Crossing the centre planes: a small item at the centre of the root's + child (512, 512, 512).
        {{512, 512, 512}, 2.0f, 16.0f},
        // The radius equal to a cell's half size does not descend (h > r fails).
        {{256, 256, 256}, 256.0f, 256.0f},
    };
    for (const Case& c : cases) {
        TestItem item(c.m_position.x, c.m_position.y, c.m_position.z, c.m_radius);
        // Declared after the item and so destroyed first, because its destructor still writes to
        // the items it holds.
        Octree octree(1024.0f, 16.0f);
        octree.addObject(&item);
        EXPECT_EQ(cellHalfSize(octree, item), c.m_expectedHalfSize)
            << c.m_position.x << "," << c.m_position.y << "," << c.m_position.z << " r " << c.m_radius;
    }
}

TEST(OctreeTest, ChildIndexAndCentres)
{
    const kz::Vector3<float> c(0, 0, 0);
    // Bit 0 stands for x, bit 1 for z and bit 2 for y, each set when the point is at or above the
    // centre. On all three planes at once that gives 1 + 2 + 4 = 7.
    EXPECT_EQ(Octree::childIndex({0, 0, 0}, c), 7);
    EXPECT_EQ(Octree::childIndex({1, -1, -1}, c), 1);
    EXPECT_EQ(Octree::childIndex({-1, -1, 1}, c), 2);
    EXPECT_EQ(Octree::childIndex({-1, 1, -1}, c), 4);
    // Bits 1 and 4 are set and 2 is clear: plus 8 on x and y, minus 8 on z. The size passed in is
    // the offset itself and is not halved again.
    const kz::Vector3<float> centre = Octree::childCentreOf(c, 8.0f, 1 | 4);
    EXPECT_EQ(centre, kz::Vector3<float>(8, 8, -8));

    // An item exactly on the root centre goes to child 7.
    TestItem item(0, 0, 0, 0.5f);
    Octree octree(64.0f, 1.0f);
    octree.addObject(&item);
    ASSERT_NE(octree.getRoot().m_children, nullptr);
    EXPECT_EQ(octree.getRoot().m_count, 0);
    const Octree::Node& seven = octree.getRoot().m_children[7];
    bool inSeven = false;
    // Searches the whole branch, because an item this small sinks below child 7 itself.
    std::vector<const Octree::Node*> stack = {&seven};
    while (!stack.empty()) {
        const Octree::Node* cell = stack.back();
        stack.pop_back();
        if (cell == item.m_octreeNode)
            inSeven = true;
        if (cell->m_children)
            for (int i = 0; i < 8; ++i)
                stack.push_back(&cell->m_children[i]);
    }
    EXPECT_TRUE(inSeven);
}

TEST(OctreeTest, RemoveKeepsOrderAndRefileAppends)
{
    // Three big items that all stay in the root.
    TestItem a(0, 0, 0, 900), b(1, 0, 0, 900), c(2, 0, 0, 900);
    // A child's bound is 1.5 * 512 - 900, below zero, so a radius of 900 fits no child and all
    // three items share the root's list.
    Octree octree(1024.0f, 16.0f);
    for (TestItem* item : {&a, &b, &c})
        octree.addObject(item);
    const Octree::Node& root = octree.getRoot();
    ASSERT_EQ(root.m_count, 3);
    octree.remove(&b);
    EXPECT_EQ(b.m_octreeNode, nullptr);
    ASSERT_EQ(root.m_count, 2);
    EXPECT_EQ(root.m_items[0], &a);
    EXPECT_EQ(root.m_items[1], &c);
    octree.insert(&b);

    // Re-filing an item that did not move puts it at the end of the same cell.
    octree.updateObject(&a);
    // The list was a, c, b. Taking a out shifts the others up to c, b, and a is appended; moving
    // the last item into the gap would give b, c, a instead.
    ASSERT_EQ(root.m_count, 3);
    EXPECT_EQ(root.m_items[0], &c);
    EXPECT_EQ(root.m_items[1], &b);
    EXPECT_EQ(root.m_items[2], &a);
    EXPECT_EQ(a.m_octreeNode, &root);
}

TEST(OctreeTest, MovedItemIsRefiledFromTheRoot)
{
    TestItem item(100, 100, 100, 1);
    Octree octree(1024.0f, 16.0f);
    octree.addObject(&item);
    // Kept to read the old cell after the move, which works because an update does not free the
    // cell it empties.
    const Octree::Node* before = item.m_octreeNode;
    item.m_position = kz::Vector3<float>(-700, 20, 300);
    octree.updateObject(&item);
    EXPECT_NE(item.m_octreeNode, before);
    EXPECT_EQ(before->m_count, 0);
    EXPECT_EQ(cellHalfSize(octree, item), 16.0f);
    // Cells stay once created.
    int cells = 0;
    octree.forEachCell([&](const Octree::Node&, float, const kz::Vector3<float>&) { ++cells; });
    // One path from 1024 down to 16 makes six levels of eight cells, besides the root.
    EXPECT_GT(cells, 8 * 6);
}

TEST(OctreeTest, OwnerSideRegistersAnnouncesAndUnregisters)
{
    std::vector<int> journal;
    TestItem one(1, 2, 3, 1), two(-50, 0, 9, 2);
    Octree octree(256.0f, 4.0f);
    one.m_id = 1;
    two.m_id = 2;
    one.m_journal = two.m_journal = &journal;
    octree.addObject(&one);
    octree.addObject(&two);
    octree.addObject(&one);  // already in: nothing
    EXPECT_EQ(octree.getCount(), 2);
    EXPECT_TRUE(octree.hasObject(&two));
    EXPECT_EQ(*octree.getItems().begin(), &one);
    EXPECT_TRUE(octree.hasChanged());
    // Cleared here so that the flag seen next comes from the removal and not from the additions.
    octree.resetChanged();

    octree.removeObject(&one);
    EXPECT_TRUE(octree.hasChanged());
    EXPECT_EQ(one.m_octree, nullptr);
    EXPECT_EQ(one.m_octreeNode, nullptr);
    EXPECT_FALSE(octree.hasObject(&one));
    octree.removeObject(&one);  // not in: nothing
    EXPECT_EQ(journal, (std::vector<int>{1, 2, -1}));

    // An item moved to another octree leaves the first one.
    {
        Octree other(256.0f, 4.0f);
        // Adding first takes the item out of its old octree, hence -2 before 2 in the journal. The
        // last -2 comes from the destruction of other at the end of this block.
        other.addObject(&two);
        EXPECT_EQ(two.m_octree, &other);
        EXPECT_EQ(octree.getCount(), 0);
    }
    EXPECT_EQ(journal, (std::vector<int>{1, 2, -1, -2, 2, -2}));
}

TEST(OctreeTest, RemoveAllUnfilesWithoutAnnouncing)
{
    std::vector<int> journal;
    // Sized once, since the octree keeps pointers into the vector and growing it would move the
    // items.
    std::vector<TestItem> items(20);
    Octree octree(256.0f, 4.0f);
    for (int i = 0; i < 20; ++i) {
        // The assignment overwrites the back pointers as well, so it has to come before the item
        // is added.
        items[size_t(i)] = TestItem(float(i * 10 - 100), 0, float(i), 1.0f + float(i % 3));
        octree.addObject(&items[size_t(i)]);
    }
    items[0].m_journal = &journal;
    octree.removeObject(&items[0]);
    journal.clear();
    octree.removeAll();
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(octree.getCount(), 0);
    // Unlike clear, removeAll leaves the changed flag unset.
    EXPECT_FALSE(octree.hasChanged());
    for (const TestItem& item : items) {
        EXPECT_EQ(item.m_octreeNode, nullptr);
        EXPECT_EQ(item.m_octree, nullptr);
    }
    octree.forEachCell([](const Octree::Node& cell, float, const kz::Vector3<float>&) { EXPECT_EQ(cell.m_count, 0); });
    // Usable again afterwards.
    octree.addObject(&items[3]);
    EXPECT_EQ(octree.getCount(), 1);
}

TEST(OctreeTest, DestructionTakesItemsOutAndTellsThem)
{
    std::vector<int> journal;
    TestItem a(1, 1, 1, 1), b(2, 2, 2, 1);
    a.m_id = 1;
    b.m_id = 2;
    a.m_journal = b.m_journal = &journal;
    {
        // The items live outside this block, as the destructor still calls them and clears their
        // pointers.
        Octree octree(64.0f, 1.0f);
        octree.addObject(&a);
        octree.addObject(&b);
    }
    EXPECT_EQ(journal, (std::vector<int>{1, 2, -1, -2}));
    EXPECT_EQ(a.m_octree, nullptr);
    EXPECT_EQ(b.m_octreeNode, nullptr);
}

TEST(OctreeTest, ClearTellsEveryItemAndFreesTheCells)
{
    std::vector<int> journal;
    std::vector<TestItem> items(12);
    Octree octree(256.0f, 4.0f);
    for (int i = 0; i < 12; ++i) {
        items[size_t(i)] = TestItem(float(i * 20 - 120), float(i), float(-i * 7), 1.0f);
        items[size_t(i)].m_id = i + 1;
        items[size_t(i)].m_journal = &journal;
        octree.addObject(&items[size_t(i)]);
    }
    // Drops the flag set by the additions, so that the check below shows the effect of clear
    // itself.
    octree.resetChanged();
    journal.clear();
    octree.clear();
    std::vector<int> expected;
    for (int i = 1; i <= 12; ++i)
        expected.push_back(-i);
    EXPECT_EQ(journal, expected) << "every item leaves, in the order it was added";
    EXPECT_TRUE(octree.hasChanged());
    EXPECT_EQ(octree.getCount(), 0);
    // The cells below the root are freed but the root stays, so the octree can take items again,
    // as the addition below shows.
    EXPECT_EQ(octree.getRoot().m_children, nullptr);
    EXPECT_EQ(octree.getRoot().m_count, 0);
    for (const TestItem& item : items) {
        EXPECT_EQ(item.m_octree, nullptr);
        EXPECT_EQ(item.m_octreeNode, nullptr);
    }
    octree.addObject(&items[4]);
    EXPECT_TRUE(octree.hasObject(&items[4]));
    // With true as its argument, the call leaves the flag set.
    octree.resetChanged(true);
    EXPECT_TRUE(octree.hasChanged());
}

TEST(OctreeTest, ItemsIterateInTheOrderAdded)
{
    std::vector<TestItem> items(40);
    Octree octree(512.0f, 8.0f);
    for (int i = 0; i < 40; ++i) {
        items[size_t(i)] = TestItem(float((i * 37) % 400 - 200), 0.0f, float((i * 53) % 400 - 200), 2.0f);
        octree.addObject(&items[size_t(i)]);
    }
    // Takes out 0, 3, 6 and so on. Item 0 then comes back and belongs at the end, so the order is
    // 1, 2, 4, 5 and so on up to 38, then 0.
    for (int i = 0; i < 40; i += 3)
        octree.removeObject(&items[size_t(i)]);
    octree.addObject(&items[0]);
    std::vector<const TestItem*> expected;
    for (int i = 0; i < 40; ++i)
        if (i % 3 != 0)
            expected.push_back(&items[size_t(i)]);
    expected.push_back(&items[0]);
    const std::vector<const TestItem*> order(octree.getItems().begin(), octree.getItems().end());
    EXPECT_EQ(order, expected);
}

TEST(OctreeTest, SortItemsOrdersEveryCellByKey)
{
    // A fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
    std::uniform_int_distribution<int32_t> key(-50, 50);
    std::vector<TestItem> items(600);
    Octree octree(512.0f, 8.0f);
    for (TestItem& item : items) {
        item = TestItem(coordinate(random), coordinate(random), coordinate(random), 1.0f + float(random() % 40));
        item.m_key = key(random);
        octree.addObject(&item);
    }
    // Sorts the root's own list and those of the cells below it. Items stay in their cells, so the
    // total of 600 and the back pointers must still hold afterwards.
    octree.sortItems(octree.getRoot());
    int cellsWithSeveral = 0;
    int filed = 0;
    octree.forEachCell([&](const Octree::Node& cell, float, const kz::Vector3<float>&) {
        filed += cell.m_count;
        if (cell.m_count > 1)
            ++cellsWithSeveral;
        for (int i = 1; i < cell.m_count; ++i)
            EXPECT_LE(cell.m_items[i - 1]->m_key, cell.m_items[i]->m_key);
        for (int i = 0; i < cell.m_count; ++i)
            EXPECT_EQ(cell.m_items[i]->m_octreeNode, &cell);
    });
    EXPECT_EQ(filed, 600);
    // With at most one item in each cell, the order check above would compare nothing.
    EXPECT_GT(cellsWithSeveral, 3);

    std::vector<TestItem*> found;
    for (TestItem& item : items)
        found.push_back(&item);
    // Works on a plain array of pointers, whatever cells the items are in. Equal keys may come in
    // either order here.
    Octree::sortByKeyDescending(found.data(), int(found.size()));
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_GE(found[i - 1]->m_key, found[i]->m_key);
}

TEST(OctreeTest, SphereQueryMatchesBruteForce)
{
    std::mt19937 random(11);
    // Reaches past the root's half size of 1024. An item at 1500 is 988 from the centre of the
    // nearest child on that axis, beyond 1.5 * 512 = 768, so it stays in the root, and queries
    // have to find it there too.
    std::uniform_real_distribution<float> coordinate(-1500.0f, 1500.0f);
    std::uniform_real_distribution<float> radius(0.0f, 60.0f);
    std::vector<TestItem> items(2000);
    // An item at the corner of a loose cube: reachable only through a child's corner region.
    TestItem corner(16.0f * 1.5f + 16.0f - 0.01f, 16.0f * 1.5f + 16.0f - 0.01f, 16.0f * 1.5f + 16.0f - 0.01f, 0.0f);
    Octree octree(1024.0f, 8.0f);
    for (TestItem& item : items) {
        item = TestItem(coordinate(random), coordinate(random) * 0.2f, coordinate(random), radius(random));
        octree.addObject(&item);
    }
    octree.addObject(&corner);
    for (int q = 0; q < 200; ++q) {
        const kz::Vector3<float> centre(coordinate(random), coordinate(random) * 0.2f, coordinate(random));
        const float r = radius(random) * 3.0f;
        std::vector<const TestItem*> found;
        octree.querySphere(centre, r, [&](TestItem* item) { found.push_back(item); });
        // Sorting by address gives the order of the vector, which the plain loop follows; the
        // query itself goes by cells.
        std::sort(found.begin(), found.end());
        ASSERT_EQ(found, overlapping(items, centre, r)) << "query " << q;
    }
    std::vector<const TestItem*> found;
    // The corner item sits at 39.99 on each axis and the query centre 0.5 further on each, about
    // 0.87 away in all and so within the radius of 1.
    const kz::Vector3<float> near = corner.m_position + kz::Vector3<float>(0.5f, 0.5f, 0.5f);
    octree.querySphere(near, 1.0f, [&](TestItem* item) { found.push_back(item); });
    EXPECT_NE(std::find(found.begin(), found.end(), &corner), found.end());
}

}  // namespace

namespace {

TEST(OctreeTest, CollectItemsInSphereMatchesBruteForce)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<float> coordinate(-3000.0f, 3000.0f);
    std::uniform_real_distribution<float> radius(0.0f, 30.0f);
    std::vector<TestItem> items(3000);
    Octree octree(8192.0f, 8.0f);
    for (TestItem& item : items) {
        item = TestItem(coordinate(random), coordinate(random) * 0.05f, coordinate(random), radius(random));
        octree.addObject(&item);
    }
    for (int q = 0; q < 100; ++q) {
        const kz::Vector3<float> centre(coordinate(random), 0.0f, coordinate(random));
        // Every tenth query is wide enough to take in whole larger cells; the rest are narrow.
        const float r = q % 10 == 0 ? 800.0f : 100.0f;
        kz::DynamicArray<TestItem*> found;
        // The centre and half size must describe the same cell as the first argument; here that is
        // the root, centred on the origin.
        octree.collectItemsInSphere(octree.getRoot(), kz::Vector3<float>(0, 0, 0), octree.getRootHalfSize(), centre, r,
                                    found);
        std::vector<const TestItem*> got(found.begin(), found.end());
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, overlapping(items, centre, r)) << "query " << q;
    }
}

TEST(OctreeTest, CollectAppendsAndLeavesOutATouchingSphere)
{
    TestItem touching(10.0f, 0.0f, 0.0f, 4.0f);  // reach 4 + 6 == distance 10
    TestItem overlapping(-9.5f, 0.0f, 0.0f, 4.0f);
    Octree octree(64.0f, 1.0f);
    octree.addObject(&touching);
    octree.addObject(&overlapping);
    TestItem sentinel;
    kz::DynamicArray<TestItem*> found;
    // An entry already in the array shows whether the call appends or starts afresh.
    found.pushBack(&sentinel);
    // For the touching item the squared reach is 100 and the squared distance 100, not less, so it
    // is left out. The other is at 9.5, and 90.25 is less than 100, so it is taken.
    octree.collectItemsInSphere(octree.getRoot(), kz::Vector3<float>(0, 0, 0), 64.0f, kz::Vector3<float>(0, 0, 0), 6.0f,
                                found);
    ASSERT_EQ(found.getCount(), 2);
    EXPECT_EQ(found[0], &sentinel) << "results are appended";
    EXPECT_EQ(found[1], &overlapping);
}

}  // namespace

namespace {

// Items in a cell and every cell below it, counted by walking the cells.
int itemsBelow(const Octree::Node& cell)
{
    // m_count covers the cell's own list only, so the children are added in turn; a cell without
    // children ends the descent.
    int count = cell.m_count;
    if (cell.m_children)
        for (int i = 0; i < 8; ++i)
            count += itemsBelow(cell.m_children[i]);
    return count;
}

TEST(OctreeTest, QueriesStayExactAfterRemovalsAndMoves)
{
    std::mt19937 random(31);
    std::uniform_real_distribution<float> coordinate(-900.0f, 900.0f);
    std::vector<TestItem> items(900);
    Octree octree(1024.0f, 8.0f);
    for (TestItem& item : items) {
        item = TestItem(coordinate(random), coordinate(random) * 0.1f, coordinate(random), 1.0f + float(random() % 20));
        octree.addObject(&item);
    }
    std::vector<TestItem*> keptItems;
    for (size_t i = 0; i < items.size(); ++i) {
        // A third of the items leave, a third move and a third stay put, so the cells go through
        // both kinds of change before the queries.
        if (i % 3 == 0) {
            octree.removeObject(&items[i]);
        } else {
            if (i % 3 == 1) {
                items[i].m_position = kz::Vector3<float>(coordinate(random), 0.0f, coordinate(random));
                octree.updateObject(&items[i]);
            }
            keptItems.push_back(&items[i]);
        }
    }
    octree.forEachCell([](const Octree::Node& cell, float, const kz::Vector3<float>&) {
        // m_filed counts the items in a cell and everything below it, so filing or unfiling an
        // item has to change it on the whole path from the root to the item's cell.
        EXPECT_EQ(cell.m_filed, itemsBelow(cell));
    });
    for (int q = 0; q < 60; ++q) {
        const kz::Vector3<float> centre(coordinate(random), 0.0f, coordinate(random));
        kz::DynamicArray<TestItem*> found;
        octree.collectItemsInSphere(octree.getRoot(), kz::Vector3<float>(0, 0, 0), 1024.0f, centre, 120.0f, found);
        std::vector<TestItem*> got(found.begin(), found.end());
        std::vector<TestItem*> expected;
        for (TestItem* item : keptItems) {
            const float reach = item->m_radius + 120.0f;
            if (reach * reach > (item->m_position - centre).getLengthSQ())
                expected.push_back(item);
        }
        // Only got needs sorting: keptItems was filled in vector order, which is address order,
        // and expected follows it.
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "query " << q;
    }
    octree.removeAll();
    EXPECT_EQ(octree.getRoot().m_filed, 0);
}

}  // namespace

namespace {

int cellCount(const Octree& octree)
{
    int count = 0;
    octree.forEachCell([&](const Octree::Node&, float, const kz::Vector3<float>&) { ++count; });
    return count;
}

} // namespace

TEST(OctreeTest, PruneFreesOnlyBranchesWithoutItems)
{
    Octree octree(1024.0f, 16.0f);
    TestItem kept(300.0f, 300.0f, 300.0f, 1.0f);
    TestItem gone(-300.0f, -300.0f, -300.0f, 1.0f);
    TestItem atRoot(0.0f, 0.0f, 0.0f, 600.0f); // too large for any child: filed at the root
    octree.addObject(&kept);
    octree.addObject(&gone);
    octree.addObject(&atRoot);
    const float keptCell = cellHalfSize(octree, kept);
    // The two small items go down paths that part below the root, each to a 16 cell: 1 + 8 + 2 * 5
    // * 8 = 89 cells.
    const int before = cellCount(octree);
    octree.pruneEmptyCells();
    EXPECT_EQ(cellCount(octree), before) << "every branch still holds an item";

    octree.removeObject(&gone);
    octree.pruneEmptyCells();
    // The root keeps its eight children; below them only the path down to the kept item is left.
    const int depth = static_cast<int>(std::log2(1024.0f / keptCell));
    // 1024 / 16 is 64, so the path is six levels deep and 1 + 8 * 6 = 49 cells remain. Eight
    // children stand or go together, so empty siblings along the path stay.
    EXPECT_EQ(cellCount(octree), 1 + 8 * depth);
    EXPECT_EQ(cellHalfSize(octree, kept), keptCell) << "the kept item's cell is untouched";
    EXPECT_EQ(atRoot.m_octreeNode, &octree.getRoot());
    std::vector<const TestItem*> found;
    octree.querySphere(kz::Vector3<float>(300.0f, 300.0f, 300.0f), 5.0f, [&](TestItem* item) { found.push_back(item); });
    // The big item's centre is about 520 from the query centre, less than its reach of 600 + 5, so
    // it belongs in the result.
    EXPECT_EQ(found, (std::vector<const TestItem*>{&atRoot, &kept})) << "the root cell first";

    octree.removeObject(&kept);
    octree.removeObject(&atRoot);
    octree.pruneEmptyCells();
    EXPECT_EQ(octree.getRoot().m_children, nullptr);
    octree.addObject(&gone);
    EXPECT_EQ(cellHalfSize(octree, gone), keptCell) << "cells are made again as items descend";
}

// A walk that holds cells: moves made during it stay where they were until the owner's next change
// or the sync point; a removed item leaves the kept moves too.
TEST(OctreeTest, MovesDuringAWalkAreFiledAfterIt)
{
    Octree octree(1024.0f, 1.0f);
    TestItem moved(300.0f, 300.0f, 300.0f, 1.0f);
    TestItem removed(-300.0f, -300.0f, -300.0f, 1.0f);
    TestItem other(100.0f, -100.0f, 100.0f, 1.0f);
    octree.addObject(&moved);
    octree.addObject(&removed);
    octree.addObject(&other);
    Octree::Node* const movedCell = moved.m_octreeNode;
    {
        // Open until the end of the block; meanwhile updateObject only notes the item as moved and
        // leaves it in its old cell.
        Octree::Walk walk(octree);
        moved.m_position = kz::Vector3<float>(-500.0f, 200.0f, 20.0f);
        octree.updateObject(&moved);
        removed.m_position = kz::Vector3<float>(5.0f, 5.0f, 5.0f);
        octree.updateObject(&removed);
        // Files nothing while a walk is open, so both moves are still kept afterwards.
        octree.fileDeferredMoves();
        EXPECT_EQ(moved.m_octreeNode, movedCell) << "no cell changes under a walk";
        EXPECT_EQ(octree.getDeferredMoveCount(), 2);
    }
    // Comes after the block because a removal waits for open walks to end. As a change by the
    // owner, it first files the kept moves and then takes this item out.
    octree.removeObject(&removed);
    EXPECT_EQ(octree.getDeferredMoveCount(), 0) << "the removal filed the kept move first";
    EXPECT_EQ(removed.m_octreeNode, nullptr);
    // An octree that gets an item at the new position from the start supplies the expected cell
    // size.
    Octree fresh(1024.0f, 1.0f);
    TestItem alone(-500.0f, 200.0f, 20.0f, 1.0f);
    fresh.addObject(&alone);
    EXPECT_EQ(cellHalfSize(octree, moved), cellHalfSize(fresh, alone));
    std::vector<const TestItem*> found;
    octree.querySphere(moved.m_position, 2.0f, [&](TestItem* item) { found.push_back(item); });
    EXPECT_EQ(found, std::vector<const TestItem*>{&moved});

    // Kept moves of an item that leaves during the walk's aftermath are dropped with it.
    {
        Octree::Walk walk(octree);
        other.m_position = kz::Vector3<float>(-5.0f, -5.0f, -5.0f);
        octree.updateObject(&other);
    }
    // Drops the kept move without filing it; an entry left behind could later put an item into a
    // cell after it had left the octree.
    octree.removeAll();
    EXPECT_EQ(octree.getDeferredMoveCount(), 0);
    EXPECT_EQ(other.m_octreeNode, nullptr);
}

// One thread walks every cell's items over and over, as the culler does, while the owner gathers
// the items cell after new cell, so that cells grow their arrays during the walks: nothing the
// walker reads may be freed under it, and once it stops every item is filed where it now is.
TEST(OctreeTest, AWalkOnAnotherThreadNeverSeesACellChange)
{
    constexpr int kItems = 48;
    constexpr int kRounds = 300;
    std::vector<TestItem> items(kItems);
    Octree octree(1024.0f, 1.0f);
    for (int i = 0; i < kItems; ++i) {
        items[static_cast<size_t>(i)] =
            TestItem(float(i * 17 % 900 - 450), float(i * 31 % 900 - 450), float(i * 7 % 900 - 450), 0.5f);
        octree.addObject(&items[static_cast<size_t>(i)]);
    }
    std::atomic<bool> done{false};
    std::atomic<long> walks{0};
    std::atomic<long> wrongCounts{0};
    std::thread walker([&] {
        while (!done.load()) {
            // Opened and closed on each pass, which leaves the owner gaps in which cells can
            // change.
            Octree::Walk walk(octree);
            long count = 0;
            octree.forEachCell([&](const Octree::Node& cell, float, const kz::Vector3<float>&) {
                for (int i = 0; i < cell.m_count; ++i)
                    count += cell.m_items[i] != nullptr ? 1 : 0;
            });
            // Each item is in one cell at a time, so a walk over an unchanging tree counts 48;
            // seeing a move half done could give 47 or 49.
            wrongCounts += count == kItems ? 0 : 1;
            ++walks;
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        // All items move to one point in a round, so the cell there has to grow its list. Odd
        // rounds mirror x and swap y and z: round 1 gives (-863, -847, -889), which becomes (863,
        // -889, -847).
        const kz::Vector3<float> gather(float(round * 37 % 1800 - 900), float(round * 53 % 1800 - 900),
                                        float(round * 11 % 1800 - 900));
        for (TestItem& item : items) {
            item.m_position = round % 2 == 0 ? gather : kz::Vector3<float>(-gather.x, gather.z, gather.y);
            octree.updateObject(&item);
        }
    }
    done = true;
    walker.join();
    // The walker has ended, so moves kept during its walks can be filed now; before this, an item
    // may still be in the cell of an earlier position.
    octree.fileDeferredMoves();
    EXPECT_EQ(octree.getDeferredMoveCount(), 0);
    // Without a single walk, a wrong count of 0 would prove nothing.
    EXPECT_GT(walks.load(), 0);
    EXPECT_EQ(wrongCounts.load(), 0) << "a walk saw an item missing or twice";
    for (TestItem& item : items) {
        int hits = 0;
        // The items end at one point, so the query meets all 48; comparing addresses counts just
        // the one looked for, which must turn up once.
        octree.querySphere(item.m_position, 0.1f, [&](TestItem* found) { hits += found == &item ? 1 : 0; });
        EXPECT_EQ(hits, 1);
    }
}

// The Logic row removes items (an effect that ended) while the Render row clears the changed flag
// after drawing: the flag is set and cleared across threads without a race (checked under the
// thread checker), and a removal after the last clear leaves it set.
TEST(OctreeTest, TheChangedFlagIsSetByOneThreadAndClearedByAnother)
{
    constexpr int kItems = 200;
    std::vector<TestItem> items(kItems);
    Octree octree(1024.0f, 1.0f);
    for (int i = 0; i < kItems; ++i) {
        items[static_cast<size_t>(i)] = TestItem(float(i % 50), float(i / 50), 0.0f, 0.5f);
        octree.addObject(&items[static_cast<size_t>(i)]);
    }
    std::atomic<bool> done{false};
    std::atomic<long> clears{0};
    std::thread drawer([&] {
        while (!done.load()) {
            octree.resetChanged();
            ++clears;
        }
    });
    // Waits until the drawer has cleared at least once, so the removals do not start before it is
    // running.
    while (clears.load() == 0)
        std::this_thread::yield();
    for (TestItem& item : items)
        octree.removeObject(&item);
    done = true;
    drawer.join();
    // While both threads ran, the last one to touch the flag decided its value, so the value is
    // checked only now that one thread is left.
    octree.addObject(&items[0]);
    octree.resetChanged();
    EXPECT_FALSE(octree.hasChanged());
    octree.removeObject(&items[0]);
    EXPECT_TRUE(octree.hasChanged());
}

// An addition during a walk that outlasts the walk deadline does not wait on: the item is
// registered and told at once, logged, and filed once no walk runs.
TEST(OctreeTest, AnAdditionDuringAWalkPastTheDeadlineIsFiledAfterIt)
{
    Octree octree(1024.0f, 1.0f);
    // The time addObject waits for an open walk before it goes on without filing; kept short so
    // the test ends quickly.
    octree.setWalkDeadlineMs(10);
    TestItem added(200.0f, -40.0f, 60.0f, 1.0f);
    std::vector<int> journal;
    added.m_journal = &journal;
    added.m_id = 7;
    testing::internal::CaptureStderr();
    {
        Octree::Walk walk(octree);
        // The walk is held by this same thread and cannot end during the call, so the deadline has
        // to run out.
        octree.addObject(&added);
        EXPECT_TRUE(octree.hasObject(&added));
        EXPECT_EQ(added.m_octreeNode, nullptr) << "no cell changes under a walk";
        // The item is told although it is in no cell yet; enteredOctree accepts this because the
        // waiting item counts as a deferred move.
        EXPECT_EQ(journal, std::vector<int>{7});
        octree.fileDeferredMoves();
        EXPECT_EQ(added.m_octreeNode, nullptr);
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("An octree walk still runs after 10 ms (1 walk(s))"), std::string::npos) << printed;
    // With no walk open, the same call that filed nothing above now puts the item into its cell.
    octree.fileDeferredMoves();
    EXPECT_EQ(octree.getDeferredMoveCount(), 0);
    std::vector<const TestItem*> found;
    octree.querySphere(added.m_position, 2.0f, [&](TestItem* item) { found.push_back(item); });
    EXPECT_EQ(found, std::vector<const TestItem*>{&added});
    octree.removeObject(&added);
    EXPECT_EQ(added.m_octreeNode, nullptr);
}

namespace {

// Told by the log sink that the removal has waited past the deadline; the walker then ends its walk.
std::atomic<bool>* s_octreeRemovalLogged = nullptr;

// The sink is a plain function and cannot capture a test's variables, so it reaches the flag
// through the pointer above. It formats the message before searching it, cutting text beyond 255
// characters, and ignores other log lines.
void noteOctreeWalkLogged(int, int, int, const char*, const char*, int, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    if (std::string(text).find("An octree walk still runs") != std::string::npos && s_octreeRemovalLogged != nullptr) {
        *s_octreeRemovalLogged = true;
        // Wakes the walker sleeping in wait; storing the value alone does not notify it.
        s_octreeRemovalLogged->notify_all();
    }
}

} // namespace

// A removed item may be deleted at once: its removal never ends before a walk does, but it logs the
// walk each time the deadline passes, and goes on once the walk ends.
TEST(OctreeTest, ARemovalWaitsOutAWalkPastTheDeadlineAndLogsIt)
{
    Octree octree(1024.0f, 1.0f);
    octree.setWalkDeadlineMs(10);
    TestItem removed(-100.0f, 30.0f, 400.0f, 1.0f);
    octree.addObject(&removed);
    std::atomic<bool> walking{false};
    std::atomic<bool> logged{false};
    std::atomic<bool> removalEnded{false};
    std::atomic<bool> endedBeforeTheWalk{false};
    // Set before the walker starts and the sink is installed, and cleared after the sink is
    // replaced and the walker joined, so the sink finds a live flag throughout the removal.
    s_octreeRemovalLogged = &logged;
    std::thread walker([&] {
        Octree::Walk walk(octree);
        walking = true;
        walking.notify_all();
        // Keeps the walk open until the removal has logged that it is still waiting.
        logged.wait(false);
        // Read while the walk is still open, since it ends with this block; true would mean that
        // the removal had returned too early.
        endedBeforeTheWalk = removalEnded.load();
    });
    // The walk has to be open before the removal starts, or the removal would find nothing to wait
    // for.
    walking.wait(false);
    const kz::LogSink previous = kz::setLogSink(&noteOctreeWalkLogged);
    // Waits past the 10 ms and logs through the sink, which lets the walker end its walk; only
    // then does the call return.
    octree.removeObject(&removed);
    removalEnded = true;
    kz::setLogSink(previous);
    walker.join();
    s_octreeRemovalLogged = nullptr;
    EXPECT_TRUE(logged.load());
    EXPECT_FALSE(endedBeforeTheWalk.load());
    EXPECT_EQ(removed.m_octreeNode, nullptr);
    EXPECT_FALSE(octree.hasObject(&removed));
}
