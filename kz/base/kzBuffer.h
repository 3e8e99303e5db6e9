#pragma once

#include <cstdint>

namespace kz {

// A window over a block of elements: {capacity, data, end (elements written), position
// (elements read)}. The block is either owned (allocate) or borrowed from whoever keeps it alive
// (borrow); an owned block is allocated once at its final size.
template <typename T>
class Buffer {
public:
    Buffer() = default;
    ~Buffer() { freeOwned(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Replaces the block by an owned one of count zeroed elements; 0 frees it. The window is
    // emptied.
    void allocate(uint32_t count)
    {
        adopt(count > 0 ? new T[count]() : nullptr, count);
        m_end = 0;
        m_position = 0;
    }
    void release() { allocate(0); }
    // Points the window at a block the caller keeps alive; nothing is copied or freed later.
    void borrow(T* data, uint32_t capacity, uint32_t end, uint32_t position)
    {
        freeOwned();
        m_data = data;
        m_count = capacity;
        m_owned = false;
        m_end = end < capacity ? end : capacity;
        m_position = position < m_end ? position : m_end;
    }

    T* getData() { return m_data; }
    const T* getData() const { return m_data; }
    uint32_t getCount() const { return m_count; }
    uint32_t getCapacity() const { return m_count; }
    bool isOwned() const { return m_owned; }

    uint32_t getEnd() const { return m_end; }
    uint32_t getPosition() const { return m_position; }
    // Elements between the position and the end.
    uint32_t getRemaining() const { return m_end - m_position; }
    // Clamped to the capacity; the position follows an end moved in front of it.
    void setEnd(uint32_t end)
    {
        m_end = end < m_count ? end : m_count;
        if (m_position > m_end)
            m_position = m_end;
    }
    // Clamped to the end.
    void setPosition(uint32_t position) { m_position = position < m_end ? position : m_end; }

protected:
    // Takes ownership of block (count elements), freeing the old one; the window is kept.
    void adopt(T* block, uint32_t count)
    {
        freeOwned();
        m_data = block;
        m_count = count;
        m_owned = true;
    }

private:
    void freeOwned()
    {
        if (m_owned)
            delete[] m_data;
        m_data = nullptr;
        m_count = 0;
    }

    T* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_end = 0;
    uint32_t m_position = 0;
    bool m_owned = true;
};

} // namespace kz
