#pragma once

// Runs on POSIX UDP sockets (platform/net); named after the interface it stands in for.

#include "kz/base/kzSingleton.h"
#include "kz/network/kzNetworkTechnology.h"

namespace kz::network {

// The technology of the operating system's sockets: carries UDP over them.
class Win32Technology : public NetworkTechnology, public Singleton<Win32Technology> {
public:
    Win32Technology();
    ~Win32Technology() override;

    // Installs the system socket manager and socket factory; UDP's socket type becomes the system
    // socket and the socket layer is started. False when
    // it was initialised before or the socket layer refuses to start. The state stays
    // StateNone, as the technology keeps nothing that a second start would lose.
    bool init() override;
};

// Lets the network subsystem create the system socket technology. Called from start-up.
bool registerWin32Technology();

} // namespace kz::network
