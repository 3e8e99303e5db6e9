/*
 * Hands out sockets on which init() has already run, and null for types other than DescRDP; each
 * uses the factory's own endpoint, so the factory must outlive them.
 */
#include "kz/network/kzRDPSocketFactory.h"

#include "kz/network/kzRDPSocket.h"

namespace kz::network {

RDPSocketFactory::RDPSocketFactory()
{
    addSocketType(SocketSettings::DescRDP);
}

Socket* RDPSocketFactory::createSocket(int32_t type, uint32_t transport, const SocketSettings& descriptor)
{
    if (type != SocketSettings::DescRDP)
        return nullptr;
    auto* socket = new RDPSocket(&m_endpoint, transport, transportSettings(transport), descriptor);
    socket->init();
    return socket;
}

} // namespace kz::network
