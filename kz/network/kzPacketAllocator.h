#pragma once

#include "kz/base/kzBuffer.h"
#include "kz/network/kzPacketRing.h"

#include <cstdint>
#include <new>

namespace kz {

// A packet ring over its own storage, handing out packets of type P (a network::Packet whose
// payload follows it).
template <typename P, typename Storage = Buffer<unsigned char>>
class PacketAllocator {
    static_assert(sizeof(P) % 4 == 0, "descriptors keep slots on 4-byte boundaries");

public:
    PacketAllocator() : m_ring(sizeof(P)) {}

    // Storage of capacity bytes rounded up to a power of two; 0 frees it.
    void init(uint32_t capacity)
    {
        const uint32_t bytes = capacity == 0 ? 0 : roundUp(capacity);
        m_storage.allocate(bytes);
        m_ring.setStorage(m_storage.getData(), bytes);
    }

    P* allocate(uint32_t payloadSize, uint8_t headroom)
    {
        return static_cast<P*>(m_ring.allocate(payloadSize, headroom, &makeDescriptor));
    }
    void release(P* packet) { m_ring.release(packet); }
    void empty() { m_ring.empty(); }
    void debug() const { m_ring.debug(); }

    PacketRing& getRing() { return m_ring; }
    const PacketRing& getRing() const { return m_ring; }

    static uint32_t roundUp(uint32_t capacity)
    {
        uint32_t bytes = 4;
        while (bytes < capacity && bytes < 0x80000000u)
            bytes <<= 1;
        return bytes;
    }

private:
    static network::Packet* makeDescriptor(void* at) { return new (at) P(); }

    Storage m_storage;
    PacketRing m_ring;
};

} // namespace kz
