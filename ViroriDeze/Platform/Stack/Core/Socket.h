#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"

namespace Vexmar {

class DriverSocket;
class IOCompletionNotifier;
struct IOContext;

// A UDP (or TCP) socket whose sends and receives complete through an IOCompletionNotifier. With an
// installed socket driver the socket is one of the driver's; otherwise a system socket.
class Socket : public RootObject {
public:
    enum State { OPEN = 0, BOUND = 1, CLOSE = 3 };
    static constexpr qUnsignedInt16 kFirstDriverPort = 9104;
    static constexpr qUnsignedInt16 kLastDriverPort = 9199;
    // The payload each buffer of a bound socket holds.
    static constexpr qInt32 kBufferBytes = 8192;

    explicit Socket(qUnsignedInt32 uiOwnerValue);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Open(bool bDatagram = true);
    bool Bind(SocketAddress& oAddress);
    // Sizes both buffers to kBufferBytes, then binds.
    bool OpenAndBind(SocketAddress& oAddress, qUnsignedInt16& uiPort);
    // Buffer sizes in bytes of payload: the buffer holds that many bytes in datagrams of the MTU,
    // whatever the system adds to each datagram it holds (set the MTU first).
    bool SetSendBufferSize(qInt32 iBytes);
    bool SetRecvBufferSize(qInt32 iBytes);
    bool SetBroadcast(bool bOn);

    // 0 started or done, -1 failed.
    qInt32 SendTo(const qByte* pData, qUnsignedInt32 uiBufferSize, SocketAddress* pAddress, IOContext* pContext);
    qInt32 RecvFrom(qByte* pData, qUnsignedInt32 uiRoom, SocketAddress* pAddress, IOContext* pContext);
    qInt32 GetIOResult(IOContext* pContext);
    void ReleaseIOContext(IOContext* pContext);
    void Close();

    // Starts a pending operation again once its socket is ready.
    void Retry(IOContext* pContext);

    State GetState() const { return m_eState; }
    const SocketAddress& GetLocalAddress() const { return m_oLocalAddress; }
    qUnsignedInt32 GetOwnerValue() const { return m_uiOwnerValue; }
    qUnsignedInt32 GetMTU() const { return m_uiMTU; }
    void SetMTU(qUnsignedInt32 uiMTU) { m_uiMTU = uiMTU; }
    DriverSocket* GetDriverSocket() const { return m_pDriverSocket; }
    // The system descriptor, -1 when none (or when the socket is a driver's).
    qInt32 GetHandle() const { return m_hSocket; }
    IOCompletionNotifier* GetNotifier() const { return m_pNotifier; }
    void SetNotifier(IOCompletionNotifier* pNotifier) { m_pNotifier = pNotifier; }
    // Closed or closing: the notifier's waits leave it alone. Read under the notifier's lock.
    bool IsWithdrawn() const { return m_bWithdrawn; }

protected:
    IOContext* m_pRecvContext = nullptr;
    IOContext* m_pSendContext = nullptr;
    bool m_bSendPending = false;
    bool m_bRecvPending = false;

private:
    bool SetBufferSize(bool bSend, qInt32 iBytes);
    bool BindDriver(SocketAddress& oAddress);
    void Attempt(IOContext* pContext);
    void AttemptWithDriver(IOContext* pContext);
    bool BindFailed(const char* szCall, const SocketAddress& oAddress, qInt32 iError);
    qInt32 Started(IOContext* pContext);

    State m_eState = CLOSE;
    SocketAddress m_oLocalAddress;
    qInt32 m_hSocket = -1;
    qInt32 m_iAddressLength = 16;
    bool m_bDatagram = true;
    qUnsignedInt32 m_uiOwnerValue;
    qUnsignedInt32 m_uiMTU = 1000;
    DriverSocket* m_pDriverSocket = nullptr;
    IOCompletionNotifier* m_pNotifier = nullptr;
    // Set by the notifier under its lock (Withdraw), cleared when the socket opens again.
    bool m_bWithdrawn = false;
    friend class IOCompletionNotifier;
};

} // namespace Vexmar
