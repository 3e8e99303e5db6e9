#pragma once

#include <cstdint>

namespace kz::network {

struct OutgoingPacket;

// A sent reliable datagram in its window slot, linked into the resend list (most recently sent
// first) until it is acknowledged.
struct ReliableSendQueueItem {
    OutgoingPacket* m_packet = nullptr;
    ReliableSendQueueItem* m_previous = nullptr;
    ReliableSendQueueItem* m_next = nullptr;
    uint32_t m_sendTime = 0;   // ms
    uint32_t m_sendTimeUs = 0; // µs
    uint16_t m_resendCount = 0;
    uint16_t m_timeout = 0; // ms
    uint16_t m_sequence = 0;
    uint16_t m_inUse = 0;

    uint32_t getExpiry() const { return m_sendTime + m_timeout; }
    bool wasResent() const { return m_resendCount > 0; }
};

} // namespace kz::network
