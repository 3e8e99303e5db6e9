#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"

#include <string>

namespace Vexmar {

class CallContext;

// Maps a UDP port of the gateway's public address to this machine. The object must outlive the
// operation: its result fields are written when the operation ends.
class UPnP {
public:
    static constexpr qUnsignedInt32 kTriedPorts = 10;

    // Maps the port (or one of the nine after it); the call context completes when done.
    bool AddMapping(CallContext* pContext, qUnsignedInt16 uiPort, const char* szDescription);
    bool Start(CallContext* pContext, qUnsignedInt32 uiOperation);

    bool IsMapped() const { return m_bMapped; }
    qUnsignedInt16 GetMappedPort() const { return m_uiMappedPort; }

private:
    qUnsignedInt16 m_uiPort = 0;
    SocketAddress m_oInternalAddress = SocketAddress::FromHost(0, 0);
    bool m_bMapped = false;
    qUnsignedInt16 m_uiMappedPort = 0;
    std::string m_strDescription;
};

} // namespace Vexmar
