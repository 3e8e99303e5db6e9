#pragma once

// Runs on POSIX UDP sockets (platform/net); named after the interface it stands in for.

#include "kz/network/kzSocketManager.h"

namespace kz::network {

// The socket manager of the system socket technology: starts from a clean table.
class Win32SocketManager : public SocketManager {
public:
    using SocketManager::SocketManager;

    // Resets, then registers the driver as the base does.
    bool start() override;
};

} // namespace kz::network
