#pragma once

#include "kz/io/kzIOEvent.h"
#include "kz/network/kzPacket.h"
#include "kz/network/kzSocketAddress.h"

#include <cstdint>

namespace kz::network {

// A received datagram as the layers above the system socket see it: the bytes between data start
// and data end of a payload the packet does not own, the sender's address and the time it came.
class IncomingPacket : public Packet {
public:
    IncomingPacket() = default;
    IncomingPacket(uint8_t* payload, uint16_t capacity) { reset(payload, capacity); }

    // Empty, over the payload.
    void reset(uint8_t* payload, uint16_t capacity)
    {
        m_payload = payload;
        m_capacity = capacity;
        m_dataStart = 0;
        m_dataEnd = 0;
        m_flags = 0;
    }
    // Over the payload, the rest of the descriptor as it stands (a ring's slot keeps the capacity
    // and flags its ring wrote).
    void setPayload(uint8_t* payload) { m_payload = payload; }
    // Data start 0, data end the size; a size past the capacity is logged and clamped.
    void setSize(uint32_t size);
    // Moves the data start forward by up to n bytes; returns how many it moved.
    uint16_t skip(uint16_t n);

    uint8_t* getPayload() const { return m_payload; }
    const uint8_t* getData() const { return m_payload + m_dataStart; }
    uint16_t getSize() const { return getDataLength(); }

    SocketAddress& getAddress() { return m_address; }
    const SocketAddress& getAddress() const { return m_address; }
    uint32_t getTime() const { return m_time; }
    void setTime(uint32_t time) { m_time = time; }
    // The type byte of the stream packet the data is (read by the connection).
    uint8_t getType() const { return m_type; }
    void setType(uint8_t type) { m_type = type; }

private:
    uint8_t* m_payload = nullptr;
    SocketAddress m_address;
    uint32_t m_time = 0;
    uint8_t m_type = 0;
};

} // namespace kz::network
