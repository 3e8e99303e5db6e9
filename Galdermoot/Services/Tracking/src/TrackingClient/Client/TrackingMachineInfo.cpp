/*
 * Finds a MAC address that identifies the machine and the IPv4 number the back end reports for it.
 * RetrieveMachineID first tries the adapter that routes to the tracking service, then the first
 * listed adapter with a usable MAC, and last the default text. RetrieveMachineInfo runs that
 * search and then reads the external URL of the back end. The destination and the back-end object
 * have to be set beforehand for the best result.
 */
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingMachineInfo.h"

#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingLog.h"

#include "platform/net/netInterfaces.h"

#include <arpa/inet.h>
#include <cstdio>

namespace Vexmar {

namespace {

// The second and third bytes of a virtual machine's adapter whose first byte is 0.
constexpr std::uint8_t kVirtualPrefixes[][2] = {{0x50, 0x56}, {0x05, 0x69}, {0x0C, 0x29}, {0x1C, 0x14},
                                                {0x03, 0xFF}, {0x0F, 0x4B}, {0x16, 0x3E}};

// The dotted address in host order; false for anything else (a host name included).
bool DottedAddress(const String& strText, std::uint32_t& uiAddress)
{
    in_addr oAddress{};
    if (strText.CStr() == nullptr || strText.GetLength() == 0 || inet_aton(strText.CStr(), &oAddress) == 0)
        return false;
    uiAddress = ntohl(oAddress.s_addr);
    return true;
}

// The hardware address of the adapter that reaches the destination, when it has 6 bytes.
bool BestAdapterMac(const String& strDestination, const std::vector<platform::net::AdapterEntry>& vAdapters,
                    std::vector<std::uint8_t>& vHardware)
{
    std::uint32_t uiDestination = 0;
    std::uint32_t uiIndex = 0;
    if (!DottedAddress(strDestination, uiDestination) || !platform::net::bestInterface(uiDestination, uiIndex)) {
        TrackingLog(EventLog::Info, "Tracking::RetrieveMachineID : no best interface towards the tracking service");
        return false;
    }
    for (const platform::net::AdapterEntry& oAdapter : vAdapters) {
        if (oAdapter.index != uiIndex)
            continue;
        // The caller falls back to the other adapters when this returns false. IsUsableMac is not
        // applied here: the adapter that carries the traffic is taken as it is.
        if (oAdapter.hardware.size() != 6) {
            TrackingLog(EventLog::Info, "Tracking::RetrieveMachineID : the best interface has no 6-byte address");
            return false;
        }
        vHardware = oAdapter.hardware;
        return true;
    }
    TrackingLog(EventLog::Info, "Tracking::RetrieveMachineID : the best interface's entry was not found");
    return false;
}

} // namespace

bool TrackingMachineInfo::IsUsableMac(const std::vector<std::uint8_t>& hardware)
{
    if (hardware.size() != 6)
        return false;
    // The table holds bytes two and three only, so it is consulted just for a first byte of 0:
    // 00:50:56 is refused, while 04:50:56 passes this test.
    if (hardware[0] == 0)
        for (const auto& prefix : kVirtualPrefixes)
            if (hardware[1] == prefix[0] && hardware[2] == prefix[1])
                return false;
    // Bit 0 of the first byte marks a multicast address and bit 1 a locally administered one. 0x3C
    // & 0x03 is 0 and passes; 0x02 gives 2 and is refused.
    return (hardware[0] & 0x03) == 0;
}

String TrackingMachineInfo::FormatMac(const std::vector<std::uint8_t>& hardware)
{
    // Twelve digits and the terminator. Any size but 6 leaves the text empty; the bytes 00 1A 2B
    // 3C 4D 5E give "001a2b3c4d5e".
    char szText[13] = {};
    if (hardware.size() == 6)
        std::snprintf(szText, sizeof(szText), "%02x%02x%02x%02x%02x%02x", hardware[0], hardware[1], hardware[2],
                      hardware[3], hardware[4], hardware[5]);
    return String(szText);
}

bool TrackingMachineInfo::RetrieveMachineID()
{
    std::vector<platform::net::AdapterEntry> vAdapters;
    const bool bListed = platform::net::listAdapters(vAdapters);
    std::vector<std::uint8_t> vHardware;
    if (bListed && BestAdapterMac(m_strDestination, vAdapters, vHardware)) {
        m_strMac = FormatMac(vHardware);
        return true;
    }
    if (bListed)
        for (const platform::net::AdapterEntry& oAdapter : vAdapters)
            if (IsUsableMac(oAdapter.hardware)) {
                m_strMac = FormatMac(oAdapter.hardware);
                return true;
            }
    // m_strMac gets a text even on failure, so it is not empty when a proxy copies it; only the
    // return value tells the default from a real address.
    m_strMac = kDefaultMac;
    TrackingLog(EventLog::Error, "Tracking::RetrieveMachineID : a default MAC is used since no MAC was found for "
                                 "the network interface");
    return false;
}

bool TrackingMachineInfo::RetrieveMachineInfo()
{
    const bool bMac = RetrieveMachineID();
    // Cleared first, so a failed lookup does not leave the number of an earlier call. An external
    // address that is not dotted keeps it at 0 without changing the result.
    m_uiIPN = 0;
    if (m_pServices == nullptr)
        return false;
    StationURL oURL(m_pServices->GetExternalURL());
    std::uint32_t uiAddress = 0;
    if (DottedAddress(oURL.GetAddress(), uiAddress))
        m_uiIPN = uiAddress;
    return bMac;
}

} // namespace Vexmar
