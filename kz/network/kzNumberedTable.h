#pragma once

#include "kz/base/kzDynamicArray.h"

#include <atomic>
#include <cstdint>

namespace kz::network {

// A table indexed by a socket's number: each entry is a used mark and a pointer, and the table
// counts its used entries. Every change of a table of the type is counted process-wide. It grows
// to number + 1 entries on demand and never shrinks.
template <typename T>
class NumberedTable {
public:
    struct Entry {
        bool m_used = false;
        T* m_value = nullptr;
    };

    explicit NumberedTable(int capacity = 2) : m_entries(capacity) { counted(); }
    ~NumberedTable() { counted(); }
    NumberedTable(const NumberedTable&) = delete;
    NumberedTable& operator=(const NumberedTable&) = delete;

    // Stores the value at the number, counting the entry when it was free. Negative numbers are
    // refused.
    void set(int32_t number, T* value)
    {
        if (number < 0)
            return;
        Entry& entry = m_entries.atGrow(number);
        if (!entry.m_used)
            ++m_used;
        entry.m_used = true;
        entry.m_value = value;
        counted();
    }
    // Frees a used entry; numbers outside the table are ignored.
    void clear(int32_t number)
    {
        if (number < 0 || number >= m_entries.getCount() || !m_entries[number].m_used)
            return;
        m_entries[number] = Entry();
        --m_used;
        counted();
    }
    // Frees every used entry that holds the value.
    void clearValue(const T* value)
    {
        for (int number = 0; number < m_entries.getCount(); ++number)
            if (m_entries[number].m_used && m_entries[number].m_value == value)
                clear(number);
    }
    // The value at the number, or null.
    T* find(int32_t number) const
    {
        if (number < 0 || number >= m_entries.getCount() || !m_entries[number].m_used)
            return nullptr;
        return m_entries[number].m_value;
    }
    // The entry itself, for readers that look at the used mark.
    const Entry* entryAt(int32_t number) const
    {
        return number >= 0 && number < m_entries.getCount() ? &m_entries[number] : nullptr;
    }

    int getUsedCount() const { return m_used; }
    // Counts every set and every freed entry of every table of the type, and every table made or
    // destroyed: a reader that remembers a value found in a table knows it may still use it while
    // the count is unchanged, even where the table itself may have gone and another taken its place.
    static uint64_t getChanges() { return s_changes.load(std::memory_order_relaxed); }
    int getSize() const { return m_entries.getCount(); }

private:
    // Tables of one type may live on several threads.
    static void counted() { s_changes.fetch_add(1, std::memory_order_relaxed); }

    DynamicArray<Entry> m_entries;
    int m_used = 0;
    static inline std::atomic<uint64_t> s_changes{0};
};

} // namespace kz::network
