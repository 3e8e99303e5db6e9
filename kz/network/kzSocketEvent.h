#pragma once

#include "kz/system/kzSystemObject.h"

namespace kz::network {

class Win32Socket;

// The readable signal of a system socket in the I/O thread's wait table: its handle is the
// socket's descriptor, which waits observe and never consume. Signalled, it has the socket read
// what arrived. Closing marks it removed; the table's rebuild on the waiting thread closes the
// descriptor and sets the handle invalid, after which the object may be deleted.
class SocketEvent : public system::SystemObject {
public:
    SocketEvent(Win32Socket* socket, system::SystemHandle descriptor);

    void onSignal() override;
    // Detaches from the socket: a signal that still arrives reads nothing.
    void detach() { m_socket = nullptr; }
    // The rebuild has dropped it.
    bool isDropped() const { return m_handle == system::kInvalidSystemHandle; }

private:
    Win32Socket* m_socket;
};

} // namespace kz::network
