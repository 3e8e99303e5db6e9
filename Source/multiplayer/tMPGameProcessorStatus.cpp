// Status texts through the timed queue, and what the matchmaking client reports.

#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzQoSClient.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzTimerManager.h"

namespace {

using StatusGS = kz::online::GameSession;
using MMClient = kz::online::MatchmakingClient;

// The info bar keeps a text this long.
constexpr int32_t kMPInfoBarMs = 1500;

const char* mpNatText(int32_t natType)
{
    switch (natType) {
    case 1:
        return "MP_NAT_OPEN";
    case 2:
        return "MP_NAT_MODERATE";
    case 3:
        return "MP_NAT_STRICT";
    case 4:
        return "MP_NAT_CLOSED";
    default:
        return "MP_NAT_NA";
    }
}

} // namespace

void MPGameProcessor::showStatus(const char* textId, int32_t kind, int32_t durationMs, int32_t priority)
{
    pushStatus(textId, kind, durationMs > 0 ? durationMs : 0, priority);
}

void MPGameProcessor::queueStatus(const char* textId, int32_t kind)
{
    pushStatus(textId, kind, kStatusMinimumMs, 1);
}

// The queue holds a record back for its delay: a text waits for the display time of the text
// queued before it, or for what is left of it when the queue has already shown that one.
void MPGameProcessor::pushStatus(const char* textId, int32_t kind, int32_t durationMs, int32_t ring)
{
    kz::system::TimerManager* timers = m_messages.getTimerManager();
    const uint32_t now = timers != nullptr ? timers->getTime() : kz::system::TimerManager::readEngineClock();
    kz::MessageQueue::Message message(textId, kind);
    if (m_messages.isEmpty()) {
        const int32_t left = static_cast<int32_t>(m_statusShownUntil - now);
        message.m_delay = left > 0 ? left : 0;
    } else {
        message.m_delay = m_lastStatusDuration;
    }
    message.m_flags |= kz::MessageQueue::Message::kFlagDelaySet;
    message.m_ring = ring;
    const uint32_t start = m_messages.isEmpty() ? now + static_cast<uint32_t>(message.m_delay)
                                                : m_statusShownUntil;
    m_statusShownUntil = start + static_cast<uint32_t>(durationMs);
    m_lastStatusDuration = durationMs;
    m_messages.push(message);
}

void MPGameProcessor::onStatusMessage(const kz::MessageQueue::Message& message)
{
    // A dropped standing message is an empty one.
    if (message.m_text.getLength() == 0)
        return;
    const kz::String shown = mpLocalizedText(message.m_text.getData());
    if (message.m_value == StatusInfoBar)
        MPGameCallbacks::showInfoBar(shown.getData(), kMPInfoBarMs);
    else if (message.m_value == StatusMatchmaking)
        MPGameCallbacks::showMatchmakingStatus(shown.getData());
}

void MPGameProcessor::onMatchmakingProgress(float seconds)
{
    MPGameCallbacks::updateMatchmakingProgress(static_cast<int32_t>(seconds * 1000.0f));
}

void MPGameProcessor::onMatchmakingSessionFound(GameSession& session)
{
    KZ_LOG_INFO("Matchmaking session found!\n");
    setSession(&session);
    if (!session.isHost())
        showStatus("MP_CONNECTED", StatusMatchmaking);
    // A race joined with its players there already: the lobby lists them at once, not only at the
    // next player's coming.
    if (session.countJoinedMembers() > 1)
        updateActivePlayers(session);
}

void MPGameProcessor::onMatchmakingStateChanged(int32_t /*from*/, int32_t to)
{
    switch (to) {
    case MMClient::StateQueryingStats:
        queueStatus("MP_QUERYING_STATS", StatusMatchmaking);
        break;
    case MMClient::StateSearchingSessions: {
        kz::MessageQueue::Message standing("MP_SEARCHING_PLAYERS", StatusMatchmaking);
        m_messages.setKeepAlive(standing);
        MPGameCallbacks::moveToWaitingForPlayers();
        [[fallthrough]];
    }
    case MMClient::StateStatsQueried:
        if (m_sessions != nullptr && m_sessions->getActiveSession() != nullptr &&
            m_sessions->isSessionJoined(m_sessions->getActiveSession()))
            updateActivePlayers(*m_sessions->getActiveSession());
        break;
    case MMClient::StateJoiningSessions:
        showStatus("MP_FOUND_MATCHING", StatusMatchmaking, kStatusDefaultMs, 0);
        showStatus("MP_CONNECTING", StatusMatchmaking, 400, 0);
        break;
    case MMClient::StateMeasuringQoS:
    case MMClient::StateQoSAvailable:
        showConnectivity();
        break;
    default:
        break;
    }
}

void MPGameProcessor::onMatchmakingError(int32_t error)
{
    KZ_LOG_INFO("Matchmaking failed with error %u\n", static_cast<uint32_t>(error));
    showStatus("MP_ERROR_OCCURED", StatusMatchmaking);
    MPGameCallbacks::matchmakingError(error);
}

void MPGameProcessor::showConnectivity()
{
    // The grade of this machine's measured connection (the server record of the QoS measurement
    // the matchmaking runs, 1 bad to 5 excellent) and the online subsystem's NAT type; 0 (unknown)
    // for what is missing.
    const int32_t quality = kz::online::getLocalConnectionQuality().m_type;
    auto* online = dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance());
    const int32_t natType = online != nullptr ? static_cast<int32_t>(online->getNATType()) : 0;
    MPGameCallbacks::showMatchmakingConnectivity(mpNatText(natType), quality, natType);
}

void MPGameProcessor::onPlayerTalking(uint64_t userId, bool talking)
{
    if (m_session == nullptr)
        return;
    kz::network::MessagingGroup::Member* member = getMemberByGlobalId(*m_session, userId);
    if (member != nullptr)
        MPGameCallbacks::playerTalking(member->m_order, talking);
}
