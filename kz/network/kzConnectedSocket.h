#pragma once

#include "kz/network/kzSocket.h"

namespace kz::network {

// A socket with a peer: connects, and listens for peers.
class ConnectedSocket : public Socket {
public:
    using Socket::Socket;

    // Parses the text and connects to the address.
    bool connect(const char* url);
    // Device connect (data: a SocketAddress): init when needed, bind to the zero address when
    // only inited. True when bound.
    bool connect(void* data) override;
    // Init when needed and bind to the address when only inited. True when bound.
    virtual bool listen(const SocketAddress& address, uint32_t backlog);
    // The same on the socket's own local address.
    bool listen(uint32_t backlog);

    const SocketAddress& getRemoteAddress() const { return m_remoteAddress; }

protected:
    SocketAddress m_remoteAddress;
};

} // namespace kz::network
