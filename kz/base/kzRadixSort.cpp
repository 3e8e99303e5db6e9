/*
 * Sorts indexes by the bit patterns of floats, one byte at a time from the lowest to the highest.
 * One pass over the values counts all four bytes, then each pass scatters m_ranks into
 * m_spareRanks and swaps the two. The last pass handles the sign, because negative floats grow in
 * magnitude as their bits grow.
 */
#include "kz/base/kzRadixSort.h"

#include <cstring>
#include <utility>

namespace kz {

namespace {

constexpr int kCapacityStep = 32;
constexpr uintptr_t kAlignment = 64;

inline uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

RadixSort::~RadixSort()
{
    delete[] m_block;
}

// Growing drops the old block, and every call resets the ranks to 0, 1, 2 and so on, the starting
// order sort relies on. Capacity goes up in steps of 32: n = 33 gives 64.
void RadixSort::reserve(int n)
{
    if (m_capacity < n) {
        delete[] m_block;
        m_capacity = (n + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
        // 16 spare words let the first array start on a 64-byte boundary.
        m_block = new uint32_t[static_cast<size_t>(m_capacity) * 2 + 16];
        const uintptr_t address = reinterpret_cast<uintptr_t>(m_block);
        const uintptr_t aligned = (address + kAlignment - 1) & ~(kAlignment - 1);
        m_ranks = reinterpret_cast<uint32_t*>(aligned);
        m_spareRanks = m_ranks + m_capacity;
    }
    for (int i = 0; i < m_capacity; ++i)
        m_ranks[i] = static_cast<uint32_t>(i);
}

RadixSort& RadixSort::sort(const float* values, int n)
{
    if (!values || n <= 0)
        return *this;
    reserve(n);

    uint32_t counters[4][256];
    std::memset(counters, 0, sizeof counters);
    for (int i = 0; i < n; ++i) {
        const uint32_t bits = bitsOf(values[i]);
        ++counters[0][bits & 0xFF];
        ++counters[1][(bits >> 8) & 0xFF];
        ++counters[2][(bits >> 16) & 0xFF];
        ++counters[3][bits >> 24];
    }
    uint32_t negatives = 0;
    for (int k = 128; k < 256; ++k)
        negatives += counters[3][k];

    const uint32_t count = static_cast<uint32_t>(n);
    const uint32_t firstBits = bitsOf(values[0]);
    uint32_t offsets[256];

    for (int position = 0; position < 3; ++position) {
        const int shift = position * 8;
        const uint32_t* counter = counters[position];
        // If all values share this byte the pass would change nothing, so it is skipped.
        if (counter[(firstBits >> shift) & 0xFF] == count)
            continue;
        offsets[0] = 0;
        for (int k = 1; k < 256; ++k)
            offsets[k] = offsets[k - 1] + counter[k - 1];
        // Walking the ranks in their current order keeps the pass stable, which preserves the
        // order made by the lower bytes.
        for (int i = 0; i < n; ++i) {
            const uint32_t r = m_ranks[i];
            m_spareRanks[offsets[(bitsOf(values[r]) >> shift) & 0xFF]++] = r;
        }
        std::swap(m_ranks, m_spareRanks);
    }

    // Sign and exponent: negative buckets are filled from their ends, which turns the ascending
    // order of magnitudes into ascending numeric order.
    const uint32_t* counter = counters[3];
    const uint32_t firstTop = firstBits >> 24;
    if (counter[firstTop] == count) {
        // All values are negative with one top byte, so ascending magnitude only has to be
        // reversed.
        if (firstTop >= 128) {
            for (int i = 0; i < n; ++i)
                m_spareRanks[i] = m_ranks[n - 1 - i];
            std::swap(m_ranks, m_spareRanks);
        }
        return *this;
    }
    // Positive values start after all the negative ones; bucket 255, with the largest negative
    // magnitudes, starts at 0.
    offsets[0] = negatives;
    for (int k = 1; k < 128; ++k)
        offsets[k] = offsets[k - 1] + counter[k - 1];
    offsets[255] = 0;
    for (int k = 254; k >= 128; --k)
        offsets[k] = offsets[k + 1] + counter[k + 1];
    // Moves each negative offset to its bucket's end, for the pre-decrement below. For 3, -1, -2
    // the top bytes are 64, 191 and 192, their offsets become 2, 2 and 1, and the ranks come out
    // as 2, 1, 0.
    for (int k = 128; k < 256; ++k)
        offsets[k] += counter[k];
    for (int i = 0; i < n; ++i) {
        const uint32_t r = m_ranks[i];
        const uint32_t top = bitsOf(values[r]) >> 24;
        if (top < 128)
            m_spareRanks[offsets[top]++] = r;
        else
            m_spareRanks[--offsets[top]] = r;
    }
    std::swap(m_ranks, m_spareRanks);
    return *this;
}

}  // namespace kz
