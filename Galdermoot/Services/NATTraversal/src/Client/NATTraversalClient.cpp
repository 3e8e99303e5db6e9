/*
 * Connects the back end's NAT services to the transport's engine and takes them out again.
 * SetProtocolCredentials moves the relay protocol between brokers, then OnBind uses the bound
 * credentials to set the end point, the echo target and the connection ID, and registers relay and
 * echo. Withdraw undoes the last two, either from the logout observer or from the destructor. The
 * clients share one connectivity tester, whose static pointer and holder count change under the
 * system lock.
 */
#include "Galdermoot/Services/NATTraversal/src/Client/NATTraversalClient.h"

#include "Galdermoot/Core/Client/BackEndOperation.h"
#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"
#include "Galdermoot/Core/Common/StreamManager.h"
#include "Galdermoot/Core/Common/SystemLock.h"
#include "Galdermoot/Services/NATTraversal/src/Client/NATTraversalRelayProtocol.h"

#include "ViroriDeze/Core/OperationManager.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/DefaultConnectivityTester.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"

namespace Vexmar {

DefaultConnectivityTester* NATTraversalClient::s_pTester = nullptr;
qUnsignedInt32 NATTraversalClient::s_uiTesterHolders = 0;

namespace {

ProtocolRequestBroker* BrokerOf(Credentials* pCredentials)
{
    StreamManager* pManager = pCredentials != nullptr ? pCredentials->GetStreamManager() : nullptr;
    return pManager != nullptr ? pManager->GetBroker() : nullptr;
}

} // namespace

void NATTraversalClient::LogoutObserver::Notify(Operation* pOperation)
{
    if (pOperation->GetOperationKind() != BackEndOperation::kLogout || m_pClient == nullptr)
        return;
    BackEndServices* pServices = static_cast<BackEndOperation*>(pOperation)->GetServices();
    Credentials* pCredentials = pServices != nullptr ? pServices->GetCredentialsWhileLoggedIn() : nullptr;
    // Credentials that are still logged in are matched by connection ID. Without them there is no
    // ID to compare, so the logout counts as ours when the client's own end point is no longer
    // connected.
    const bool bOurs = pCredentials != nullptr ? pCredentials->GetConnectionID() == m_cid : !m_pClient->IsConnected();
    if (bOurs)
        m_pClient->Withdraw();
}

NATTraversalClient::NATTraversalClient() : ServiceClient(kServiceNumber), m_pRelayProtocol(new NATTraversalRelayProtocol())
{
    RegisterNATTraversalDDLDeclarations();
    ScopedOptionalCS lock(CurrentSystemLock());
    // The first client creates the tester and later ones add a reference, so each client has one
    // to give back in its destructor. Two clients leave the holder count at 2.
    if (s_pTester == nullptr)
        s_pTester = new DefaultConnectivityTester();
    else
        s_pTester->AddRef();
    ++s_uiTesterHolders;
}

NATTraversalClient::~NATTraversalClient()
{
    // m_bObserving is set only when the listener was really added, so a client that never bound
    // has nothing to remove.
    if (m_bObserving)
        if (OperationManager* pManager = GetGaldermootOperationManager())
            pManager->RemoveListener(&m_oObserver);
    {
        ScopedOptionalCS lock(CurrentSystemLock());
        // Read before the count drops: with two clients the first destructor sees 2 and leaves the
        // tester installed, the second sees 1 and removes it.
        const bool bLast = s_uiTesterHolders == 1;
        Withdraw();
        if (bLast && Network::GetInstance() != nullptr) {
            ConnectivityManager& rManager = Network::GetInstance()->GetConnectivityManager();
            // Clears the manager's tester only if it is still the shared one; a different tester
            // set in the meantime stays. This has to come before the Release below.
            if (rManager.GetConnectivityTester() == s_pTester)
                rManager.ClearConnectivityTester();
        }
        --s_uiTesterHolders;
        s_pTester->Release();
        if (bLast)
            s_pTester = nullptr;
    }
    if (ProtocolRequestBroker* pBroker = BrokerOf(GetCredentials()))
        pBroker->UnregisterProtocol(m_pRelayProtocol);
    m_pRelayProtocol->Release();
}

NATTraversalEngine* NATTraversalClient::CurrentEngine()
{
    Network* pNetwork = Network::GetInstance();
    return pNetwork != nullptr ? pNetwork->GetNATTraversalEngine() : nullptr;
}

bool NATTraversalClient::IsConnected() const
{
    Credentials* pCredentials = GetCredentials();
    if (pCredentials == nullptr)
        return false;
    const EndPoint* pEndPoint = pCredentials->GetEndPointForProtocol(NATTraversalProtocolClient::kProtocolID);
    return pEndPoint != nullptr && pEndPoint->GetState() == EndPoint::Connected;
}

void NATTraversalClient::Withdraw()
{
    if (NATTraversalEngine* pEngine = CurrentEngine()) {
        pEngine->UnregisterRelay(&m_pRelayProtocol->GetRelay());
        pEngine->UnregisterEcho(&m_oEcho);
    }
}

void NATTraversalClient::SetProtocolCredentials(Credentials* pCredentials)
{
    // GetCredentials() still gives the previous credentials at this point, which is how the old
    // broker is found. With null credentials the protocol leaves that broker and joins no other.
    m_pRelayProtocol->SetCredentials(pCredentials);
    if (ProtocolRequestBroker* pPrevious = BrokerOf(GetCredentials()))
        pPrevious->UnregisterProtocol(m_pRelayProtocol);
    if (ProtocolRequestBroker* pNext = BrokerOf(pCredentials)) {
        m_pRelayProtocol->SetRequestBroker(pNext);
        pNext->RegisterProtocol(m_pRelayProtocol);
    }
}

void NATTraversalClient::OnBind()
{
    Credentials* pCredentials = GetCredentials();
    NATTraversalEngine* pEngine = CurrentEngine();
    Network* pNetwork = Network::GetInstance();
    VX_SYSTEMCHECK_TEXT(pCredentials != nullptr, "pCredentials != NULL");
    VX_SYSTEMCHECK_TEXT(pEngine != nullptr, "pNATTraversalEngine != NULL");
    VX_SYSTEMCHECK_TEXT(pNetwork != nullptr, "pConnectivityManager != NULL");
    if (pCredentials == nullptr || pEngine == nullptr || pNetwork == nullptr)
        return;
    // Done on the first complete bind only. Binding again to other credentials keeps the first
    // connection ID, and the listener is not added twice.
    if (m_oObserver.m_pClient == nullptr) {
        m_oObserver.m_pClient = this;
        m_oObserver.m_cid = pCredentials->GetConnectionID();
        if (OperationManager* pManager = GetGaldermootOperationManager()) {
            pManager->AddListener(&m_oObserver);
            m_bObserving = true;
        }
    }
    EndPoint* pEndPoint = pCredentials->GetEndPointForProtocol(NATTraversalProtocolClient::kProtocolID);
    m_pRelayProtocol->GetClient()->SetEndPoint(pEndPoint);
    const qUnsignedInt32 cid = pCredentials->GetConnectionID();
    // Without an end point the target keeps this address-less form, which replaces the target of
    // an earlier bind.
    StationURL oTarget("udp:/");
    if (pEndPoint != nullptr) {
        VX_SYSTEMCHECK_TEXT(cid != 0, "cidLocal!=INVALID_CONNECTIONID");
        if (cid != 0)
            pEngine->RegisterCID(cid);
        oTarget.SetSocketAddress(pEndPoint->GetURL().GetSocketAddress());
    } else {
        pEngine->UnregisterCID(cid);
    }
    m_oEcho.SetTarget(oTarget);
    // The target is set before the echo provider is registered, so the engine does not get a
    // provider that still names the old server.
    pEngine->RegisterEcho(&m_oEcho);
    pEngine->RegisterRelay(&m_pRelayProtocol->GetRelay());
    pNetwork->GetConnectivityManager().SetConnectivityTester(s_pTester);
}

} // namespace Vexmar
