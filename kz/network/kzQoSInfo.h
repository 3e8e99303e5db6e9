#pragma once

#include <cstdint>

namespace kz::network {

// The connection-quality record of one socket: kept up to date by the reliable datagram layer,
// read by connections, messaging groups and the state synchroniser. A new socket's record is
// all zeros.
struct QoSInfo {
    // The argument of a QoS event (device event 12); the event's data is the socket's record.
    enum Event : uint8_t {
        EventNone = 0,
        EventProbingFinished = 1,
        EventClockSynchronized = 2,
        EventNoAcknowledgement = 8,
        EventSendWindowFull = 9,
        EventSendWindowFlushed = 10,
        EventCongestion = 11,
    };

    static constexpr uint32_t kFlagProbed = 1u << 0;
    // What a route measurement towards a peer or server found (the online layer's QoS records).
    static constexpr uint32_t kFlagRouteEstablished = 1u << 1;
    static constexpr uint32_t kFlagRejected = 1u << 2;
    static constexpr uint32_t kFlagPartial = 1u << 4;
    static constexpr uint32_t kFlagComplete = 1u << 5;
    static constexpr uint32_t kFlagError = 1u << 6;

    float m_packetLoss = 0.0f;      // lost / max(sent, lost) over the last 10 s
    float m_congestion = 0.0f;      // bytes sent a resend period ago over bytes acknowledged
    uint32_t m_minRoundTrip = 0;    // ms, over the last 16 samples
    uint32_t m_maxRoundTrip = 0;    // ms
    uint32_t m_medianRoundTrip = 0; // ms
    uint32_t m_roundTripDeviation = 0; // ms, mean distance of the samples from the median
    uint32_t m_bandwidth = 0;       // bytes per second, from probing
    uint32_t m_reserved[2] = {0, 0};
    uint32_t m_ackedSendRate = 0;   // bytes per second acknowledged during the last second
    uint32_t m_receiveRate = 0;     // bytes per second received during the last second
    int32_t m_clockOffset = 0;      // ms, from clock synchronisation
    uint32_t m_flags = 0;

    bool isProbed() const { return (m_flags & kFlagProbed) != 0; }
};

} // namespace kz::network
