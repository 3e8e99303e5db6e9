// The game session's messages: the handlers registered on each connection of the session, the
// senders and the handling of what arrives.

#include "kz/base/kzLogSink.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzMessageHandlerAdapter.h"
#include "kz/online/kzArbitrationClient.h"
#include "kz/online/kzGameSession.h"

#include <algorithm>
#include <vector>

namespace kz::online {

namespace {

using S = GameSessionSettings;
using Target = Message::Target;

template <typename M>
M targeted(uint32_t type, uint32_t id = 0)
{
    M message;
    message.m_target = Target(type);
    message.m_target.m_id = id;
    return message;
}

} // namespace

namespace session_message {

// The adapter of one received message type. A message that its load refused (a count over its
// bound, a member id past the table) is dropped with a warning before the group routes or relays
// it, together with the rest of its data.
template <typename M>
class SessionHandler : public network::MessageHandlerAdapter<M, GameSession> {
    using Base = network::MessageHandlerAdapter<M, GameSession>;

public:
    // onMessageReceived is overloaded per message type; the cast to the adapter's Operation type
    // picks the overload for M, so a message type without a matching overload fails to compile
    // here.
    explicit SessionHandler(GameSession* session)
        : Base(session, static_cast<typename Base::Operation>(&GameSession::onMessageReceived)), m_session(session)
    {
    }
    typename Base::HandleFunction getHandler() const override { return &checkedHandle; }

private:
    // The adapter arrives as context and is cast back to the type whose getHandler returned this
    // function. Base::handleMessage runs only once the refusal check has passed.
    static bool checkedHandle(network::MessageHandler* context, Message& message, network::Stream& stream)
    {
        const char* refusal = static_cast<SessionHandler*>(context)->getMessage().m_refusal;
        if (refusal != nullptr) {
            KZ_LOG_WARNING("Dropped message '%s' from %u: %s\n", message.getTypeName(),
                           static_cast<uint32_t>(message.m_sender), refusal);
            return false;
        }
        // Must come before the dispatch: the join request handler reads its connection from
        // m_arrival and drops a request that has none.
        static_cast<SessionHandler*>(context)->m_session->noteArrival(stream.getConnection());
        return Base::handleMessage(context, message, stream);
    }

    GameSession* m_session;
};

} // namespace session_message

using session_message::SessionHandler;

// One adapter per received type, all bound to the same session. The array points into this very
// object, so a copied or moved instance would hold addresses inside the old one; getMessageHandler
// makes the instance and destroy frees it.
struct GameSession::MessageHandlers {
    explicit MessageHandlers(GameSession* s)
        : joinRequest(s), joinResponse(s), userJoining(s), userJoinComplete(s), userLeft(s), userSettingsSet(s),
          userFinished(s), userFaulted(s), gameSettingsSet(s), sessionSettingsSet(s), rankingData(s),
          sessionNonce(s), sessionInfo(s), hostMigrationInfo(s), meshResolved(s), enterMatchmaking(s),
          leaveMatchmaking(s), playTime(s)
    {
    }
    // In the order of registration.
    network::MessageHandler* all[18] = {&joinRequest,     &joinResponse,       &userJoining,      &userJoinComplete,
                                        &userLeft,        &userSettingsSet,    &userFinished,     &userFaulted,
                                        &gameSettingsSet, &sessionSettingsSet, &rankingData,      &sessionNonce,
                                        &sessionInfo,     &hostMigrationInfo,  &meshResolved,     &enterMatchmaking,
                                        &leaveMatchmaking, &playTime};

    SessionHandler<MessageJoinRequest> joinRequest;
    SessionHandler<MessageJoinResponse> joinResponse;
    SessionHandler<MessageUserJoining> userJoining;
    SessionHandler<MessageUserJoinComplete> userJoinComplete;
    SessionHandler<MessageUserLeft> userLeft;
    SessionHandler<MessageUserSettingsSet> userSettingsSet;
    SessionHandler<MessageUserFinished> userFinished;
    SessionHandler<MessageUserFaulted> userFaulted;
    SessionHandler<MessageGameSettingsSet> gameSettingsSet;
    SessionHandler<MessageSessionSettingsSet> sessionSettingsSet;
    SessionHandler<MessageRankingData> rankingData;
    SessionHandler<MessageSessionNonce> sessionNonce;
    SessionHandler<MessageSessionInfo> sessionInfo;
    SessionHandler<MessageHostMigrationInfo> hostMigrationInfo;
    SessionHandler<MessageMeshResolved> meshResolved;
    SessionHandler<MessageEnterMatchmaking> enterMatchmaking;
    SessionHandler<MessageLeaveMatchmaking> leaveMatchmaking;
    SessionHandler<MessagePlayTime> playTime;
    // The streams the handlers are registered on.
    std::vector<network::MessageDispatcher*> dispatchers;
};

// The wire types, position by position the same as the array in MessageHandlers: index 0 is the
// join request in both, index 17 the play time. Lookup and unregistering pair the two by index, so
// a new type needs a handler member, its constructor entry and the same place in both arrays.
const uint8_t GameSession::kReceivedTypes[18] = {
    MessageJoinRequest::kType,        MessageJoinResponse::kType,    MessageUserJoining::kType,
    MessageUserJoinComplete::kType,   MessageUserLeft::kType,        MessageUserSettingsSet::kType,
    MessageUserFinished::kType,       MessageUserFaulted::kType,     MessageGameSettingsSet::kType,
    MessageSessionSettingsSet::kType, MessageRankingData::kType,     MessageSessionNonce::kType,
    MessageSessionInfo::kType,        MessageHostMigrationInfo::kType, MessageMeshResolved::kType,
    MessageEnterMatchmaking::kType,   MessageLeaveMatchmaking::kType, MessagePlayTime::kType,
};

void GameSession::unregisterReceivedTypes(network::MessageDispatcher& dispatcher, const MessageHandlers& handlers)
{
    for (size_t i = 0; i < sizeof(kReceivedTypes); ++i)
        dispatcher.unregisterHandler(kReceivedTypes[i], handlers.all[i]);
}

// Takes the handlers off every listed stream before freeing them, as a dispatcher would otherwise
// keep pointers to deleted objects. The listed dispatchers must still be alive here, so a
// connection has to go through unregisterMessageHandlers before its stream is destroyed.
void GameSession::destroy(MessageHandlers* handlers)
{
    for (network::MessageDispatcher* dispatcher : handlers->dispatchers)
        unregisterReceivedTypes(*dispatcher, *handlers);
    delete handlers;
}

// ------------------------------------------------------------------------------------------------
// Handlers on the connections

network::MessageHandler* GameSession::getMessageHandler(uint8_t wireType)
{
    // The handlers are made on first use, so a session that never registered a connection has
    // none, and the unregister path has to allow for that.
    if (m_handlers == nullptr)
        m_handlers.reset(new MessageHandlers(this));
    for (size_t i = 0; i < sizeof(kReceivedTypes); ++i)
        if (kReceivedTypes[i] == wireType)
            return m_handlers->all[i];
    return nullptr;
}

bool GameSession::registerMessageHandlers(network::Connection& connection)
{
    auto* dispatcher =
        dynamic_cast<network::MessageDispatcher*>(connection.getStream(network::StreamSettings::DescGameSession));
    if (dispatcher == nullptr) {
        log(4, "No game-session stream on the connection -- handlers not registered\n");
        return false;
    }
    registerMessageHandlers(*dispatcher);
    return true;
}

void GameSession::registerMessageHandlers(network::MessageDispatcher& dispatcher)
{
    for (uint8_t type : kReceivedTypes)
        dispatcher.registerHandler(type, getMessageHandler(type));
    std::vector<network::MessageDispatcher*>& known = m_handlers->dispatchers;
    // Each dispatcher is listed once: unregisterMessageHandlers erases a single entry, and a
    // second one would be left pointing to a stream that may be gone.
    if (std::find(known.begin(), known.end(), &dispatcher) == known.end())
        known.push_back(&dispatcher);
    StateMachine::registerMessageHandlers(dispatcher);
}

// Undoes registerMessageHandlers in reverse order, the state machine's handlers first. Those are
// taken off whether or not this session registered its own; the session's own come off only if the
// dispatcher is in the known list, so a second call leaves them alone.
void GameSession::unregisterMessageHandlers(network::Connection& connection)
{
    auto* dispatcher =
        dynamic_cast<network::MessageDispatcher*>(connection.getStream(network::StreamSettings::DescGameSession));
    if (dispatcher == nullptr)
        return;
    StateMachine::unregisterMessageHandlers(*dispatcher);
    if (m_handlers == nullptr)
        return;
    std::vector<network::MessageDispatcher*>& known = m_handlers->dispatchers;
    const auto at = std::find(known.begin(), known.end(), dispatcher);
    if (at == known.end())
        return;
    unregisterReceivedTypes(*dispatcher, *m_handlers);
    known.erase(at);
}

// Binds the connection, registers the handlers and only then listens to its control events. It
// serves the client's connection to its host, a joiner's connection on the host and direct
// connections between members. Without a game-session stream no listener is added here.
bool GameSession::attachConnection(network::Connection& connection)
{
    bindConnection(connection);
    if (!registerMessageHandlers(connection))
        return false;
    connection.addControlListener(this);
    return true;
}

// ------------------------------------------------------------------------------------------------
// Senders

void GameSession::raise(int32_t type, int32_t member)
{
    // Tells the listeners on this machine. Senders and handlers raise the same event types, so a
    // listener hears of a change alike whether it began here or came in as a message.
    Event event;
    event.m_type = type;
    event.m_member = member;
    notifyListeners(event);
}

// Only the host's game settings go out to the group; on a client this just raises the event. The
// handler of the join answer uses that to announce the settings it has taken over.
void GameSession::sendGameSettings()
{
    if (isHost()) {
        auto message = targeted<MessageGameSettingsSet>(Target::TypeGroup);
        message.m_game = m_settings.m_game;
        send(message);
    }
    raise(MessageTypeGameSettingsSet);
}

void GameSession::sendSessionSettings()
{
    auto message = targeted<MessageSessionSettingsSet>(Target::TypeGroup);
    message.m_session = m_settings;
    send(message);
    raise(MessageTypeSessionSettingsSet);
}

void GameSession::sendUserSettings(int32_t member)
{
    if (member < 0 || member >= static_cast<int32_t>(getMemberCount()))
        return;
    const online::User* user = userOf(getSlot(member));
    if (user == nullptr)
        return;
    auto message = targeted<MessageUserSettingsSet>(Target::TypeGroup);
    message.m_member = static_cast<uint16_t>(member);
    message.m_userSettings = user->m_settings;
    send(message);
    raise(MessageTypeUserSettingsSet, member);
}

void GameSession::sendMeshResolved()
{
    const int32_t own = getLocalIndex();
    auto message = targeted<MessageMeshResolved>(Target::TypeGroup);
    message.m_word = own >= 0 ? getSlot(own).m_routeMask : 0;
    send(message);
}

// A client reports only its own local members, to the host, and leaves the time at 0; the host
// tells the group with the time given. When remote member 3 leaves, a client sends nothing, but
// its listeners still get the event.
void GameSession::sendUserLeft(int32_t member, uint32_t leaveTime)
{
    auto message = targeted<MessageUserLeft>(isHost() ? Target::TypeGroup : Target::TypeHost);
    message.m_member = static_cast<uint16_t>(member);
    message.m_leaveTime = isHost() ? leaveTime : 0;
    // A remote member's leave is the host's to announce.
    if (isHost() || (isRegistered(member) && !getSlot(member).isRemote()))
        send(message);
    raise(MessageTypeUserLeft, member);
}

void GameSession::sendHostRank()
{
    auto message = targeted<MessageHostMigrationInfo>(Target::TypeGroup);
    message.m_word = calculateHostRank();
    send(message);
}

// The status is a state index that picks the receiver's action: StateHostMigrated, as sent by
// migrateHost, can make the receiver take the sender for its new host.
void GameSession::sendSessionInfo(const Message::Target& target, uint64_t sessionId, uint32_t freeSlots,
                                  uint8_t status)
{
    MessageSessionInfo message;
    message.m_target = target;
    message.m_sessionId = sessionId;
    message.m_session = m_settings;
    if (network::Connection* host = getHostConnection())
        message.m_hostAddress = host->getRemoteAddress();
    message.m_freeSlots = freeSlots;
    message.m_status = status;
    send(message);
}

void GameSession::sendRankingData(const MessageRankingData& data)
{
    auto message = targeted<MessageRankingData>(Target::TypeGroup);
    // Assigns through the body type only, so the target set above stays and the one in data is not
    // copied over it.
    static_cast<session_message::RankingDataBody&>(message) = data;
    send(message);
}

void GameSession::sendUserFinished(int32_t member, bool finished)
{
    auto message = targeted<MessageUserFinished>(Target::TypeGroup);
    message.m_member = static_cast<uint16_t>(member);
    message.m_finished = finished ? 1 : 0;
    send(message);
    raise(MessageTypeUserFinished, member);
}

void GameSession::sendUserFaulted(int32_t member)
{
    auto message = targeted<MessageUserFaulted>(Target::TypeGroup);
    message.m_member = static_cast<uint16_t>(member);
    send(message);
    raise(MessageTypeUserFaulted, member);
}

// The receiver hands the value to addPlayTime, so it is an amount to add and not a running total:
// 1000 and then 2500 make 3500.
void GameSession::sendPlayTime(uint32_t milliseconds)
{
    auto message = targeted<MessagePlayTime>(Target::TypeGroup);
    message.m_word = milliseconds;
    send(message);
}

void GameSession::sendEnterMatchmaking()
{
    auto message = targeted<MessageEnterMatchmaking>(Target::TypeGroup);
    send(message);
    raise(MessageTypeEnterMatchmaking);
}

void GameSession::sendLeaveMatchmaking()
{
    auto message = targeted<MessageLeaveMatchmaking>(Target::TypeGroup);
    send(message);
    raise(MessageTypeLeaveMatchmaking);
}

// ------------------------------------------------------------------------------------------------
// Handling

bool GameSession::isRegistered(int32_t member)
{
    // The range is checked first, so getSlot is not asked for an index outside the table. Handlers
    // pass member ids from the wire through here: with 4 members, -1 and 4 fail on range, and 2
    // passes only if its slot has reached kMemberRegistered.
    return member >= 0 && member < static_cast<int32_t>(getMemberCount()) &&
           getSlot(member).m_state >= kMemberRegistered;
}

bool GameSession::onMessageReceived(TMessageStream<MessageGameSettingsSet>& message)
{
    m_settings.m_game = message.m_game;
    raise(MessageTypeGameSettingsSet);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageSessionSettingsSet>& message)
{
    // What only this machine decides stays its own: whether it is the host, and its switches.
    constexpr uint32_t own = S::flagBit(S::FlagIsHost) | S::flagBit(S::FlagIsHostAssigned) |
                             S::flagBit(S::FlagEnabled) | S::flagBit(S::FlagTimeSynced) |
                             S::flagBit(S::FlagMeshResolved);
    // A copy, so the flags can be merged before they are applied. If the own mask were 0x0F,
    // received flags 0x35 and present flags 0x4A would give 0x30 | 0x0A = 0x3A. A FlagIsHost set
    // by the sender thus does not make the receiver a host.
    Settings received = message.m_session;
    received.m_flags = (received.m_flags & ~own) | (m_settings.m_flags & own);
    applySettings(received);
    raise(MessageTypeSessionSettingsSet);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageUserJoining>& message)
{
    log(2, "Member [%s] started joining\n", message.m_member.m_user.getName());
    if (isRegistered(static_cast<int32_t>(message.m_member.m_id)))
        return true;
    const int32_t id = addRemoteMember(message.m_member);
    if (isRegistered(id))
        joinRemoteUser(id);
    return true;
}

// Has to follow the user joining message, which creates the slot. For an unknown member it is
// logged and consumed, and no slot is made.
bool GameSession::onMessageReceived(TMessageStream<MessageUserJoinComplete>& message)
{
    const int32_t member = message.m_member;
    const bool registered = isRegistered(member);
    log(2, "Join complete for user %u (registered=%u)\n", static_cast<uint32_t>(member), registered ? 1u : 0u);
    if (!registered) {
        log(4,
            "Received a join complete for member %u who is not previously registered -- host notification "
            "synchronization has failed!\n",
            static_cast<uint32_t>(member));
        return true;
    }
    if (online::User* user = userOf(getSlot(member)))
        user->m_state = 5;
    setJoinComplete(member);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageUserLeft>& message)
{
    if (isResetPending())
        return true;
    if (!isRegistered(message.m_member)) {
        log(3, "Leave of member %u, who is not registered -- ignored\n", static_cast<uint32_t>(message.m_member));
        return true;
    }
    // Set before the removal, so the slot already holds the time when removeMember works on it. A
    // leave reported by a client carries 0.
    getSlot(message.m_member).m_leaveTime = message.m_leaveTime;
    removeMember(message.m_member);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageUserSettingsSet>& message)
{
    const int32_t member = message.m_member;
    if (!isRegistered(member))
        return true;
    if (online::User* user = userOf(getSlot(member)))
        user->m_settings = message.m_userSettings;
    raise(MessageTypeUserSettingsSet, member);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageUserFinished>& message)
{
    if (!isRegistered(message.m_member)) {
        log(3, "Finish of member %u, who is not registered -- ignored\n", static_cast<uint32_t>(message.m_member));
        return true;
    }
    raise(MessageTypeUserFinished, message.m_member);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageUserFaulted>& message)
{
    if (!isRegistered(message.m_member)) {
        log(3, "Fault of member %u, who is not registered -- ignored\n", static_cast<uint32_t>(message.m_member));
        return true;
    }
    m_ranking.addFaults(message.m_member, 1);
    raise(MessageTypeUserFaulted, message.m_member);
    return true;
}

// Second half of a join on the host: admit has already given the connection a slot, and this
// request brings the user for it. Without a connection the request is dropped; on a client, in a
// closed session or from a connection without a slot it is refused.
bool GameSession::onMessageReceived(TMessageStream<MessageJoinRequest>& message)
{
    network::Connection* connection = m_arrival;
    if (connection == nullptr) {
        log(4, "Connection for join request from %u not found\n", static_cast<uint32_t>(message.m_sender));
        return true;
    }
    if (!isHost() || !isOpen()) {
        log(3, "Join request received when [%s:%s]\n", isHost() ? "host" : "client", isOpen() ? "open" : "closed");
        refuseJoin(connection);
        return true;
    }
    // The slot is found by the connection the request came in on, a pointer that admit stored, and
    // not by anything the message claims.
    int32_t id = -1;
    for (uint32_t i = 0; i < getMemberCount() && id < 0; ++i)
        if (getSlot(static_cast<int>(i)).m_state > kMemberPlaceholder && getSlot(static_cast<int>(i)).m_connection == connection)
            id = static_cast<int32_t>(i);
    if (id < 0) {
        log(3, "Received a join request from a user (%u) that has not previously been added\n",
            static_cast<uint32_t>(message.m_sender));
        refuseJoin(connection);
        return true;
    }
    Member& member = getSlot(id);
    auto user = std::make_unique<online::User>(message.m_user);
    user->m_profile = nullptr;
    user->m_settings.m_options.at(UserSettings::OptionDLCMask).set(static_cast<int32_t>(message.m_dlcMask));
    // The slot gets its pointer before the move, which empties user. It also comes before the
    // release of a user kept earlier under this id, so the slot does not point to a deleted one.
    member.m_user = user.get();
    m_remoteUsers[id] = std::move(user);
    // The joiner names its listening port; its address is the one its connection comes from, so
    // that no joiner can point the other members at a third machine.
    String named;
    String recorded;
    message.m_address.hostToString(named);
    member.m_remoteAddress.hostToString(recorded);
    log(2, "Setting client address to [%s] (was previously [%s])\n", named.getData(), recorded.getData());
    if (message.m_address.getAddress() != member.m_remoteAddress.getAddress())
        log(3, "Join request names another address than its connection's -- keeping the connection's\n");
    // Only the port and virtual port are taken over. If the connection came from port 50123 and
    // the message names port 4000, the slot ends with the connection's address and port 4000. This
    // is the field that connectToMember dials.
    member.m_remoteAddress.setPort(message.m_address.getPort());
    member.m_remoteAddress.setVirtualPort(message.m_address.getVirtualPort());
    joinRemoteUser(id);
    return true;
}

// Answers on the connection's own stream, because a refused joiner may have no member slot. The
// receiver turns the answer into ErrorJoinFailed. Slot and connection are left as they are.
void GameSession::refuseJoin(network::Connection* connection)
{
    MessageJoinResponse message;
    message.m_result = MessageJoinResponse::ResultRefused;
    writeStream(connection != nullptr ? connection->getStream(network::StreamSettings::DescGameSession) : nullptr,
                message);
}

// Carries on the join on the client: local members first, then the nonce and settings, then the
// members already in the session, and the join state last. A refusal only sets an error.
bool GameSession::onMessageReceived(TMessageStream<MessageJoinResponse>& message)
{
    if (message.m_result != MessageJoinResponse::ResultAccepted) {
        setError(ErrorJoinFailed, ReasonNone);
        return true;
    }
    if (isHost()) {
        log(3, "Join answer received on the host -- ignored\n");
        return true;
    }
    for (online::User* user : m_localUsers)
        joinLocalUser(user, message.m_member);
    // Inited was readied when the host connection came up, before this machine had a member of
    // its own; while the step is still on its way its new local members are ready as well.
    if (findRequest(StateInited) != nullptr)
        readyState(StateInited);
    m_sessionNonce = message.m_nonce;
    // The answer's settings, but whether this machine is the host stays its own.
    const bool host = isHost();
    m_settings = message.m_session;
    m_settings.setFlag(S::FlagIsHost, host);
    // This machine is not the host, so nothing is sent: the call only tells the listeners about
    // the new game settings.
    sendGameSettings();
    log(2, "Received %u existing users on join\n", static_cast<uint32_t>(message.m_members.size()));
    // Collected first and joined in one call, once the existing members have their slots and
    // flags. Local members are left out.
    std::vector<int32_t> existing;
    for (const MemberRecord& record : message.m_members) {
        const int32_t id = addRemoteMember(record);
        if (isRegistered(id) && getSlot(id).isRemote()) {
            getSlot(id).m_flags |= kFlagExistingMember;
            existing.push_back(id);
        }
    }
    joinRemoteUsers(existing);
    // The local join needs both this answer and the join step's action. If the action came first,
    // the state is already JoinJoining and the join is completed now; if not, the answer leaves
    // JoinJoining behind as the mark that one half is done.
    if (m_joinState == JoinJoining)
        completeLocalJoin();
    else
        m_joinState = JoinJoining;
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageRankingData>& message)
{
    // Only a registered member's own entry: the table never grows for a sender.
    const uint32_t sender = message.m_sender;
    if (!isRegistered(static_cast<int32_t>(sender))) {
        log(3, "Ranking data from member %u, who is not registered -- ignored\n", sender);
        return true;
    }
    // An entry is added at the sender's first report, before the setters address it by id. The
    // values are set, not added up, so the last report counts.
    if (m_ranking.getEntry(sender) == nullptr)
        m_ranking.addMember(sender);
    m_ranking.setFaults(sender, message.m_faults);
    m_ranking.setTime(sender, message.m_time);
    m_ranking.setProgress(sender, message.m_progress);
    m_ranking.setFlags(sender, message.m_rankingFlags);
    m_ranking.setValue(sender, message.m_value);
    return true;
}

// Accepted only while the arbitration step is requested; at any other time the stored nonce stays
// as it was. A missing arbitrated flag is only logged, and the nonce is still used.
bool GameSession::onMessageReceived(TMessageStream<MessageSessionNonce>& message)
{
    if (!isStateRequested(StateArbitrationConfigured)) {
        const kz::State* current = getCurrentState();
        log(3, "Received session nonce in state '%s'\n",
            current != nullptr ? getStateName(current->getIndex()) : "<invalid>");
        return true;
    }
    if (!m_settings.hasFlag(S::FlagArbitrated))
        log(4, "Received session nonce and arbitrated flag is not set!\n");
    m_sessionNonce = message.m_nonce;
    if (ArbitrationClient* arbitration = ArbitrationClient::getInstance())
        arbitration->registerSession(this);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageHostMigrationInfo>& message)
{
    const int32_t sender = message.m_sender;
    if (!isRegistered(sender))
        return true;
    log(2, "Setting host rank 0x%x for member %u\n", message.m_word, static_cast<uint32_t>(sender));
    getSlot(sender).m_hostRank = message.m_word;
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageMeshResolved>& message)
{
    const int32_t sender = message.m_sender;
    // Keeps one bit per possible member and drops the rest: if kMaxMembers were 8, the mask would
    // be 0xFF and a word of 0x1F3 would become 0xF3. The shift needs kMaxMembers to be below 32.
    if (isRegistered(sender))
        getSlot(sender).m_routeMask = message.m_word & ((1u << kMaxMembers) - 1);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageEnterMatchmaking>& /*message*/)
{
    raise(MessageTypeEnterMatchmaking);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessageLeaveMatchmaking>& /*message*/)
{
    raise(MessageTypeLeaveMatchmaking);
    return true;
}

bool GameSession::onMessageReceived(TMessageStream<MessagePlayTime>& message)
{
    addPlayTime(message.m_word);
    return true;
}

} // namespace kz::online
