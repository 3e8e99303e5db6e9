/*
 * Takes a socket through init and bind, which is as far as connect and listen go here; both judge
 * success by the state reached.
 */
#include "kz/network/kzConnectedSocket.h"

namespace kz::network {

bool ConnectedSocket::connect(const char* url)
{
    SocketAddress address(url);
    return connect(static_cast<void*>(&address));
}

bool ConnectedSocket::connect(void*)
{
    if (m_socketState < StateInited)
        init();
    if (m_socketState == StateInited)
        bind(SocketAddress(m_localAddress.getTransport()));
    return m_socketState == StateBound;
}

bool ConnectedSocket::listen(const SocketAddress& address, uint32_t)
{
    if (m_socketState < StateInited)
        init();
    if (m_socketState == StateInited)
        bind(address);
    return m_socketState == StateBound;
}

bool ConnectedSocket::listen(uint32_t backlog)
{
    // A copy, because binding may write m_localAddress while the address parameter would still
    // refer to it.
    const SocketAddress local = m_localAddress;
    return listen(local, backlog);
}

} // namespace kz::network
