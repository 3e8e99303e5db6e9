#pragma once

#include "kz/base/kzSpinCriticalSection.h"
#include "kz/network/kzPacket.h"

#include <cstdint>

namespace kz {

// The ring under every packet allocator: slots of a descriptor and its payload, allocated at the
// write position and reclaimed in ring order once every older slot is released. Allocation and
// release take the ring's spin lock, so one thread may fill the ring while another releases.
// A ring never overwrites a slot in use: an allocation that does not fit is refused.
class PacketRing {
public:
    // descriptorSize: the bytes of the packet type's descriptor, a multiple of 4.
    explicit PacketRing(uint32_t descriptorSize);
    PacketRing(const PacketRing&) = delete;
    PacketRing& operator=(const PacketRing&) = delete;

    // Works over storage of capacity bytes (a power of two, 4-byte aligned, owned by the caller);
    // the ring starts empty. Null storage leaves the ring unusable.
    void setStorage(uint8_t* storage, uint32_t capacity);

    // Makes the descriptor of a new slot at the given place (a packet type's constructor).
    using MakeDescriptor = network::Packet* (*)(void* at);

    // A slot with a payload of at least payloadSize bytes (rounded up to 4), data start and end
    // at headroom; its descriptor is made by make, under the ring's lock like the rest of the
    // slot, since a thread that releases reads the descriptors of the slots it reclaims. Null,
    // after the debug print, when the ring has no room for it.
    network::Packet* allocate(uint32_t payloadSize, uint8_t headroom, MakeDescriptor make = &makePacket);
    // Marks the packet released and reclaims every released slot from the read position on.
    // Releasing into an empty ring is reported and changes nothing.
    void release(network::Packet* packet);
    // The packet takes the flags but for the ring's own released and new marks, under the ring's
    // lock: a thread that releases reads the flags of the slots it reclaims.
    void takeFlags(network::Packet& packet, uint16_t flags);
    // Forgets every slot at once.
    void empty();

    // The packets of a run the filling thread allocated in a row, in ring order: the slot after
    // the packet, skipping released fillers; null at the write position.
    network::Packet* following(const network::Packet* packet);
    // Gives back the unused end of the newest packet: its capacity shrinks to payload bytes
    // (rounded up to 4) and the write position moves behind it. Ignored for other packets, or
    // when the end left would be too short to hold a filler.
    void trimNewest(network::Packet* packet, uint32_t payload);
    // Drops the packet and every one allocated after it: the write position moves back to it.
    // None of them may be handed out any more.
    void rewindTo(network::Packet* packet);
    // The state of a ring that cannot serve a request, on the log.
    void debug() const;

    // The positions and what follows from them are read under the ring's lock: the thread that
    // fills the ring asks for room while another releases into it.
    uint32_t getWritePosition() const;
    uint32_t getReadPosition() const;
    uint32_t getCapacity() const { return m_capacity; }
    uint32_t getBuffered() const;
    bool isEmpty() const;
    // The largest run of free bytes in one piece: up to the read position when the write position
    // is behind it, otherwise the larger of the tail after the write position and the head before
    // the read position.
    uint32_t getLargestFreeBlock() const;
    // Whether a packet of size payload bytes has a contiguous place left.
    bool hasRoomFor(uint32_t size) const { return getLargestFreeBlock() >= size + m_descriptorSize; }
    // Whether a packet of first payload bytes and after it one of second bytes both still find a
    // place, however the first is placed: both slots lie in the largest free block, with a
    // descriptor to spare for a tail the first slot swallows and for the gap an allocation never
    // closes. Payloads count rounded up to 4, as allocated.
    bool hasRoomForBoth(uint32_t first, uint32_t second) const
    {
        const uint64_t slots = 3ull * m_descriptorSize + ((first + 3ull) & ~3ull) + ((second + 3ull) & ~3ull);
        return getLargestFreeBlock() >= slots;
    }
    // The bytes free beyond one descriptor (for reports).
    uint32_t getFreeAfterDescriptor() const;
    uint32_t getDescriptorSize() const { return m_descriptorSize; }
    // Whether the packet lies in this ring's storage.
    bool contains(const network::Packet* packet) const
    {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(packet);
        return m_storage != nullptr && at >= m_storage && at < m_storage + m_capacity;
    }

private:
    static network::Packet* makePacket(void* at);
    network::Packet* slotAt(uint32_t position) { return reinterpret_cast<network::Packet*>(m_storage + position); }
    uint32_t positionOf(const network::Packet* packet) const
    {
        return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(packet) - m_storage);
    }
    // The position at which a slot of `needed` bytes goes (the slot may grow to swallow a tail
    // too short for a descriptor); false when it fits nowhere.
    bool place(uint32_t& needed, uint32_t& position);
    void reclaim();
    // The same as the public readings, under the lock already held.
    uint32_t bufferedLocked() const { return m_capacity == 0 ? 0 : (m_write - m_read) & (m_capacity - 1); }
    void debugLocked() const;
    uint32_t largestFreeLocked() const
    {
        const uint32_t tail = m_capacity - m_write;
        return m_write < m_read ? m_read - m_write : (tail > m_read ? tail : m_read);
    }

    uint32_t m_write = 0;
    uint32_t m_read = 0;
    uint32_t m_capacity = 0;
    uint8_t* m_storage = nullptr;
    uint32_t m_lastAllocation = 0;
    uint32_t m_lastRelease = 0;
    uint32_t m_descriptorSize;
    mutable thread::SpinCriticalSection m_lock;
};

} // namespace kz
