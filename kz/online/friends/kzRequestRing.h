#pragma once

#include <cstdint>

namespace kz::online {

// A fixed ring of N records that never allocates: records are appended at the end, read in order
// from the start, and compacted back to index 0 once some are done. Callers guard it.
template <typename T, int32_t N>
class RequestRing {
public:
    static constexpr int32_t kCapacity = N;

    int32_t getCount() const { return m_count; }
    bool isFull() const { return m_count >= N; }
    bool isEmpty() const { return m_count == 0; }

    // False when the ring is full.
    bool push(const T& record)
    {
        if (m_count >= N)
            return false;
        m_entries[m_end] = record;
        m_end = (m_end + 1) % N;
        ++m_count;
        return true;
    }
    // Record i counted from the start; the caller checks i against getCount().
    T& at(int32_t i) { return m_entries[(m_start + i) % N]; }
    const T& at(int32_t i) const { return m_entries[(m_start + i) % N]; }

    // Each of the first count records not yet done that match() accepts is handed to take() and
    // marked done (the record type has a bool `done`).
    template <typename Match, typename Take>
    void takeMatching(int32_t count, Match match, Take take)
    {
        for (int32_t i = 0; i < count && i < m_count; ++i) {
            T& record = at(i);
            if (!record.done && match(record)) {
                take(record);
                record.done = true;
            }
        }
    }

    // Keeps, in order from index 0, the records for which keep() answers true.
    template <typename Keep>
    void compact(Keep keep)
    {
        int32_t kept = 0;
        for (int32_t i = 0; i < m_count; ++i) {
            const T record = at(i);
            if (keep(record))
                m_scratch[kept++] = record;
        }
        for (int32_t i = 0; i < kept; ++i)
            m_entries[i] = m_scratch[i];
        m_start = 0;
        m_end = kept % N;
        m_count = kept;
    }
    void clear()
    {
        m_start = 0;
        m_end = 0;
        m_count = 0;
    }

private:
    T m_entries[N] = {};
    T m_scratch[N] = {};
    int32_t m_start = 0;
    int32_t m_end = 0;
    int32_t m_count = 0;
};

} // namespace kz::online
