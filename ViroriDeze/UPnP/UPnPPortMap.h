#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"
#include "ViroriDeze/UPnP/MiniUPnPPlugin.h"

#include <atomic>
#include <string>

namespace Vexmar {

// One line of the port-mapping trace (mask UPnPPortMap::kTraceMask).
void UPnPTrace(const std::string& strText);

// The state of one run of port-mapping work: the internal address and port to forward to and the
// description the mapping carries.
class UPnPPortMap : public RootObject {
public:
    static constexpr qUnsignedInt32 kTraceMask = 0x00040000;
    // The setting naming the public address whose route picks the best interface (host order).
    static constexpr const qChar* kProbeAddressSetting = "UPnPProbeAddress";
    static constexpr qUnsignedInt32 kDefaultProbeAddress = 0xC0000201u; // 192.0.2.1
    // The gateway has no mapping for the port asked about.
    static constexpr qInt32 kNoSuchEntry = 714;

    UPnPPortMap(const SocketAddress& oInternalAddress, qUnsignedInt16 uiInternalPort);

    // Picks the internal address from the best interface's adapter and builds the description:
    // the prefix, a blank and the adapter's hardware address. False when no interface or adapter
    // list can be had, or when aborted meanwhile.
    bool Initialize(const qChar* szDescription);
    // Drops an earlier discovery result and looks for the gateway.
    bool Discover();
    UPnPOutcome AddMapping(qUnsignedInt16 uiExternalPort);
    UPnPOutcome FindMapping(qUnsignedInt16 uiExternalPort, UPnPPortMappingEntry& oEntry);
    void Abort()
    {
        m_bAborted.store(true);
        m_oPlugin.Abort();
    }
    bool IsAborted() const { return m_bAborted.load(); }

    const SocketAddress& GetInternalAddress() const { return m_oInternalAddress; }
    qUnsignedInt16 GetInternalPort() const { return m_uiInternalPort; }
    const String& GetDescription() const { return m_strDescription; }

private:
    MiniUPnPPlugin m_oPlugin;
    qUnsignedInt16 m_uiInternalPort;
    SocketAddress m_oInternalAddress;
    String m_strDescription;
    std::atomic<bool> m_bAborted{false};
};

} // namespace Vexmar
