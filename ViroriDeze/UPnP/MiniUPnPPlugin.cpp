/*
 * Finds an Internet gateway through miniupnpc and sends it UDP port-mapping commands. Discovery
 * either reads the root description at a preset URL or searches the network, and on success stores
 * a gateway record from which the commands take their control URL and service type. Discover must
 * therefore succeed first; without a gateway the commands return an error outcome. The preset URL
 * is shared by all plugin objects under a mutex, while the abort flag belongs to one object and is
 * checked between library calls, which it does not interrupt.
 */
#include "ViroriDeze/UPnP/MiniUPnPPlugin.h"

#include "ViroriDeze/Platform/Core/EventLog.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Vexmar {

namespace {

constexpr qUnsignedInt32 kDiscoveryLevel = 6;

std::mutex g_urlMutex;
std::string g_strRootDescriptionUrl;

std::string RootDescriptionUrl()
{
    // Returns a copy made under the lock, so the caller can use the text while another thread sets
    // a new URL.
    const std::lock_guard<std::mutex> lock(g_urlMutex);
    return g_strRootDescriptionUrl;
}

// The format must hold exactly one %s, so fixed messages are passed as the text with "%s" as the
// format. Null text is printed as NULL.
void Say(const char* szFormat, const char* szText)
{
    if (EventLog::Admits(kDiscoveryLevel))
        EventLog::GetInstance()->Printf(kDiscoveryLevel, szFormat, szText ? szText : "NULL");
}

std::string PortText(qUnsignedInt16 uiPort) { return std::to_string(static_cast<unsigned>(uiPort)); }

} // namespace

// Owns the strings miniupnpc allocates in m_oUrls, but has no destructor to free them:
// FreeUPNPUrls must run before a filled record is dropped. ControlUrl and ServiceType return
// pointers into the record, valid only as long as it lives. The address buffer fits the longest
// dotted IPv4 text, 15 characters and the terminator.
struct MiniUPnPPlugin::Gateway {
    UPNPUrls m_oUrls{};
    IGDdatas m_oData{};
    char m_szLanAddress[16] = {};
    const char* ControlUrl() const { return m_oUrls.controlURL; }
    const char* ServiceType() const { return m_oData.first.servicetype; }
};

// Constructor and destructor are defined here because unique_ptr needs the complete Gateway type,
// which the header only declares.
MiniUPnPPlugin::MiniUPnPPlugin() = default;
MiniUPnPPlugin::~MiniUPnPPlugin() { Release(); }

void MiniUPnPPlugin::SetRootDescriptionUrl(const char* szUrl)
{
    const std::lock_guard<std::mutex> lock(g_urlMutex);
    g_strRootDescriptionUrl = szUrl ? szUrl : "";
}

void MiniUPnPPlugin::Release()
{
    if (m_pGateway)
        FreeUPNPUrls(&m_pGateway->m_oUrls);
    m_pGateway.reset();
}

bool MiniUPnPPlugin::HasGateway() const { return m_pGateway != nullptr; }

bool MiniUPnPPlugin::Discover(qInt32 iTimeoutMs)
{
    // The old gateway goes before the search, so after a failed discovery HasGateway is false and
    // no command reaches a stale device.
    Release();
    auto pGateway = std::make_unique<Gateway>();
    const std::string strUrl = RootDescriptionUrl();
    if (!strUrl.empty()) {
        // The timeout is not used on this path. An abort that came during the call discards even a
        // gateway that was found.
        if (UPNP_GetIGDFromUrl(strUrl.c_str(), &pGateway->m_oUrls, &pGateway->m_oData, pGateway->m_szLanAddress,
                               sizeof pGateway->m_szLanAddress) != 1 || m_bAborted.load()) {
            FreeUPNPUrls(&pGateway->m_oUrls);
            Say("%s", "No IGD UPnP device found on the network.");
            return false;
        }
        Say("Found valid IGD : %s", pGateway->ControlUrl());
        m_pGateway = std::move(pGateway);
        return true;
    }
    int iError = 0;
    UPNPDev* pDevices = upnpDiscover(iTimeoutMs, nullptr, nullptr, 0, 0, 2, &iError);
    if (!pDevices) {
        Say("%s", "No IGD UPnP device found on the network.");
        return false;
    }
    // The search may block for the whole timeout, so the abort is checked as soon as it returns.
    // The device list is the caller's to free on each path from here.
    if (m_bAborted.load()) {
        freeUPNPDevlist(pDevices);
        return false;
    }
    Say("%s", "List of UPnP devices found on the network:");
    for (const UPNPDev* pDevice = pDevices; pDevice; pDevice = pDevice->pNext) {
        Say("  Description: %s", pDevice->descURL);
        Say("\n  st: %s", pDevice->st);
    }
    const int iAnswer = UPNP_GetValidIGD(pDevices, &pGateway->m_oUrls, &pGateway->m_oData, pGateway->m_szLanAddress,
                                         sizeof pGateway->m_szLanAddress);
    // The list can go now: the URLs and service data chosen from it are held in the gateway
    // record.
    freeUPNPDevlist(pDevices);
    // 1: a connected gateway; 2: one that may not be connected, also used.
    if (iAnswer == 1 || iAnswer == 2) {
        Say(iAnswer == 1 ? "Found valid IGD : %s" : "Found a (not connected?) IGD : %s", pGateway->ControlUrl());
    } else {
        Say(iAnswer == 3 ? "UPnP device found. There is a possibility that it is not enabled. IGD? : %s"
                         : "Found device (IGD ?) : %s",
            iAnswer == 0 ? nullptr : pGateway->ControlUrl());
        // Answer 0 means that no device was chosen, so there are no URLs to free and the trace
        // above prints NULL. For other rejected answers, such as 3, the URLs must be freed here
        // because the record does not do it itself.
        if (iAnswer != 0)
            FreeUPNPUrls(&pGateway->m_oUrls);
        return false;
    }
    m_pGateway = std::move(pGateway);
    return true;
}

UPnPOutcome MiniUPnPPlugin::Outcome(qInt32 iCode) const
{
    UPnPOutcome oOutcome;
    oOutcome.m_iCode = iCode;
    if (iCode != 0) {
        const char* szText = strupnperror(iCode);
        // Where the library has no text for a code, its number is used: 718 would become "718".
        // Success leaves the text empty.
        oOutcome.m_strText = szText ? szText : std::to_string(iCode);
    }
    return oOutcome;
}

UPnPOutcome MiniUPnPPlugin::AddPortMapping(qUnsignedInt16 uiExternalPort, qUnsignedInt16 uiInternalPort,
                                           const char* szInternalClient, const char* szDescription)
{
    if (!m_pGateway)
        return Outcome(UPNPCOMMAND_INVALID_ARGS);
    char szClient[16] = {};
    // Both texts are cut to their buffers and stay terminated: the client to 15 characters, the
    // description to 79.
    std::snprintf(szClient, sizeof szClient, "%s", szInternalClient ? szInternalClient : "");
    char szDesc[80] = {};
    std::snprintf(szDesc, sizeof szDesc, "%s", szDescription ? szDescription : "");
    // The port strings are temporaries that live until the whole call has returned. The null
    // remote host admits any sender, and the lease "0" asks for a mapping that does not expire.
    return Outcome(UPNP_AddPortMapping(m_pGateway->ControlUrl(), m_pGateway->ServiceType(),
                                       PortText(uiExternalPort).c_str(), PortText(uiInternalPort).c_str(), szClient,
                                       szDesc, "UDP", nullptr, "0"));
}

UPnPOutcome MiniUPnPPlugin::GetSpecificPortMappingEntry(qUnsignedInt16 uiExternalPort, UPnPPortMappingEntry& oEntry)
{
    if (!m_pGateway)
        return Outcome(UPNPCOMMAND_INVALID_ARGS);
    // The library is given no buffer sizes, so these arrays must not be made smaller than what it
    // writes. Six characters hold the largest port, "65535", and its terminator.
    char szClient[40] = {}, szPort[6] = {}, szDesc[80] = {}, szEnabled[4] = {}, szLease[16] = {};
    const UPnPOutcome oOutcome = Outcome(UPNP_GetSpecificPortMappingEntry(
        m_pGateway->ControlUrl(), m_pGateway->ServiceType(), PortText(uiExternalPort).c_str(), "UDP", nullptr,
        szClient, szPort, szDesc, szEnabled, szLease));
    if (oOutcome.Succeeded()) {
        // The entry is written only on success, and is reset first so that fields not set below
        // keep nothing from an earlier lookup.
        oEntry = UPnPPortMappingEntry{};
        oEntry.m_uiExternalPort = uiExternalPort;
        oEntry.m_strProtocol = "UDP";
        oEntry.m_strInternalClient = szClient;
        oEntry.m_uiInternalPort = static_cast<qUnsignedInt16>(std::strtoul(szPort, nullptr, 10));
        oEntry.m_strEnabled = "?";
        oEntry.m_strDescription = szDesc;
    }
    return oOutcome;
}

} // namespace Vexmar
