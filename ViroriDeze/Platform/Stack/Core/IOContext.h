#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

class Buffer;
class Socket;
struct SocketAddress;

// One asynchronous send or receive of a socket. The notifier allocates it zeroed and owns its slot.
struct IOContext : public RootObject {
    enum Status : qByte { Idle = 0, Pending = 1, Completed = 2 };
    enum Operation : qByte { None = 0, Connecting = 1, Send = 2, Receive = 3 };

    qByte* m_pData = nullptr;
    qUnsignedInt32 m_uiLength = 0;
    qUnsignedInt32 m_uiTransferred = 0;
    // The system error of a finished operation, 0 for success, -1 for a driver failure.
    qInt32 m_iError = 0;
    SocketAddress* m_pAddress = nullptr;
    qByte m_byStatus = Idle;
    qByte m_byOperation = None;
    Buffer* m_pBuffer = nullptr;
    Socket* m_pSocket = nullptr;

    bool IsConnecting() const { return m_byOperation == Connecting; }
    bool IsPending() const { return m_byStatus == Pending; }
    bool IsCompleted() const { return m_byStatus == Completed; }

    // The operation is over: status completed, operation none, error kept.
    void Complete(qInt32 iError)
    {
        m_iError = iError;
        m_byStatus = Completed;
        m_byOperation = None;
    }
};

} // namespace Vexmar
