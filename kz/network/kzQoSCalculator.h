#pragma once

#include "kz/network/kzQoSInfo.h"
#include "kz/network/kzSocketAddress.h"

#include <cstdint>

namespace kz::network {

// Keeps a socket's connection-quality record: what was sent and lost, and the round-trip
// statistics over the last samples. Bandwidth probing and the time windows of the rates come
// with the probing code; this part serves the send path.
class QoSCalculator {
public:
    static constexpr uint32_t kRoundTripSamples = 16;

    enum Role : uint8_t {
        RoleNone = 0,
        RoleConnecting = 1,
        RoleAccepting = 2,
    };

    explicit QoSCalculator(QoSInfo& info) : m_info(info) {}

    // The peer and the side this socket took in the connection.
    void start(const SocketAddress& peer, uint8_t role);
    void reset();

    void countSent(uint32_t bytes, uint32_t packets);
    // One more packet lost; the loss becomes lost / max(sent, lost).
    void countLost();
    // Adds a round trip (ms) and refreshes the smallest, largest, median and deviation of the
    // last samples.
    void addRoundTrip(uint32_t sample);
    // Bytes in flight over bytes acknowledged; above 1.0 the link is congested.
    float getCongestionRatio() const { return m_info.m_congestion; }

    uint32_t getSentPackets() const { return m_sentPackets; }
    uint32_t getLostPackets() const { return m_lostPackets; }
    uint8_t getRole() const { return m_role; }

private:
    void refreshLoss();

    QoSInfo& m_info;
    SocketAddress m_peer;
    uint8_t m_role = RoleNone;
    uint32_t m_sentBytes = 0;
    uint32_t m_sentPackets = 0;
    uint32_t m_lostPackets = 0;
    uint32_t m_samples[kRoundTripSamples] = {};
    uint32_t m_sampleCount = 0;
    uint32_t m_nextSample = 0;
};

} // namespace kz::network
