#pragma once

#include "kz/io/kzIOEvent.h"
#include "kz/network/kzSocketAddress.h"

#include <cstdint>
#include <cstring>

namespace kz::network {

// The descriptor at the head of every packet slot of a packet ring; the payload follows the
// concrete packet type's descriptor. Offsets are into the payload. Packets travel in the I/O
// layer's data queues, hence the I/O data base (which adds no bytes).
struct alignas(4) Packet : io::IOData {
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

// A packet of a connection's or a socket's outgoing ring: the peer, a time stamp, a value that
// travels with the packet, and the type byte that leads the packet on the wire.
struct OutgoingPacket : Packet {
    // Type byte: bits 0-1 the transmission type, then voice, fragment and length-prefixed.
    static constexpr uint8_t kTypeTransmission = 0x03;
    static constexpr uint8_t kTypeVoice = 1u << 4;
    static constexpr uint8_t kTypeFragment = 1u << 5;
    static constexpr uint8_t kTypeLength = 1u << 6;

    enum Transmission : uint8_t {
        TransmissionUnreliable = 0,
        TransmissionReliable = 1,
        TransmissionOrdered = 2,
    };

    SocketAddress m_address;
    uint32_t m_time = 0;
    uint16_t m_value = 0;
    uint8_t m_type = 0;

    uint8_t* getPayload() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* getPayload() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    uint8_t* getData() { return getPayload() + m_dataStart; }
    const uint8_t* getData() const { return getPayload() + m_dataStart; }
    uint16_t getSize() const { return getDataLength(); }
    uint8_t getTransmission() const { return m_type & kTypeTransmission; }
    bool isUrgent() const { return (m_flags & kFlagUrgent) != 0; }

    // Puts up to n bytes in front of the data (no further than the payload's start); returns
    // how many went.
    uint16_t prepend(const void* bytes, uint32_t n)
    {
        const uint16_t moved = static_cast<uint16_t>(n < m_dataStart ? n : m_dataStart);
        m_dataStart = static_cast<uint16_t>(m_dataStart - moved);
        std::memcpy(getData(), static_cast<const uint8_t*>(bytes) + (n - moved), moved);
        return moved;
    }
    // Adds up to n bytes after the data (no further than the capacity); returns how many went.
    uint16_t append(const void* bytes, uint32_t n)
    {
        const uint32_t room = m_capacity > m_dataEnd ? m_capacity - m_dataEnd : 0u;
        const uint16_t moved = static_cast<uint16_t>(n < room ? n : room);
        std::memcpy(getPayload() + m_dataEnd, bytes, moved);
        m_dataEnd = static_cast<uint16_t>(m_dataEnd + moved);
        return moved;
    }
    // The descriptor fields a datagram takes over from the packet it carries.
    void copyFieldsFrom(const OutgoingPacket& other)
    {
        m_address = other.m_address;
        m_time = other.m_time;
        m_value = other.m_value;
        m_flags = static_cast<uint16_t>((other.m_flags & ~(kFlagReleased | kFlagSent | kFlagNew)) |
                                        (m_flags & (kFlagReleased | kFlagNew)));
        m_type = other.m_type;
    }
};

static_assert(sizeof(OutgoingPacket) % 4 == 0, "slots start on 4-byte boundaries");

} // namespace kz::network
