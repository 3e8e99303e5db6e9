#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Stack/Core/SocketDriver.h"

namespace Vexmar {

// The driver socket of BerkeleySocketDriver: a system socket whose every operation runs under the
// socket's own lock. Destroying it does not close the system socket.
class BerkeleySocket : public DriverSocket {
public:
    BerkeleySocket() = default;
    BerkeleySocket(const BerkeleySocket&) = delete;
    BerkeleySocket& operator=(const BerkeleySocket&) = delete;

    bool Create(qInt32 iType) override;
    void Close() override;
    bool Bind(qUnsignedInt16 uiPort) override;
    qInt32 RecvFrom(qByte* pData, qUnsignedInt32 uiSize, Address& oFrom, qUnsignedInt32& uiLength) override;
    qInt32 SendTo(const qByte* pData, qUnsignedInt32 uiSize, const Address& oTo, qUnsignedInt32& uiLength) override;
    qInt32 Connect(const Address& oTo) override;
    qInt32 Recv(qByte* pData, qUnsignedInt32 uiSize, qUnsignedInt32& uiLength) override;
    qInt32 Send(const qByte* pData, qUnsignedInt32 uiSize, qUnsignedInt32& uiLength) override;
    bool SetMulticastInterface(qUnsignedInt32 uiValue) override;

    qInt32 GetHandle() const { return m_hSocket; }

private:
    CriticalSection m_oLock;
    qInt32 m_hSocket = -1;
};

} // namespace Vexmar
