/*
 * Finds sessions on the local network and advertises those created here. init opens the socket,
 * querySessions sends the first probe, and each onTimeout sends another or ends the query;
 * meanwhile replies drained from the inbox pass through handleDatagram into m_results, which
 * endQuery hands to deliver. Sessions made by createSession are listened to, and their state
 * transitions register them with the server or withdraw them. m_queryState gates the work: a query
 * starts only when inited, and replies count only while querying.
 */
#include "kz/online/lan/kzLANSessionClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/mp/session/kzTransition.h"
#include "kz/mp/session/kzTransitionMessages.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzWin32Socket.h"
#include "kz/online/lan/kzLANSessionServer.h"
#include "kz/online/lan/kzLANWire.h"
#include "kz/system/kzTimerManager.h"

#include <algorithm>
#include <memory>

namespace kz::mp {

const SettingsSchema& LANSessionClient::Settings::schema()
{
    using S = LANSessionClient::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames);
    return schema;
}

LANSessionClient::LANSessionClient(LANSessionServer* server, network::ConnectionFactory* factory)
    : m_server(server), m_factory(factory)
{
}

LANSessionClient::~LANSessionClient()
{
    deinit();
    clearResults();
    // The sessions are not owned and may outlive this client, so none may keep a pointer to it as
    // a listener.
    for (online::GameSession* session : m_created) {
        session->removeEventListener(this);
        session->removeDeletionListener(this);
    }
}

int32_t LANSessionClient::option(int index) const
{
    // An option missing from the table reads as 0; a missing probe count therefore ends the query
    // at the first expiry.
    return index < m_lanSettings.m_options.getCount() ? m_lanSettings.m_options[index].value : 0;
}

bool LANSessionClient::init()
{
    if (m_queryState != QueryStateNone)
        return m_queryState == QueryStateInited;
    m_sessionSettings = m_lanSettings;
    network::SocketAddress any(network::ProtocolSettings::DescUDP);
    m_socket = lan_wire::openSocket(m_factory, any, true);
    if (m_socket == nullptr) {
        KZ_LOG_WARNING("Failed to create broadcast socket\n");
        return false;
    }
    m_inbox.attach(*m_socket);
    // The base's init runs only once the socket is bound. If either step fails, the inbox is
    // detached before the socket is closed, and the state stays StateNone's counterpart
    // QueryStateNone, so init can be tried again.
    if (m_socket->getState() != network::Socket::StateBound || !online::SessionClient::init()) {
        m_inbox.detach(*m_socket);
        lan_wire::closeSocket(m_socket);
        return false;
    }
    m_queryState = QueryStateInited;
    return true;
}

void LANSessionClient::deinit()
{
    // A repeated call ends here, as when the destructor follows an uninit.
    if (m_queryState == QueryStateNone)
        return;
    stopTimer();
    if (m_server != nullptr)
        m_server->close();
    if (m_socket != nullptr)
        m_inbox.detach(*m_socket);
    lan_wire::closeSocket(m_socket);
    m_queryState = QueryStateNone;
    m_stop = 0;
    // The qualified call bypasses this class's own uninit, which would only lead back into deinit.
    OnlineClient::uninit();
}

bool LANSessionClient::querySessions(const online::GameSessionSettings& search)
{
    // A refused call leaves a running query, its settings and its results untouched.
    if (m_queryState != QueryStateInited) {
        KZ_LOG_WARNING("Tried to start query in state %u\n", static_cast<unsigned>(m_queryState));
        return true;
    }
    m_query = search;
    String text;
    m_query.toString(text);
    KZ_LOG_INFO("Querying sessions with settings [%s]\n", text.getData());
    m_probesSent = 0;
    clearResults();
    sendProbe();
    m_queryState = QueryStateQuerying;
    return true;
}

void LANSessionClient::sendProbe()
{
    network::SocketAddress destination(
        m_server != nullptr ? m_server->getSettings().m_parameters.at(LANSessionServer::Settings::ParameterAddress).text
                            : String());
    destination.setAddress(lan_wire::probeAddressFor(destination.getAddress()));
    // The query has one byte for the mode: 257 goes out as 1, and the server cuts its sessions'
    // modes the same way before comparing.
    const uint8_t mode = static_cast<uint8_t>(m_query.getOption(online::GameSessionSettings::OptionMode));
    String text;
    destination.toString(text);
    KZ_LOG_INFO("Sending probe for sessions of mode %u to address '%s'\n", static_cast<unsigned>(mode), text.getData());
    const uint8_t query[lan_wire::kQueryLength] = {lan_wire::kTypeQuery, mode};
    if (auto* socket = dynamic_cast<network::Win32Socket*>(m_socket))
        socket->write(query, sizeof(query), destination);
    if (!isPending())
        if (system::TimerManager* timers = getSystemTimers()) {
            // A negative interval becomes 0 before the cast; -1 would otherwise turn into a period
            // of 4294967295.
            setPeriod(static_cast<uint32_t>(std::max(option(Settings::OptionProbeInterval), 0)));
            timers->startOneShotTimer(this);
        }
    // Counted even when nothing could be written, so a query without a usable socket still reaches
    // its last probe and ends.
    ++m_probesSent;
}

void LANSessionClient::onTimeout(uint32_t)
{
    if (m_queryState != QueryStateQuerying)
        return;
    // Replies whose hand-over is still on its way count for this query.
    m_inbox.drain();
    // With three probes configured, querySessions sends the first, the expiries at counts 1 and 2
    // send the others, and the expiry at 3 ends the query, which leaves the last probe one
    // interval for its replies. The signed 64-bit comparison makes a negative setting end the
    // query too, instead of acting as a huge count.
    if (m_stop == 0 && static_cast<int64_t>(m_probesSent) < option(Settings::OptionNumProbes)) {
        sendProbe();
        return;
    }
    endQuery();
}

void LANSessionClient::endQuery()
{
    m_stop = 0;
    // The state is reset before deliver, so a listener can start the next query from inside its
    // callback.
    m_queryState = QueryStateInited;
    // The listener owns what it is handed.
    std::vector<online::SessionDescription*> found;
    // Taking the results out first means a query started by the listener, which calls
    // clearResults, cannot delete the descriptions being handed over.
    found.swap(m_results);
    deliver(found);
}

void LANSessionClient::clearResults()
{
    for (online::SessionDescription* description : m_results)
        delete description;
    m_results.clear();
}

online::GameSession* LANSessionClient::createSession(const online::GameSessionSettings& settings)
{
    KZ_LOG_INFO("CREATING LAN SESSION\n");
    online::GameSession* session = online::SessionClient::createSession(settings);
    if (session != nullptr) {
        session->addEventListener(this);
        session->addDeletionListener(this);
        // onGameSessionDeleted removes the entry again, so the destructor does not touch a session
        // that is gone.
        m_created.push_back(session);
    }
    return session;
}

void LANSessionClient::registerSession(online::GameSession* session)
{
    if (session == nullptr || m_server == nullptr || (session->getSessionSettings().m_flags & kAdvertisedFlag) == 0)
        return;
    KZ_LOG_INFO("Initializing session server\n");
    if (m_server->getState() == LANSessionServer::StateNone)
        m_server->init();
    // The session is listed even when init failed; the server is then still in StateNone, and the
    // next registration tries to open it again.
    m_server->registerSession(session);
}

void LANSessionClient::unregisterSession(online::GameSession* session)
{
    if (m_server != nullptr)
        m_server->unregisterSession(session);
}

bool LANSessionClient::onStateMachineEvent(StateMachine& machine, TransitionEvent& event)
{
    if (event.m_type != transition_message::EventTypeTransition || event.m_transition == nullptr)
        return true;
    auto* session = dynamic_cast<online::GameSession*>(&machine);
    if (session == nullptr)
        return true;
    const int32_t target = event.m_transition->getTargetIndex();
    // Other targets change nothing, so a session stays advertised through its later states until
    // it goes back to StateNone. Reaching StateInited again is harmless, since the server ignores
    // a session it already lists.
    if (target == online::GameSession::StateNone)
        unregisterSession(session);
    else if (target == online::GameSession::StateInited)
        registerSession(session);
    return true;
}

void LANSessionClient::onGameSessionEvent(online::GameSession&, const online::GameSession::Event&)
{
}

void LANSessionClient::onGameSessionDeleted(online::GameSession& session)
{
    unregisterSession(&session);
    m_created.erase(std::remove(m_created.begin(), m_created.end(), &session), m_created.end());
}

void LANSessionClient::handleDatagram(const uint8_t* data, int length, const network::SocketAddress& from)
{
    // An empty datagram reads as type 0, and below, one without a count byte reads as a count of
    // 0.
    const uint8_t type = length > 0 ? data[0] : 0;
    if (type != lan_wire::kTypeReply) {
        KZ_LOG_WARNING("Received packet of type %u\n", static_cast<unsigned>(type));
        return;
    }
    const unsigned count = length > 1 ? data[1] : 0;
    KZ_LOG_INFO("Received a session reply with %u sessions\n", count);
    ByteReader in(data + 2, std::max(length - 2, 0));
    // The count is the sender's claim; the loop also stops at the cap, which covers all the
    // replies of a query because m_results grows across them.
    for (unsigned i = 0; i < count && static_cast<int>(m_results.size()) < lan_wire::kMostResults; ++i) {
        auto description = std::make_unique<online::SessionDescription>();
        // A description that cannot be read ends the reply: those before it stay in the results,
        // and the unique_ptr frees this one.
        if (!lan_wire::readDescription(in, *description))
            return;
        // The host is where the reply came from; a host on this machine, though, answers from its
        // loopback address 127.0.0.1, which a session never connects to (it names itself there):
        // such a host is reached at the loopback address it listens at, when it names one.
        const uint32_t advertised = description->m_hostAddress.getAddress();
        if (from.getAddress() != lan_wire::kOwnLoopback || (advertised >> 24) != 127 ||
            advertised == lan_wire::kOwnLoopback)
            description->m_hostAddress.setAddress(from.getAddress());
        String text;
        description->m_hostAddress.toString(text);
        KZ_LOG_INFO("\tsession at address '%s'\n", text.getData());
        // From here the raw pointer belongs to m_results, until clearResults deletes it or
        // endQuery passes it on.
        m_results.push_back(description.release());
    }
}

} // namespace kz::mp
