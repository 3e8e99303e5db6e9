/*
 * Exercises a hash map that keeps its entries in one array of 4 << size class slots and steps to
 * the next slot when two keys collide. Erasing marks a slot as deleted instead of empty, so later
 * probes still pass over it, and much of the testing is about when such slots are reused or
 * dropped. Exact slot positions are predicted with the same mixing functions that the map uses,
 * after fixed vectors have pinned those functions. A long random run against std::unordered_map
 * covers the combinations that the hand-built cases leave out, and Counted values check
 * construction against destruction.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzHashMap.h"
#include "tests/kz/base/ContainerTestTypes.h"

namespace {

using kz::HashMap;
using kz::test::Counted;

using Map = HashMap<uint32_t, uint32_t>;

// Keys whose first probe slot is `home` in a map of the given capacity.
std::vector<uint32_t> keysWithHome(uint32_t home, int capacity, int wanted) {
    // Masking with capacity - 1 picks a slot because the capacity is a power of two: for 32 slots
    // the mask is 31. Keys are tried upwards from 1, so the result is the same on each run and
    // holds no duplicates.
    std::vector<uint32_t> keys;
    for (uint32_t key = 1; static_cast<int>(keys.size()) < wanted; ++key)
        if ((kz::mixInt32(key) & static_cast<uint32_t>(capacity - 1)) == home)
            keys.push_back(key);
    return keys;
}

// The slot predictions in these tests rest on these values; a changed mix would move keys to other
// slots and alter the iteration order.
TEST(HashMapTest, IntegerMixVectors) {
    struct Case {
        uint32_t key;
        uint32_t mixed;
    };
    for (Case c : {Case{0x0u, 0x4636b9c9u}, Case{0x1u, 0x62baf5a0u}, Case{0x2u, 0xff4d1170u},
                   Case{0x12345678u, 0x09237efdu}, Case{0xdeadbeefu, 0xcd42a50du},
                   Case{0xffffffffu, 0xdc8b039au}}) {
        EXPECT_EQ(kz::mixInt32(c.key), c.mixed) << std::hex << c.key;
    }
}

TEST(HashMapTest, GrowthPointsOfTheSmallClasses) {
    Map map;
    EXPECT_EQ(map.getCapacity(), 4);
    EXPECT_EQ(map.getSizeClass(), 0);
    std::vector<int> capacityAfter;
    for (uint32_t key = 1; key <= 6; ++key) {
        map.insert(key, key * 10);
        capacityAfter.push_back(map.getCapacity());
    }
    // 4 slots grow before the third insertion, 8 before the sixth.
    EXPECT_EQ(capacityAfter, (std::vector<int>{4, 4, 8, 8, 8, 16}));
    // The capacity is 4 << size class, so class 2 means 16 slots. The lookups that follow show
    // that both rebuilds carried the entries over.
    EXPECT_EQ(map.getSizeClass(), 2);
    for (uint32_t key = 1; key <= 6; ++key)
        EXPECT_EQ(map.findValue(key), key * 10);
}

TEST(HashMapTest, LargerClassesGrowBetweenFiveEighthsAndTwoThirds) {
    Map map;
    int capacity = map.getCapacity();
    for (uint32_t key = 0; map.getSizeClass() < 12; ++key) {
        // The count is taken before the insertion because growth is decided on the entries already
        // present. At 16 slots the two bounds leave one value: before * 8 >= 80 and before * 3 <=
        // 32 both hold just for 10. At 32 slots they allow 20 or 21.
        int before = map.getCount();
        map.insert(key, key);
        if (map.getCapacity() != capacity) {
            EXPECT_EQ(map.getCapacity(), capacity * 2);
            // Four slots grow with 2 entries, which is half full and below five eighths, so the
            // smallest classes are left out here.
            if (capacity >= 16) {
                EXPECT_GE(before * 8, capacity * 5) << capacity;
                EXPECT_LE(before * 3, capacity * 2) << capacity;
            }
            capacity = map.getCapacity();
        }
    }
}

TEST(HashMapTest, EraseShrinksOneClassBelowAQuarter) {
    // Size class 1 gives 8 slots from the start, and four keys fit without growth, so the shrink
    // limit is a count below 2.
    Map map(1);
    for (uint32_t key = 1; key <= 4; ++key)
        map.insert(key, key);
    ASSERT_EQ(map.getCapacity(), 8);
    map.erase(1);
    map.erase(2);
    EXPECT_EQ(map.getCapacity(), 8);  // 2 is not below 8 / 4
    map.erase(3);
    EXPECT_EQ(map.getCapacity(), 4);
    EXPECT_EQ(map.getSizeClass(), 0);
    EXPECT_EQ(map.getCount(), 1);
    // Deleted slots do not count as free. One entry in four slots leaves 3 free, which shows that
    // the three erased slots were not carried into the smaller table.
    EXPECT_EQ(map.getFreeSlots(), 3);  // the rebuild drops the deleted slots
    EXPECT_EQ(map.findValue(4), 4u);

    map.erase(4);  // class 0 never shrinks
    EXPECT_EQ(map.getCapacity(), 4);
    EXPECT_TRUE(map.isEmpty());
    EXPECT_FALSE(map.erase(4));

    // Class 5 has 128 slots. The erase leaves 0 entries, far below 32, yet the map goes down a
    // single class to 64 slots instead of straight to the smallest table.
    Map big(5);  // a larger start class shrinks on its first erase below a quarter
    big.insert(7, 7);
    big.erase(7);
    EXPECT_EQ(big.getSizeClass(), 4);
}

TEST(HashMapTest, ErasedSlotIsReusedByTheSameKey) {
    Map map;
    map.insert(5, 1);
    int slot = map.findIndex(5);
    map.erase(5);
    EXPECT_EQ(map.slotAt(slot).m_state, Map::SlotDeleted);
    EXPECT_FALSE(map.contains(5));
    map.insert(5, 2);
    EXPECT_EQ(map.findIndex(5), slot);
    // The first insertion took one of four empty slots, leaving 3, and the erase did not give it
    // back. Storing the key in another empty slot would leave 2 here.
    EXPECT_EQ(map.getFreeSlots(), 3);  // no empty slot was consumed
    EXPECT_EQ(map.getCount(), 1);
    EXPECT_EQ(map.findValue(5), 2u);
}

TEST(HashMapTest, ProbesStepOverDeletedSlots) {
    Map map(3);  // 32 slots
    // The three keys share home slot 7 and go into an empty map first, so they settle in slots 7,
    // 8 and 9. Inserting the extra keys earlier could take one of those slots and upset the
    // positions checked below.
    std::vector<uint32_t> keys = keysWithHome(7, 32, 3);
    for (uint32_t key : keys)
        map.insert(key, key + 100);
    // With these eight the map holds 11 entries and later drops to 9 at the lowest. A table of 32
    // slots shrinks below 8, so no rebuild clears the deleted slots under test. With the three
    // keys alone, the first erase would leave 2 and trigger one.
    for (uint32_t extra = 1000000; extra < 1000008; ++extra)  // keeps erasing from shrinking it
        map.insert(extra, 1);
    ASSERT_EQ(map.getCapacity(), 32);
    ASSERT_EQ(map.findIndex(keys[0]), 7);
    ASSERT_EQ(map.findIndex(keys[2]), 9);

    map.erase(keys[0]);
    EXPECT_EQ(map.findValue(keys[2]), keys[2] + 100);  // found past the deleted slot

    // Re-inserting a key that sits past a deleted slot replaces it in place instead of storing
    // a second copy in the deleted slot; a later erase then removes the key for good.
    map.insert(keys[2], 5);
    EXPECT_EQ(map.findIndex(keys[2]), 9);
    // Eleven entries less the erased one. A count of 11 would mean that the key had been stored a
    // second time in slot 7.
    EXPECT_EQ(map.getCount(), 10);
    map.erase(keys[2]);
    EXPECT_FALSE(map.contains(keys[2]));

    // A new key on the same path takes the first deleted slot.
    map.insert(keys[0], 3);
    EXPECT_EQ(map.findIndex(keys[0]), 7);
    EXPECT_EQ(map.getCapacity(), 32);
}

TEST(HashMapTest, IteratorVisitsSlotsInUseInSlotOrder) {
    // Sixteen slots hold eight keys without growing, and the seven left after the erase are not
    // below 4, so the erase does not rebuild the table either.
    Map map(2);
    EXPECT_FALSE(map.begin().isValid());
    EXPECT_EQ(map.begin().getIndex(), -1);
    for (uint32_t key = 1; key <= 8; ++key)
        map.insert(key, key * 2);
    map.erase(3);

    std::map<uint32_t, uint32_t> seen;
    int lastIndex = -1;
    auto it = map.begin();
    for (; it.isValid(); it.next()) {
        EXPECT_GT(it.getIndex(), lastIndex);
        lastIndex = it.getIndex();
        seen[it.getKey()] = it.getValue();
        // getValue gives access to the stored value itself, so this write must reach the map: key
        // 8 is seen as 16 and later found as 17.
        it.getValue() += 1;
    }
    EXPECT_EQ(it.getIndex(), -1);
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen.count(3), 0u);
    EXPECT_EQ(seen[8], 16u);
    EXPECT_EQ(map.findValue(8), 17u);

    const Map& constMap = map;
    int count = 0;
    for (auto cit = constMap.begin(); cit.isValid(); cit.next())
        ++count;
    EXPECT_EQ(count, 7);
}

// A walk may start at any slot: it takes the first slot in use there or after, and ends with
// the slot array.
TEST(HashMapTest, IteratorFromASlotStartsAtTheFirstSlotInUseThere) {
    Map map(3);
    for (uint32_t key = 1; key <= 12; ++key)
        map.insert(key, key);
    std::vector<int> used;
    for (auto it = map.begin(); it.isValid(); it.next())
        used.push_back(it.getIndex());
    ASSERT_EQ(used.size(), 12u);

    // The range runs one past the array at both ends on purpose: -1 must walk the same slots as 0,
    // and a start equal to the capacity must give an empty walk.
    for (int start = -1; start <= map.getCapacity(); ++start) {
        std::vector<int> expected;
        for (int index : used)
            if (index >= start)
                expected.push_back(index);
        std::vector<int> walked;
        for (auto it = map.beginAt(start); it.isValid(); it.next())
            walked.push_back(it.getIndex());
        EXPECT_EQ(walked, expected) << "from slot " << start;
    }
}

// These 64-bit vectors also fix the home slots that the test with premixed keys computes from
// hash64shift.
TEST(HashMapTest, SixtyFourBitMixVectors) {
    struct Case {
        uint64_t key;
        uint64_t mixed;
    };
    for (Case c : {Case{0x0ull, 0xf7e009772aeaa2abull}, Case{0x1ull, 0x15515fbcull},
                   Case{0x0001000100080004ull, 0x1000607fa2497d19ull},
                   Case{0x123456789abcdef0ull, 0x383d4651025e6125ull},
                   Case{0xffffffffffffffffull, 0xf7e009771fbbf8eaull}}) {
        EXPECT_EQ(kz::hash64shift(c.key), c.mixed) << std::hex << c.key;
    }
}

// The map needs equality as well as hash bits, since two different 64-bit values can end up with
// the same 32 bits.
struct WideKey {
    uint64_t m_value;
    bool operator==(const WideKey& other) const { return m_value == other.m_value; }
};

}  // namespace

// The specialisation belongs to namespace kz, so the unnamed namespace is closed before it and
// opened again after. It must come before the first use of HashMap with WideKey, or the map would
// be instantiated from the general template.
template <>
struct kz::HashMapKey<WideKey> {
    // Tells the map that bits() is already well spread, so the result is masked directly instead
    // of going through mixInt32 first.
    static constexpr bool kMixed = true;
    static uint32_t bits(const WideKey& key) { return static_cast<uint32_t>(kz::hash64shift(key.m_value)); }
};

namespace {

// Keys whose bits are mixed already take their first slot from those bits alone.
TEST(HashMapTest, PremixedKeysTakeTheirOwnBitsAsHome) {
    // Class 4 gives 64 slots and a mask of 63. The vectors above end in 0xbc, 0x19 and 0x25, so
    // the homes are 60, 25 and 37 and no key is pushed on by another.
    HashMap<WideKey, int> map(4);
    const uint32_t mask = static_cast<uint32_t>(map.getCapacity() - 1);
    for (uint64_t value : {0x1ull, 0x0001000100080004ull, 0x123456789abcdef0ull}) {
        map.insert(WideKey{value}, 1);
        const uint32_t home = static_cast<uint32_t>(kz::hash64shift(value)) & mask;
        const int index = map.findIndex(WideKey{value});
        // These three homes differ in 64 slots, so each key sits at its own.
        EXPECT_EQ(static_cast<uint32_t>(index), home) << std::hex << value;
    }
}

TEST(HashMapTest, RandomOperationsMatchAReferenceMap) {
    Map map;
    std::unordered_map<uint32_t, uint32_t> reference;
    std::mt19937 random(99);
    for (int step = 0; step < 40000; ++step) {
        // Two thousand possible keys over 40000 steps make repeats common, so insertions often
        // overwrite, erases often hit, and deleted slots are often met again.
        uint32_t key = random() % 2000;
        uint32_t value = random();
        // Two of the four cases insert, so the map tends to fill up while erases still occur
        // often. The fixed seed makes a failing step repeatable.
        switch (random() % 4) {
        case 0:
        case 1:
            ASSERT_TRUE(map.insert(key, value));
            reference[key] = value;
            break;
        case 2:
            ASSERT_EQ(map.erase(key), reference.erase(key) == 1);
            break;
        default: {
            const uint32_t* found = map.find(key);
            auto it = reference.find(key);
            ASSERT_EQ(found != nullptr, it != reference.end());
            if (found) {
                ASSERT_EQ(*found, it->second);
            }
        }
        }
        ASSERT_EQ(map.getCount(), static_cast<int>(reference.size()));
        // An empty slot must remain after each operation, because it is where a probe for an
        // absent key can stop. Deleted slots do not serve for that.
        ASSERT_GT(map.getFreeSlots(), 0);
        ASSERT_EQ(map.getCapacity(), 4 << map.getSizeClass());
    }
    for (const auto& [key, value] : reference)
        ASSERT_EQ(map.findValue(key), value);
}

enum class Colour : uint8_t { Red = 1, Green = 2 };

TEST(HashMapTest, KeyAndValueTypesOfEveryWidth) {
    int objects[3] = {};
    HashMap<const int*, int*> byPointer;
    for (int i = 0; i < 3; ++i)
        byPointer.insert(&objects[i], &objects[(i + 1) % 3]);
    EXPECT_EQ(byPointer.findValue(&objects[2]), &objects[0]);
    // A missing key yields a value-initialised result, here a null pointer. Use find or contains
    // where such a value could also have been stored.
    EXPECT_EQ(byPointer.findValue(nullptr), nullptr);

    // 64-bit keys that differ only in their high half are distinct keys.
    HashMap<uint64_t, int> wide;
    // The three keys have the same low half, 1, so a map that cut its keys to 32 bits would merge
    // them into one entry.
    wide.insert(0x100000001ull, 1);
    wide.insert(0x200000001ull, 2);
    wide.insert(1, 3);
    EXPECT_EQ(wide.findValue(0x100000001ull), 1);
    EXPECT_EQ(wide.findValue(0x200000001ull), 2);
    EXPECT_EQ(wide.findValue(1), 3);

    HashMap<Colour, uint16_t> byEnum;
    byEnum.insert(Colour::Green, 9);
    EXPECT_EQ(byEnum.findValue(Colour::Green), 9);
    EXPECT_FALSE(byEnum.contains(Colour::Red));

    struct Pair {
        uint32_t m_first;
        uint32_t m_second;
    };
    HashMap<int16_t, Pair> pairs;
    // A negative key narrower than 32 bits must convert to the same hash bits when stored and when
    // looked up.
    pairs.insert(-4, Pair{1, 2});
    ASSERT_NE(pairs.find(-4), nullptr);
    EXPECT_EQ(pairs.find(-4)->m_second, 2u);
}

TEST(HashMapTest, NonTrivialValuesBalanceThroughGrowthShrinkAndCopies) {
    {
        HashMap<uint32_t, Counted> map;
        for (uint32_t key = 0; key < 100; ++key)
            map.insert(key, Counted(static_cast<int>(key)));
        HashMap<uint32_t, Counted> copy(map);
        // One hundred entries need 256 slots. Erasing down to five shrinks the table at 63, 31, 15
        // and 7 entries, ending with 16 slots, so the surviving values are moved through four
        // rebuilds.
        for (uint32_t key = 0; key < 95; ++key)
            map.erase(key);
        EXPECT_EQ(map.find(97)->text(), "97");
        map.insert(97, Counted(-1));
        EXPECT_EQ(map.find(97)->text(), "-1");

        HashMap<uint32_t, Counted> moved(std::move(copy));
        EXPECT_EQ(moved.getCount(), 100);
        EXPECT_EQ(moved.find(3)->text(), "3");
        EXPECT_TRUE(copy.isEmpty());
        copy.insert(1, Counted(1));  // a moved-from map stays usable

        // The target still holds five entries, which the assignment must destroy before or while
        // it takes over the hundred; a missed one would show in the live count at the end.
        map = moved;
        EXPECT_EQ(map.getCount(), 100);
        moved.clear();
        EXPECT_TRUE(moved.isEmpty());
        EXPECT_FALSE(moved.contains(3));
    }
    // Checked after the inner block because the maps and their values must be gone first. A
    // positive count means a leaked value, a negative one a value destroyed twice.
    EXPECT_EQ(Counted::live(), 0);

    HashMap<uint32_t, std::string> texts;
    // A text of 100 characters exceeds the small-string buffer of the usual standard libraries, so
    // it owns heap memory that a skipped destructor would leak.
    texts.insert(1, std::string(100, 'x'));
    texts.erase(1);  // ASan's leak check covers the text of the erased slot
    EXPECT_EQ(texts.findValue(1), "");
}

TEST(HashMapTest, OutOfRangeSizeClassIsClamped) {
    // Capturing has to start before the map is built, since the message is written by the
    // constructor.
    testing::internal::CaptureStderr();
    Map negative(-2);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(negative.getSizeClass(), 0);
    EXPECT_NE(logged.find("size class -2"), std::string::npos);
}

}  // namespace

namespace {

TEST(HashMapTest, ResetKeepsSmallTablesAndShrinksLargeOnes) {
    struct Case {
        int keys;
        int capacityAfter;
    };
    // 10 keys leave 16 slots (class 2), 12 keys 32 slots (class 3).
    for (Case c : {Case{2, 4}, Case{10, 16}, Case{12, 4}, Case{500, 4}}) {
        Map map;
        for (uint32_t key = 1; key <= uint32_t(c.keys); ++key)
            map.insert(key, key);
        // Leaves a deleted slot for reset to deal with. In none of the four cases does this erase
        // shrink the table: with 12 keys, for example, 11 remain and the limit for 32 slots is 8.
        map.erase(1);
        map.reset();
        EXPECT_EQ(map.getCapacity(), c.capacityAfter) << c.keys;
        EXPECT_EQ(map.getCount(), 0);
        EXPECT_EQ(map.getFreeSlots(), map.getCapacity()) << "no deleted slot survives";
        for (int i = 0; i < map.getCapacity(); ++i)
            EXPECT_EQ(map.slotAt(i).m_state, Map::SlotEmpty);
        EXPECT_FALSE(map.contains(2));
        map.insert(2, 20);
        EXPECT_EQ(map.findValue(2), 20u);
    }
}

}  // namespace
