/*
 * Clears the table before the base start registers the driver.
 */
#include "kz/network/kzWin32SocketManager.h"

namespace kz::network {

bool Win32SocketManager::start()
{
    reset();
    return SocketManager::start();
}

} // namespace kz::network
