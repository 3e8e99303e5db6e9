#include "kz/network/kzRDPSocketFactory.h"

#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocolFactory.h"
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
    static const ProtocolSettings none;
    const ProtocolSettings* protocol = nullptr;
    if (NetworkSubSystem* network = NetworkSubSystem::getInstance())
        if (ProtocolFactory* protocols = network->getProtocolFactory())
            protocol = protocols->getDescriptor(static_cast<int32_t>(transport));
    return new RDPSocket(&m_endpoint, transport, protocol != nullptr ? *protocol : none, descriptor);
}

} // namespace kz::network
