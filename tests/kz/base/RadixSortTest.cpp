/*
 * Checks that kz::RadixSort orders floats through indexes: entry k of the ranks is the input
 * position of the k-th smallest value, counting from 0. Equal non-negative values keep their input
 * order while equal negative ones come out reversed, and the tests hold the sorter to both. One
 * sorter can serve many calls and keeps its storage between them, so growth, reuse and ignored
 * input are covered too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "kz/base/kzRadixSort.h"

namespace {

// Copies the ranks out, because a later sort reuses the sorter's array.
std::vector<uint32_t> ranksOf(kz::RadixSort& sorter, const std::vector<float>& values)
{
    sorter.sort(values.data(), static_cast<int>(values.size()));
    return std::vector<uint32_t>(sorter.getRanks(), sorter.getRanks() + values.size());
}

TEST(RadixSortTest, FixedCases)
{
    struct Case {
        std::vector<float> m_values;
        std::vector<uint32_t> m_ranks;
    };
    // In the first case -5 at index 3 is smallest, then -1 at 1, 0 at 4, 2 at 2 and 3 at 0.
    const std::vector<Case> cases = {
        {{3.0f, -1.0f, 2.0f, -5.0f, 0.0f}, {3, 1, 4, 2, 0}},
        {{7.0f, 7.0f, 7.0f, 7.0f}, {0, 1, 2, 3}},
        {{-2.5f, -2.5f, -2.5f}, {2, 1, 0}},
        {{-1.0f, -3.0f, -2.0f}, {1, 2, 0}},
        {{1e-30f, 1e30f, 1.0f, -1e30f}, {3, 0, 2, 1}},
        {{0.5f}, {0}},
        // Equal negatives among others come out in reverse index order.
        {{-1.0f, 4.0f, -1.0f}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        kz::RadixSort sorter;
        EXPECT_EQ(ranksOf(sorter, c.m_values), c.m_ranks);
    }
}

TEST(RadixSortTest, RandomValuesAgainstStableReference)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    // Only 41 different values, so the larger rounds are full of ties. Zero comes from an integer
    // and is therefore +0, which keeps the sign test on ties below unambiguous.
    std::uniform_int_distribution<int> small(-20, 20);
    kz::RadixSort sorter;
    for (int round = 0; round < 20; ++round) {
        const int n = 1 + round * 97;
        std::vector<float> values(static_cast<size_t>(n));
        for (float& v : values)
            v = (round % 2) ? wide(random) : float(small(random));
        const std::vector<uint32_t> ranks = ranksOf(sorter, values);
        std::vector<uint32_t> sortedIndexes(ranks);
        std::sort(sortedIndexes.begin(), sortedIndexes.end());
        std::vector<uint32_t> identity(static_cast<size_t>(n));
        std::iota(identity.begin(), identity.end(), 0u);
        // This has to end the test on failure, since the loop below uses the ranks as indexes into
        // values.
        ASSERT_EQ(sortedIndexes, identity) << "not a permutation";
        for (int i = 1; i < n; ++i) {
            const float a = values[ranks[size_t(i - 1)]];
            const float b = values[ranks[size_t(i)]];
            ASSERT_LE(a, b) << "round " << round << " at " << i;
            // Ties: non-negatives keep index order, negatives reverse it.
            if (a == b && !std::signbit(a)) {
                ASSERT_LT(ranks[size_t(i - 1)], ranks[size_t(i)]);
            }
            if (a == b && std::signbit(a)) {
                ASSERT_GT(ranks[size_t(i - 1)], ranks[size_t(i)]);
            }
        }
    }
}

TEST(RadixSortTest, StorageIsReusedAndGrowsInSteps)
{
    kz::RadixSort sorter;
    EXPECT_EQ(sorter.getRanks(), nullptr);
    std::vector<float> hundred(100);
    for (int i = 0; i < 100; ++i)
        hundred[size_t(i)] = float(100 - i);
    sorter.sort(hundred.data(), 100);
    EXPECT_EQ(sorter.getCapacity(), 128);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sorter.getRanks()) % 64, 0u);
    EXPECT_EQ(sorter.getRanks()[0], 99u);

    const std::vector<float> ten = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const std::vector<uint32_t> ranks = ranksOf(sorter, ten);
    EXPECT_EQ(sorter.getCapacity(), 128);
    EXPECT_EQ(ranks, (std::vector<uint32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));

    // One element over the capacity forces growth. The -1 at index 128 comes first, and the 128
    // equal ones follow in input order, leaving 127 last.
    std::vector<float> more(129, 1.0f);
    more[128] = -1.0f;
    sorter.sort(more.data(), 129);
    EXPECT_EQ(sorter.getCapacity(), 160);
    EXPECT_EQ(sorter.getRanks()[0], 128u);
    EXPECT_EQ(sorter.getRanks()[128], 127u);
}

TEST(RadixSortTest, NullOrEmptyInputKeepsPreviousRanks)
{
    kz::RadixSort sorter;
    const std::vector<float> values = {2.0f, 1.0f, 3.0f};
    const std::vector<uint32_t> before = ranksOf(sorter, values);
    const uint32_t* ranks = sorter.getRanks();
    // A null pointer with a count and a valid pointer without one must both leave the array and
    // its contents as they were.
    sorter.sort(nullptr, 3);
    sorter.sort(values.data(), 0);
    EXPECT_EQ(sorter.getRanks(), ranks);
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 3), before);
    EXPECT_EQ(before, (std::vector<uint32_t>{1, 0, 2}));
}

}  // namespace
