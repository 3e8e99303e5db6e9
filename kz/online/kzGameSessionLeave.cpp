// Members leaving a game session: a local user's leave, the host's kick, the removal that both end
// in, and what each machine does when one of the session's connections fails or drops.

#include "kz/network/kzConnection.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/ranking/kzRankingClient.h"

namespace kz::online {

namespace {

// Indexed by the numeric reason, so the order has to follow the connection's enumeration. The same
// holds for the error names below.
const char* const kLeaveDisconnectionNames[] = {"DisconnectionReasonNone", "DisconnectionReasonLocalReset",
                                                "DisconnectionReasonRemoteReset", "DisconnectionReasonTimeout",
                                                "DisconnectionReasonError"};
const char* const kLeaveConnectionErrorNames[] = {"ErrorNone",          "ErrorConnectTimeout", "ErrorConnectionRefused",
                                                  "ErrorCloseTimeout",  "ErrorNATNegotiating", "ErrorIdentifying",
                                                  "ErrorSocket",        "ErrorOutOfBuffer"};

// The array size is deduced from the argument, so the bound follows the table: with the five
// disconnection names, value 4 is the last one found and 5 gives "<unknown>".
template <size_t N>
const char* leaveNameOf(const char* const (&names)[N], uint8_t value)
{
    return value < N ? names[value] : "<unknown>";
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Leaving and kicking

GameSession::Member* GameSession::findLocalMember(int controllerIndex)
{
    // Matches on the user's controller index, not on the member id. Slots below registered or
    // without a user are passed over.
    for (int i = 0; i < getLocalList().getCount(); ++i) {
        Member* m = getLocalList().at(i);
        if (m->m_state >= kMemberRegistered && m->m_user != nullptr &&
            m->m_user->getLocalIndex() == static_cast<uint32_t>(controllerIndex))
            return m;
    }
    return nullptr;
}

// The first entry of m_localUsers counts as the active user. With no local users the result is -1,
// which leave() rejects.
int GameSession::getActiveControllerIndex() const
{
    return m_localUsers.empty() ? -1 : static_cast<int>(m_localUsers.front()->getLocalIndex());
}

// Two kinds of leave: the active user takes the whole session back by requesting StateInited, and
// the result is whether that request was accepted. Any other local user is simply removed while
// the session goes on.
bool GameSession::leave(int controllerIndex)
{
    log(2, "Requested leave for user %u\n", static_cast<uint32_t>(controllerIndex));
    Member* member = controllerIndex >= 0 ? findLocalMember(controllerIndex) : nullptr;
    if (member == nullptr) {
        log(3, "Failed to leave local user %u, reason: %s\n", static_cast<uint32_t>(controllerIndex),
            "user not joined");
        return false;
    }
    if (controllerIndex == getActiveControllerIndex())
        return request(StateInited, member->m_index);
    removeMember(*member);
    return true;
}

void GameSession::leaveActiveUser()
{
    // Nothing to do if the session has not been joined, or if a return to StateInited is both
    // requested and already set.
    if ((findRequestForState(StateInited) != nullptr && isStateSet(StateInited)) || !isStateSet(StateJoined))
        return;
    if (isHost())
        disable();
    // Older requests are cleared before leave(), because leave() files a request of its own that a
    // later clear would hit as well.
    clearRequests();
    leave(getActiveControllerIndex());
}

void GameSession::kick(int32_t member)
{
    // The order of the tests matters: the slot is looked up only after isRegistered() has accepted
    // the index. Local members cannot be kicked; they go through leave().
    const bool kickable = isHost() && isRegistered(member) && getSlot(member).isRemote();
    if (!kickable) {
        log(3, "Unable to kick player %u\n", static_cast<uint32_t>(member));
        return;
    }
    log(2, "Kicking player %u\n", static_cast<uint32_t>(member));
    removeMember(getSlot(member));
}

// Entry for ids that may be stale, such as one read from a failed connection. An unregistered id
// is logged and ignored.
void GameSession::removeMember(int32_t member)
{
    if (!isRegistered(member)) {
        log(3, "Tried to remove member %u that was not registered\n", static_cast<uint32_t>(member));
        return;
    }
    removeMember(getSlot(member));
}

// Shared end of leave, kick and connection loss. A member below connected is freed without a
// message; from connected upwards the others are told first and the slot is dropped afterwards.
void GameSession::removeMember(Member& member)
{
    // The id and the host flag are copied now because freeMember() resets the slot this reference
    // points to. After the drop the reference may show an empty record.
    const int32_t id = member.m_index;
    log(2, "Removing member %u,name:%s\n", static_cast<uint32_t>(id), member.getUserName());
    const bool wasHost = member.isHost();
    if (member.m_state >= kMemberJoined) {
        log(2, "\t<%s> removed\n", member.getUserName());
        if (online::User* user = userOf(member))
            user->m_state = 2;
        if (isStateSet(StateGameStarted) && !isStateSet(StateGameEnded)) {
            // Leaving between game start and game end counts as not finished. The flag is added to
            // the entry's existing flags, so the others survive.
            if (const RankingSession::Entry* entry = m_ranking.getEntry(static_cast<uint32_t>(id)))
                m_ranking.setFlags(static_cast<uint32_t>(id), entry->m_flags | RankingSession::FlagDNF);
            // Each machine writes only its own members: the ranking client leaves a remote one be.
            RankingClient* ranking = RankingClient::getInstance();
            if (ranking != nullptr && member.isRemote() && m_settings.m_type.value == TypeGlobal)
                ranking->writeUserStats(*this, member, 1);
        }
    }
    if (member.m_state < kMemberConnected) {
        // A member already marked as leaving is not freed a second time.
        if (member.m_state != kMemberLeaving)
            freeMember(id);
    } else {
        member.m_state = kMemberLeaving;
        // The host stamps the leave time relative to the round start: a round begun at 10000 and
        // left at 25000 gives 15000. A client passes on the value the slot already holds.
        if (isHost())
            member.m_leaveTime = now() - m_roundStartMs;
        sendUserLeft(id, member.m_leaveTime);
        if (member.isRemote())
            dropMemberById(id);
        else
            dropMember(id);
    }
    // isHost() is asked after the removal, so a machine that is host by now raises no error.
    // Otherwise the loss is reported only if no host migration could be started.
    if (wasHost && !isHost() && !startHostMigration())
        raiseHostDisconnect();
}

void GameSession::dropMember(int32_t member)
{
    // The controller slot of a local user is the race flow's, which owns the user.
    dropMemberById(member);
}

void GameSession::dropMemberById(int32_t member)
{
    // While the join window closes the slot keeps its record (removed) until the next start.
    if (isStateSet(StateClosingJoinWindow) || isStateSet(StateSessionClosed))
        MessagingGroup::removeMember(member);
    else
        freeMember(member);
}

// The order protects the raw user pointer in the slot: the base class removes the member first,
// then the slot is wiped, and only then is the owned user destroyed. Destroying the user earlier
// would leave the slot pointing at freed memory.
void GameSession::freeMember(int32_t member)
{
    MessagingGroup::removeMember(member);
    getSlot(member) = Member();
    m_remoteUsers[member].reset();
}

// Clears out members caught between placeholder and joined. It goes through removeMember(), so
// those that were already connected are still announced as leaving.
void GameSession::dropUnjoinedMembers()
{
    for (uint32_t i = 0; i < getMemberCount(); ++i)
        if (getSlot(static_cast<int>(i)).m_state > kMemberPlaceholder &&
            getSlot(static_cast<int>(i)).m_state < kMemberJoined)
            removeMember(static_cast<int32_t>(i));
}

// ------------------------------------------------------------------------------------------------
// Lost and failed connections

void GameSession::onDisconnected(network::Connection& connection, uint8_t reason)
{
    log(3, "Network disconnection '%s' occured\n", leaveNameOf(kLeaveDisconnectionNames, reason));
    handleFailedConnection(connection);
}

void GameSession::onConnectionError(network::Connection& connection, uint8_t error)
{
    log(3, "Network error '%s' occured\n", leaveNameOf(kLeaveConnectionErrorNames, error));
    handleFailedConnection(connection);
}

// Decides what a lost connection means for this machine, then detaches the connection everywhere
// and releases it. The host removes the member, a client treats its host's connection as loss of
// the host, and any other connection is only a lost direct path to a peer.
void GameSession::handleFailedConnection(network::Connection& connection)
{
    const int32_t id = static_cast<int32_t>(connection.getUserId());
    log(2, "Handle Failed Connection for id:%d, and name:%s\n", id,
        isRegistered(id) ? getSlot(id).getUserName() : "");
    // Taken before any removal, since removing the host can clear the host connection and the
    // comparison would then fail.
    const bool hostConnection = &connection == getHostConnection();
    // A connection closed from this side, or during a pending reset, is no failure and removes
    // nobody. The pointer cleanup and the release below still run for it.
    if (isResetPending() || connection.getDisconnectionReason() == network::Connection::DisconnectionReasonLocalReset) {
        log(2, "\tignoring connection error: reset=%u, registered=%u))\n", isResetPending() ? 1u : 0u,
            isRegistered(id) ? 1u : 0u);
    } else if (isHost()) {
        removeMember(id);
    } else if (hostConnection) {
        log(2, "\tclient-to-host connection lost\n");
        // The error first, with this connection's reason: the removal forgets the host
        // connection, and its own host-disconnect error would only know the reason Network.
        onHostConnectionLost(getHostLossReason(connection));
        if (getHostIndex() >= 0)
            removeMember(getHostIndex());
    } else {
        log(2, "\tclient-to-client connection %u lost\n", static_cast<uint32_t>(id));
        if (isRegistered(id))
            onPeerConnectionLost(id);
    }
    // The slot keeps no pointer to a connection that goes back to the factory.
    for (uint32_t i = 0; i < getMemberCount(); ++i)
        if (getSlot(static_cast<int>(i)).m_connection == &connection)
            getSlot(static_cast<int>(i)).m_connection = nullptr;
    if (getHostConnection() == &connection)
        setHostConnection(nullptr);
    // Must stay last: the connection goes back here, and nothing may use the reference afterwards.
    releaseConnection(&connection);
}

int32_t GameSession::getHostLossReason(const network::Connection& connection) const
{
    using C = network::Connection;
    // While still connecting, only a refusal is told apart from other failures; the disconnection
    // reason is not looked at.
    if (m_joinState == JoinConnecting)
        return connection.getError() == C::ErrorConnectionRefused ? ReasonHostConnectionRefused
                                                                   : ReasonHostConnectionFailed;
    switch (connection.getDisconnectionReason()) {
    case C::DisconnectionReasonNone:
    case C::DisconnectionReasonRemoteReset:
        return ReasonRemoteRequest;
    case C::DisconnectionReasonLocalReset:
        return ReasonLocalRequest;
    case C::DisconnectionReasonTimeout:
        // A timeout counts as a network fault only if the connection also recorded an error.
        // Without one the result is ReasonNone.
        return connection.getError() != C::ErrorNone ? ReasonNetwork : ReasonNone;
    default:
        return ReasonNetwork;
    }
}

bool GameSession::isGlobalGameRunning() const
{
    return m_settings.m_type.value == TypeGlobal && isStateSet(StateGameStarted) && !isStateSet(StateGameEnded);
}

void GameSession::onHostConnectionLost(int32_t reason)
{
    // A running global game is not interrupted by the loss of its host, and an ended session has
    // nothing left to report. If the last error is already a host disconnect it stays, so the
    // first reason is not replaced by a vaguer one.
    if (isGlobalGameRunning() || m_lastError == ErrorHostDisconnect || isStateSet(StateSessionEnded))
        return;
    setError(ErrorHostDisconnect, reason);
}

// Used when the host member is removed. If the host connection has already been forgotten there is
// nothing to read a reason from, and ReasonNetwork stands in.
void GameSession::raiseHostDisconnect()
{
    const network::Connection* host = getHostConnection();
    onHostConnectionLost(host != nullptr ? getHostLossReason(*host) : static_cast<int32_t>(ReasonNetwork));
}

// Losing a direct path does not remove a peer while the session lives; only after the session has
// ended is it removed. Before the game starts nothing more than the join step below happens.
void GameSession::onPeerConnectionLost(int32_t member)
{
    Member& m = getSlot(member);
    // A peer lost in the middle of joining is completed, since the direct connection it was
    // waiting for is gone. Otherwise it would stay at connected.
    if (m.m_state == kMemberConnected)
        setJoinComplete(member);
    if (isStateSet(StateSessionEnded)) {
        removeMember(m);
    } else if (isStateSet(StateGameStarted) && !isStateSet(StateGameEnded)) {
        // The host relays to this machine what it can no longer receive directly.
        initRoutingTable();
        sendMeshResolved();
    }
}

} // namespace kz::online
