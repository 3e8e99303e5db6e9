#pragma once

#include <cstdint>

namespace kz::network {

// The descriptor at the head of every packet slot of a packet ring; the payload follows the
// concrete packet type's descriptor. Offsets are into the payload.
struct alignas(4) Packet {
    static constexpr uint16_t kFlagReleased = 1u << 2;
    static constexpr uint16_t kFlagSent = 1u << 3;
    static constexpr uint16_t kFlagUrgent = 1u << 6;
    static constexpr uint16_t kFlagNew = 1u << 13;

    uint16_t m_capacity = 0;
    uint16_t m_flags = 0;
    uint8_t m_sendClass = 0;
    uint8_t m_headroom = 0;
    uint16_t m_dataStart = 0;
    uint16_t m_dataEnd = 0;

    bool isReleased() const { return (m_flags & kFlagReleased) != 0; }
    uint16_t getDataLength() const { return static_cast<uint16_t>(m_dataEnd - m_dataStart); }
};

// A packet of a connection's or a socket's outgoing ring.
struct OutgoingPacket : Packet {
    uint8_t* getPayload() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* getPayload() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

static_assert(sizeof(OutgoingPacket) % 4 == 0, "slots start on 4-byte boundaries");

} // namespace kz::network
