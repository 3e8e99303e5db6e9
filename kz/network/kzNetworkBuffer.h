#pragma once

#include "kz/network/kzPacket.h"
#include "kz/network/kzPacketAllocator.h"

#include <cstdint>

namespace kz::network {

// Storage of a fixed number of bytes held inside its owner, for a packet ring that must not live
// apart from the object it serves. allocate only chooses how much of it the ring uses.
template <uint32_t N>
class InlineStorage {
public:
    void allocate(uint32_t count) { m_used = count <= N ? count : 0; }
    uint8_t* getData() { return m_used > 0 ? m_bytes : nullptr; }
    uint32_t getCount() const { return m_used; }

private:
    alignas(8) uint8_t m_bytes[N];
    uint32_t m_used = 0;
};

// The message builder of a connection: the message being composed (its byte count, its first
// and its current packet) and the ring its outgoing packets come from. The ring's 8 MiB lie
// inside the builder, so the connection that holds it lives on the heap.
class NetworkBuffer {
public:
    static constexpr uint32_t kRingCapacity = 8u * 1024u * 1024u;
    using Ring = PacketAllocator<OutgoingPacket, InlineStorage<kRingCapacity>>;

    NetworkBuffer() { m_ring.init(kRingCapacity); }
    NetworkBuffer(const NetworkBuffer&) = delete;
    NetworkBuffer& operator=(const NetworkBuffer&) = delete;

    // Empties the ring and starts a new message in a fresh packet of the given payload and
    // headroom. False when no packet could be had (the builder then has none).
    bool restart(uint32_t packetSize, uint8_t headroom)
    {
        clear();
        m_ring.empty();
        m_first = m_ring.allocate(packetSize, headroom);
        m_current = m_first;
        return m_first != nullptr;
    }
    // Forgets the message being composed (no first or current packet, no bytes).
    void clear()
    {
        m_bytes = 0;
        m_first = nullptr;
        m_current = nullptr;
    }

    uint32_t getByteCount() const { return m_bytes; }
    void setByteCount(uint32_t bytes) { m_bytes = bytes; }
    OutgoingPacket* getFirst() const { return m_first; }
    OutgoingPacket* getCurrent() const { return m_current; }
    void setFirst(OutgoingPacket* packet) { m_first = packet; }
    void setCurrent(OutgoingPacket* packet) { m_current = packet; }
    bool isIntact() const { return m_intact != 0; }
    void setIntact(bool intact) { m_intact = intact ? 1 : 0; }
    Ring& getRing() { return m_ring; }
    const Ring& getRing() const { return m_ring; }

private:
    uint32_t m_bytes = 0;
    OutgoingPacket* m_first = nullptr;
    OutgoingPacket* m_current = nullptr;
    Ring m_ring;
    uint8_t m_intact = 1;
};

} // namespace kz::network
