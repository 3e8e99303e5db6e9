/*
 * Passes NAT traversal calls on to the engine of the current Network, and connectivity tests to
 * the installed tester. The engine is looked up anew for each call and not kept, so a change of
 * Network needs no update here. The tester is held as a plain pointer and is not deleted when
 * cleared, so its owner must keep it alive while it is installed.
 */
#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/ConnectivityTester.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/NAT/StationProbeList.h"

namespace Vexmar {

namespace {
NATTraversalEngine* CurrentEngine()
{
    Network* pNetwork = Network::GetInstance();
    VX_SYSTEMCHECK_TEXT(pNetwork != NULL, "Network::GetInstance() != NULL");
    // Callers get null both without a Network and when the Network has no engine, so they test for
    // one case.
    return pNetwork != nullptr ? pNetwork->GetNATTraversalEngine() : nullptr;
}
} // namespace

ConnectivityManager* ConnectivityManager::GetInstance()
{
    Network* pNetwork = Network::GetInstance();
    VX_SYSTEMCHECK_TEXT(pNetwork != NULL, "Network::GetInstance() != NULL");
    return pNetwork != nullptr ? &pNetwork->GetConnectivityManager() : nullptr;
}

bool ConnectivityManager::SetConnectivityTester(ConnectivityTester* pTester)
{
    // Replacing a tester takes a clear first. Setting null on an empty slot returns true and
    // leaves it empty.
    if (m_pTester != nullptr)
        return false;
    m_pTester = pTester;
    return true;
}

bool ConnectivityManager::ClearConnectivityTester()
{
    if (m_pTester == nullptr)
        return false;
    m_pTester = nullptr;
    return true;
}

bool ConnectivityManager::RegisterNATTransportAdapter(qUnsignedInt32 uiURLType, NATTransportAdapter* pAdapter)
{
    NATTraversalEngine* pEngine = CurrentEngine();
    // False covers both a missing engine and a refusal by the engine; the caller cannot tell them
    // apart.
    return pEngine != nullptr && pEngine->RegisterNATTransportAdapter(uiURLType, pAdapter);
}

bool ConnectivityManager::UnregisterNATTransportAdapter(qUnsignedInt32 uiURLType)
{
    NATTraversalEngine* pEngine = CurrentEngine();
    return pEngine != nullptr && pEngine->UnregisterNATTransportAdapter(uiURLType);
}

bool ConnectivityManager::FetchPublicURL(CallContext* pContext, qUnsignedInt32 uiURLType, qInt32 iJobKind)
{
    NATTraversalEngine* pEngine = CurrentEngine();
    // Without an engine the context is not passed to anyone, so nothing started here will complete
    // it.
    return pEngine != nullptr && pEngine->FetchPublicURL(pContext, uiURLType, iJobKind);
}

bool ConnectivityManager::GetPublicURL(qUnsignedInt32 uiURLType, StationURL* pURL)
{
    NATTraversalEngine* pEngine = CurrentEngine();
    return pEngine != nullptr && pEngine->GetPublicURL(uiURLType, pURL);
}

bool ConnectivityManager::TestConnectivity(CallContext* pContext, StationProbeList* pStations,
                                           qUnsignedInt32 uiTimeoutMs, qInt32 iJobKind)
{
    ConnectivityManager* pManager = GetInstance();
    // The reset comes before the checks, so results of an earlier test are gone even when this
    // call returns false.
    if (pStations != nullptr)
        pStations->ResetAll();
    if (pManager == nullptr || pManager->m_pTester == nullptr)
        return false;
    return pManager->m_pTester->TestConnectivity(pContext, pStations, uiTimeoutMs, iJobKind);
}

} // namespace Vexmar
