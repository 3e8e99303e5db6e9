#pragma once

#include "kz/base/kzRingQueue.h"

#include <cstdint>
#include <utility>

namespace kz::network {

// Packets waiting in order: a growing ring of packet pointers with the OR of the type bytes of
// the packets appended since it was last emptied and the total size of those it holds.
template <typename PacketPointer>
class DynamicPacketQueue {
public:
    explicit DynamicPacketQueue(int capacity = 2) : m_packets(capacity) {}

    void append(PacketPointer packet)
    {
        m_packets.push(packet);
        m_types = static_cast<uint8_t>(m_types | packet->m_type);
        m_size += packet->getSize();
    }
    // The oldest packet leaves; false when there is none.
    bool take(PacketPointer& packet)
    {
        if (!m_packets.pop(packet))
            return false;
        m_size -= packet->getSize();
        return true;
    }
    // Puts packets that were taken back in front of those waiting, in their order; the queue
    // they come in is emptied.
    void putBack(RingQueue<PacketPointer>& packets)
    {
        if (packets.isEmpty())
            return;
        RingQueue<PacketPointer> waiting(packets.getCount() + m_packets.getCount() + 1);
        PacketPointer packet = nullptr;
        while (packets.pop(packet)) {
            waiting.push(packet);
            m_size += packet->getSize();
        }
        while (m_packets.pop(packet))
            waiting.push(packet);
        std::swap(m_packets, waiting);
    }
    PacketPointer front() const { return m_packets.front(); }
    PacketPointer at(int i) const { return m_packets.at(i); }
    void clear()
    {
        m_packets.clear();
        m_types = 0;
        m_size = 0;
    }

    int getCount() const { return m_packets.getCount(); }
    bool isEmpty() const { return m_packets.isEmpty(); }
    uint8_t getTypes() const { return m_types; }
    uint32_t getSize() const { return m_size; }

private:
    RingQueue<PacketPointer> m_packets;
    uint8_t m_types = 0;
    uint32_t m_size = 0;
};

} // namespace kz::network
