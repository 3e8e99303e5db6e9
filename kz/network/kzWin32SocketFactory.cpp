/*
 * Makes the one system socket on the first request and returns it again for later ones, whose
 * transport and descriptor are then ignored; other socket types get null.
 */
#include "kz/network/kzWin32SocketFactory.h"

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
        m_socket = new Win32Socket(transport, transportSettings(transport), descriptor);
    }
    return m_socket;
}

} // namespace kz::network
