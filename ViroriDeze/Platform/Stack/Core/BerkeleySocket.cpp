/*
 * Wraps one system socket behind the driver interface and turns the platform layer's results into
 * driver codes. Create opens the handle that the other operations use until Close sets it back to
 * -1. Transfers and connects pass their result through one helper, which expects a count or a
 * negated error. The lock is held across the platform calls, so operations on one socket run one
 * at a time.
 */
#include "ViroriDeze/Platform/Stack/Core/BerkeleySocket.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "platform/net/netSocket.h"
#include "platform/net/netUdp.h"

namespace Vexmar {

namespace {

// A byte count, or the driver code of a failure.
qInt32 Transferred(int result, qUnsignedInt32& uiLength, qInt32 iBlockedCode)
{
    // Zero is a success too: an empty datagram gives Done with length 0.
    if (result >= 0) {
        uiLength = static_cast<qUnsignedInt32>(result);
        return DriverSocket::Done;
    }
    uiLength = 0;
    // The caller picks the code for an operation that cannot finish yet: WouldBlock for transfers,
    // InProgress for Connect. Other errors collapse into Error, so the system's number is lost
    // here.
    return -result == platform::net::kErrWouldBlock || -result == platform::net::kErrInProgress ? iBlockedCode
                                                                                                 : DriverSocket::Error;
}

} // namespace

bool BerkeleySocket::Create(qInt32 iType)
{
    ScopedCS oLock(m_oLock);
    if (iType != UDP && iType != TCP) {
        VX_SYSTEMCHECK_TEXT(false, "false");
        return false;
    }
    const int fd = platform::net::sockOpen(iType == UDP ? platform::net::SocketKind::Datagram
                                                         : platform::net::SocketKind::Stream);
    // A negative result is the negated error, hence -fd in the log.
    if (fd < 0) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "Error %d trying to create UDP socket; socket() returned -1",
                                            -fd);
        return false;
    }
    m_hSocket = fd;
    // The option's result is ignored, so a datagram socket that could not get broadcast still
    // counts as created.
    if (iType == UDP)
        platform::net::setOption(fd, platform::net::Option::Broadcast, 1);
    return true;
}

void BerkeleySocket::Close()
{
    ScopedCS oLock(m_oLock);
    if (m_hSocket < 0)
        return;
    const bool bClosed = platform::net::udpClose(m_hSocket);
    VX_SYSTEMCHECK_TEXT(bClosed, "closesocket(m_hSocket)==0");
    // Dropped even when the close failed, so a later Close does nothing.
    m_hSocket = -1;
}

bool BerkeleySocket::Bind(qUnsignedInt16 uiPort)
{
    ScopedCS oLock(m_oLock);
    const int error = platform::net::bindTo(m_hSocket, 0, uiPort);
    if (error != 0) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error,
                                            "Error %x (%d), last error=%x trying to bind UDP port %u", 0xFFFFFFFFu, -1,
                                            static_cast<unsigned>(error), static_cast<unsigned>(uiPort));
        return false;
    }
    return true;
}

qInt32 BerkeleySocket::RecvFrom(qByte* pData, qUnsignedInt32 uiSize, Address& oFrom, qUnsignedInt32& uiLength)
{
    ScopedCS oLock(m_oLock);
    platform::net::Received oReceived{};
    int result = platform::net::recvDatagram(m_hSocket, pData, static_cast<int>(uiSize), oReceived);
    // Zero means a datagram arrived, with its details in oReceived. One cut to fit the buffer
    // becomes an error: 1500 bytes read into 1200 give Error and length 0, though oFrom is already
    // set. On other failures oFrom keeps its old value.
    if (result == 0) {
        oFrom = Address{oReceived.address, oReceived.port};
        result = oReceived.truncated ? -platform::net::kErrMessageSize : oReceived.length;
    }
    return Transferred(result, uiLength, WouldBlock);
}

qInt32 BerkeleySocket::SendTo(const qByte* pData, qUnsignedInt32 uiSize, const Address& oTo, qUnsignedInt32& uiLength)
{
    ScopedCS oLock(m_oLock);
    return Transferred(platform::net::sendTo(m_hSocket, pData, static_cast<int>(uiSize), oTo.m_uiAddress, oTo.m_uiPort),
                       uiLength, WouldBlock);
}

qInt32 BerkeleySocket::Connect(const Address& oTo)
{
    ScopedCS oLock(m_oLock);
    const int error = platform::net::connectTo(m_hSocket, oTo.m_uiAddress, oTo.m_uiPort);
    qUnsignedInt32 uiUnused = 0;
    // connectTo answers a positive error, which is negated to fit what Transferred expects.
    return Transferred(error == 0 ? 0 : -error, uiUnused, InProgress);
}

qInt32 BerkeleySocket::Recv(qByte* pData, qUnsignedInt32 uiSize, qUnsignedInt32& uiLength)
{
    ScopedCS oLock(m_oLock);
    return Transferred(platform::net::sockRecv(m_hSocket, pData, static_cast<int>(uiSize)), uiLength, WouldBlock);
}

qInt32 BerkeleySocket::Send(const qByte* pData, qUnsignedInt32 uiSize, qUnsignedInt32& uiLength)
{
    ScopedCS oLock(m_oLock);
    return Transferred(platform::net::sockSend(m_hSocket, pData, static_cast<int>(uiSize)), uiLength, WouldBlock);
}

bool BerkeleySocket::SetMulticastInterface(qUnsignedInt32 uiValue)
{
    ScopedCS oLock(m_oLock);
    return platform::net::setMulticastInterface(m_hSocket, uiValue) == 0;
}

} // namespace Vexmar
