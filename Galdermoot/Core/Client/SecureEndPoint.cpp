/*
 * Presents one secure connection as an end point while another end point, its carrier, moves the
 * traffic. State queries and settings are forwarded to the carrier, with fixed answers while there
 * is none. DoConnect queues a job; Attach then links the two ends in both directions and gives
 * them the same ids, and Detach undoes this. An asynchronous disconnect keeps the caller's
 * callback in two members until DisconnectionCallback finds its way back through the carrier's
 * layered link.
 */
#include "Galdermoot/Core/Client/SecureEndPoint.h"

#include "Galdermoot/Core/Client/JobConnectSecureEndPoint.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"

namespace Vexmar {

SecureEndPoint::SecureEndPoint(SecureStream* pStream, const StationURL& oURL) : EndPoint(pStream, oURL) {}

SecureEndPoint::~SecureEndPoint()
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedEndPoint == NULL, "m_pAssociatedEndPoint==NULL");
    // Let go anyway, so that the carrier does not point back to a deleted end point.
    Detach();
}

// The cast relies on the constructor, which accepts nothing but a SecureStream as the owner.
SecureStream* SecureEndPoint::GetSecureStream() const { return static_cast<SecureStream*>(m_pStream); }

// Queries answer as a never-connected end point does while nothing carries this one.
bool SecureEndPoint::IsNotConnected() const
{
    // Without a carrier, this and IsPeerDisconnected answer true and the other yes-or-no state
    // queries false, in line with the NotConnected that GetState returns.
    return m_pAssociatedEndPoint == nullptr || m_pAssociatedEndPoint->IsNotConnected();
}
bool SecureEndPoint::IsConnecting() const
{
    return m_pAssociatedEndPoint != nullptr && m_pAssociatedEndPoint->IsConnecting();
}
bool SecureEndPoint::IsDisconnecting() const
{
    return m_pAssociatedEndPoint != nullptr && m_pAssociatedEndPoint->IsDisconnecting();
}
bool SecureEndPoint::IsFaulty() const { return m_pAssociatedEndPoint != nullptr && m_pAssociatedEndPoint->IsFaulty(); }
bool SecureEndPoint::IsFaultyToDisconnect() const
{
    return m_pAssociatedEndPoint != nullptr && m_pAssociatedEndPoint->IsFaultyToDisconnect();
}
bool SecureEndPoint::IsFaultyDisconnecting() const
{
    return m_pAssociatedEndPoint != nullptr && m_pAssociatedEndPoint->IsFaultyDisconnecting();
}
bool SecureEndPoint::IsConnected() const
{
    return m_pAssociatedEndPoint != nullptr && m_pAssociatedEndPoint->IsConnected();
}
bool SecureEndPoint::IsPeerConnected() const
{
    return m_pAssociatedEndPoint != nullptr && m_pAssociatedEndPoint->IsPeerConnected();
}
bool SecureEndPoint::IsPeerDisconnected() const
{
    return m_pAssociatedEndPoint == nullptr || m_pAssociatedEndPoint->IsPeerDisconnected();
}
bool SecureEndPoint::IsPeerClosed() const
{
    return m_pAssociatedEndPoint != nullptr && m_pAssociatedEndPoint->IsPeerClosed();
}
qInt32 SecureEndPoint::GetPingPeriod() const
{
    return m_pAssociatedEndPoint != nullptr ? m_pAssociatedEndPoint->GetPingPeriod() : 0;
}
qInt32 SecureEndPoint::GetKeepAliveTimeout() const
{
    return m_pAssociatedEndPoint != nullptr ? m_pAssociatedEndPoint->GetKeepAliveTimeout() : 0;
}
Time SecureEndPoint::GetLastReceiveTime() const
{
    return m_pAssociatedEndPoint != nullptr ? m_pAssociatedEndPoint->GetLastReceiveTime() : Time();
}
EndPoint::State SecureEndPoint::GetState() const
{
    return m_pAssociatedEndPoint != nullptr ? m_pAssociatedEndPoint->GetState() : NotConnected;
}
qUnsignedInt32 SecureEndPoint::GetLastRTT() const
{
    return m_pAssociatedEndPoint != nullptr ? m_pAssociatedEndPoint->GetLastRTT() : 0;
}
qUnsignedInt32 SecureEndPoint::GetRTT() const
{
    return m_pAssociatedEndPoint != nullptr ? m_pAssociatedEndPoint->GetRTT() : 0;
}

// Operations that return nothing need the associated end point.
void SecureEndPoint::SetPingPeriod(qInt32 iPeriodMs)
{
    // A period set while there is no carrier is dropped, not stored: Attach does not apply it
    // later.
    VX_SYSTEMCHECK_TEXT(m_pAssociatedEndPoint != NULL, "m_pAssociatedEndPoint!=NULL");
    if (m_pAssociatedEndPoint != nullptr)
        m_pAssociatedEndPoint->SetPingPeriod(iPeriodMs);
}
void SecureEndPoint::SetKeepAliveTimeout(qInt32 iTimeoutMs)
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedEndPoint != NULL, "m_pAssociatedEndPoint!=NULL");
    if (m_pAssociatedEndPoint != nullptr)
        m_pAssociatedEndPoint->SetKeepAliveTimeout(iTimeoutMs);
}
void SecureEndPoint::SetPeerConnected()
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedEndPoint != NULL, "m_pAssociatedEndPoint!=NULL");
    if (m_pAssociatedEndPoint != nullptr)
        m_pAssociatedEndPoint->SetPeerConnected();
}
void SecureEndPoint::ClearPeerConnected()
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedEndPoint != NULL, "m_pAssociatedEndPoint!=NULL");
    if (m_pAssociatedEndPoint != nullptr)
        m_pAssociatedEndPoint->ClearPeerConnected();
}
void SecureEndPoint::SetState(State eState)
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedEndPoint != NULL, "m_pAssociatedEndPoint != NULL");
    if (m_pAssociatedEndPoint != nullptr)
        m_pAssociatedEndPoint->SetState(eState);
}

qResult SecureEndPoint::SetEventHandler(EndPointEventHandler* pHandler)
{
    const qResult iResult = EndPoint::SetEventHandler(pHandler);
    // The base class decides first. When it refuses a second handler, the carrier is left
    // untouched too.
    if (iResult >= 0 && m_pAssociatedEndPoint != nullptr) {
        const qResult iAssociated = m_pAssociatedEndPoint->SetEventHandler(pHandler);
        // The carrier may have had a handler before it was attached, so AlreadySet is accepted
        // here; the caller gets this end point's own result either way.
        VX_SYSTEMCHECK_TEXT(iAssociated >= 0 || iAssociated == QResult::AlreadySet,
                            "rResult==QERROR(Core, RegistrationError)");
    }
    return iResult;
}

void SecureEndPoint::Attach(EndPoint* pAssociated, qUnsignedInt32 pidTarget)
{
    m_pAssociatedEndPoint = pAssociated;
    // DisconnectionCallback and SecureStream::CredentialsOf get from the carrier to this end point
    // through this link.
    pAssociated->SetLayeredEndPoint(this);
    // An end point made by the connection manager has its handler already; the first one stays.
    if (GetEventHandler() != nullptr)
        pAssociated->SetEventHandler(GetEventHandler());
    // The carrier needs the principal id as well, because the secure stream's FindByPrincipalID
    // searches the associated stream's end points, not the secure ones.
    pAssociated->SetPrincipalID(pidTarget);
    SetPrincipalID(pidTarget);
    // The connection id travels the other way: the carrier has it already and this end point
    // copies it.
    SetConnectionID(pAssociated->GetConnectionID());
}

void SecureEndPoint::Detach()
{
    // The local copy is needed because the member is cleared before the carrier's stream is
    // called. A second Detach then finds null and returns, so calling it from several places does
    // no harm.
    EndPoint* pAssociated = m_pAssociatedEndPoint;
    if (pAssociated == nullptr)
        return;
    pAssociated->SetPrincipalID(0);
    pAssociated->SetConnectionID(0);
    // Back to 0, the value DoConnect checks for, so this end point can be connected again.
    SetPrincipalID(0);
    SetConnectionID(0);
    pAssociated->SetLayeredEndPoint(nullptr);
    m_pAssociatedEndPoint = nullptr;
    // This comes last because the stream may delete the carrier here; nothing touches it
    // afterwards.
    pAssociated->GetStream()->CloseEndPoint(pAssociated);
}

Result SecureEndPoint::DoConnect(Buffer* pPayload, Buffer* pReply, CompletionCallback pCallback, void* pArgument,
                                 qInt32 iTimeoutMs)
{
    VX_SYSTEMCHECK_TEXT(GetPrincipalID() == 0, "GetPrincipalID()==INVALID_PRINCIPALID");
    VX_SYSTEMCHECK_TEXT(GetConnectionID() == 0, "GetConnectionID()==INVALID_CONNECTIONID");
    auto* pJob = new JobConnectSecureEndPoint(this, GetURL(), pPayload, pReply, pCallback, pArgument, iTimeoutMs);
    // This reference belongs to the function: the job stays readable below even if the scheduler
    // has finished with it. Both ways out release it.
    pJob->AddRef();
    {
        // The lock covers the queueing only. Holding it through the wait below could keep a job
        // that needs the same lock from ever completing.
        ScopedOptionalCS lock(CurrentSystemLock());
        if (Scheduler* pScheduler = Scheduler::GetInstance())
            pScheduler->Queue(pJob);
    }
    if (pCallback != nullptr) {
        pJob->Release();
        // Success here is not the outcome of the connection, which the job reports through the
        // callback.
        return Result(QResult::Success, __FILE__, __LINE__);
    }
    // A negative time-out becomes the largest unsigned value: -1 gives 0xFFFFFFFF, while 5000
    // stays 5000 and 0 does not wait at all.
    const qUnsignedInt32 uiWait = iTimeoutMs < 0 ? 0xFFFFFFFFu : static_cast<qUnsignedInt32>(iTimeoutMs);
    Result oResult(QResult::ConnectionEnded, __FILE__, __LINE__);
    if (pJob->WaitForCompletion(uiWait))
        oResult = pJob->GetResult();
    pJob->Release();
    return oResult;
}

Result SecureEndPoint::DoDisconnect(CompletionCallback pCallback, void* pArgument, qByte byCloseByte,
                                    bool* pbDisconnected, qInt32 iTimeoutMs)
{
    // There is room for one pending callback, so the next disconnect must not start before an
    // asynchronous one has ended.
    VX_SYSTEMCHECK_TEXT(m_pOwnDisconnectCallback == NULL, "m_pOwnDisconnectCallback==NULL");
    Result oResult(QResult::Success, __FILE__, __LINE__);
    if (m_pAssociatedEndPoint == nullptr) {
        // With no carrier the connection counts as disconnected at once. The callback is not
        // called; the caller learns it from the flag, if it passed one.
        if (pbDisconnected != nullptr)
            *pbDisconnected = true;
        return oResult;
    }
    if (pCallback == nullptr) {
        oResult = m_pAssociatedEndPoint->Disconnect(nullptr, pArgument, byCloseByte, pbDisconnected, iTimeoutMs);
        // Without a callback nothing will report back later, so the carrier is let go here
        // whatever the result was.
        Detach();
        return oResult;
    }
    // Both members are set before the carrier starts, because DisconnectionCallback reads them to
    // reach the caller.
    m_pOwnDisconnectCallback = pCallback;
    m_pOwnDisconnectContext = pArgument;
    // A local flag, since the caller may pass none and the code below must still know whether the
    // callback is yet to come.
    bool bDone = false;
    oResult = m_pAssociatedEndPoint->Disconnect(&SecureEndPoint::DisconnectionCallback, this, byCloseByte, &bDone,
                                                iTimeoutMs);
    if (bDone) {
        // Over already: the caller hears it from this call, not from its callback.
        m_pOwnDisconnectCallback = nullptr;
        m_pOwnDisconnectContext = nullptr;
        Detach();
    }
    if (pbDisconnected != nullptr)
        *pbDisconnected = bDone;
    return oResult;
}

bool SecureEndPoint::URLIsConnectable()
{
    StationURL& oURL = GetURL();
    // A URL with PID 1234 and no address passes, as 1234 is not 0. With neither id present both
    // defaults are 0 and the base class's answer decides.
    return EndPoint::URLIsConnectable() || oURL.GetIntParameter("PID", 0) != 0 || oURL.GetIntParameter("CID", 0) != 0;
}

Result SecureEndPoint::DoSend(Buffer* pMessage, qUnsignedInt32 uiFlags)
{
    if (m_pAssociatedEndPoint == nullptr)
        return Result(QResult::ConnectionFailure, __FILE__, __LINE__);
    return m_pAssociatedEndPoint->Send(pMessage, uiFlags);
}

void SecureEndPoint::DisconnectionCallback(EndPoint* pEndPoint, qResult iCode, const qChar* szFile, qInt iLine,
                                           void* pArgument)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    VX_SYSTEMCHECK_TEXT(pEndPoint != NULL, "pEndPoint!=NULL");
    VX_SYSTEMCHECK_TEXT(pArgument != NULL, "pContext!=NULL");
    if (pEndPoint == nullptr || pArgument == nullptr)
        return;
    // The end point is reached by two routes, the argument and the carrier's layered link, and the
    // report counts only if both agree and this carrier is still attached. The argument is
    // compared but not dereferenced. After a Detach the link is null, so a late report is dropped.
    auto* pCallee = static_cast<SecureEndPoint*>(pArgument);
    auto* pSecureEndPoint = static_cast<SecureEndPoint*>(pEndPoint->GetLayeredEndPoint());
    if (pSecureEndPoint == nullptr)
        return;
    VX_SYSTEMCHECK_TEXT(pCallee == pSecureEndPoint, "pCalleeSecureEndPoint == pSecureEndPoint");
    VX_SYSTEMCHECK_TEXT(pSecureEndPoint->m_pAssociatedEndPoint == pEndPoint,
                        "pSecureEndPoint->m_pAssociatedEndPoint == pEndPoint");
    if (pCallee != pSecureEndPoint || pSecureEndPoint->m_pAssociatedEndPoint != pEndPoint)
        return;
    // Detaching before the caller's callback lets that callback see an end point with no carrier
    // and ids of 0. The carrier may be gone after this and is not used again.
    pSecureEndPoint->Detach();
    CompletionCallback pCallback = pSecureEndPoint->m_pOwnDisconnectCallback;
    VX_SYSTEMCHECK_TEXT(pCallback != NULL, "pSecureEndPoint->m_pOwnDisconnectCallback!=NULL");
    void* pContext = pSecureEndPoint->m_pOwnDisconnectContext;
    // Both members are emptied before the call, so the callback may start another disconnect
    // without failing the check in DoDisconnect. Nothing here reads the end point after the
    // callback returns.
    pSecureEndPoint->m_pOwnDisconnectCallback = nullptr;
    pSecureEndPoint->m_pOwnDisconnectContext = nullptr;
    if (pCallback != nullptr)
        pCallback(pSecureEndPoint, iCode, szFile, iLine, pContext);
}

} // namespace Vexmar
