/*
 * Prepares port-mapping requests and passes them to the gateway plug-in, tracing the stages.
 * Initialize finds the interface that leads to a probe address, takes its adapter's address as the
 * forwarding target and adds the hardware address to the description. Discover must then find the
 * gateway before AddMapping and FindMapping can ask it anything. Abort sets a flag that Initialize
 * tests after listing the adapters.
 */
#include "ViroriDeze/UPnP/UPnPPortMap.h"

#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "platform/net/netInterfaces.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Vexmar {

namespace {

// The format receives exactly one string argument, so messages without a value of their own still
// carry one %s.
void Trace(const qChar* szFormat, const std::string& strText)
{
    if (TraceLog::Admits(UPnPPortMap::kTraceMask))
        TraceLog::GetInstance()->Printf(szFormat, strText.c_str());
}

qUnsignedInt32 ProbeAddress()
{
    const SystemSetting* pSetting = SystemSetting::Find(UPnPPortMap::kProbeAddressSetting);
    return pSetting ? pSetting->GetValue() : UPnPPortMap::kDefaultProbeAddress;
}

// Bytes 02, 1A and FF give "02-1A-FF"; the last byte gets no dash, and no bytes give an empty
// text. Four characters hold two digits, the dash and the terminator.
std::string HardwareText(const std::vector<uint8_t>& oHardware)
{
    std::string strText;
    for (size_t i = 0; i < oHardware.size(); ++i) {
        char szByte[4];
        std::snprintf(szByte, sizeof szByte, i + 1 < oHardware.size() ? "%02X-" : "%02X", oHardware[i]);
        strText += szByte;
    }
    return strText;
}

} // namespace

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void UPnPTrace(const std::string& strText) { Trace("%s", strText); }

UPnPPortMap::UPnPPortMap(const SocketAddress& oInternalAddress, qUnsignedInt16 uiInternalPort)
    : m_uiInternalPort(uiInternalPort), m_oInternalAddress(oInternalAddress)
{
}

bool UPnPPortMap::Initialize(const qChar* szDescription)
{
    std::string strDescription = std::string(szDescription ? szDescription : "") + " ";
    // Stored already here because the loop below may match no adapter. The description then stays
    // the prefix and a blank, the internal address stays the constructor's, and the result is
    // still true.
    m_strDescription = strDescription.c_str();

    qUnsignedInt32 uiBestIndex = 0;
    if (!platform::net::bestInterface(ProbeAddress(), uiBestIndex)) {
        Trace("%sUPnP - Initialize: failure to retrieve the best network interface index.", "");
        return false;
    }
    Trace("UPnP - Initialize: best interface index: %s", std::to_string(uiBestIndex));

    std::vector<platform::net::AdapterEntry> oAdapters;
    const bool bListed = platform::net::listAdapters(oAdapters);
    // Tested before bListed, so an abort during the listing is traced as an abort even if the
    // listing failed too.
    if (IsAborted()) {
        Trace("%sUPnP - Initialize: aborted while GetAdaptersInfo.", "");
        return false;
    }
    if (!bListed) {
        Trace("%sUPnP - Initialize: failed to retrieve the adapters info.", "");
        return false;
    }
    Trace("%sUPnP - Initialize: list of adapter addresses", "");
    for (const platform::net::AdapterEntry& oAdapter : oAdapters) {
        Trace("%s", "Index=" + std::to_string(oAdapter.index) + ", Adapter=" + DottedAddress(oAdapter.address).CStr() +
                        ", DefaultGateway=" + DottedAddress(oAdapter.gateway).CStr() + ", AdapterName=" + oAdapter.name +
                        ", AddressLength=" + std::to_string(oAdapter.hardware.size()));
    }
    for (const platform::net::AdapterEntry& oAdapter : oAdapters) {
        if (oAdapter.index != uiBestIndex)
            continue;
        const SocketAddress oChosen = SocketAddress::FromHost(oAdapter.address, 0);
        // Just the address is taken over; the port to forward to stays in m_uiInternalPort.
        m_oInternalAddress.m_uiAddress = oChosen.m_uiAddress;
        Trace("UPnP - Initialize: best interface selected: %s", DottedAddress(oAdapter.address).CStr());
        strDescription += HardwareText(oAdapter.hardware);
        m_strDescription = strDescription.c_str();
        break;
    }
    Trace("UPnP - Initialize: port mapping description [%s]", strDescription);
    return true;
}

bool UPnPPortMap::Discover()
{
    const bool bFound = m_oPlugin.Discover(MiniUPnPPlugin::kDiscoveryTimeoutMs);
    Trace("UPnP - Discovery: device %s", bFound ? "found" : "not found");
    return bFound;
}

UPnPOutcome UPnPPortMap::AddMapping(qUnsignedInt16 uiExternalPort)
{
    return m_oPlugin.AddPortMapping(uiExternalPort, m_uiInternalPort, m_oInternalAddress.AddressText().CStr(),
                                    m_strDescription.CStr());
}

UPnPOutcome UPnPPortMap::FindMapping(qUnsignedInt16 uiExternalPort, UPnPPortMappingEntry& oEntry)
{
    const UPnPOutcome oOutcome = m_oPlugin.GetSpecificPortMappingEntry(uiExternalPort, oEntry);
    if (oOutcome.m_iCode == kNoSuchEntry)
        Trace("UPnP - FindMapping: no such entry for external port %s", std::to_string(uiExternalPort));
    else if (!oOutcome.Succeeded())
        Trace("%s", "UPnP - FindMapping: GetSpecificPortMappingEntry(" + std::to_string(uiExternalPort) + ") returned " +
                        oOutcome.m_strText);
    // Returned unchanged, so the caller can tell kNoSuchEntry from other failures.
    return oOutcome;
}

} // namespace Vexmar
