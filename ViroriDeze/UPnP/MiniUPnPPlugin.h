#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <atomic>
#include <memory>
#include <string>

namespace Vexmar {

// What a gateway answered: 0 for success, a UPnP error code or a negative library code, and its text.
struct UPnPOutcome {
    qInt32 m_iCode = 0;
    std::string m_strText;
    bool Succeeded() const { return m_iCode == 0; }
};

// One port-mapping entry of the gateway.
struct UPnPPortMappingEntry {
    qUnsignedInt16 m_uiExternalPort = 0;
    std::string m_strInternalClient;
    std::string m_strProtocol;
    qUnsignedInt16 m_uiInternalPort = 0;
    std::string m_strEnabled;
    std::string m_strRemoteHost;
    qUnsignedInt32 m_uiLeaseDuration = 0;
    std::string m_strDescription;
};

// The gateway found by discovery and the port-mapping commands sent to it.
class MiniUPnPPlugin {
public:
    static constexpr qInt32 kDiscoveryTimeoutMs = 1000;

    MiniUPnPPlugin();
    ~MiniUPnPPlugin();
    MiniUPnPPlugin(const MiniUPnPPlugin&) = delete;
    MiniUPnPPlugin& operator=(const MiniUPnPPlugin&) = delete;

    // Finds a gateway on the network (or at the root-description URL set for tests); false when
    // none usable was found. An earlier result is dropped first.
    bool Discover(qInt32 iTimeoutMs);
    bool HasGateway() const;
    UPnPOutcome AddPortMapping(qUnsignedInt16 uiExternalPort, qUnsignedInt16 uiInternalPort,
                               const char* szInternalClient, const char* szDescription);
    UPnPOutcome GetSpecificPortMappingEntry(qUnsignedInt16 uiExternalPort, UPnPPortMappingEntry& oEntry);
    void Abort() { m_bAborted.store(true); }

    // Tests only: discovery reads this root description instead of searching the network (empty
    // restores the search).
    static void SetRootDescriptionUrl(const char* szUrl);

private:
    struct Gateway;
    void Release();
    UPnPOutcome Outcome(qInt32 iCode) const;

    std::unique_ptr<Gateway> m_pGateway;
    std::atomic<bool> m_bAborted{false};
};

} // namespace Vexmar
