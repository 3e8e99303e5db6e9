/*
 * Hands out blocks from a ring buffer and takes them back in the order they were given out.
 * Allocation writes a header at the allocation position and moves that position on; release only
 * clears a block's in-use bit, then moves the release position over the free headers it finds
 * there. Both positions wrap by masking with the capacity minus one, which is why the capacity
 * must be a power of two. The spin lock guards the positions and headers, and the methods with
 * Locked in their name expect it to be held.
 */
#include "kz/base/kzFifoAllocator.h"

#include "kz/base/kzLogSink.h"

#include <cstring>

namespace kz {

FifoAllocator::~FifoAllocator()
{
    delete[] m_storage;
}

uint32_t FifoAllocator::roundCapacity(uint32_t size)
{
    uint32_t capacity = 1;
    // The second test ends the loop at 2^31: one more shift would give 0, which stays below any
    // size, and the loop would not end.
    while (capacity < size && capacity < 0x80000000u)
        capacity <<= 1;
    return capacity;
}

void FifoAllocator::create(uint32_t size)
{
    const uint32_t capacity = roundCapacity(size);
    // capacity + 4 bytes of buffer behind 4 bytes of lead-in.
    const uint64_t words = (uint64_t(capacity) + 2 * kHeaderSize + 7) / 8;
    // Allocated before the lock is taken, so other threads do not spin during the zeroing. A size
    // of 1000 gives capacity 1024 and 129 words, which is 1032 bytes: the lead-in, the ring and
    // the spare header.
    uint64_t* storage = new uint64_t[words]();
    m_lock.enter();
    delete[] m_storage;
    m_storage = storage;
    m_buffer = reinterpret_cast<uint8_t*>(storage) + kHeaderSize;
    m_capacity = capacity;
    m_allocPosition = 0;
    m_releasePosition = 0;
    m_lock.leave();
}

uint32_t FifoAllocator::readHeader(uint32_t position) const
{
    uint32_t header;
    std::memcpy(&header, m_buffer + position, sizeof header);
    return header;
}

void FifoAllocator::writeHeader(uint32_t position, uint32_t header)
{
    std::memcpy(m_buffer + position, &header, sizeof header);
}

uint32_t FifoAllocator::largestFreeRunLocked() const
{
    if (m_capacity == 0 || m_buffer == nullptr)
        return 0;
    // The free space is split between the tail and the front, and a block cannot span both, so the
    // larger part counts. With capacity 64, allocation at 48 and release at 24, the parts are 16
    // and 24 and the result is 24.
    if (m_allocPosition >= m_releasePosition) {
        const uint32_t toEnd = m_capacity - m_allocPosition;
        return toEnd > m_releasePosition ? toEnd : m_releasePosition;
    }
    return m_releasePosition - m_allocPosition;
}

uint32_t FifoAllocator::freeBytesLocked() const
{
    if (m_capacity == 0)
        return 0;
    // The unsigned difference stays right after a wrap: with capacity 64, allocation at 8 and
    // release at 48, (8 - 48) & 63 is 24 bytes held, so 40 are free. A tail skipped by a wrap
    // counts as held until the release position passes it.
    return m_capacity - ((m_allocPosition - m_releasePosition) & (m_capacity - 1));
}

uint32_t FifoAllocator::getLargestFreeRun()
{
    m_lock.enter();
    const uint32_t run = largestFreeRunLocked();
    m_lock.leave();
    return run;
}

uint32_t FifoAllocator::getFreeBytes()
{
    m_lock.enter();
    const uint32_t bytes = freeBytesLocked();
    m_lock.leave();
    return bytes;
}

void* FifoAllocator::allocate(uint32_t length)
{
    const uint32_t block = blockLength(length < kHeaderSize ? kHeaderSize : length);
    m_lock.enter();
    if (m_capacity == 0 || m_buffer == nullptr || block >= kInUse) {
        m_lock.leave();
        KZ_LOG_FATAL("Static allocator out of capacity: req=%uB, free=%uB, cty=%uB, ap=%d, rp=%d\n", block, 0u,
                     m_capacity, 0, 0);
        return nullptr;
    }
    // Marks the tail free, so that a wrap below leaves the releaser a header to skip it by.
    writeHeader(m_allocPosition, m_capacity - m_allocPosition);
    if (m_allocPosition >= m_releasePosition) {
        const uint32_t toEnd = m_capacity - m_allocPosition;
        // Wraps only when the tail is too short and the front is larger. With capacity 64,
        // allocation at 48, release at 40 and a block of 24, the 16-byte tail is skipped and the
        // block goes to 0; the releaser later steps from 48 by 16 back to 0.
        if (toEnd < m_releasePosition && toEnd < block)
            m_allocPosition = 0;
    }
    // The 4-byte margin keeps the allocation position from catching up with the release
    // position, so that equal positions always mean an empty pool.
    const uint32_t run = largestFreeRunLocked();
    if (run < block + kHeaderSize) {
        // Copied while the lock is held, because the log line is written after it is released.
        const uint32_t freeBytes = freeBytesLocked();
        const uint32_t ap = m_allocPosition;
        const uint32_t rp = m_releasePosition;
        const uint32_t capacity = m_capacity;
        m_lock.leave();
        KZ_LOG_FATAL("Static allocator out of capacity: req=%uB, free=%uB, cty=%uB, ap=%d, rp=%d\n", block, freeBytes,
                     capacity, static_cast<int>(ap), static_cast<int>(rp));
        return nullptr;
    }
    const uint32_t position = m_allocPosition;
    writeHeader(position, kInUse | block);
    m_allocPosition = (position + block) & (m_capacity - 1);
    m_lock.leave();
    return m_buffer + position + kHeaderSize;
}

void FifoAllocator::release(void* payload)
{
    const uintptr_t header = reinterpret_cast<uintptr_t>(payload) - kHeaderSize;
    m_lock.enter();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(m_buffer);
    if (payload == nullptr || m_buffer == nullptr || header < begin || header >= begin + m_capacity) {
        m_lock.leave();
        KZ_LOG_ERROR("Released block %p is not in the allocator's buffer\n", payload);
        return;
    }
    const uint32_t position = static_cast<uint32_t>(header - begin);
    // Only the in-use bit goes; the length stays, as the loop below steps by it. If a 16-byte
    // block at 0 and a 24-byte block at 16 are released in reverse order, the first call moves
    // nothing and the second moves the release position to 40.
    writeHeader(position, readHeader(position) & ~kInUse);
    while (m_releasePosition != m_allocPosition) {
        const uint32_t next = readHeader(m_releasePosition);
        // A zero length cannot come from allocate; stopping keeps a stray pointer from hanging us.
        if ((next & kInUse) != 0 || next == 0)
            break;
        m_releasePosition = (m_releasePosition + next) & (m_capacity - 1);
    }
    m_lock.leave();
}

} // namespace kz
