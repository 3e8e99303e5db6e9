/*
 * Answers session queries from a list of registered sessions. init binds the socket and attaches
 * the inbox; each drained datagram reaches handleDatagram, which lets buildReply pack the matching
 * sessions into m_reply and writes that packet back to the sender. The list does not depend on the
 * socket: sessions can be added or removed in either state, and close keeps them, so a later init
 * advertises them again. The sessions are not owned; a deletion listener on each takes it off the
 * list.
 */
#include "kz/online/lan/kzLANSessionServer.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzWin32Socket.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/lan/kzLANWire.h"

#include <algorithm>
#include <cstring>

namespace kz::mp {

namespace {
const char* const kLANServerStateNames[] = {"StateNone", "StateInited"};
} // namespace

const char* LANSessionServer::getStateName(int state)
{
    return state >= 0 && state < 2 ? kLANServerStateNames[state] : "<invalid>";
}

void LANSessionServer::describe(online::GameSession& session, online::SessionDescription& out)
{
    out.m_sessionId = session.getSessionNumber();
    out.m_settings = session.getSessionSettings();
    out.m_hostAddress = session.getHostAddress();
    // A negative slot count is sent as 0; cast directly, -1 would read as 4294967295 free slots.
    out.m_freeSlots = static_cast<uint32_t>(std::max(session.getFreeSlots(), 0));
}

LANSessionServer::LANSessionServer(network::ConnectionFactory* factory) : m_factory(factory)
{
}

LANSessionServer::~LANSessionServer()
{
    close();
    // close leaves the list alone, so the listeners still set on the remaining sessions are
    // removed here.
    for (online::GameSession* session : m_sessions)
        session->removeDeletionListener(this);
}

network::ConnectionFactory* LANSessionServer::factory() const
{
    if (m_factory != nullptr)
        return m_factory;
    network::NetworkSubSystem* network = network::NetworkSubSystem::getInstance();
    return network != nullptr ? network->getConnectionFactory() : nullptr;
}

bool LANSessionServer::init()
{
    if (m_state != StateNone)
        return false;
    const network::SocketAddress address(m_settings.m_parameters.at(Settings::ParameterAddress).text);
    m_socket = lan_wire::openSocket(factory(), address, false);
    if (m_socket == nullptr || m_socket->getState() != network::Socket::StateBound) {
        lan_wire::closeSocket(m_socket);
        KZ_LOG_ERROR("Failed to start listening\n");
        return false;
    }
    // Attached only once the socket is bound, so the failure path above has nothing to detach.
    m_inbox.attach(*m_socket);
    String text;
    m_socket->getLocalAddress().toString(text);
    KZ_LOG_INFO("LAN session server listening at address '%s'\n ", text.getData());
    setState(StateInited);
    return true;
}

void LANSessionServer::setState(int32_t state)
{
    KZ_LOG_INFO("Changing state %s --> %s\n", getStateName(m_state), getStateName(state));
    m_state = state;
}

void LANSessionServer::registerSession(online::GameSession* session)
{
    if (session == nullptr || std::find(m_sessions.begin(), m_sessions.end(), session) != m_sessions.end())
        return;
    m_sessions.push_back(session);
    session->addDeletionListener(this);
}

void LANSessionServer::unregisterSession(online::GameSession* session)
{
    const auto found = std::find(m_sessions.begin(), m_sessions.end(), session);
    // Null ends here as well, since registerSession never lets it into the list.
    if (found == m_sessions.end())
        return;
    m_sessions.erase(found);
    session->removeDeletionListener(this);
}

void LANSessionServer::close()
{
    if (m_state != StateInited)
        return;
    // The inbox lets go of the socket before it is closed, and queries still waiting there are
    // dropped unanswered.
    if (m_socket != nullptr)
        m_inbox.detach(*m_socket);
    lan_wire::closeSocket(m_socket);
    setState(StateNone);
}

void LANSessionServer::handleDatagram(const uint8_t* data, int length, const network::SocketAddress& from)
{
    const uint8_t type = length > 0 ? data[0] : 0;
    if (type != lan_wire::kTypeQuery) {
        KZ_LOG_WARNING("Received packet of type %u\n", static_cast<unsigned>(type));
        return;
    }
    KZ_LOG_INFO("Received a session query\n");
    // The length check must come before data[1] is read. A peer with no sessions stays silent
    // instead of sending an empty reply.
    if (m_sessions.empty() || length < lan_wire::kQueryLength)
        return;
    const uint8_t mode = data[1];
    const int replyLength = buildReply(mode);
    if (replyLength == 0)
        return;
    KZ_LOG_INFO("\treplying with %u sessions of type %u\n", static_cast<unsigned>(m_reply[1]),
                static_cast<unsigned>(mode));
    if (auto* socket = dynamic_cast<network::Win32Socket*>(m_socket))
        socket->write(m_reply, static_cast<uint32_t>(replyLength), from);
}

int LANSessionServer::buildReply(uint8_t mode)
{
    ByteWriter out(m_reply, lan_wire::kPacketSize);
    // The second byte is the session count, written as 0 to hold its place and filled in once the
    // loop has counted.
    out.u8(lan_wire::kTypeReply).u8(0);
    int used = out.position();
    int count = 0;
    online::SessionDescription description;
    for (online::GameSession* session : m_sessions) {
        // Both modes are compared as single bytes, so a session of mode 257 answers a query for
        // mode 1.
        if (static_cast<uint8_t>(session->getSessionSettings().getOption(online::GameSessionSettings::OptionMode)) !=
            mode)
            continue;
        if (count == lan_wire::kMostPerReply)
            break;
        describe(*session, description);
        // Each description goes whole or not at all.
        ByteWriter one(m_reply + used, lan_wire::kPacketSize - used);
        // The first description that does not fit ends the reply, and later, smaller ones are not
        // tried. Bytes it may have left behind lie past used, so they are outside the length
        // returned.
        if (!lan_wire::writeDescription(one, description))
            break;
        // The offset moves only after a whole description: from 2 after the header, one of 60
        // bytes takes it to 62, where the next begins.
        used += one.position();
        ++count;
    }
    // Without a match the length is 0, not the 2 header bytes, which tells handleDatagram to send
    // nothing.
    if (count == 0)
        return 0;
    m_reply[1] = static_cast<uint8_t>(count);
    return used;
}

} // namespace kz::mp
