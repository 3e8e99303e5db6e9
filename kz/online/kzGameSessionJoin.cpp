// Joining a game session: local users becoming members, the join answer and the announcement of
// a joiner, the direct connections chosen by NAT type, the completion of joins and the time-outs
// of joins that hang.

#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzSocket.h"
#include "kz/online/kzGameSession.h"

namespace kz::online {

namespace {

using S = GameSessionSettings;
using Target = Message::Target;

} // namespace

// Runs once per session: m_hostAddressSet blocks a second pass, which would also reset m_freeSlots
// to the maximum and lose what joinLocalUser() has already counted off. setDescribedHost() sets
// the same flag, so an address taken from a session description is not overwritten here.
void GameSession::setHostAddress()
{
    if (m_hostAddressSet)
        return;
    const String& listening = m_settings.getParameter(S::ParameterListeningAddress);
    const String& host = m_settings.getParameter(S::ParameterHostAddress);
    // An empty host parameter and the text "0" both mean that no host was given, and the listening
    // address is used instead.
    const String& text = host.isEmpty() || host.equals("0") ? listening : host;
    m_hostAddress = network::SocketAddress(text);
    m_freeSlots = m_settings.getOption(S::OptionMaxNumPlayers);
    m_hostAddressSet = true;
    String shown;
    m_hostAddress.toString(shown);
    log(2, "Host address set to %s\n", shown.getData());
}

// The host's address is handed in here instead of being read from the settings. Only the low 32
// bits of the session id are kept, so 0x100000005 becomes session number 5.
void GameSession::setDescribedHost(uint64_t sessionId, const network::SocketAddress& host)
{
    m_sessionNumber = static_cast<uint32_t>(sessionId);
    m_hostAddress = host;
    m_freeSlots = m_settings.getOption(S::OptionMaxNumPlayers);
    m_hostAddressSet = true;
}

// Gives a local user a slot and returns its index, or -1 for a null user or when addMember()
// refuses the record. Joining the same user twice returns the existing slot and takes no second
// free slot. The member ends up connected but not joined; completeLocalJoin() does the last step.
int32_t GameSession::joinLocalUser(online::User* user, int32_t memberId)
{
    if (user == nullptr)
        return -1;
    for (uint32_t i = 0; i < getMemberCount(); ++i)
        if (getSlot(static_cast<int>(i)).m_state > kMemberPlaceholder && getSlot(static_cast<int>(i)).m_user == user) {
            log(3, "User '%s' already joined to session\n", user->getName());
            return static_cast<int32_t>(i);
        }
    // In a local session the user's own index decides the slot, whatever the caller passed.
    if (m_settings.m_type.value == TypeLocal)
        memberId = user->m_index;
    Member record;
    record.m_index = memberId;
    record.m_user = user;
    record.m_state = memberId >= 0 ? kMemberRegistered : Member::StateFree;
    // Only a machine that is host hands out the host flag, and only while no member holds it, so a
    // second local user on the host joins as a plain member.
    record.m_flags = isHost() && getHostIndex() < 0 ? Member::FlagHost : 0;
    user->m_settings.m_flags &= ~(1u << UserSettings::FlagIsRemote);
    const int32_t id = addMember(record);
    if (id < 0)
        return -1;
    --m_freeSlots;
    Member& slot = getSlot(id);
    // The state and address are touched only if the slot really holds this user. A machine with a
    // listening socket publishes that socket's address; otherwise the local end of its connection
    // to the host is used.
    if (slot.m_user == user) {
        slot.m_state = kMemberConnected;
        slot.m_flags &= ~kFlagJoinComplete;
        if (network::Socket* listening = getListeningSocket())
            slot.m_remoteAddress = listening->getLocalAddress();
        else if (network::Connection* host = getHostConnection())
            slot.m_remoteAddress = host->getLocalAddress();
    }
    log(2, "Joining local user [%s:%s]\n", slot.toString(),
        UserSettings::getNATTypeName(user->m_settings.getNATType()));
    return id;
}

// Turns a received record into a member, the reverse of describeMember(). The id must lie in 0 to
// kMaxMembers - 1, since it also indexes m_remoteUsers. A slot that is already registered wins
// over the new record, and its id is returned as if the add had succeeded.
int32_t GameSession::addRemoteMember(const MemberRecord& record)
{
    const int32_t id = static_cast<int32_t>(record.m_id);
    if (id < 0 || id >= kMaxMembers)
        return -1;
    if (isRegistered(id)) {
        log(3, "Trying to overwrite an existing member %u -- retaining old member\n", static_cast<uint32_t>(id));
        return id;
    }
    // The slot holds only a raw pointer, so the copied user needs an owner. Ownership moves to
    // m_remoteUsers under the same id once the add has succeeded, and freeMember() releases it
    // from there.
    auto user = std::make_unique<online::User>(record.m_user);
    user->m_profile = nullptr;
    user->m_settings.m_flags |= 1u << UserSettings::FlagIsRemote;
    Member member;
    member.m_index = id;
    member.m_user = user.get();
    // Of the sender's flags only the host flag is taken over. The remote flag is set here because
    // it depends on which machine is looking.
    member.m_flags = (record.m_flags & Member::FlagHost) | Member::FlagRemote;
    member.m_state = record.m_state;
    member.m_remoteAddress = record.m_address;
    if (addMember(member) != id || !isRegistered(id))
        return -1;
    m_remoteUsers[id] = std::move(user);
    return id;
}

// Fills the record that travels in join messages. If the slot has no user, out.m_user keeps what
// it held before, so callers pass a fresh record.
void GameSession::describeMember(int32_t member, MemberRecord& out)
{
    Member& m = getSlot(member);
    out.m_id = static_cast<uint32_t>(member);
    out.m_flags = m.m_flags;
    out.m_state = static_cast<uint8_t>(m.m_state);
    if (const online::User* user = userOf(m))
        out.m_user = *user;
    out.m_address = m.m_remoteAddress;
}

// The host tells the members that have already joined about the newcomer, and every machine raises
// the event locally. joinRemoteUser() calls this before it changes the member's state, so the
// record carries the earlier state.
void GameSession::notifyUserJoining(int32_t member)
{
    MessageUserJoining message;
    describeMember(member, message.m_member);
    if (isHost()) {
        uint32_t mask = 0;
        for (int i = 0; i < getRemoteList().getCount(); ++i) {
            Member* other = getRemoteList().at(i);
            log(2, "Member to Join:%s\n", other->toString());
            if (other->m_index != member && other->m_state >= kMemberJoined) {
                log(2, "Member(%d) Joined:%s\n", other->m_index, other->toString());
                // One bit per member index: with members 1 and 3 joined the mask is 2 | 8 = 10.
                // The joiner is left out because sendJoinOk() answers it separately, and an empty
                // mask sends nothing.
                mask |= 1u << other->m_index;
            }
        }
        if (mask != 0) {
            message.m_target = Target(Target::TypeSubGroup);
            message.m_target.m_id = mask;
            send(message);
        }
    }
    raise(MessageTypeUserJoining, member);
}

// Sends the joiner its member id, the session settings and a record of each other member that has
// joined. Members still joining are left out. The target is a group of one: member 2 gives the
// mask 4.
void GameSession::sendJoinOk(int32_t member)
{
    MessageJoinResponse message;
    message.m_result = MessageJoinResponse::ResultAccepted;
    message.m_member = static_cast<uint16_t>(member);
    message.m_nonce = m_sessionNonce;
    message.m_session = m_settings;
    for (uint32_t i = 0; i < getMemberCount(); ++i)
        if (static_cast<int32_t>(i) != member && getSlot(static_cast<int>(i)).m_state >= kMemberJoined) {
            message.m_members.emplace_back();
            describeMember(static_cast<int32_t>(i), message.m_members.back());
        }
    log(2, "Sending join ok to member [%s] with %u existing users\n", getSlot(member).toString(),
        static_cast<uint32_t>(message.m_members.size()));
    message.m_target = Target(Target::TypeSubGroup);
    message.m_target.m_id = 1u << member;
    send(message);
}

// Brings a registered remote member up to connected and then, depending on the machine, to joined.
// The host answers and completes the join at once. A client first works out from both NAT types
// whether a direct connection is possible and which side opens it.
void GameSession::joinRemoteUser(int32_t member)
{
    if (!isRegistered(member))
        return;
    Member& m = getSlot(member);
    online::User* user = userOf(m);
    const uint32_t remote = user != nullptr ? user->m_settings.getNATType() : 0;
    if (user != nullptr)
        user->m_settings.m_flags |= 1u << UserSettings::FlagIsRemote;
    log(2, "Joining remote user [%s:%s]\n", m.toString(), UserSettings::getNATTypeName(remote));
    notifyUserJoining(member);
    m.m_state = kMemberConnected;
    m.m_flags &= ~kFlagJoinComplete;
    if (isHost()) {
        sendJoinOk(member);
        setJoinComplete(member);
        return;
    }
    // Without an active local user this machine counts as Open: it lets the other side decide.
    uint32_t local = 1;
    if (getLocalIndex() >= 0)
        if (const online::User* own = userOf(getSlot(getLocalIndex())))
            local = own->m_settings.getNATType();
    log(2, "local nat:%d and remote nat:%d\n", static_cast<int>(local), static_cast<int>(remote));
    const bool compatible = local + remote <= kMostDirectNATSum;
    // Exactly one side of a pair may open the connection. The side with the higher NAT type does:
    // with local 2 and remote 1 this machine connects, while the other sees 1 and 2 and waits. On
    // equal types the higher member index connects to the lower. Without a local member the index
    // is negative, so a tie never connects from here.
    if (!m.isReachable() && compatible &&
        (remote < local || (remote == local && member < getLocalIndex())))
        connectToMember(member);
    // Reachability is tested again because connectToMember() may have changed it. A compatible
    // pair that is still unreachable leaves the join open for a later setJoinComplete(). A private
    // session raises the completion event already, though the member's state and flag stay
    // unjoined. An incompatible pair has no direct connection to wait for and completes below.
    if (!m.isReachable() && compatible) {
        log(2, "\tjoin not complete: connected=%u, joined=%u\n", 0u, m.m_state >= kMemberJoined ? 1u : 0u);
        if (m_settings.m_type.value == TypePrivate)
            raise(MessageTypeUserJoinComplete, member);
        return;
    }
    setJoinComplete(member);
}

void GameSession::joinRemoteUsers(const std::vector<int32_t>& members)
{
    for (int32_t member : members)
        joinRemoteUser(member);
}

// Common end of a join for local and remote members. It checks only the index range, not whether
// the slot is registered, so callers must pass a member that is in use.
void GameSession::setJoinComplete(int32_t member)
{
    if (member < 0 || member >= static_cast<int32_t>(getMemberCount()))
        return;
    Member& m = getSlot(member);
    m.m_flags |= kFlagJoinComplete;
    // A direct connection that has not become reachable by now is given up. The test needs the old
    // state, so it has to come before m_state is overwritten: a member below kMemberConnected
    // keeps its connection.
    if (m.isRemote() && m.m_connection != nullptr && !m.isReachable() && m.m_state >= kMemberConnected) {
        m.m_connection->disconnect(false);
        m.m_connection = nullptr;
    }
    m.m_state = kMemberJoined;
    // The listener and the event come after the state change, so both see a member that is already
    // joined.
    if (network::MessagingGroup::EventListener* listener = getListener())
        listener->onMemberJoined(*this, m);
    log(2, "Setting join complete for member [%s]\n", m.toString());
    log(2, "============= Member List =================\n");
    for (uint32_t i = 0; i < getMemberCount(); ++i)
        if (getSlot(static_cast<int>(i)).m_state > kMemberPlaceholder)
            log(2, "\t%u: %s\n", i, getSlot(static_cast<int>(i)).toString());
    log(2, "===========================================\n");
    raise(MessageTypeUserJoinComplete, member);
}

// Completes every member in the local list, then also marks the users in m_localUsers, which need
// not have a slot. A refused transition is only logged: m_joinState becomes JoinJoined either way,
// and from then on getHostLossReason() stops reporting connect failures.
void GameSession::completeLocalJoin()
{
    for (int i = 0; i < getLocalList().getCount(); ++i) {
        Member* member = getLocalList().at(i);
        if (online::User* user = userOf(*member))
            user->m_state = 5;
        setJoinComplete(member->m_index);
    }
    for (online::User* user : m_localUsers)
        user->m_state = 5;
    if (!readyState(StateJoined))
        log(2, "No transition to ready\n");
    m_joinState = JoinJoined;
}

// Completes, rather than removes, remote members that have hung too long without a connection
// object. One that still has a connection is left alone here. The signed difference survives a
// clock wrap: joined at 0xFFFFFF00 and checked at 0x100 gives 512 ms.
void GameSession::completeStaleJoins(uint32_t now)
{
    for (int i = 0; i < getRemoteList().getCount(); ++i) {
        Member* m = getRemoteList().at(i);
        if (m->m_state >= kMemberRegistered && m->m_state < kMemberJoined && m->m_connection == nullptr &&
            static_cast<int32_t>(now - m->m_joinTime) > static_cast<int32_t>(kStaleJoinMs))
            setJoinComplete(m->m_index);
    }
}

void GameSession::kickStaleMembers(uint32_t now)
{
    for (uint32_t i = 0; i < getMemberCount(); ++i) {
        const Member& m = getSlot(static_cast<int>(i));
        // Wrap-safe: a time stamp from the future is no age at all.
        const int32_t age = static_cast<int32_t>(now - m.m_joinTime);
        // Registered and connected members have separate limits, and other states are not timed
        // out. kick() refuses local members and does nothing on a client, so only the host's
        // remote members are really removed. The slot may be wiped by the kick, so m must not be
        // read after it.
        if ((m.m_state == kMemberRegistered && age > static_cast<int32_t>(kStaleRegisteredMs)) ||
            (m.m_state == kMemberConnected && age > static_cast<int32_t>(kStaleConnectedMs))) {
            log(3, "Kicking member %u stuck joining for %d ms\n", i, age);
            kick(static_cast<int32_t>(i));
        }
    }
}

} // namespace kz::online
