/*
 * Runs datagram and stream sockets over one of two backends, picked at construction and kept for
 * the socket's life: a socket of the installed driver or a system descriptor. The state goes from
 * CLOSE to OPEN to BOUND, and Close brings it back from either. Sends and receives are recorded in
 * an IOContext and tried at once under the notifier's guard; one that would block stays pending
 * until Retry replays it from that record. The outcome is kept in the context, which
 * ReleaseIOContext waits for before giving it up.
 */
#include "ViroriDeze/Platform/Stack/Core/Socket.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Platform/Stack/Core/IOCompletionNotifier.h"
#include "ViroriDeze/Platform/Stack/Core/IOContext.h"
#include "ViroriDeze/Platform/Stack/Core/SocketDriver.h"
#include "platform/net/netSocket.h"
#include "platform/net/netUdp.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace Vexmar {

namespace {

// The driver's codes carry no error number, so a failed driver operation stores this value. It
// must not be zero, because Started takes zero for success.
constexpr qInt32 kDriverFailure = -1;

// The system accounts each datagram a socket holds at its whole allocation: the datagram with its
// headers and trailing block rounded up to a power of two, plus a fixed record. For a full datagram
// that is more than twice its bytes, so a buffer sized in bytes of payload holds fewer than half
// the datagrams it was meant to. This is the accounted size of the datagrams that fill iPayloadBytes
// with datagrams of uiMTU bytes.
qInt32 AccountedBufferBytes(qInt32 iPayloadBytes, qUnsignedInt32 uiMTU)
{
    constexpr qUnsignedInt64 kHeaderRoom = 512;
    constexpr qUnsignedInt64 kRecordBytes = 256;
    // An MTU of 0 counts as 1, which keeps the division below defined.
    const qUnsignedInt64 uiDatagram = std::max<qUnsignedInt64>(uiMTU, 1);
    // Rounds up, so a last partial datagram gets a whole one's room. With 8192 bytes and an MTU of
    // 1000 this is 9191 / 1000 = 9 datagrams; a negative size counts as none.
    const qUnsignedInt64 uiDatagrams = (static_cast<qUnsignedInt64>(std::max(iPayloadBytes, 0)) + uiDatagram - 1) / uiDatagram;
    // For an MTU of 1000, 1512 rounds up to 2048 and the record makes it 2304, so 9 datagrams are
    // accounted at 20736 bytes.
    const qUnsignedInt64 uiEach = std::bit_ceil(uiDatagram + kHeaderRoom) + kRecordBytes;
    // The product is formed in 64 bits and capped before it is narrowed, so a huge request gives
    // the largest qInt32 rather than a negative size.
    return static_cast<qInt32>(
        std::min<qUnsignedInt64>(uiDatagrams * uiEach, std::numeric_limits<qInt32>::max()));
}

// A null address becomes 0:0, which lets a stream send, where the address is not used, pass none.
DriverSocket::Address ToDriverAddress(const SocketAddress* pAddress)
{
    return pAddress ? DriverSocket::Address{pAddress->GetHostAddress(), pAddress->GetHostPort()}
                    : DriverSocket::Address{0, 0};
}

} // namespace

Socket::Socket(qUnsignedInt32 uiOwnerValue) : m_uiOwnerValue(uiOwnerValue)
{
    // Without a driver, or when the driver returns no socket, m_pDriverSocket stays null and the
    // other methods take the system path.
    if (SocketDriver* pDriver = SocketDriver::GetInstalled())
        m_pDriverSocket = pDriver->CreateSocket();
}

Socket::~Socket()
{
    // Close comes first because it withdraws the socket from the notifier and still uses the
    // driver socket that is destroyed next.
    Close();
    // The socket goes back through whichever driver is installed now, so the driver that created
    // it has to stay installed until then.
    if (m_pDriverSocket)
        if (SocketDriver* pDriver = SocketDriver::GetInstalled())
            pDriver->DestroySocket(m_pDriverSocket);
}

// Creates the backend socket and moves CLOSE to OPEN. A failure leaves the state at CLOSE, so Open
// can be called again.
bool Socket::Open(bool bDatagram)
{
    VX_SYSTEMCHECK(m_eState == CLOSE);
    if (m_eState != CLOSE)
        return false;
    m_bDatagram = bDatagram;
    if (m_pDriverSocket) {
        if (!m_pDriverSocket->Create(bDatagram ? DriverSocket::UDP : DriverSocket::TCP))
            return false;
    } else {
        const int fd = platform::net::sockOpen(bDatagram ? platform::net::SocketKind::Datagram
                                                         : platform::net::SocketKind::Stream);
        // sockOpen returns the descriptor or a negated error number, hence the sign change in the
        // message.
        if (fd < 0) {
            if (EventLog::Admits(EventLog::Error))
                EventLog::GetInstance()->Printf(EventLog::Error, "Socket creation failed with error %d", -fd);
            return false;
        }
        m_hSocket = fd;
        if (bDatagram)
            SetBroadcast(true);
    }
    {
        // The flag is shared with the notifier's waits, so it is cleared under the guard, and only
        // once a new backend socket exists. Without this a reopened socket would still count as
        // withdrawn.
        IOCompletionNotifier::Guard oGuard(m_pNotifier);
        m_bWithdrawn = false;
    }
    m_eState = OPEN;
    return true;
}

// Logs the failed call and returns false, so that Bind can return its result directly. The error
// is printed in hexadecimal: 98 appears as 62.
bool Socket::BindFailed(const char* szCall, const SocketAddress& oAddress, qInt32 iError)
{
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "%s on address = [ %s ] failed with error = [ %x ]", szCall,
                                        oAddress.Text().CStr(), static_cast<unsigned>(iError));
    return false;
}

// Binds to the requested port or, when it is 0, to the first port from kFirstDriverPort to
// kLastDriverPort that the driver accepts, and writes that port into oAddress. False means that
// the requested port, or the whole range, was refused.
bool Socket::BindDriver(SocketAddress& oAddress)
{
    const qUnsignedInt16 uiPort = oAddress.GetHostPort();
    if (uiPort != 0)
        return m_pDriverSocket->Bind(uiPort);
    for (qUnsignedInt32 uiTry = kFirstDriverPort; uiTry <= kLastDriverPort; ++uiTry) {
        if (m_pDriverSocket->Bind(static_cast<qUnsignedInt16>(uiTry))) {
            oAddress.SetHostPort(static_cast<qUnsignedInt16>(uiTry));
            return true;
        }
    }
    return false;
}

// Needs an open, unbound socket. On success oAddress holds the address actually bound, which is
// also kept as the local address; on failure the state stays OPEN.
bool Socket::Bind(SocketAddress& oAddress)
{
    VX_SYSTEMCHECK(m_eState == OPEN);
    if (m_eState != OPEN)
        return false;
    if (m_pDriverSocket) {
        if (!BindDriver(oAddress))
            return false;
    } else {
        if (const int error = platform::net::bindTo(m_hSocket, oAddress.GetHostAddress(), oAddress.GetHostPort()))
            return BindFailed("bind", oAddress, error);
        // A request for port 0 lets the system choose, so the bound address and port are read
        // back.
        qUnsignedInt32 uiAddress = 0;
        qUnsignedInt16 uiPort = 0;
        if (const int error = platform::net::localAddress(m_hSocket, uiAddress, uiPort))
            return BindFailed("getsockname", oAddress, error);
        const SocketAddress oBound = SocketAddress::FromHost(uiAddress, uiPort);
        // Only the address and port are replaced; the record's other fields stay as the caller set
        // them.
        oAddress.m_uiAddress = oBound.m_uiAddress;
        oAddress.m_uiPort = oBound.m_uiPort;
    }
    m_eState = BOUND;
    m_oLocalAddress = oAddress;
    return true;
}

// Open must have succeeded before this call, since Bind refuses any state but OPEN. A refused
// buffer size does not stop the bind. The port handed back is the one really bound, also when 0
// was requested.
bool Socket::OpenAndBind(SocketAddress& oAddress, qUnsignedInt16& uiPort)
{
    SetRecvBufferSize(kBufferBytes);
    SetSendBufferSize(kBufferBytes);
    if (!Bind(oAddress))
        return false;
    uiPort = oAddress.GetHostPort();
    return true;
}

// A driver's socket takes no size and reports success. For a system socket the size is computed
// from the current MTU, so a later SetMTU does not resize the buffer.
bool Socket::SetBufferSize(bool bSend, qInt32 iBytes)
{
    if (m_pDriverSocket)
        return true;
    const platform::net::Option eOption =
        bSend ? platform::net::Option::SendBuffer : platform::net::Option::ReceiveBuffer;
    // The system doubles the size it is given to leave room for its bookkeeping: half the accounted
    // size is asked for first, and the whole of it when the system granted less.
    const qInt32 iAccounted = AccountedBufferBytes(iBytes, m_uiMTU);
    // For 8192 bytes at an MTU of 1000, 10368 is requested; if the system doubles it to 20736, the
    // second request is skipped.
    int error = platform::net::setOption(m_hSocket, eOption, iAccounted / 2);
    qInt32 iGranted = 0;
    // When the granted size cannot be read, the first request stands and counts as success.
    if (error == 0 && platform::net::getOption(m_hSocket, eOption, iGranted) == 0 && iGranted < iAccounted)
        error = platform::net::setOption(m_hSocket, eOption, iAccounted);
    if (error != 0) {
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning, "%s failed with error %d",
                                            bSend ? "SetSendBufferSize" : "SetRecvBufferSize", error);
        return false;
    }
    if (bSend && TraceLog::Admits(TRACE_INIT))
        TraceLog::GetInstance()->Printf("Send buffer size has been set to %d bytes", iBytes);
    return true;
}

bool Socket::SetSendBufferSize(qInt32 iBytes) { return SetBufferSize(true, iBytes); }
bool Socket::SetRecvBufferSize(qInt32 iBytes) { return SetBufferSize(false, iBytes); }

bool Socket::SetBroadcast(bool bOn)
{
    if (m_pDriverSocket)
        return true;
    return platform::net::setOption(m_hSocket, platform::net::Option::Broadcast, bOn ? 1 : 0) == 0;
}

// Turns the state an attempt left in the context into the return value; SendTo and RecvFrom call
// it with the guard still held. Only an operation that has already completed with an error gives
// -1, and only a pending one wakes the notifier's waiter.
qInt32 Socket::Started(IOContext* pContext)
{
    const bool bFailed = pContext->IsCompleted() && pContext->m_iError != 0;
    if (pContext->IsPending() && m_pNotifier)
        m_pNotifier->WakeWaiter();
    return bFailed ? -1 : 0;
}

// Records the send in the context and tries it at once. Data and address are kept as pointers, so
// both must stay valid until the operation completes, because Retry reads them again.
qInt32 Socket::SendTo(const qByte* pData, qUnsignedInt32 uiBufferSize, SocketAddress* pAddress, IOContext* pContext)
{
    // An oversized send is refused before the context is touched, so the context then holds no
    // result for it.
    if (uiBufferSize > m_uiMTU) {
        VX_SYSTEMCHECK_TEXT(false, "uiBufferSize <= m_uiMTU");
        return -1;
    }
    IOCompletionNotifier::Guard oGuard(m_pNotifier);
    pContext->m_pSocket = this;
    pContext->m_byOperation = IOContext::Send;
    // The context has one data pointer for both directions, so the const is cast away here; the
    // send calls take the data as const again.
    pContext->m_pData = const_cast<qByte*>(pData);
    pContext->m_uiLength = uiBufferSize;
    pContext->m_pAddress = pAddress;
    pContext->m_uiTransferred = 0;
    Attempt(pContext);
    return Started(pContext);
}

// Works like SendTo for the other direction: the buffer and the address record must outlive the
// operation, as both may be filled in by a later Retry.
qInt32 Socket::RecvFrom(qByte* pData, qUnsignedInt32 uiRoom, SocketAddress* pAddress, IOContext* pContext)
{
    IOCompletionNotifier::Guard oGuard(m_pNotifier);
    pContext->m_pSocket = this;
    pContext->m_byOperation = IOContext::Receive;
    pContext->m_pData = pData;
    pContext->m_uiLength = uiRoom;
    pContext->m_pAddress = pAddress;
    pContext->m_uiTransferred = 0;
    Attempt(pContext);
    return Started(pContext);
}

// Replays the operation from the fields its first start recorded. The return value is dropped
// because the context carries the outcome. A connecting context has nothing to replay and simply
// completes with 0.
void Socket::Retry(IOContext* pContext)
{
    if (pContext->m_byOperation == IOContext::Send)
        SendTo(pContext->m_pData, pContext->m_uiLength, pContext->m_pAddress, pContext);
    else if (pContext->m_byOperation == IOContext::Receive)
        RecvFrom(pContext->m_pData, pContext->m_uiLength, pContext->m_pAddress, pContext);
    else if (pContext->IsConnecting())
        pContext->Complete(0);
}

// Makes one try through the driver and maps its code to the context: Done completes with 0,
// WouldBlock and InProgress leave it pending, and anything else completes with kDriverFailure.
void Socket::AttemptWithDriver(IOContext* pContext)
{
    qUnsignedInt32 uiLength = 0;
    qInt32 iCode = DriverSocket::Error;
    if (pContext->m_byOperation == IOContext::Send) {
        const DriverSocket::Address oTo = ToDriverAddress(pContext->m_pAddress);
        iCode = m_bDatagram ? m_pDriverSocket->SendTo(pContext->m_pData, pContext->m_uiLength, oTo, uiLength)
                            : m_pDriverSocket->Send(pContext->m_pData, pContext->m_uiLength, uiLength);
    } else {
        DriverSocket::Address oFrom{0, 0};
        iCode = m_bDatagram ? m_pDriverSocket->RecvFrom(pContext->m_pData, pContext->m_uiLength, oFrom, uiLength)
                            : m_pDriverSocket->Recv(pContext->m_pData, pContext->m_uiLength, uiLength);
        if (iCode == DriverSocket::Done && pContext->m_pAddress)
            *pContext->m_pAddress = SocketAddress::FromHost(oFrom.m_uiAddress, oFrom.m_uiPort);
    }
    pContext->m_uiTransferred = uiLength;
    switch (iCode) {
    case DriverSocket::Done: pContext->Complete(0); break;
    case DriverSocket::Error: pContext->Complete(kDriverFailure); break;
    case DriverSocket::WouldBlock:
    case DriverSocket::InProgress: pContext->m_byStatus = IOContext::Pending; break;
    default:
        VX_SYSTEMCHECK_TEXT(false, "false");
        pContext->Complete(kDriverFailure);
        break;
    }
}

// Makes one try without a retry loop. The system calls return a byte count or a negated error
// number, and that sign decides between completed, pending and failed.
void Socket::Attempt(IOContext* pContext)
{
    if (m_pDriverSocket)
        return AttemptWithDriver(pContext);
    int result = 0;
    if (pContext->m_byOperation == IOContext::Send) {
        const SocketAddress* pTo = pContext->m_pAddress;
        result = m_bDatagram ? platform::net::sendTo(m_hSocket, pContext->m_pData,
                                                     static_cast<int>(pContext->m_uiLength),
                                                     pTo ? pTo->GetHostAddress() : 0, pTo ? pTo->GetHostPort() : 0)
                             : platform::net::sockSend(m_hSocket, pContext->m_pData,
                                                       static_cast<int>(pContext->m_uiLength));
    } else if (m_bDatagram) {
        platform::net::Received oReceived{};
        result = platform::net::recvDatagram(m_hSocket, pContext->m_pData, static_cast<int>(pContext->m_uiLength),
                                             oReceived);
        // Here 0 means that a datagram arrived, and its length is in oReceived. A 300-byte
        // datagram turns result from 0 into 300, so the shared code below records 300 bytes.
        if (result == 0) {
            if (pContext->m_pAddress)
                *pContext->m_pAddress = SocketAddress::FromHost(oReceived.address, oReceived.port);
            // A datagram longer than the room completes with an error; its start is in the buffer.
            result = oReceived.truncated ? -platform::net::kErrMessageSize : oReceived.length;
        }
    } else {
        result = platform::net::sockRecv(m_hSocket, pContext->m_pData, static_cast<int>(pContext->m_uiLength));
    }
    if (result >= 0) {
        pContext->m_uiTransferred = static_cast<qUnsignedInt32>(result);
        pContext->Complete(0);
    } else if (-result == platform::net::kErrWouldBlock) {
        pContext->m_byStatus = IOContext::Pending;
    } else {
        pContext->Complete(-result);
    }
}

// Reads the error under the same guard that SendTo and RecvFrom hold while they set it. Not meant
// for a context that is still connecting.
qInt32 Socket::GetIOResult(IOContext* pContext)
{
    VX_SYSTEMCHECK(! pContext->IsConnecting());
    IOCompletionNotifier::Guard oGuard(m_pNotifier);
    return pContext->m_iError;
}

// Gives up a context and its buffer; null is ignored. The wait comes first, since the pending
// operation works on the context. A time-out is only traced, and the release goes on.
void Socket::ReleaseIOContext(IOContext* pContext)
{
    if (!pContext)
        return;
    constexpr qUnsignedInt32 kReleaseWaitMs = 1000;
    if (m_pNotifier && !m_pNotifier->WaitForContext(pContext, kReleaseWaitMs) && TraceLog::Admits(TRACE_ALWAYS))
        TraceLog::GetInstance()->Printf("IO Completion Timed out on Socket %p", static_cast<void*>(this));
    if (pContext->m_pBuffer) {
        pContext->m_pBuffer->Release();
        pContext->m_pBuffer = nullptr;
    }
    // Without a notifier the buffer is released but the context itself is not freed here.
    if (m_pNotifier)
        m_pNotifier->FreeContext(pContext);
}

// Does nothing on a closed socket, so the destructor can call it after an explicit Close.
void Socket::Close()
{
    if (m_eState == CLOSE)
        return;
    // A thread waiting on the notifier may be polling this socket: it lets go of it first, so
    // that the descriptor is never closed (and its number reused) under the poll.
    if (m_pNotifier)
        m_pNotifier->Withdraw(this);
    if (m_pDriverSocket) {
        m_pDriverSocket->Close();
    } else {
        const bool bClosed = platform::net::udpClose(m_hSocket);
        VX_SYSTEMCHECK_TEXT(bClosed, "closesocket(m_hSocket)==0");
    }
    m_eState = CLOSE;
    m_hSocket = -1;
}

} // namespace Vexmar
