#pragma once

#include <cstdint>

namespace kz::network {

struct OutgoingPacket;

// A sent ordered datagram in its window slot until it is acknowledged.
struct OrderedSendQueueItem {
    OutgoingPacket* m_packet = nullptr;
    uint32_t m_size = 0;
    uint32_t m_sendTime = 0;   // ms
    uint32_t m_sendTimeUs = 0; // µs
    uint8_t m_resent = 0;
    uint16_t m_sequence = 0;
    uint16_t m_inUse = 0;

    bool wasResent() const { return m_resent != 0; }
};

} // namespace kz::network
