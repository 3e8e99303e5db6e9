#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

// A socket of a socket driver. Addresses and ports are in host order.
class DriverSocket : public RootObject {
public:
    enum Type : qInt32 { UDP = 0, TCP = 1 };
    enum Code : qInt32 { Done = 0, Error = 1, WouldBlock = 2, InProgress = 3 };
    struct Address {
        qUnsignedInt32 m_uiAddress;
        qUnsignedInt16 m_uiPort;
    };

    virtual bool Create(qInt32 iType) = 0;
    virtual void Close() = 0;
    virtual bool Bind(qUnsignedInt16 uiPort) = 0;
    virtual qInt32 RecvFrom(qByte* pData, qUnsignedInt32 uiSize, Address& oFrom, qUnsignedInt32& uiLength) = 0;
    virtual qInt32 SendTo(const qByte* pData, qUnsignedInt32 uiSize, const Address& oTo, qUnsignedInt32& uiLength) = 0;
    virtual qInt32 Connect(const Address& oTo) = 0;
    virtual qInt32 Recv(qByte* pData, qUnsignedInt32 uiSize, qUnsignedInt32& uiLength) = 0;
    virtual qInt32 Send(const qByte* pData, qUnsignedInt32 uiSize, qUnsignedInt32& uiLength) = 0;
    virtual bool SetMulticastInterface(qUnsignedInt32) { return true; }
    virtual ~DriverSocket() = default;
};

// One entry of a driver poll.
struct PollInfo {
    enum Readiness : qInt32 { NoneReady = 0, Readable = 1, Writable = 2 };
    DriverSocket* m_pSocket = nullptr;
    qInt32 m_iWanted = NoneReady;
    qInt32 m_iResult = NoneReady;
};

// A replaceable source of sockets, installed for the whole process.
class SocketDriver : public RootObject {
public:
    virtual ~SocketDriver() = default;
    virtual DriverSocket* CreateSocket() = 0;
    virtual void DestroySocket(DriverSocket* pSocket) = 0;
    // Fills each entry's result; false on time-out or failure.
    virtual bool Poll(PollInfo* pPollInfo, qUnsignedInt32 uiPollInfoSize, qUnsignedInt32 uiTimeoutMs) = 0;

    // The installed driver (null when none); the caller keeps ownership.
    static SocketDriver* GetInstalled();
    static void Install(SocketDriver* pDriver);
};

} // namespace Vexmar
