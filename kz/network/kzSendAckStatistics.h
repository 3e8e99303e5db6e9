#pragma once

#include <cstdint>

namespace kz::network {

// What one acknowledgement removed from a send window: how many datagrams, their bytes, and the
// send times and resent state of the last one.
struct SendAckStatistics {
    uint32_t m_count = 0;
    uint32_t m_bytes = 0;
    uint32_t m_sendTime = 0;   // ms
    uint32_t m_sendTimeUs = 0; // µs
    bool m_resent = false;
};

} // namespace kz::network
