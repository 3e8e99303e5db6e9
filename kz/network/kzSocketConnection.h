#pragma once

#include "kz/network/kzConnection.h"

namespace kz::network {

class Socket;

// The connection the connection factory makes: a connection over a socket, which takes its
// initial state and its addresses from the socket when it is initialised.
class SocketConnection : public Connection {
public:
    SocketConnection(const Settings& settings, Socket* socket);
    // A reliable socket that outlives the connection no longer returns packets to its ring.
    ~SocketConnection() override;

    // False without a socket or when the connection cannot be initialised. Otherwise a
    // connecting socket makes the connection connecting, a connected one connected (without
    // telling the listeners), and the addresses come from the socket.
    bool init() override;

    Socket* getSocket() const override { return m_socket; }

private:
    Socket* m_socket;
};

} // namespace kz::network
