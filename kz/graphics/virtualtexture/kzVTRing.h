#pragma once

#include <cstdint>

namespace kz::graphics::engine {

// A fixed first-in first-out ring of N entries (N a power of two) with its fill count.
template <typename T, uint32_t N>
class VTRing {
public:
    static_assert((N & (N - 1)) == 0, "the ring wraps with a mask");
    static constexpr uint32_t kCapacity = N;

    uint32_t getCount() const { return m_count; }
    bool isFull() const { return m_count == N; }
    // False, storing nothing, when the ring is full.
    bool push(const T& entry)
    {
        if (m_count == N)
            return false;
        m_entries[(m_head + m_count) & (N - 1)] = entry;
        ++m_count;
        return true;
    }
    // False when the ring is empty.
    bool pop(T& entry)
    {
        if (m_count == 0)
            return false;
        entry = m_entries[m_head];
        m_head = (m_head + 1) & (N - 1);
        --m_count;
        return true;
    }
    // The i-th entry from the oldest.
    const T& at(uint32_t i) const { return m_entries[(m_head + i) & (N - 1)]; }

private:
    T m_entries[N] = {};
    uint32_t m_head = 0;
    uint32_t m_count = 0;
};

} // namespace kz::graphics::engine
