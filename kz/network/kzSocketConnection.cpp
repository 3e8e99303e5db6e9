/*
 * Starts a connection from the state its socket is already in. init first brings up the base
 * connection, then links the packet ring of a reliable socket, maps the socket's state to a
 * direction and a connection state, and last copies the addresses. The destructor undoes the ring
 * link.
 */
#include "kz/network/kzSocketConnection.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzConnectedSocket.h"
#include "kz/network/kzRDPSocket.h"
#include "kz/network/kzSocket.h"

namespace kz::network {

namespace {

// The address with the socket's transport protocol, when the socket names one.
SocketAddress withSocketTransport(const SocketAddress& address, const Socket& socket)
{
    SocketAddress result = address;
    // An option that is not set reads 0, so transport 0 means that the address keeps its own.
    const int32_t transport = socket.getSocketOption(SocketSettings::OptionProtocol);
    if (transport > 0)
        result.setTransport(static_cast<uint32_t>(transport));
    return result;
}

} // namespace

SocketConnection::SocketConnection(const Settings& settings, Socket* socket)
    : Connection(settings, socket), m_socket(socket)
{
}

SocketConnection::~SocketConnection()
{
    // The cast yields null for a null socket as well as for one of another type.
    if (auto* rdp = dynamic_cast<RDPSocket*>(m_socket))
        rdp->setConnectionRing(nullptr);
}

bool SocketConnection::init()
{
    if (m_socket == nullptr)
        return false;
    if (!Connection::init())
        return false;
    // Packets the reliable socket is done with go back to this connection's ring.
    if (auto* rdp = dynamic_cast<RDPSocket*>(m_socket))
        rdp->setConnectionRing(&getBuffer().getRing().getRing());
    const uint8_t state = m_socket->getState();
    switch (state) {
    case Socket::StateConnecting:
        setDirection(DirectionConnecting);
        setState(StateConnecting);
        break;
    case Socket::StateConnected:
        // A socket that is connected before its connection exists is treated as accepted from the
        // peer.
        setDirection(DirectionAccepted);
        setConnected();
        break;
    case Socket::StateError:
    case Socket::StateClosing:
    case Socket::StateListening:
        KZ_LOG_ERROR("Socket in invalid state '%s' when initing connection\n", Socket::getStateName(state));
        break;
    default:
        if (state >= 10)
            KZ_LOG_FATAL("Invalid state\n");
        break;
    }
    setLocalAddressFrom(withSocketTransport(m_socket->getLocalAddress(), *m_socket));
    // Only a ConnectedSocket has a remote address to copy; for other sockets it is left alone.
    if (const auto* connected = dynamic_cast<const ConnectedSocket*>(m_socket))
        setRemoteAddressFrom(withSocketTransport(connected->getRemoteAddress(), *m_socket));
    return true;
}

} // namespace kz::network
