#pragma once

#include "kz/thread/kzSpinCriticalSection.h"

#include <cstdint>

namespace kz {

// A ring of variable-size blocks inside a fixed buffer, for queues that must not touch the heap on
// their hot path. The owner provides the buffer (capacity + 4 bytes, capacity a power of two) and
// sets it with the capacity before the first allocation.
class FifoAllocator {
public:
    FifoAllocator() = default;
    FifoAllocator(const FifoAllocator&) = delete;
    FifoAllocator& operator=(const FifoAllocator&) = delete;

    uint32_t m_allocPosition = 0;
    uint32_t m_releasePosition = 0;
    uint32_t m_capacity = 0;
    uint8_t* m_buffer = nullptr;
    thread::SpinCriticalSection m_lock;
};

} // namespace kz
