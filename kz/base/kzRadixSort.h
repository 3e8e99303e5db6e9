#pragma once

#include <cstdint>

namespace kz {

// Ranks 32-bit floats without moving them: after sort, getRanks() lists the indexes of the values
// in increasing numeric order (negative values included). The rank storage is kept between sorts
// and only grows.
class RadixSort {
public:
    RadixSort() = default;
    ~RadixSort();
    RadixSort(const RadixSort&) = delete;
    RadixSort& operator=(const RadixSort&) = delete;

    // Nothing happens for a null pointer or a count of 0 or less; the previous ranks stay.
    RadixSort& sort(const float* values, int n);

    // Valid for the first n entries of the last sort.
    const uint32_t* getRanks() const { return m_ranks; }
    int getCapacity() const { return m_capacity; }

private:
    void reserve(int n);

    int m_capacity = 0;
    uint32_t* m_ranks = nullptr;
    uint32_t* m_spareRanks = nullptr;
    uint32_t* m_block = nullptr;
};

}  // namespace kz
