#pragma once

#include <cstdint>

namespace kz {

// A block of elements owned by one object, allocated once at its final size.
template <typename T>
class Buffer {
public:
    Buffer() = default;
    ~Buffer() { delete[] m_data; }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Replaces the block by one of count zeroed elements; 0 frees it.
    void allocate(uint32_t count)
    {
        delete[] m_data;
        m_data = count > 0 ? new T[count]() : nullptr;
        m_count = count;
    }
    void release() { allocate(0); }

    T* getData() { return m_data; }
    const T* getData() const { return m_data; }
    uint32_t getCount() const { return m_count; }

private:
    T* m_data = nullptr;
    uint32_t m_count = 0;
};

} // namespace kz
