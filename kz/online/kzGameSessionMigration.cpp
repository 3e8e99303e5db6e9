// Host migration (a running public game survives the loss of its host by electing a new one)
// and the moves of a whole session: to another session, or with a co-session.

#include "kz/mp/session/kzTransition.h"
#include "kz/network/kzSocket.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzTimerManager.h"

namespace kz::online {

namespace {

using S = GameSessionSettings;
using Target = Message::Target;

// Members that have activated the host-migration transition, confirmed as candidates.
constexpr int32_t kMigrationConfirmed = 6;
// A member's readiness above this: it has activated the transition itself.
constexpr int32_t kMigrationRequested = 2;

} // namespace

bool GameSession::startHostMigration()
{
    if (!isGlobalGameRunning())
        return false;
    if (isResetPending() || isHostMigrationPending())
        return true;
    log(2, "Starting host migration!\n");
    // Until a host is chosen members send to each other directly, and nothing is polled until
    // the migration's own request runs.
    setRoutingEnabled(false);
    stopPolling();
    sendHostRank();
    Description d;
    d.m_target = StateHostMigrated;
    d.m_type = TransitionRequest::TypeRequestActivate;
    d.m_mode = TransitionRequest::ModeParallel;
    return updateTransition(d) || true;
}

bool GameSession::doMigrateHost(TransitionRequest* request)
{
    Transition* transition = request != nullptr ? request->m_transition : nullptr;
    for (uint32_t i = 0; i < getMemberCount(); ++i) {
        Member& m = getSlot(static_cast<int>(i));
        if (m.m_state >= kMemberRegistered && transition != nullptr &&
            transition->getReadyStatus(static_cast<int32_t>(i)) > kMigrationRequested)
            m.m_state = kMigrationConfirmed;
    }
    // Logged with the election's outcome among the confirmed members.
    const int32_t winner = selectNewHost(kMigrationConfirmed);
    log(2, "Migrating host -- %s!\n",
        winner >= 0 && winner == getLocalIndex() ? "I'm the new host" : "I'm not the new host");
    if (winner >= 0 && winner == getLocalIndex())
        migrateHost(winner);
    return true;
}

bool GameSession::migrateHost(int32_t member)
{
    if (!isHostMigrationPending()) {
        log(3, "Tried to migrate host when host migration not pending\n");
        return false;
    }
    if (member == getLocalIndex()) {
        if (network::Socket* socket = m_listening.get())
            m_hostAddress = socket->getLocalAddress();
        m_hostAddressSet = true;
        m_settings.setFlag(S::FlagIsHost, true);
        MessagingGroup::migrateHost(member);
        sendSessionInfo(Target(Target::TypePeers), 0, static_cast<uint32_t>(m_freeSlots),
                        static_cast<uint8_t>(StateHostMigrated));
        readyState(StateHostMigrated);
        return true;
    }
    const Member* m = isRegistered(member) ? &getSlot(member) : nullptr;
    if (m == nullptr || !m->isReachable()) {
        setError(ErrorHostMigration, ReasonNoHost);
        return false;
    }
    m_settings.setFlag(S::FlagIsHost, false);
    MessagingGroup::migrateHost(member);
    readyState(StateHostMigrated);
    return true;
}

void GameSession::completeHostMigration(const Transition* completed)
{
    setRoutingEnabled(true);
    // The other members learn again where this machine stands in every step still under way.
    bool remaining = false;
    for (int i = 0; i < getActiveCount(); ++i) {
        TransitionRequest* r = getActiveRequest(i);
        if (r->getKind() == StateHostMigrated || r->m_transition == nullptr)
            continue;
        r->m_transition->resyncAll();
        remaining = true;
    }
    if (remaining || getQueuedCount() > 0)
        schedulePoll();
    for (uint32_t i = 0; i < getMemberCount(); ++i) {
        Member& m = getSlot(static_cast<int>(i));
        if (m.m_state < kMemberRegistered)
            continue;
        // Only members that executed the step on their side stay with the new host.
        const bool executed =
            completed == nullptr || completed->getReadyStatus(static_cast<int32_t>(i)) > Transition::StatusActivated;
        if (m.m_state == kMigrationConfirmed)
            m.m_state = kMemberJoined;
        if (isHost() && m.isRemote() && !m.isHost() && !executed)
            kick(static_cast<int32_t>(i));
    }
}

void GameSession::stopPolling()
{
    if (system::TimerManager* timers = getTimerManager(); timers != nullptr && isPending())
        timers->stopTimer(this);
}

void GameSession::onHostMigrationTimeout()
{
    TransitionRequest* pending = findRequestForState(StateHostMigrated);
    Transition* transition = pending != nullptr ? pending->m_transition : nullptr;
    uint32_t ready = 0;
    uint32_t members = 0;
    for (uint32_t i = 0; i < getMemberCount(); ++i) {
        if (getSlot(static_cast<int>(i)).m_state < kMemberRegistered)
            continue;
        ++members;
        if (transition != nullptr && transition->getReadyStatus(static_cast<int32_t>(i)) > kMigrationRequested)
            ++ready;
    }
    log(2, "Host migration status on timeout: nready=%u, nmembers=%u\n", ready, members);
    if (ready < members)
        log(3, "\t%d members disagreed on migration\n", static_cast<int>(members - ready));
    // An activated migration goes on without the members that have not executed it (forced: its
    // next status is synced without waiting for them); before that, no host means it failed.
    if (transition != nullptr && transition->getStatus() >= Transition::StatusActivated && !transition->isEnding()) {
        transition->setFlags(transition->getFlags() | Transition::FlagForced);
        schedulePoll();
    } else if (pending != nullptr && getHostIndex() < 0) {
        fail(pending, ReasonNoHost);
    }
}

void GameSession::startMigration(const MessageSessionInfo& description)
{
    const bool inited = isStateSet(StateInited) && !isResetPending();
    if (!inited && findRequestForState(StateInited) == nullptr) {
        log(3, "Tried to start migration when session not initialized\n");
        setError(ErrorSessionMigration, ReasonInvalidState);
        return;
    }
    log(2, "Migrating session\n");
    m_migrationTarget = description;
    if (isHost()) {
        disable();
        MessageSessionInfo message = description;
        message.m_target = Target(Target::TypePeers);
        message.m_status = static_cast<uint8_t>(StateSessionMigrated);
        send(message);
    }
    Description d;
    d.m_target = StateSessionMigrated;
    d.m_mode = TransitionRequest::ModeParallel;
    updateTransition(d);
}

void GameSession::joinCoSession(const MessageSessionInfo& description)
{
    if (!isStateSet(StateJoined) || findRequestForState(StateSessionMigrated) != nullptr) {
        setError(ErrorCoSessionJoin, ReasonInvalidState);
        return;
    }
    log(2, "Joining co-session of type %s\n", getTypeName(description.m_session.m_type.value));
    m_migrationTarget = description;
    if (isHost()) {
        MessageSessionInfo message = description;
        message.m_target = Target(Target::TypePeers);
        message.m_status = static_cast<uint8_t>(StateCoSessionJoined);
        send(message);
    }
    request(StateCoSessionJoined);
}

bool GameSession::onMessageReceived(TMessageStream<MessageSessionInfo>& message)
{
    const int32_t sender = message.m_sender;
    const bool newHost = selectNewHost(kMigrationConfirmed) == getLocalIndex() && getLocalIndex() >= 0;
    switch (message.m_status) {
    case StateHostMigrated:
        log(2, "Received migration info from %u\n", static_cast<uint32_t>(sender));
        if (!isHostMigrationPending()) {
            log(3, "\thost migration not pending -- ignoring migration info\n");
        } else if (newHost || isHost()) {
            // Also when this machine has already taken the role: accepting the other would leave
            // each of the two taking the other for the host.
            log(4, "Two hosts detected -- aborting session\n");
            setError(ErrorHostMigration, ReasonTwoHosts);
        } else if (isRegistered(sender)) {
            m_hostAddress = message.m_hostAddress;
            m_hostAddressSet = true;
            migrateHost(sender);
        }
        break;
    case StateSessionMigrated:
        m_migrationTarget = message;
        break;
    case StateCoSessionJoined:
        joinCoSession(message);
        break;
    default:
        log(3, "Received migration info for state %u (new host status=%u)\n", static_cast<uint32_t>(message.m_status),
            newHost ? 1u : 0u);
        break;
    }
    return true;
}

} // namespace kz::online
