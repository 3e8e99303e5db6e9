#include "kz/network/kzQoSCalculator.h"

#include <algorithm>

namespace kz::network {

void QoSCalculator::start(const SocketAddress& peer, uint8_t role)
{
    m_peer = peer;
    m_role = role;
}

void QoSCalculator::reset()
{
    m_peer = SocketAddress();
    m_role = RoleNone;
    m_sentBytes = 0;
    m_sentPackets = 0;
    m_lostPackets = 0;
    m_sampleCount = 0;
    m_nextSample = 0;
    m_info.m_packetLoss = 0.0f;
    m_info.m_minRoundTrip = 0;
    m_info.m_maxRoundTrip = 0;
    m_info.m_medianRoundTrip = 0;
    m_info.m_roundTripDeviation = 0;
}

void QoSCalculator::countSent(uint32_t bytes, uint32_t packets)
{
    m_sentBytes += bytes;
    m_sentPackets += packets;
}

void QoSCalculator::countLost()
{
    ++m_lostPackets;
    refreshLoss();
}

void QoSCalculator::refreshLoss()
{
    const uint32_t base = std::max(m_sentPackets, m_lostPackets);
    m_info.m_packetLoss = base > 0 ? static_cast<float>(m_lostPackets) / static_cast<float>(base) : 0.0f;
}

void QoSCalculator::addRoundTrip(uint32_t sample)
{
    m_samples[m_nextSample] = sample;
    m_nextSample = (m_nextSample + 1) % kRoundTripSamples;
    if (m_sampleCount < kRoundTripSamples)
        ++m_sampleCount;
    uint32_t sorted[kRoundTripSamples];
    std::copy(m_samples, m_samples + m_sampleCount, sorted);
    std::sort(sorted, sorted + m_sampleCount);
    const uint32_t median = sorted[m_sampleCount / 2];
    uint64_t distance = 0;
    for (uint32_t i = 0; i < m_sampleCount; ++i)
        distance += sorted[i] > median ? sorted[i] - median : median - sorted[i];
    m_info.m_minRoundTrip = sorted[0];
    m_info.m_maxRoundTrip = sorted[m_sampleCount - 1];
    m_info.m_medianRoundTrip = median;
    m_info.m_roundTripDeviation = static_cast<uint32_t>(distance / m_sampleCount);
}

} // namespace kz::network
