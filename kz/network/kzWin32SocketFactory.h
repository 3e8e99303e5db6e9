#pragma once

// Runs on POSIX UDP sockets (platform/net); named after the interface it stands in for.

#include "kz/network/kzSocketFactory.h"

namespace kz::network {

class Win32Socket;

// Serves the system socket type with one socket: the first request makes it, every later one
// gets the same socket. The factory owns it.
class Win32SocketFactory : public SocketFactory {
public:
    Win32SocketFactory();
    ~Win32SocketFactory() override;

    Socket* createSocket(int32_t type, uint32_t transport, const SocketSettings& descriptor) override;

private:
    Win32Socket* m_socket = nullptr;
};

} // namespace kz::network
