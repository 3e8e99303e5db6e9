/*
 * Decides whether an incoming connection request is accepted; the overload with id pointers does
 * the work, while the end point overload and the untyped filter entry only adapt arguments and
 * results.
 */
#include "Galdermoot/Core/Client/IncomingConnectionCheck.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/KerberosAuthentication.h"
#include "Galdermoot/Core/Client/Ticket.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace Vexmar {

bool IncomingConnectionCheck::Check(AuthenticationClient* pAcceptor, Buffer* pPayload, Buffer* pReply,
                                    EndPoint* pEndPoint)
{
    // The ids land in locals first, so a refused request leaves the end point untouched.
    qUnsignedInt32 pid = 0;
    qUnsignedInt32 cid = 0;
    if (!Check(pAcceptor, pPayload, pReply, &pid, &cid))
        return false;
    pEndPoint->SetPrincipalID(pid);
    pEndPoint->SetConnectionID(cid);
    return true;
}

bool IncomingConnectionCheck::Check(AuthenticationClient* pAcceptor, Buffer* pPayload, Buffer* pReply,
                                    qUnsignedInt32* ppid, qUnsignedInt32* pcid)
{
    if (pPayload == nullptr || pPayload->GetContentSize() == 0)
        return false;
    VX_SYSTEMCHECK_TEXT(pAcceptor != nullptr, "m_pAuthenticationClient!=NULL");
    if (pAcceptor == nullptr)
        return false;
    ByteStream oRequest(pPayload);
    ByteStream oAnswer(pReply);
    Ticket* pTicket = nullptr;
    // The connection id goes straight to the caller's variable, but the principal id is read from
    // the ticket after success, so a refusal leaves *ppid unwritten.
    if (!KerberosAuthentication::ValidateConnectRequest(&oRequest, &oAnswer, pAcceptor, pcid, &pTicket)) {
        if (TraceLog::Admits(kTraceCategory))
            TraceLog::GetInstance()->Printf("Denied incoming connection");
        return false;
    }
    VX_SYSTEMCHECK_TEXT(pTicket != nullptr, "pTicket!=NULL");
    if (pTicket == nullptr)
        return false;
    *ppid = pTicket->GetOwnerID();
    // The reference that came with the ticket is given back here, after the owner id has been
    // read.
    pTicket->Release();
    return true;
}

bool IncomingConnectionCheck::Filter(void* pAcceptor, Buffer* pPayload, Buffer* pReply, EndPoint* pEndPoint)
{
    // The cast from void* checks nothing, so the filter's context must really be an
    // AuthenticationClient.
    return Check(static_cast<AuthenticationClient*>(pAcceptor), pPayload, pReply, pEndPoint);
}

} // namespace Vexmar
