// The game session's connections: the listening socket and the admission of joiners on the host,
// the connection of a client to its host, the direct connections between members and the
// matching of the connections that other members open to this machine.

#include "kz/network/kzConnection.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzRDPSocket.h"
#include "kz/network/kzSocket.h"
#include "kz/online/kzGameSession.h"

#include <algorithm>

namespace kz::online {

namespace {

using S = GameSessionSettings;

// The backlog of the listening socket: pending opens beyond it are refused by the socket.
constexpr uint32_t kGameSessionListenBacklog = 16;
// The host address that can only be this machine: a client never connects to it.
constexpr uint32_t kGameSessionOwnMachine = 0x7F000001u;

// Tells a connection that is up, or going down, from one still being set up;
// handleConnectionAttempt needs the difference to choose between refusing a second connection and
// settling which of two stays.
bool isUsable(const network::Connection* connection)
{
    return connection != nullptr && (connection->getState() == network::Connection::StateConnected ||
                                     connection->getState() == network::Connection::StateClosing);
}

} // namespace

// A factory set on the session goes before the network subsystem's own. The result can be null,
// and each user in this file checks for it.
network::ConnectionFactory* GameSession::getConnectionFactory() const
{
    if (m_factory != nullptr)
        return m_factory;
    network::NetworkSubSystem* network = network::NetworkSubSystem::getInstance();
    return network != nullptr ? network->getConnectionFactory() : nullptr;
}

bool GameSession::startListening()
{
    const int type = m_settings.m_type.value;
    // Session types other than global and private do not listen, so for them this succeeds without
    // a socket.
    if (type != TypeGlobal && type != TypePrivate)
        return true;
    const network::SocketAddress address(m_settings.getParameter(S::ParameterListeningAddress));
    network::ConnectionFactory* factory = getConnectionFactory();
    // A socket kept from before listens on where it was; one that was reset is bound again.
    if (m_listening == nullptr && factory != nullptr && address.getTransport() != 0)
        m_listening.reset(factory->getSocket(address, 0));
    else if (m_listening != nullptr && m_listening->getState() < network::Socket::StateBound && factory != nullptr)
        factory->bindSocket(m_listening.get(), address);
    auto* socket = dynamic_cast<network::RDPSocket*>(m_listening.get());
    if (socket != nullptr)
        socket->setListener(io::IOEvent::CategoryControl, this);
    // A kept socket that is already listening passes without a second listen.
    if (socket == nullptr || (socket->getState() != network::Socket::StateListening &&
                              !socket->listen(socket->getLocalAddress(), kGameSessionListenBacklog))) {
        String text;
        address.toString(text);
        log(4, "Could not listen at address '%s'\n", text.getData());
        setError(ErrorInitFailed, ReasonNetwork);
        return false;
    }
    // Time sync is switched on for the host's listening socket and, in connect, for the connection
    // to the host.
    socket->getSocketSettings().m_options.at(network::SocketSettings::OptionSyncTime).set(isHost() ? 1 : 0);
    if (isHost()) {
        // Taken from the socket and not from the setting, so it is the address the socket really
        // has.
        m_hostAddress = socket->getLocalAddress();
        m_hostAddressSet = true;
    }
    String text;
    socket->getLocalAddress().toString(text);
    log(2, "Listening at address %s\n", text.getData());
    return true;
}

network::Connection* GameSession::connect(const network::SocketAddress& address, bool toHost)
{
    String text;
    address.toString(text);
    network::ConnectionFactory* factory = getConnectionFactory();
    network::Connection* connection = factory != nullptr ? factory->connect(address, 0) : nullptr;
    if (connection == nullptr) {
        log(3, "Failed to start connecting to '%s'\n", text.getData());
        return nullptr;
    }
    // Listed and listened to before the connection is started, so an early control event finds its
    // listener and releaseConnection can undo both if the start fails.
    m_connections.push_back(connection);
    connection->addControlListener(this);
    if (network::Socket* socket = connection->getSocket())
        socket->getSocketSettings().m_options.at(network::SocketSettings::OptionSyncTime).set(toHost ? 1 : 0);
    if (!connection->connect(-1)) {
        log(3, "Failed to start connecting to '%s'\n", text.getData());
        releaseConnection(connection);
        return nullptr;
    }
    // A client takes its network time from the host: the clock client runs on that connection.
    if (toHost)
        connection->createTimeSynchronizer();
    return connection;
}

void GameSession::connectToHost(TransitionRequest* request)
{
    String text;
    m_hostAddress.toString(text);
    log(2, "Connecting to host '%s'\n", text.getData());
    if (m_hostAddress.getAddress() == kGameSessionOwnMachine) {
        log(4, "The host address is this machine's loopback address -- not connecting\n");
        fail(request, ReasonNetwork);
        return;
    }
    // Set before connecting: onConnected switches on the join state and would log an invalid one
    // if it still found JoinNone.
    m_joinState = JoinConnecting;
    network::Connection* connection = connect(m_hostAddress, true);
    setHostConnection(connection);
    if (connection == nullptr)
        fail(request, ReasonNetwork);
}

// Starts the direct connection to another member. False covers an unknown member, one that already
// has a connection and a start that failed; only the last has tried anything.
bool GameSession::connectToMember(int32_t member)
{
    if (!isRegistered(member))
        return false;
    Member& m = getSlot(member);
    if (m.m_connection != nullptr)
        return false;
    network::Connection* connection = connect(m.m_remoteAddress, false);
    if (connection == nullptr)
        return false;
    // onConnected gets just the connection and finds the member again through this id.
    connection->setUserId(static_cast<uint32_t>(member));
    m.m_connection = connection;
    return true;
}

void GameSession::onConnected(network::Connection& connection)
{
    switch (m_joinState) {
    case JoinNone:
        log(4, "Invalid join state when connected\n");
        break;
    case JoinConnecting:
        log(2, "Connection to host established -- ending initialization phase!\n");
        // Requested before Inited is readied: its execution may run the join's action at once,
        // which moves the state on to JoinJoining, and the join answer completes the local join
        // only from there.
        m_joinState = JoinRequested;
        readyActiveRequest();
        // The handlers have to be on the stream before the request goes out, or the answer could
        // arrive with nothing registered to take it.
        attachConnection(connection);
        sendJoinRequest();
        break;
    default:
        // A direct connection to a member. In the half-done state too: the join answer has
        // named the member, whose join would otherwise never complete.
        if (&connection != getHostConnection())
            setMemberConnected(static_cast<int32_t>(connection.getUserId()), connection);
        break;
    }
}

void GameSession::sendJoinRequest()
{
    MessageJoinRequest message;
    message.m_target = Message::Target(Message::Target::TypeHost);
    if (network::Socket* socket = m_listening.get())
        message.m_address = socket->getLocalAddress();
    // Only the first local user travels in the request. The profile pointer is cleared in the
    // copy, as it has no meaning in another process, and the local user keeps its own. Without a
    // local user the request still goes out, with a default user.
    if (!m_localUsers.empty()) {
        online::User* user = m_localUsers.front();
        user->m_settings.clearModified();
        message.m_user = *user;
        message.m_user.m_profile = nullptr;
        const SettingArray<SettingNumber>& options = user->m_settings.m_options;
        if (UserSettings::OptionDLCMask < options.getCount())
            message.m_dlcMask = static_cast<uint32_t>(options[UserSettings::OptionDLCMask].value);
    } else {
        log(3, "No local user to join with\n");
    }
    send(message);
}

network::Connection* GameSession::acceptAttempt(network::RDPSocket& attempt)
{
    network::ConnectionFactory* factory = getConnectionFactory();
    network::RDPSocket* socket = factory != nullptr ? attempt.acceptSocket() : nullptr;
    network::Connection* connection = socket != nullptr ? factory->createConnectionOnSocket(socket, 0) : nullptr;
    if (connection == nullptr) {
        // A socket that got no connection has no other owner yet, so it is deleted here; if the
        // accept itself failed, deleting null does nothing.
        delete socket;
        return nullptr;
    }
    m_connections.push_back(connection);
    connection->addControlListener(this);
    return connection;
}

// First half of a join on the host: it makes the connection and a registered slot without a user;
// the user comes with the join request.
bool GameSession::admit(network::RDPSocket& attempt)
{
    log(2, "New user is trying to connect to session!\n");
    // The limit is checked against the slots and not m_freeSlots: each slot above placeholder
    // takes a place, even before its join is complete. With a limit of 4, three such slots let the
    // next joiner in and four reject it.
    uint32_t members = 0;
    for (uint32_t i = 0; i < getMemberCount(); ++i)
        if (getSlot(static_cast<int>(i)).m_state > kMemberPlaceholder)
            ++members;
    const bool migrating = findRequestForState(StateSessionMigrated) != nullptr;
    const bool coSession = m_settings.m_type.value == TypePrivate && isStateSet(StateCoSessionJoined);
    if (!isOpen() || migrating || coSession ||
        static_cast<int32_t>(members) >= m_settings.getOption(S::OptionMaxNumPlayers)) {
        log(3, "\tadmission denied for session <%s>\n", getStatusText());
        attempt.reject();
        return false;
    }
    network::Connection* connection = acceptAttempt(attempt);
    if (connection == nullptr)
        return false;
    attachConnection(*connection);
    String text;
    connection->getRemoteAddress().toString(text);
    log(2, "\tadmitting new player at address '%s'\n", text.getData());
    --m_freeSlots;
    Member record;
    record.m_flags = Member::FlagRemote;
    // The join request's handler finds the slot by this pointer.
    record.m_connection = connection;
    record.m_remoteAddress = connection->getRemoteAddress();
    const int32_t id = addMember(record);
    if (id < 0) {
        releaseConnection(connection);
        return false;
    }
    // A slot used before keeps the state of the record: registered now, whatever it held.
    Member& slot = getSlot(id);
    slot.m_state = kMemberRegistered;
    slot.m_joinTime = now();
    connection->setUserId(static_cast<uint32_t>(id));
    return true;
}

// The host admits joiners; a client keeps only connections from members it already knows, matched
// by remote address and port. What it can't match is released again.
void GameSession::handleConnectionAttempt(network::RDPSocket* attempt)
{
    if (attempt == nullptr || attempt->getPendingRequest() == 0)
        return;
    if (isHost()) {
        admit(*attempt);
        return;
    }
    network::Connection* connection = acceptAttempt(*attempt);
    if (connection == nullptr)
        return;
    const network::SocketAddress& from = connection->getRemoteAddress();
    Member* found = nullptr;
    for (int i = 0; i < getRemoteList().getCount() && found == nullptr; ++i) {
        Member* m = getRemoteList().at(i);
        // The port is compared too, since several members may share one address.
        if (m->m_remoteAddress.getAddress() == from.getAddress() && m->m_remoteAddress.getPort() == from.getPort())
            found = m;
    }
    String text;
    from.toString(text);
    if (found == nullptr) {
        log(4, "Could not find a user to associate connection '%s' with -- closing connection\n", text.getData());
        releaseConnection(connection);
        return;
    }
    if (found->m_connection != nullptr && isUsable(found->m_connection)) {
        log(4, "Received a connection attempt from user <%s:%u> we're already connected to!\n",
            found->getUserName(), static_cast<uint32_t>(found->m_index));
        releaseConnection(connection);
        return;
    }
    if (found->m_connection != nullptr) {
        log(4, "Received a connection attempt from user '%s' we're connecting to!\n", found->getUserName());
        // Of two machines connecting to each other, the one with the higher member id keeps its own.
        if (found->m_index <= getLocalIndex()) {
            // Both ends apply the rule and settle on the same connection: machine 2 gets an
            // attempt from member 1, finds 1 <= 2 and keeps its own; machine 1 gets the attempt
            // from member 2, finds 2 > 1 and drops its own for it.
            releaseConnection(connection);
            return;
        }
        network::Connection* own = found->m_connection;
        // Cleared before the release, so the slot does not point to a recycled connection;
        // releaseConnection itself leaves member slots alone.
        found->m_connection = nullptr;
        releaseConnection(own);
    } else {
        log(2, "Associated new connection with existing member '%s'\n", found->getUserName());
    }
    found->m_connection = connection;
    connection->setUserId(static_cast<uint32_t>(found->m_index));
    setMemberConnected(found->m_index, *connection);
}

void GameSession::setMemberConnected(int32_t member, network::Connection& connection)
{
    if (!isRegistered(member)) {
        log(4, "Could not find member the connection was established to when in join state %u!\n",
            static_cast<uint32_t>(m_joinState));
        return;
    }
    Member& m = getSlot(member);
    log(2, "Setting member <%s:%u> connected\n", m.getUserName(), static_cast<uint32_t>(member));
    attachConnection(connection);
    // Completes the join only for a member waiting in kMemberConnected; in any other state only
    // the connection is attached.
    if (m.m_state == kMemberConnected)
        setJoinComplete(member);
}

// Undoes what connect, acceptAttempt and attachConnection set up. The listener goes first, so
// disconnecting sends no control event back here, and the handlers come off while the stream still
// exists. After the recycle the pointer must not be used. Null is ignored.
void GameSession::releaseConnection(network::Connection* connection)
{
    if (connection == nullptr)
        return;
    connection->removeControlListener(this);
    unregisterMessageHandlers(*connection);
    unbindConnection(*connection);
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection), m_connections.end());
    if (connection->getState() > network::Connection::StateClosing)
        connection->disconnect(true);
    if (network::ConnectionFactory* factory = getConnectionFactory())
        factory->recycleConnection(connection);
}

void GameSession::releaseConnections()
{
    // Each call erases its connection from the list, so the loop ends; walking the list with
    // iterators would break, as the erase invalidates them.
    while (!m_connections.empty())
        releaseConnection(m_connections.back());
}

} // namespace kz::online
