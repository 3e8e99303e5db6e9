/*
 * Turns the log-in's bound credentials into calls of the secure connection protocol. Requests go
 * through one protocol client, which the constructor creates, the destructor releases and
 * SetProtocolCredentials binds. Registration takes the longest path: it collects the local URLs,
 * marks them with the stream's id and passes them on with the places for the answers. Credentials
 * have to be bound before that.
 */
#include "Galdermoot/Core/Client/SecureConnectionClient.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/AnyObjectHolder.h"
#include "Galdermoot/Core/Common/StreamManager.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

namespace Vexmar {

SecureConnectionClient::SecureConnectionClient() : ServiceClient(kKind)
{
    // Custom data travels through the process's record adapter.
    if (AnyDataAdapter::GetInstance() == nullptr)
        AnyDataAdapter::CreateInstance();
    m_pProtocol = new SecureConnectionProtocolClient();
}

SecureConnectionClient::~SecureConnectionClient() { m_pProtocol->Release(); }

void SecureConnectionClient::SetProtocolCredentials(Credentials* pCredentials)
{
    m_pProtocol->SetCredentials(pCredentials);
}

std::list<StationURL> SecureConnectionClient::GetOwnURLs() const
{
    std::list<StationURL> lstURLs;
    Credentials* pCredentials = GetCredentials();
    Network* pNetwork = Network::GetInstance();
    StreamManager* pManager = pCredentials != nullptr ? pCredentials->GetStreamManager() : nullptr;
    VXUDPStream* pStream = pManager != nullptr ? pManager->GetStream() : nullptr;
    // Missing credentials, manager or stream all end as a null pStream, so one test covers the
    // three cases and the list stays empty.
    VX_SYSTEMCHECK_TEXT(pStream != nullptr, "pStream!=NULL");
    if (pStream == nullptr || pNetwork == nullptr)
        return lstURLs;
    StationURLList lstLocal;
    pNetwork->GetStationURLs(lstLocal);
    for (StationURL& oURL : lstLocal) {
        // Written before the copy below, so a station with two local addresses yields two URLs
        // with the same sid.
        oURL.SetIntParameter("sid", pStream->GetStreamID());
        lstURLs.push_back(oURL);
    }
    return lstURLs;
}

bool SecureConnectionClient::RegisterURLs(ProtocolCallContext* pContext, Result* pResult, StationURL* pPublicURL,
                                          const AnyObjectHolder& hCustomData)
{
    Credentials* pCredentials = GetCredentials();
    if (pCredentials == nullptr)
        return false;
    const std::list<StationURL> lstURLs = GetOwnURLs();
    // This points into the credentials, not at a local variable, so they must outlive the call
    // that fills it.
    qUnsignedInt32* pcid = pCredentials->GetConnectionIDSlot();
    if (!hCustomData.IsEmpty())
        return m_pProtocol->RegisterEx(pContext, lstURLs, hCustomData, pResult, pcid, pPublicURL);
    return m_pProtocol->Register(pContext, lstURLs, pResult, pcid, pPublicURL);
}

bool SecureConnectionClient::RequestConnectionData(ProtocolCallContext* pContext, qUnsignedInt32 cidTarget,
                                                   qUnsignedInt32 pidTarget, std::list<ConnectionData>* plstCandidates)
{
    // The flag needs a place that outlives this function, hence a member; requests share it, so
    // its value belongs to no particular one.
    return m_pProtocol->RequestConnectionData(pContext, cidTarget, pidTarget, &m_bUnreadAnswer, plstCandidates);
}

bool SecureConnectionClient::RequestURLs(ProtocolCallContext* pContext, qUnsignedInt32 pidTarget,
                                         std::list<StationURL>* plstURLs)
{
    return m_pProtocol->RequestURLs(pContext, 0, pidTarget, nullptr, plstURLs);
}

} // namespace Vexmar
