/*
 * Supplies the default handling of station addresses: listing the local URLs, resolving a URL and
 * ordering a peer's URLs. GetLocalURLs builds its URLs from an interface table refreshed on the
 * spot, ResolveURL completes the call context before it returns, and the ordering moves list nodes
 * instead of copying URLs.
 */
#include "ViroriDeze/Transport/Interface/TransportAdapter.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Stack/Core/InterfaceTable.h"

#include <arpa/inet.h>

namespace Vexmar {

namespace {
constexpr qInt32 kPublicBit = 0x2;

// A URL without a "type" parameter reads as 0 and so counts as private.
bool IsPublic(StationURL& oURL) { return (oURL.GetIntParameter("type", 0) & kPublicBit) != 0; }

StationURL LocalURL(const InterfaceInfo& info)
{
    StationURL oURL("vxudp:/");
    // The table's address is in network byte order, hence ntohl; the port stays 0.
    oURL.SetSocketAddress(SocketAddress::FromHost(ntohl(info.m_uiAddress), 0));
    return oURL;
}
} // namespace

bool TransportAdapter::GetLocalURLs(StationURLList* plstLocalURLs)
{
    VX_SYSTEMCHECK(plstLocalURLs != NULL);
    if (plstLocalURLs == nullptr)
        return false;
    InterfaceTable oTable;
    oTable.Refresh();
    if (oTable.GetNbInterface() == 0)
        return false;
    bool bAdded = false;
    for (qUnsignedInt32 uiIndex = 0; uiIndex < oTable.GetNbInterface(); ++uiIndex) {
        const InterfaceInfo* pInfo = oTable.GetInterface(uiIndex);
        if (pInfo->m_uiAddress == 0 || (pInfo->m_uiFlags & InterfaceInfo::kLoopback) != 0)
            continue;
        plstLocalURLs->push_back(LocalURL(*pInfo));
        bAdded = true;
    }
    // Reached when every interface is loopback or has no address, so a true result comes with at
    // least one URL appended. Index 0 exists because an empty table has already returned false.
    if (!bAdded)
        plstLocalURLs->push_back(LocalURL(*oTable.GetInterface(0)));
    return true;
}

bool TransportAdapter::ResolveURL(CallContext* pContext, StationURL* /*pURL*/, qInt32 /*iJobKind*/)
{
    const bool bStarted = pContext != nullptr && pContext->InitiateCall();
    VX_SYSTEMCHECK_TEXT(bStarted, "pContext->InitiateCall()");
    if (!bStarted)
        return false;
    pContext->SetSuccess(0x00010001, __FILE__, __LINE__);
    return true;
}

void TransportAdapter::SortAndFilterTargetURLs(const StationURLList& /*lstOwnURLs*/, StationURLList& lstTargets)
{
    OrderURLsPrivateFirst(lstTargets);
}

TransportAdapter* TransportAdapter::GetDefault()
{
    static TransportAdapter s_oDefault;
    return &s_oDefault;
}

void OrderURLsPrivateFirst(StationURLList& lstURLs)
{
    StationURLList lstPublic;
    for (auto it = lstURLs.begin(); it != lstURLs.end();) {
        // Taken before the splice, because afterwards the node belongs to lstPublic and its
        // successor would be that list's end.
        auto next = std::next(it);
        if (IsPublic(*it))
            lstPublic.splice(lstPublic.end(), lstURLs, it);
        it = next;
    }
    // With types 2, 0, 3, 1 the URLs of 2 and 3 were moved out, and appending them gives 0, 1, 2,
    // 3.
    lstURLs.splice(lstURLs.end(), lstPublic);
}

} // namespace Vexmar
