/*
 * Registers stations and answers look-ups from the list of registrations. DispatchRequest shows
 * the raw request to the watcher, then lets the generated protocol server call the matching
 * method. Register and RegisterEx both end in Keep, which appends to the list;
 * RequestConnectionData and RequestURLs both read it through Find. Registrations are not removed
 * here, so a station that registers again has several.
 */
#include "tests/Galdermoot/peers/loopback/SecureConnectionServer.h"

#include "Galdermoot/Core/Common/AnyObjectHolder.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace gmloopback {

using namespace Vexmar;

SecureConnectionServer::SecureConnectionServer() : ServerProtocol(External)
{
    SetProtocolID(SecureConnectionProtocolClient::kProtocolID);
}

qResult SecureConnectionServer::DispatchRequest(ByteStream* pRequest, ByteStream* pBody)
{
    const Buffer* pBuffer = pRequest->GetBuffer();
    const qUnsignedInt32 uiStart = pRequest->GetReadPosition();
    // The bytes are copied from the read position without moving it, so the dispatch below still
    // reads the whole request.
    if (m_watcher && uiStart <= pBuffer->GetContentSize())
        m_watcher(std::vector<qByte>(pBuffer->GetData() + uiStart, pBuffer->GetData() + pBuffer->GetContentSize()));
    return SecureConnectionProtocolServer::DispatchRequest(pRequest, pBody);
}

Result SecureConnectionServer::Keep(const std::list<StationURL>& lstURLs, const std::string& strDataType,
                                    qUnsignedInt32* pcid, StationURL* pPublic)
{
    Registration registration;
    // Ids follow the order of registering: the first station gets 2, the next 3.
    registration.m_cid = m_cidNext++;
    EndPoint* pCaller = GetCallerEndPoint();
    // Without a caller the principal is 0, which Find takes as "not given"; such a registration
    // can be found only by connection id, and its public URL is left as passed in.
    registration.m_pid = pCaller != nullptr ? pCaller->GetPrincipalID() : 0;
    registration.m_lstURLs = lstURLs;
    registration.m_strDataType = strDataType;
    m_vRegistrations.push_back(registration);
    *pcid = registration.m_cid;
    // The station's address as this server sees it: where its request came from, marked as the
    // public one (type bit 2), which the client's log-out tells from its own URLs.
    if (pCaller != nullptr) {
        *pPublic = pCaller->GetURL();
        pPublic->SetIntParameter("type", kPublicURLType);
    }
    return Result(QResult::Success, __FILE__, __LINE__);
}

Result SecureConnectionServer::Register(const std::list<StationURL>& vecMyURLs, qUnsignedInt32* pidConnectionID,
                                        StationURL* urlPublic)
{
    return Keep(vecMyURLs, "", pidConnectionID, urlPublic);
}

Result SecureConnectionServer::RegisterEx(const std::list<StationURL>& vecMyURLs, const AnyObjectHolder& hCustomData,
                                          qUnsignedInt32* pidConnectionID, StationURL* urlPublic)
{
    const String strType = hCustomData.GetTypeName();
    // A std::string must not be built from a null pointer, so a null name becomes an empty one.
    return Keep(vecMyURLs, strType.CStr() != nullptr ? strType.CStr() : "", pidConnectionID, urlPublic);
}

// The pointer leads into the vector and is good only until the next registration, which may move
// the elements.
const SecureConnectionServer::Registration* SecureConnectionServer::Find(qUnsignedInt32 cid, qUnsignedInt32 pid) const
{
    // Searches from the newest, so a principal's latest registration wins. If principal 7
    // registered as 2 and then as 3, Find(2, 7) gives connection 3, since the connection id is
    // ignored when a principal is given.
    for (auto it = m_vRegistrations.rbegin(); it != m_vRegistrations.rend(); ++it)
        if (pid != 0 ? it->m_pid == pid : it->m_cid == cid)
            return &*it;
    return nullptr;
}

bool SecureConnectionServer::RequestConnectionData(qUnsignedInt32 cidTarget, qUnsignedInt32 pidTarget,
                                                   std::list<ConnectionData>* pvecConnectionsData)
{
    const Registration* pFound = Find(cidTarget, pidTarget);
    if (pFound == nullptr)
        return false;
    // Adds one entry per URL, all with the same connection id. A registration without URLs still
    // answers true, with nothing added.
    for (const StationURL& oURL : pFound->m_lstURLs) {
        ConnectionData data;
        data.m_StationUrl = oURL;
        data.m_ConnectionID = pFound->m_cid;
        pvecConnectionsData->push_back(data);
    }
    return true;
}

bool SecureConnectionServer::RequestURLs(qUnsignedInt32 cidTarget, qUnsignedInt32 pidTarget,
                                         std::list<StationURL>* plstURLs)
{
    // An unknown target leaves the caller's list as it was; a found one replaces it whole.
    const Registration* pFound = Find(cidTarget, pidTarget);
    if (pFound == nullptr)
        return false;
    *plstURLs = pFound->m_lstURLs;
    return true;
}

} // namespace gmloopback
