#pragma once

#include "kz/network/kzPacket.h"

#include <cstdint>

namespace kz::network {

// One outgoing packet with its own storage, outside every ring: for the small packets a socket
// builds and sends at once (clock synchronisation, probes and their answers).
template <uint16_t Capacity>
struct alignas(4) PacketBuffer {
    OutgoingPacket m_packet;
    uint8_t m_bytes[Capacity];

    // The packet emptied, its data starting after the headroom (at most the whole capacity).
    OutgoingPacket& rebuild(uint16_t headroom, const SocketAddress& to, uint32_t timeMs)
    {
        const uint16_t room = headroom < Capacity ? headroom : Capacity;
        m_packet = OutgoingPacket();
        m_packet.m_capacity = Capacity;
        m_packet.m_headroom = static_cast<uint8_t>(room < 255 ? room : 255);
        m_packet.m_dataStart = room;
        m_packet.m_dataEnd = room;
        m_packet.m_address = to;
        m_packet.m_time = timeMs;
        return m_packet;
    }
};

} // namespace kz::network
