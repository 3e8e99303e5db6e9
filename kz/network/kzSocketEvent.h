#pragma once

#include "kz/system/kzSystemObject.h"

namespace kz::network {

class Win32Socket;

// The readable signal of a system socket in the I/O thread's wait table: its handle is the
// socket's descriptor, which waits observe and never consume. Signalled, it has the socket read
// what arrived. The socket's close, which runs on the waiting thread too, detaches and marks it
// removed; the table's rebuild then closes the descriptor and the object deletes itself.
class SocketEvent : public system::SystemObject {
public:
    SocketEvent(Win32Socket* socket, system::SystemHandle descriptor);

    void onSignal() override;
    void onRemoved() override { delete this; }
    // Detaches from the socket: a signal that still arrives reads nothing.
    void detach() { m_socket = nullptr; }

private:
    Win32Socket* m_socket;
};

} // namespace kz::network
