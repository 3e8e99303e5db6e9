#pragma once

#include "kz/mp/session/kzLANSessionAccess.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/lan/kzLANInbox.h"

#include <cstdint>
#include <vector>

namespace kz::network {
class ConnectionFactory;
class Socket;
} // namespace kz::network

namespace kz::online {
struct SessionDescription;
} // namespace kz::online

namespace kz::mp {

// Answers the LAN clients' broadcast queries with the sessions this peer advertises: listens on
// a datagram socket at the configured address and replies to each query's sender with the
// registered sessions of the asked mode, in registration order. Queries are read on the socket's
// thread and answered on the owner's, when it drains the I/O subsystem's message dispatcher: the
// server runs on one thread at a time. A registered session that is deleted is forgotten.
class LANSessionServer : public online::GameSession::DeletionListener {
public:
    using Settings = LANSessionServerSettings;

    enum State : int32_t { StateNone = 0, StateInited = 1 };

    // "StateNone", "StateInited"; "<invalid>" past the last.
    static const char* getStateName(int state);
    // The description a reply carries of the session.
    static void describe(online::GameSession& session, online::SessionDescription& out);

    // factory: the connection factory the socket is bound through; null takes the network
    // subsystem's, and without one the socket binds itself.
    explicit LANSessionServer(network::ConnectionFactory* factory = nullptr);
    ~LANSessionServer() override;
    LANSessionServer(const LANSessionServer&) = delete;
    LANSessionServer& operator=(const LANSessionServer&) = delete;

    // Opens the socket at the address parameter; false when not in StateNone or not bound.
    bool init();
    void setState(int32_t state);
    // Appends the session unless it is registered already.
    void registerSession(online::GameSession* session);
    void unregisterSession(online::GameSession* session);
    // When inited: closes and deletes the socket, back to StateNone.
    void close();

    // A registered session that is deleted is unregistered.
    void onGameSessionDeleted(online::GameSession& session) override { unregisterSession(&session); }

    // One datagram from the sender, on the owner's thread.
    void handleDatagram(const uint8_t* data, int length, const network::SocketAddress& from);
    // Builds the reply to a query for the mode into the reply packet; its length, 0 when no
    // registered session has the mode.
    int buildReply(uint8_t mode);

    int32_t getState() const { return m_state; }
    Settings& getSettings() { return m_settings; }
    network::Socket* getSocket() const { return m_socket; }
    const std::vector<online::GameSession*>& getSessions() const { return m_sessions; }
    const uint8_t* getReply() const { return m_reply; }
    // Where the socket's datagrams wait for the owner's thread.
    lan_wire::DatagramInbox& getInbox() { return m_inbox; }
    void setConnectionFactory(network::ConnectionFactory* factory) { m_factory = factory; }

private:
    network::ConnectionFactory* factory() const;

    int32_t m_state = StateNone;
    std::vector<online::GameSession*> m_sessions;
    network::Socket* m_socket = nullptr;
    network::ConnectionFactory* m_factory = nullptr;
    Settings m_settings;
    uint8_t m_reply[4096] = {};
    lan_wire::DatagramInbox m_inbox{[this](const uint8_t* data, int length, const network::SocketAddress& from) {
        handleDatagram(data, length, from);
    }};
};

} // namespace kz::mp
