#include "kz/network/kzWin32SocketFactory.h"

#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzWin32Socket.h"

namespace kz::network {

Win32SocketFactory::Win32SocketFactory()
{
    addSocketType(SocketSettings::DescWin32);
}

Win32SocketFactory::~Win32SocketFactory()
{
    delete m_socket;
}

Socket* Win32SocketFactory::createSocket(int32_t type, uint32_t transport, const SocketSettings& descriptor)
{
    if (type != SocketSettings::DescWin32)
        return nullptr;
    if (m_socket == nullptr) {
        static const ProtocolSettings none;
        const ProtocolSettings* protocol = nullptr;
        if (NetworkSubSystem* network = NetworkSubSystem::getInstance())
            if (ProtocolFactory* protocols = network->getProtocolFactory())
                protocol = protocols->getDescriptor(static_cast<int32_t>(transport));
        m_socket = new Win32Socket(transport, protocol != nullptr ? *protocol : none, descriptor);
    }
    return m_socket;
}

} // namespace kz::network
