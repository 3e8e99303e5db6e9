/*
 * Plugs the system's UDP sockets into the network subsystem. Registration hands over a creator
 * function, and init on the created technology then installs the socket manager, the socket
 * factory and UDP's socket type.
 */
#include "kz/network/kzWin32Technology.h"

#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzWin32SocketFactory.h"
#include "kz/network/kzWin32SocketManager.h"

#include <cstdio>

namespace kz::network {

namespace {

NetworkTechnology* createWin32Technology()
{
    return Win32Technology::createInstance();
}

// The socket layer's start-up for version 2.2. The system's sockets need none here, so it
// always succeeds.
int startSocketLayer(uint16_t)
{
    return 0;
}

} // namespace

Win32Technology::Win32Technology() : NetworkTechnology(Settings::DescWin32, "", 1) {}

Win32Technology::~Win32Technology()
{
    // Another instance may have taken the singleton's place; it is left registered.
    if (Singleton<Win32Technology>::getInstance() == this)
        Singleton<Win32Technology>::setInstance(nullptr);
}

bool Win32Technology::init()
{
    // A second init stops here, before it could install another manager and factory.
    if (!NetworkTechnology::init())
        return false;
    // Without a subsystem, or without one of its factories, that part is skipped and init can
    // still succeed.
    if (NetworkSubSystem* network = NetworkSubSystem::getInstance()) {
        network->setSocketManager(new Win32SocketManager());
        if (ConnectionFactory* connections = network->getConnectionFactory())
            connections->addSocketFactory(new Win32SocketFactory());
        if (ProtocolFactory* protocols = network->getProtocolFactory())
            protocols->setProtocolOption(ProtocolSettings::DescUDP, ProtocolSettings::OptionSocket,
                                         SocketSettings::DescWin32);
    }
    // Major and minor version take one byte each, so 2.2 is 0x0202.
    const int result = startSocketLayer(0x0202);
    if (result != 0) {
        std::printf("WSAStartup failed with error: %d\n", result);
        return false;
    }
    return true;
}

bool registerWin32Technology()
{
    return NetworkSubSystem::registerTechnology(NetworkTechnologySettings::DescWin32, &createWin32Technology);
}

} // namespace kz::network
