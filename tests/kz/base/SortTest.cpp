#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kz/base/kzSort.h"

namespace sort_test {

struct Element {
    int key;
    int id;  // where the element started: shows the order that equal keys end in
    bool operator==(const Element& other) const { return key == other.key && id == other.id; }
};

bool keyLess(const Element& a, const Element& b)
{
    return a.key < b.key;
}

// The sorting scheme written out plainly over a vector and indices: Hoare partition around the
// middle element, left part recursed with one more level, right part looped on; a range of
// recursion level above maxDepth heap-sorted; ranges under 16 insertion-sorted.
class ReferenceSort {
public:
    explicit ReferenceSort(int maxDepth) : m_maxDepth(maxDepth) {}

    void run(std::vector<Element>& v)
    {
        if (v.size() > 1)
            range(v, 0, int(v.size()) - 1, 0);
    }

private:
    void range(std::vector<Element>& v, int lo, int hi, int level)
    {
        while (hi - lo + 1 >= 16) {
            if (level > m_maxDepth) {
                heap(v, lo, hi);
                return;
            }
            const Element pivot = v[size_t(lo + (hi - lo) / 2)];
            int i = lo - 1, j = hi + 1;
            for (;;) {
                while (keyLess(v[size_t(++i)], pivot)) {
                }
                while (keyLess(pivot, v[size_t(--j)])) {
                }
                if (i >= j)
                    break;
                std::swap(v[size_t(i)], v[size_t(j)]);
            }
            range(v, lo, j, level + 1);
            lo = j + 1;
        }
        for (int i = lo + 1; i <= hi; ++i)
            for (int j = i; j > lo && keyLess(v[size_t(j)], v[size_t(j - 1)]); --j)
                std::swap(v[size_t(j)], v[size_t(j - 1)]);
    }

    static void sift(std::vector<Element>& v, int base, int root, int n)
    {
        while (2 * root + 1 < n) {
            int child = 2 * root + 1;
            if (child + 1 < n && keyLess(v[size_t(base + child)], v[size_t(base + child + 1)]))
                ++child;
            if (!keyLess(v[size_t(base + root)], v[size_t(base + child)]))
                return;
            std::swap(v[size_t(base + root)], v[size_t(base + child)]);
            root = child;
        }
    }

    static void heap(std::vector<Element>& v, int lo, int hi)
    {
        const int n = hi - lo + 1;
        for (int r = n / 2 - 1; r >= 0; --r)
            sift(v, lo, r, n);
        for (int end = n - 1; end > 0; --end) {
            std::swap(v[size_t(lo)], v[size_t(lo + end)]);
            sift(v, lo, 0, end);
        }
    }

    int m_maxDepth;
};

std::vector<Element> randomElements(int count, int distinctKeys, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<Element> v;
    for (int i = 0; i < count; ++i)
        v.push_back({int(random() % uint32_t(distinctKeys)), i});
    return v;
}

// An input on which every partition of the left part leaves it one shorter: the middle element of
// each range is the range's maximum. Built backwards from the 15 elements the last level keeps.
// Keys of the low values repeat, so that the heap-sorted range holds equal keys.
std::vector<Element> deepInput(int count)
{
    std::vector<int> values;
    for (int value = 0; value < 15; ++value)
        values.push_back(value);
    for (int m = 16; m <= count; ++m) {
        const int mid = (m - 1) / 2;
        values.push_back(values[size_t(mid)]);
        values[size_t(mid)] = m - 1;
    }
    std::vector<Element> v;
    for (int i = 0; i < count; ++i) {
        const int value = values[size_t(i)];
        v.push_back({value >= count - 60 ? value : value / 4, i});
    }
    return v;
}

std::vector<Element> sortedBy(std::vector<Element> v, int maxDepth)
{
    ReferenceSort(maxDepth).run(v);
    return v;
}

TEST(SortTest, EqualKeysEndAsTheReferenceSchemeLeavesThem)
{
    struct Case {
        const char* name;
        std::vector<Element> input;
    };
    const Case cases[] = {
        {"under 16", randomElements(13, 4, 1)},
        {"exactly 16", randomElements(16, 3, 2)},
        {"over 16", randomElements(700, 25, 3)},
        {"all equal", randomElements(300, 1, 4)},
        {"deeper than 42", deepInput(200)},
    };
    for (const Case& c : cases) {
        std::vector<Element> ours = c.input;
        kz::sort(ours.data(), int(ours.size()), keyLess);
        EXPECT_EQ(ours, sortedBy(c.input, 42)) << c.name;
        EXPECT_TRUE(std::is_sorted(ours.begin(), ours.end(), keyLess)) << c.name;
    }
}

TEST(SortTest, DeepInputReachesTheHeapSort)
{
    // Without the depth limit the same input ends in another order of equal keys, so the case
    // above really went through the heap sort.
    const std::vector<Element> input = deepInput(200);
    EXPECT_NE(sortedBy(input, 42), sortedBy(input, 1000));
    EXPECT_EQ(sortedBy(input, 42), sortedBy(input, 42));
}

TEST(SortTest, DescendingComparisonAndShortRanges)
{
    float values[] = {0.5f, 3.0f, -1.0f, 3.0f, 2.0f};
    kz::sort(values, 5, [](float a, float b) { return b < a; });
    EXPECT_EQ(std::vector<float>(values, values + 5), (std::vector<float>{3.0f, 3.0f, 2.0f, 0.5f, -1.0f}));
    kz::sort(values, 0, [](float a, float b) { return a < b; });
    kz::sort<float>(nullptr, 3, [](float a, float b) { return a < b; });
    EXPECT_EQ(values[0], 3.0f);
}

}  // namespace sort_test
