/*
 * Looks up a transport's protocol descriptor through the network subsystem and its protocol
 * factory.
 */
#include "kz/network/kzSocketFactory.h"

#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocolFactory.h"

namespace kz::network {

const ProtocolSettings& SocketFactory::transportSettings(uint32_t transport)
{
    // Static, so the reference returned stays valid after the call.
    static const ProtocolSettings none;
    if (NetworkSubSystem* network = NetworkSubSystem::getInstance())
        if (ProtocolFactory* protocols = network->getProtocolFactory())
            if (const ProtocolSettings* protocol = protocols->getDescriptor(static_cast<int32_t>(transport)))
                return *protocol;
    return none;
}

} // namespace kz::network
