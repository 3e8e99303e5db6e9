/*
 * Checks a binary min-heap of items that carry their own key and heap index. The heap stores
 * pointers to items owned by the tests, and each item's index must follow it through every move,
 * because remove and update use it to find the item. Most tests push items, change the heap, then
 * call expectValid to check indexes and parent order, or pop until null to check the key order.
 * Others cover how the storage grows and shrinks, and an order for counters that wrap around.
 */
#include "kz/base/kzBinaryHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using Item = kz::BinaryHeapItem<unsigned int>;
using Heap = kz::BinaryHeap<unsigned int>;
using WrappingHeap = kz::BinaryHeap<unsigned int, kz::WrappingLess>;

// Every item sits where its heap index says, and no item comes before its parent.
template <typename H, typename Less>
void expectValid(const H& heap, Less less)
{
    // Positions start at 1, so the parent of p is p / 2: positions 2 and 3 have parent 1, and 4
    // and 5 have parent 2.
    for (uint32_t p = 1; p <= heap.getCount(); ++p) {
        ASSERT_NE(heap.at(p), nullptr);
        ASSERT_EQ(heap.at(p)->getHeapIndex(), p);
        if (p > 1) {
            // Asks only that the child is not less than its parent, so equal keys pass in either
            // place.
            ASSERT_FALSE(less(heap.at(p)->getKey(), heap.at(p / 2)->getKey())) << "position " << p;
        }
    }
    // Position 0 and the one past the last item both answer null.
    EXPECT_EQ(heap.at(heap.getCount() + 1), nullptr);
    EXPECT_EQ(heap.at(0), nullptr);
}

// Each item gets its own allocation, so its address stays valid in the heap while the vector grows
// or is moved.
std::vector<std::unique_ptr<Item>> makeItems(const std::vector<unsigned int>& keys)
{
    std::vector<std::unique_ptr<Item>> items;
    for (unsigned int key : keys)
        items.push_back(std::make_unique<Item>(key));
    return items;
}

TEST(BinaryHeap, PopsInKeyOrderAndReportsEmpty)
{
    auto items = makeItems({50, 10, 40, 10, 30, 20, 60, 0, 70, 35});
    Heap heap;
    for (auto& item : items)
        heap.push(item.get());
    expectValid(heap, std::less<unsigned>());

    std::vector<unsigned> popped;
    // An empty heap pops null, which ends the loop.
    while (Item* item = heap.pop())
        popped.push_back(item->getKey());
    EXPECT_EQ(popped, (std::vector<unsigned>{0, 10, 10, 20, 30, 35, 40, 50, 60, 70}));
    EXPECT_TRUE(heap.isEmpty());
    EXPECT_EQ(heap.pop(), nullptr);
    EXPECT_EQ(heap.top(), nullptr);
}

TEST(BinaryHeap, EqualKeysKeepTheirPlaces)
{
    Item first(5), second(5), third(5);
    Heap heap;
    heap.push(&first);
    heap.push(&second);
    heap.push(&third);
    // An equal key does not climb past its parent, so the three stay in the order of pushing.
    EXPECT_EQ(heap.top(), &first);
    EXPECT_EQ(heap.at(2), &second);
    EXPECT_EQ(heap.at(3), &third);

    // The last item moved to the root stays there against an equal child.
    EXPECT_EQ(heap.pop(), &first);
    EXPECT_EQ(heap.top(), &third);
    // The popped item keeps the index it had.
    EXPECT_EQ(first.getHeapIndex(), 1u);
}

TEST(BinaryHeap, StorageDoublesWhenFullAndHalvesBelowAQuarter)
{
    // The key is the same throughout because only the count matters for capacity.
    auto items = makeItems(std::vector<unsigned>(40, 7));
    Heap heap(16);
    EXPECT_EQ(heap.getCapacity(), 16u);
    for (int i = 0; i < 16; ++i)
        heap.push(items[i].get());
    EXPECT_EQ(heap.getCapacity(), 16u);
    // Growth waits for a push that finds the storage full: the 17th item doubles 16 to 32, and the
    // 33rd doubles 32 to 64.
    heap.push(items[16].get());
    EXPECT_EQ(heap.getCapacity(), 32u);
    for (int i = 17; i < 33; ++i)
        heap.push(items[i].get());
    EXPECT_EQ(heap.getCapacity(), 64u);
    EXPECT_EQ(heap.getCount(), 33u);

    // One pop halves at most once: (count after the pop, capacity after it).
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {32, 64}, {17, 64}, {16, 64}, {15, 32}, {8, 32}, {7, 16}, {4, 16}, {3, 8}, {2, 8}, {1, 4}, {0, 2}};
    uint32_t count = heap.getCount();
    // Storage halves only when the count is below a quarter of it. At capacity 64, 16 items are
    // exactly a quarter and keep it, while 15 bring it to 32; the next halving then waits for 7.
    for (auto [after, capacity] : expected) {
        while (count > after) {
            heap.pop();
            --count;
        }
        EXPECT_EQ(heap.getCount(), after);
        EXPECT_EQ(heap.getCapacity(), capacity) << "at " << after << " items";
    }
}

TEST(BinaryHeap, ACapacityOfOneEmptiesToNothingAndGrowsFromNothing)
{
    Item a(1), b(2), c(3);
    Heap heap(1);
    heap.push(&a);
    EXPECT_EQ(heap.getCapacity(), 1u);
    heap.pop();
    // The last pop halves 1 to 0, so a heap can end with no storage.
    EXPECT_EQ(heap.getCapacity(), 0u);

    heap.push(&b);
    // Doubling 0 would stay 0, so growth from nothing has to give one place.
    EXPECT_EQ(heap.getCapacity(), 1u);
    heap.push(&c);
    EXPECT_EQ(heap.getCapacity(), 2u);
    // An item that has been popped may be pushed again.
    heap.push(&a);
    EXPECT_EQ(heap.getCapacity(), 4u);
    EXPECT_EQ(heap.pop(), &a);

    Heap empty(0);
    EXPECT_EQ(empty.getCapacity(), 0u);
    empty.push(&c);
    EXPECT_EQ(empty.top(), &c);
}

TEST(BinaryHeap, RemoveFromAnyPlaceKeepsTheRestFindable)
{
    // Fifteen items fill four levels, so the loop covers the root, inner places, leaves and the
    // very last place. A fresh heap each time keeps the cases independent.
    for (uint32_t removed = 1; removed <= 15; ++removed) {
        SCOPED_TRACE(testing::Message() << "removing position " << removed);
        auto items = makeItems({8, 3, 12, 1, 9, 5, 14, 2, 7, 11, 4, 13, 6, 10, 15});
        Heap heap;
        for (auto& item : items)
            heap.push(item.get());
        Item* victim = heap.at(removed);
        // The keys are all different, so this one identifies the removed item when the rest are
        // popped.
        const unsigned key = victim->getKey();
        heap.remove(victim);
        expectValid(heap, std::less<unsigned>());
        EXPECT_EQ(heap.getCount(), 14u);
        for (uint32_t p = 1; p <= heap.getCount(); ++p)
            EXPECT_NE(heap.at(p), victim);
        unsigned previous = 0;
        while (Item* item = heap.pop()) {
            EXPECT_NE(item->getKey(), key);
            EXPECT_GE(item->getKey(), previous);
            previous = item->getKey();
        }
    }
}

TEST(BinaryHeap, RemovingAnItemThatIsNotThereChangesNothing)
{
    Item a(1), b(2), stranger(0);
    Heap heap;
    heap.push(&a);
    heap.push(&b);
    stranger.setHeapIndex(1); // names a place, but another item is there
    heap.remove(&stranger);
    // Now the index lies beyond the count. A removal therefore has to check both that the place
    // exists and that this very item is in it.
    stranger.setHeapIndex(9);
    heap.remove(&stranger);
    EXPECT_EQ(heap.getCount(), 2u);
    EXPECT_EQ(heap.top(), &a);
}

TEST(BinaryHeap, UpdateMovesAnItemUpOrDown)
{
    auto items = makeItems({10, 20, 30, 40, 50, 60, 70});
    Heap heap;
    for (auto& item : items)
        heap.push(item.get());
    // The keys were pushed in rising order, so position 7 holds 70.
    Item* last = heap.at(7);
    // Changing the key does not move the item; update must follow before the heap is used again.
    // Key 5 then climbs from position 7 through 3 to the root.
    last->setKey(5);
    heap.update(last);
    EXPECT_EQ(heap.top(), last);
    expectValid(heap, std::less<unsigned>());

    // From the root, 65 has to sink below 10 and 30.
    last->setKey(65);
    heap.update(last);
    expectValid(heap, std::less<unsigned>());
    EXPECT_EQ(heap.top()->getKey(), 10u);
}

// A long random mix of every operation against a reference multiset.
TEST(BinaryHeap, AgreesWithAReferenceUnderRandomOperations)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(1234);
    std::vector<std::unique_ptr<Item>> items;
    // Lists the items now in the heap, while items owns every one ever made, so a removed item's
    // pointer stays valid.
    std::vector<Item*> inside;
    std::multiset<unsigned> reference;
    Heap heap(4);
    for (int step = 0; step < 4000; ++step) {
        const int action = static_cast<int>(random() % 4);
        // An empty heap forces a push, so the other branches have an item to work on and never
        // take a remainder by zero.
        if (action == 0 || inside.empty()) {
            items.push_back(std::make_unique<Item>(random() % 100));
            heap.push(items.back().get());
            inside.push_back(items.back().get());
            reference.insert(items.back()->getKey());
        } else if (action == 1) {
            Item* item = heap.pop();
            // Compares keys rather than items, since the reference cannot say which of several
            // equal keys comes first.
            ASSERT_EQ(item->getKey(), *reference.begin());
            reference.erase(reference.begin());
            std::erase(inside, item);
        } else if (action == 2) {
            Item* item = inside[random() % inside.size()];
            // Erasing through an iterator removes one entry; erasing by key would take out every
            // duplicate.
            reference.erase(reference.find(item->getKey()));
            heap.remove(item);
            std::erase(inside, item);
        } else {
            Item* item = inside[random() % inside.size()];
            // The old key must leave the reference before setKey overwrites it.
            reference.erase(reference.find(item->getKey()));
            item->setKey(random() % 100);
            reference.insert(item->getKey());
            heap.update(item);
        }
        ASSERT_EQ(heap.getCount(), reference.size());
        if (step % 50 == 0)
            expectValid(heap, std::less<unsigned>());
    }
    expectValid(heap, std::less<unsigned>());
}

TEST(BinaryHeap, WrappingOrderServesKeysAcrossTheWrapInOrder)
{
    // Offsets from a base just before the counter wraps.
    const uint32_t base = 0xFFFFFF00u;
    const std::vector<uint32_t> offsets = {0x180, 0x10, 0xFF, 0x100, 0x1FF, 0x0, 0x101, 0x80, 0x200};
    std::vector<std::unique_ptr<Item>> items;
    WrappingHeap heap;
    for (uint32_t offset : offsets) {
        // The sum wraps in 32 bits: offset 0xFF gives 0xFFFFFFFF and 0x100 gives 0. Plain
        // comparison would serve the wrapped keys first.
        items.push_back(std::make_unique<Item>(base + offset));
        heap.push(items.back().get());
    }
    expectValid(heap, kz::WrappingLess());
    std::vector<uint32_t> popped;
    while (Item* item = heap.pop())
        popped.push_back(item->getKey() - base);
    EXPECT_EQ(popped, (std::vector<uint32_t>{0x0, 0x10, 0x80, 0xFF, 0x100, 0x101, 0x180, 0x1FF, 0x200}));
}

TEST(BinaryHeap, WrappingLessComparesBySignedDifference)
{
    struct Case {
        uint32_t a;
        uint32_t b;
        bool less;
    };
    // The order follows the sign of a - b taken as a signed number: 0xFFFFFFFF - 0 is -1, so it
    // comes before 0, while 0x7FFFFFFF - 0 is positive and does not.
    for (Case c : {Case{1, 2, true}, Case{2, 1, false}, Case{5, 5, false}, Case{0xFFFFFFFFu, 0, true},
                   Case{0, 0xFFFFFFFFu, false}, Case{0xFFFFFFF0u, 0x10, true}, Case{0x7FFFFFFFu, 0, false},
                   Case{0, 0x7FFFFFFFu, true}}) {
        EXPECT_EQ(kz::WrappingLess()(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

} // namespace
