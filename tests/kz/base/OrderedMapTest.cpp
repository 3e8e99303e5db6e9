/*
 * Pins down the ordering contract of kz::OrderedMap: iteration follows insertion and not key
 * value, overwriting keeps an entry's place, and erasing leaves the rest in order. The tests
 * disturb a map, flatten it with values and compare the whole sequence, so a misplaced entry shows
 * up as well as a wrong one. The last test also follows the index capacity as entries come and go.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kz/base/kzOrderedMap.h"

namespace ordered_map_test {

using Map = kz::OrderedMap<uint32_t, int>;

std::vector<int> values(const Map& map)
{
    return std::vector<int>(map.begin(), map.end());
}

TEST(OrderedMapTest, IteratesInTheOrderKeysWereFirstAdded)
{
    Map map;
    for (uint32_t key = 1; key <= 20; ++key)
        map.insert(key * 7919u, int(key));
    map.erase(3 * 7919u);
    map.erase(11 * 7919u);
    EXPECT_TRUE(map.insert(5 * 7919u, 500));  // present: new value, same place
    map.insert(3 * 7919u, 300);                // erased and added again: at the end
    std::vector<int> expected;
    for (int key = 1; key <= 20; ++key)
        if (key != 3 && key != 11)
            expected.push_back(key == 5 ? 500 : key);
    // Key 3 is among the smallest, yet its value must come last, which a map sorted by key would
    // fail.
    expected.push_back(300);
    EXPECT_EQ(values(map), expected);
    // Twenty added, two erased, one added back; overwriting key 5 adds nothing.
    EXPECT_EQ(map.getCount(), 19);
    EXPECT_EQ(map.findValue(5 * 7919u), 500);
    EXPECT_EQ(map.find(11 * 7919u), nullptr);
    EXPECT_FALSE(map.erase(11 * 7919u));
}

TEST(OrderedMapTest, InsertAfterPlacesNewKeysBehindTheirAnchor)
{
    Map map;
    map.insert(1, 10);
    map.insert(2, 20);
    EXPECT_TRUE(map.insertAfter(1, 3, 30));
    EXPECT_TRUE(map.insertAfter(2, 4, 40));   // behind the last one
    EXPECT_TRUE(map.insertAfter(99, 5, 50));  // no such anchor: at the end
    // The anchor does not matter for a key already present: 21 stays behind 30 instead of moving
    // right behind 10.
    EXPECT_TRUE(map.insertAfter(1, 2, 21));   // present: new value, same place
    EXPECT_EQ(values(map), (std::vector<int>{10, 30, 21, 40, 50}));
    map.erase(3);
    EXPECT_EQ(values(map), (std::vector<int>{10, 21, 40, 50}));
}

TEST(OrderedMapTest, IndexGrowsAndShrinksWithTheEntries)
{
    Map map;
    for (uint32_t key = 0; key < 10; ++key)
        map.insert(key, int(key));
    EXPECT_EQ(map.getIndex().getCapacity(), 16);
    for (uint32_t key = 0; key < 7; ++key)
        map.erase(key);
    EXPECT_EQ(map.getIndex().getCapacity(), 8) << "3 live entries of 16 slots drop a size class";
    EXPECT_EQ(values(map), (std::vector<int>{7, 8, 9}));

    map.clear();
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.begin(), map.end());
    map.insert(42, 1);
    EXPECT_EQ(values(map), (std::vector<int>{1}));
}

}  // namespace ordered_map_test
