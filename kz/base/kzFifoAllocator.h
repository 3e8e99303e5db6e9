#pragma once

#include "kz/base/kzSpinCriticalSection.h"

#include <cstdint>

namespace kz {

// A ring of variable-size blocks inside a fixed buffer, for queues that must not touch the heap on
// their hot path. Blocks are laid end to end; each starts with a 32-bit header whose bit 31 marks
// it in use and whose bits 0-30 give its length including the header. Space comes back in
// allocation order: a block released early waits until every older block is released.
//
// The buffer holds capacity + 4 bytes, capacity a power of two; the 4 spare bytes always leave
// room for one header at the end. create() makes and owns such a buffer; an owner that brings its
// own sets m_buffer and m_capacity before the first allocation (the payloads are then aligned as
// well as m_buffer + 4 is).
class FifoAllocator {
public:
    static constexpr uint32_t kHeaderSize = 4;
    static constexpr uint32_t kInUse = 0x80000000u;
    // Payloads are aligned to this; block lengths are rounded up to it.
    static constexpr uint32_t kAlignment = 8;

    FifoAllocator() = default;
    ~FifoAllocator();
    FifoAllocator(const FifoAllocator&) = delete;
    FifoAllocator& operator=(const FifoAllocator&) = delete;

    // The capacity a requested size gives: the next power of two at or above it; 0 gives 1.
    // Sizes above 2^31 give 2^31.
    static uint32_t roundCapacity(uint32_t size);

    // Replaces the buffer by an owned one of roundCapacity(size) bytes (+ 4); both positions 0.
    // Blocks still allocated from the old buffer must not be released afterwards.
    void create(uint32_t size);

    // A block of length bytes including its header (rounded up to kAlignment); returns the
    // payload after the header, or null, with a fatal log line, when the largest free run is
    // smaller than the block plus 4 bytes.
    void* allocate(uint32_t length);
    // Marks the block of a payload that allocate returned free and reclaims the free blocks at
    // the release position. A pointer outside the buffer is refused with a log line.
    void release(void* payload);

    // The largest block (header included, 4-byte margin not deducted) that could be placed now.
    uint32_t getLargestFreeRun();
    // Bytes not held by live or not yet reclaimed blocks.
    uint32_t getFreeBytes();
    // The length allocate uses for a request of length bytes.
    static uint32_t blockLength(uint32_t length)
    {
        return (length + kAlignment - 1) & ~(kAlignment - 1);
    }

    uint32_t m_allocPosition = 0;
    uint32_t m_releasePosition = 0;
    uint32_t m_capacity = 0;
    uint8_t* m_buffer = nullptr;
    thread::SpinCriticalSection m_lock;

private:
    uint32_t largestFreeRunLocked() const;
    uint32_t freeBytesLocked() const;
    uint32_t readHeader(uint32_t position) const;
    void writeHeader(uint32_t position, uint32_t header);

    // The allocation behind an owned buffer (m_buffer points 4 bytes into it, so that payloads,
    // which follow a 4-byte header at multiples of kAlignment, are aligned).
    uint64_t* m_storage = nullptr;
};

} // namespace kz
