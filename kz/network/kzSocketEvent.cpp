/*
 * Hands a signal on the descriptor to the socket's handleRecv, or ignores it once detach has
 * cleared the pointer.
 */
#include "kz/network/kzSocketEvent.h"

#include "kz/network/kzWin32Socket.h"

namespace kz::network {

SocketEvent::SocketEvent(Win32Socket* socket, system::SystemHandle descriptor)
    : system::SystemObject(KindSocketEvent, descriptor), m_socket(socket)
{
}

void SocketEvent::onSignal()
{
    if (m_socket != nullptr)
        m_socket->handleRecv();
}

} // namespace kz::network
