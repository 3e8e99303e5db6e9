/*
 * Checks a hash map whose buckets hold three entries each and continue in overflow buckets taken
 * from a fixed pool. Small integer keys are chosen so that their home bucket is known, which lets
 * the tests predict chain layout, pool use and the order of getValues. Inserting beyond two
 * entries per bucket doubles the table, and the tests then look every key up again. The rest
 * covers rehashing, a map forbidden to grow, other key and value widths, and the balance of
 * non-trivial values through copies and moves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kz/base/kzArray.h"
#include "kz/base/kzBucketHashMap.h"
#include "tests/kz/base/ContainerTestTypes.h"

namespace {

using kz::BucketHashMap;
using kz::test::Counted;

using Map = BucketHashMap<uint32_t, uint32_t>;

// Values come out in bucket order, not order of insertion, so callers that do not test the layout
// sort them first.
std::vector<uint32_t> values(const Map& map) {
    kz::Array<uint32_t> array;
    map.getValues(array);
    return std::vector<uint32_t>(array.begin(), array.end());
}

TEST(BucketHashMapTest, NewMapIsSizedForFourEntries) {
    Map map;
    EXPECT_EQ(map.getBucketCount(), 4);
    EXPECT_EQ(map.getOverflowCount(), 7);
    EXPECT_EQ(map.getFreeOverflowCount(), 7);
    EXPECT_EQ(map.getCount(), 0);
    EXPECT_TRUE(map.getGrows());
    EXPECT_EQ(map.findValue(0), nullptr);
    EXPECT_TRUE(values(map).empty());
}

TEST(BucketHashMapTest, ThirdEntryOfAHomeBucketTakesAnOverflowBucketAtOnce) {
    Map map;
    // Keys 0, 4, 8, 12 all have home bucket 0 of 4.
    map.insert(0, 100);
    map.insert(4, 104);
    EXPECT_EQ(map.getFreeOverflowCount(), 7);
    // The third entry fills the home bucket, and the bucket that will continue the chain is taken
    // at that moment, not when a fourth entry arrives.
    map.insert(8, 108);
    EXPECT_EQ(map.getFreeOverflowCount(), 6);
    map.insert(12, 112);
    EXPECT_EQ(map.getFreeOverflowCount(), 6);  // the fourth goes into the bucket just taken

    int entry = -1;
    // find returns the bucket and sets entry to the place inside it, so key 8, the third in its
    // bucket, gives 2.
    Map::Bucket* home = map.find(8, entry);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(entry, 2);
    // The flags mark a home bucket and which entries are in use; here all of them are.
    EXPECT_EQ(home->m_flags, Map::HomeBit | Map::EntryBits);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(home) % 32, 0u);

    Map::Bucket* overflow = map.find(12, entry);
    ASSERT_NE(overflow, nullptr);
    EXPECT_NE(overflow, home);
    EXPECT_EQ(entry, 0);
    // Only entry 0 is in use, and the home bit is not set in an overflow bucket.
    EXPECT_EQ(overflow->m_flags, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(overflow) % 32, 0u);

    for (uint32_t key : {0u, 4u, 8u, 12u})
        EXPECT_EQ(*map.findValue(key), key + 100);
    EXPECT_EQ(map.findValue(16), nullptr);  // same home, walks the whole ring
    EXPECT_EQ(map.findValue(1), nullptr);
}

TEST(BucketHashMapTest, ValuesComeInBucketOrderNewestOverflowFirst) {
    Map map;
    map.insert(2, 20);
    // Seven keys here and key 2 above make eight entries, the most that four buckets take before
    // doubling.
    for (uint32_t key : {1u, 5u, 9u, 13u, 17u, 21u, 25u})  // home bucket 1
        map.insert(key, key * 10);
    ASSERT_EQ(map.getBucketCount(), 4);
    // Key 9 fills the home bucket and takes one overflow bucket; key 21 fills that one and takes a
    // second, so 7 - 2 are free.
    EXPECT_EQ(map.getFreeOverflowCount(), 5);
    // Bucket 1: home {1, 5, 9}, then the newest overflow {25}, then the first {13, 17, 21}.
    EXPECT_EQ(values(map), (std::vector<uint32_t>{10, 50, 90, 250, 130, 170, 210, 20}));
}

TEST(BucketHashMapTest, NinthEntryDoublesTheBucketCount) {
    Map map;
    // Eight entries are exactly two per bucket, so nothing has grown yet.
    for (uint32_t key = 0; key < 8; ++key)
        map.insert(key * 3, key);
    EXPECT_EQ(map.getBucketCount(), 4);
    map.insert(100, 8);
    EXPECT_EQ(map.getBucketCount(), 8);
    EXPECT_EQ(map.getOverflowCount(), 13);
    EXPECT_EQ(map.getCount(), 9);
    for (uint32_t key = 0; key < 8; ++key) {
        ASSERT_NE(map.findValue(key * 3), nullptr) << key;
        EXPECT_EQ(*map.findValue(key * 3), key);
    }
    EXPECT_EQ(*map.findValue(100), 8u);
    std::vector<uint32_t> all = values(map);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(BucketHashMapTest, ManyEntriesOnOneChainAndRandomKeys) {
    // Every key on the same home bucket: long chains must survive each doubling.
    Map skewed;
    // The low 16 bits of each key are zero, so doubling the table does not spread these entries
    // out.
    for (uint32_t i = 0; i < 300; ++i)
        skewed.insert(i << 16, i);
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_NE(skewed.findValue(i << 16), nullptr) << i;

    Map map;
    std::unordered_map<uint32_t, uint32_t> reference;
    std::mt19937 random(7);
    while (reference.size() < 20000) {
        uint32_t key = random();
        // The size is read before the insertion, so values run 0, 1, 2 and so on without a gap. A
        // repeated random key is not added and skips the map insert too.
        if (reference.emplace(key, static_cast<uint32_t>(reference.size())).second) {
            ASSERT_TRUE(map.insert(key, reference[key]));
        }
        // The load limit of two entries per bucket must hold after every insertion, not just at
        // the end.
        ASSERT_LE(map.getCount(), 2 * map.getBucketCount());
    }
    EXPECT_EQ(map.getCount(), 20000);
    for (const auto& [key, value] : reference) {
        const uint32_t* found = map.findValue(key);
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(*found, value);
    }
    // Fresh random keys are mostly absent, so this tests failed lookups against the reference.
    for (int i = 0; i < 1000; ++i) {
        uint32_t key = random();
        ASSERT_EQ(map.findValue(key) != nullptr, reference.count(key) == 1);
    }
    std::vector<uint32_t> all = values(map);
    std::sort(all.begin(), all.end());
    // After sorting, each value must equal its index, which rules out lost and repeated entries.
    for (uint32_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i);
}

TEST(BucketHashMapTest, RehashKeepsEntriesAndNeverUndersizesThePool) {
    Map map;
    for (uint32_t key = 0; key < 40; ++key)
        map.insert(key, key + 1);
    map.rehash(128);
    EXPECT_EQ(map.getBucketCount(), 128);
    map.rehash(4);  // too few for 40 entries: kept large enough for them
    // Forty entries at two per bucket need at least 20 buckets, and the next doubling of 4 that
    // reaches this is 32.
    EXPECT_EQ(map.getBucketCount(), 32);
    for (uint32_t key = 0; key < 40; ++key)
        ASSERT_EQ(*map.findValue(key), key + 1);
    // The rebuilt table must still accept new entries.
    map.insert(1000, 1);
    EXPECT_EQ(map.getCount(), 41);
}

TEST(BucketHashMapTest, WithoutGrowthAFullPoolRefusesOnlyWhatNeedsIt) {
    Map map;
    map.setGrows(false);
    int accepted = 0;
    testing::internal::CaptureStderr();
    // insert returns false when it refuses an entry, so the sum counts those taken.
    for (uint32_t i = 0; i < 30; ++i)
        accepted += map.insert(i * 4, i) ? 1 : 0;  // all on home bucket 0
    std::string logged = testing::internal::GetCapturedStderr();
    // 3 in the home bucket and 3 in each of the 7 overflow buckets, the last one only partly
    // filled: the entry that would fill it has no bucket to continue the chain.
    EXPECT_EQ(accepted, 23);
    EXPECT_NE(logged.find("No free overflow bucket"), std::string::npos);
    EXPECT_EQ(map.getBucketCount(), 4);
    EXPECT_TRUE(map.insert(1, 1));  // another home bucket still has room
    // The refused inserts must leave the 23 accepted entries unchanged.
    for (uint32_t i = 0; i < 23; ++i)
        ASSERT_EQ(*map.findValue(i * 4), i);
}

TEST(BucketHashMapTest, OtherKeyAndValueWidths) {
    BucketHashMap<uint16_t, const char*> names;
    const char* text = "seven";
    names.insert(7, text);
    // Both keys end in the same two bits, so they share a home bucket among four and must be told
    // apart by the full key.
    names.insert(0xfff7, "other");
    EXPECT_EQ(*names.findValue(7), text);
    EXPECT_STREQ(*names.findValue(0xfff7), "other");

    int objects[2] = {};
    BucketHashMap<uint64_t, int*> wide;
    // The two keys agree in their low 32 bits; a key cut to 32 bits would merge them.
    wide.insert(0x500000003ull, &objects[0]);
    wide.insert(0x3ull, &objects[1]);
    EXPECT_EQ(*wide.findValue(0x500000003ull), &objects[0]);
    EXPECT_EQ(*wide.findValue(0x3ull), &objects[1]);
    int entry = -1;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.find(3, entry)) % 32, 0u);
}

TEST(BucketHashMapTest, NonTrivialValuesBalanceThroughGrowthAndCopies) {
    {
        BucketHashMap<uint32_t, Counted> map;
        // Fifty entries force the table to double several times, so values are carried from one
        // table to the next.
        for (uint32_t key = 0; key < 50; ++key)
            map.insert(key, Counted(static_cast<int>(key)));
        BucketHashMap<uint32_t, Counted> copy(map);
        copy.insert(99, Counted(99));
        // The copy has its own entries, so key 99 must not show up in the source.
        EXPECT_EQ(map.findValue(99), nullptr);
        EXPECT_EQ(copy.findValue(49)->text(), "49");

        BucketHashMap<uint32_t, Counted> moved(std::move(copy));
        EXPECT_EQ(moved.findValue(99)->text(), "99");
        EXPECT_EQ(copy.getCount(), 0);
        copy.insert(1, Counted(1));  // a moved-from map stays usable

        // Replaces the 50 entries already there with the 51 of moved; the old values must be
        // destroyed for the final count to reach zero.
        map = moved;
        EXPECT_EQ(map.getCount(), 51);
        kz::Array<Counted> all;
        // getValues sets the size of the array it is given, which starts empty.
        map.getValues(all);
        EXPECT_EQ(all.getCount(), 51);
    }
    EXPECT_EQ(Counted::live(), 0);

    BucketHashMap<uint32_t, std::string> texts;
    // Strings of 40 characters normally keep their text in a separate allocation, so a value
    // copied only byte by byte during growth would show up. Key 19 gives 'a' + 19, which is 't'.
    for (uint32_t key = 0; key < 20; ++key)
        texts.insert(key, std::string(40, static_cast<char>('a' + key)));
    EXPECT_EQ(*texts.findValue(19), std::string(40, 't'));
}

}  // namespace
