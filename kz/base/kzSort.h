#pragma once

#include <utility>

namespace kz {

namespace sortdetail {

constexpr int kInsertionLimit = 16;  // ranges shorter than this finish by insertion sort
constexpr int kMaxDepth = 42;        // recursion deeper than this heap-sorts its range

// Stable: an element moves left only past elements it is strictly less than.
template <typename T, typename Less>
void insertionSort(T* items, int first, int last, Less& less)
{
    for (int i = first + 1; i <= last; ++i) {
        T value = std::move(items[i]);
        int j = i - 1;
        while (j >= first && less(value, items[j])) {
            items[j + 1] = std::move(items[j]);
            --j;
        }
        items[j + 1] = std::move(value);
    }
}

template <typename T, typename Less>
void siftDown(T* items, int root, int count, Less& less)
{
    for (;;) {
        int child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && less(items[child], items[child + 1]))
            ++child;
        if (!less(items[root], items[child]))
            return;
        std::swap(items[root], items[child]);
        root = child;
    }
}

template <typename T, typename Less>
void heapSort(T* items, int count, Less& less)
{
    for (int i = count / 2 - 1; i >= 0; --i)
        siftDown(items, i, count, less);
    for (int end = count - 1; end > 0; --end) {
        std::swap(items[0], items[end]);
        siftDown(items, 0, end, less);
    }
}

// Hoare partition around a copy of the middle element; returns the last index of the left part,
// which is always below last.
template <typename T, typename Less>
int partition(T* items, int first, int last, Less& less)
{
    const T pivot = items[first + (last - first) / 2];
    int i = first - 1;
    int j = last + 1;
    for (;;) {
        do {
            ++i;
        } while (less(items[i], pivot));
        do {
            --j;
        } while (less(pivot, items[j]));
        if (i >= j)
            return j;
        std::swap(items[i], items[j]);
    }
}

template <typename T, typename Less>
void sortRange(T* items, int first, int last, int depth, Less& less)
{
    while (last - first + 1 >= kInsertionLimit) {
        if (depth > kMaxDepth) {
            heapSort(items + first, last - first + 1, less);
            return;
        }
        const int split = partition(items, first, last, less);
        sortRange(items, first, split, depth + 1, less);
        first = split + 1;
    }
    insertionSort(items, first, last, less);
}

}  // namespace sortdetail

// Sorts items[0 .. count) so that less(b, a) is false for every a before b. Quicksort around the
// middle element while a range holds 16 or more, recursing into the left part and looping on the
// right; past recursion depth 42 a range is heap-sorted; short ranges finish by insertion sort.
// Not stable: equal keys end in the order that this exact scheme gives them, so the scheme is part
// of the contract.
template <typename T, typename Less>
void sort(T* items, int count, Less less)
{
    if (items == nullptr || count < 2)
        return;
    sortdetail::sortRange(items, 0, count - 1, 0, less);
}

}  // namespace kz
