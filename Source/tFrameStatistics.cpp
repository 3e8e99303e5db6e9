/*
 * Polls the online services for two values and logs them through reportLive, which remembers the
 * last logged pair and drops repeats.
 */
#include "Source/tFrameStatistics.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzNATResolver.h"
#include "kz/online/kzQoSClient.h"

bool FrameStatistics::reportLive(uint32_t natType, uint32_t roundTripMs)
{
    // The flag lets the first call log even when both values are 0, which equal the fields'
    // initial values.
    if (m_liveReported && natType == m_natType && roundTripMs == m_roundTripMs)
        return false;
    m_liveReported = true;
    m_natType = natType;
    m_roundTripMs = roundTripMs;
    KZ_LOG_INFO("[LIVE]: nat=%s, rtt=%ums\n", kz::online::MatchmakingClient::getNATTypeName(natType), roundTripMs);
    return true;
}

bool FrameStatistics::reportLiveFromOnline()
{
    // The cast yields null for a missing instance as well as for one of another type, so one test
    // covers both.
    auto* online = dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance());
    if (online == nullptr)
        return false;
    // The resolver read directly: the subsystem's own query warns of a missing resolver, once a
    // frame here.
    auto* resolver = dynamic_cast<kz::online::NATResolver*>(online->get(kz::online::OnlineClient::DescNATResolver));
    const kz::online::QoSClient* qos = kz::online::QoSClient::getInstance();
    return reportLive(resolver != nullptr ? resolver->getNATType() : 0u,
                      qos != nullptr ? qos->getServerRecord().m_medianRoundTrip : 0u);
}
