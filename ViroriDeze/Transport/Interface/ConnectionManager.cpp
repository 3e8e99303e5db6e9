/*
 * Accepts incoming connections and opens or closes outgoing ones over a list of streams. The
 * manager handles the events of its streams, while each end point it accepts or opens reports to
 * m_pStreamManager. An incoming request passes the accept flag and then an optional filter.
 * Connect only queues a job, and Disconnect may finish later in CompletionCallback; both tie the
 * work to a CallContext through its call id. The filter and the accept flag are changed under the
 * network lock.
 */
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/JobConnectEndPoint.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/TransportLookup.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"

#include <strings.h>

#include <cstdint>

namespace Vexmar {

namespace {

void TraceConnection(const qChar* szText) { TraceLine(TRACE_CONNECTION, szText); }

} // namespace

ConnectionManager::ConnectionManager(EndPointEventHandler* pStreamManager, qInt32 iJobKind, bool bDirectConnections,
                                     bool bRoutedConnections)
    : m_pState(new ComponentState("ConnectionManager")), m_pStreamManager(pStreamManager),
      m_bDirectConnections(bDirectConnections), m_bRoutedConnections(bRoutedConnections), m_iJobKind(iJobKind)
{
    m_pState->Initialize();
    if (m_bRoutedConnections) {
        Router* pRouter = CurrentRouter();
        // True only when a router exists and agreed to be enabled; without a router the manager is
        // still built.
        m_bRoutingRegistered = pRouter != nullptr && pRouter->Enable();
    }
}

// The state component must have reached Terminated before the manager is destroyed.
ConnectionManager::~ConnectionManager()
{
    VX_SYSTEMCHECK_TEXT(m_pState->GetState() == SystemComponent::Terminated,
                        "m_oConnectionManagerState.GetState()==SystemComponent::Terminated");
    m_lstStreams.clear();
    m_pState->Release();
}

// Decides on an incoming connection. The accept flag is tested first, so the filter is not called
// while all connections are denied. The result is true only if the end point also takes the stream
// manager as its event handler.
bool ConnectionManager::ConnectionRequest(ConnectionOrientedStream* /*pStream*/, StationURL* pPeer, Buffer* pPayload,
                                          EndPoint* pEndPoint)
{
    if (TraceLog::Admits(TRACE_CONNECTION)) {
        StringStream line;
        line << "Received a connection request from " << pPeer->GetText();
        TraceLine(line);
    }
    if (!m_bAcceptConnections) {
        TraceConnection("Denied incoming connection (all incoming connections are denied)");
        return false;
    }
    if (!AcceptConnection(pPayload, pEndPoint)) {
        TraceConnection("Denied incoming connection (ConnectionManager specific)");
        return false;
    }
    if (TraceLog::Admits(TRACE_CONNECTION)) {
        StringStream line;
        line << "Accepted incoming connection (PID = " << pEndPoint->GetPrincipalID()
             << ", CID = " << pEndPoint->GetConnectionID() << ")";
        TraceLine(line);
    }
    return pEndPoint->SetEventHandler(m_pStreamManager) >= 0;
}

// Without a filter everything is accepted. With one, the filter reads the request from pPayload
// and writes its answer into a separate buffer; on acceptance that answer replaces the request in
// pPayload, so an empty answer leaves it empty. On denial nothing is copied back.
bool ConnectionManager::AcceptConnection(Buffer* pPayload, EndPoint* pEndPoint)
{
    if (m_pFilter == nullptr)
        return true;
    auto* pReply = new Buffer(kFilterReplySize);
    const bool bAccepted = m_pFilter(m_pFilterContext, pPayload, pReply, pEndPoint);
    if (bAccepted && pPayload != nullptr) {
        pPayload->Clear();
        pPayload->Write(pReply->GetData(), pReply->GetContentSize());
    }
    // Released on both paths, and only after the answer has been copied out.
    pReply->Release();
    if (!bAccepted)
        TraceConnection("Denied incoming connection (via connection filter)");
    return bAccepted;
}

// The filter and its context change together under the lock, so code holding that lock does not
// see one without the other. A null filter turns filtering off.
void ConnectionManager::SetConnectionFilter(ConnectionFilter pFilter, void* pContext)
{
    NetworkLock oLock;
    m_pFilter = pFilter;
    m_pFilterContext = pContext;
}

void ConnectionManager::SetAcceptConnections(bool bAccept)
{
    NetworkLock oLock;
    m_bAcceptConnections = bAccept;
}

bool ConnectionManager::IsAcceptingConnections() const
{
    NetworkLock oLock;
    return m_bAcceptConnections;
}

// Streams are kept in the order they are added, and OpenEndPoint depends on that order when
// several serve the same URL.
void ConnectionManager::AddStream(ConnectionOrientedStream* pStream, bool /*bFlag*/)
{
    (void)pStream->SetEventHandler(this);
    m_lstStreams.push_back(pStream);
}

// Scheme names are compared without regard to case; null when no stream matches.
ConnectionOrientedStream* ConnectionManager::FindStream(const qChar* szName) const
{
    for (ConnectionOrientedStream* pStream : m_lstStreams)
        if (::strcasecmp(pStream->GetSchemeName(), szName) == 0)
            return pStream;
    return nullptr;
}

// The first stream that serves the URL decides. If it cannot open an end point, null is returned
// and later streams are not tried.
EndPoint* ConnectionManager::OpenEndPoint(StationURL& oURL)
{
    for (ConnectionOrientedStream* pStream : m_lstStreams) {
        if (!pStream->ServesURL(oURL))
            continue;
        EndPoint* pEndPoint = pStream->OpenOutgoingEndPoint(oURL);
        if (pEndPoint != nullptr)
            (void)pEndPoint->SetEventHandler(m_pStreamManager);
        return pEndPoint;
    }
    return nullptr;
}

// Queues a job that connects later, so true means queued, not connected. False means there is no
// scheduler or the call could not be initiated, and then neither output pointer is written here.
bool ConnectionManager::Connect(CallContext* pContext, Buffer* pPayload, Buffer* pReply, const StationURLList& lstURLs,
                                EndPoint** ppEndPoint, qUnsignedInt32 uiTimeoutMs, JobConnectEndPoint** ppJob)
{
    Scheduler* pScheduler = Scheduler::GetInstance();
    if (pScheduler == nullptr)
        return false;
    // Held from the start of the call until ppJob is written, so code that takes the system lock
    // sees the call, its job and the caller's pointer in step.
    ScopedCS oLock(pScheduler->SystemLock());
    if (!pContext->InitiateCall())
        return false;
    // With kNoTimeout the job gets a default Time; otherwise a timeout of 5000 gives the current
    // time plus 5000 milliseconds.
    const Time tDeadline = uiTimeoutMs == JobConnectEndPoint::kNoTimeout
                               ? Time()
                               : Time::GetTime() + static_cast<qInt64>(uiTimeoutMs);
    auto* pJob = new JobConnectEndPoint(m_iJobKind, this, pContext->GetCallId(), pPayload, pReply, lstURLs, ppEndPoint,
                                        tDeadline);
    pScheduler->Queue(pJob);
    if (ppJob != nullptr)
        *ppJob = pJob;
    return true;
}

// Wraps the single URL in a list and connects with neither payload nor reply buffer.
bool ConnectionManager::Connect(CallContext* pContext, const StationURL& oURL, EndPoint** ppEndPoint,
                                qUnsignedInt32 uiTimeoutMs, JobConnectEndPoint** ppJob)
{
    StationURLList lstURLs;
    lstURLs.push_back(oURL);
    return Connect(pContext, nullptr, nullptr, lstURLs, ppEndPoint, uiTimeoutMs, ppJob);
}

// Sends the end point's traffic by way of m_oRouteAddress. Without such an address nothing
// changes. Keep-alive and ping are switched off even when there is no router to add the route to.
void ConnectionManager::EnableRoute(EndPoint* pEndPoint)
{
    VX_SYSTEMCHECK(RoutedConnectionEnabled());
    if (m_oRouteAddress.GetHostAddress() == 0)
        return;
    pEndPoint->SetKeepAliveTimeout(-1);
    pEndPoint->DisablePing();
    if (Router* pRouter = CurrentRouter()) {
        NetworkLock oLock;
        pRouter->GetRoutingTable().Add(pEndPoint->GetAddress(), m_oRouteAddress, true);
    }
}

// Has three ends after the call is initiated: an error closes the end point and returns false, an
// immediate disconnect completes the call and closes it here, and otherwise CompletionCallback
// does both later. If the call cannot be initiated, the end point is left untouched.
bool ConnectionManager::Disconnect(CallContext* pContext, EndPoint* pEndPoint)
{
    bool bDisconnected = false;
    Result oResult;
    {
        ScopedOptionalCS oLock(CurrentSystemLock());
        if (!pContext->InitiateCall())
            return false;
        CallContext* pRegistered = FindRegisteredCall(pContext->GetCallId());
        VX_SYSTEMCHECK_TEXT(pRegistered == pContext,
                            "CallContextRegister::GetInstance()->GetCallContext(pCallContext->GetCallID()) == pCallContext");
        // The lookup handed out a reference of its own, needed only for the check above.
        if (pRegistered != nullptr)
            pRegistered->Release();
        // The call id travels as the callback argument instead of the context pointer, so a late
        // callback looks the context up and finds none if it is no longer registered.
        oResult = pEndPoint->Disconnect(&CompletionCallback,
                                        reinterpret_cast<void*>(static_cast<std::uintptr_t>(pContext->GetCallId())),
                                        GetCloseByte(), &bDisconnected, kDisconnectTimeoutMs);
    }
    // From here on the system lock is no longer held, so the end point is closed outside it.
    ConnectionOrientedStream* pStream = pEndPoint->GetStream();
    if (!oResult.IsSuccess()) {
        pStream->CloseEndPoint(pEndPoint);
        return false;
    }
    if (bDisconnected) {
        pContext->SetSuccess(QResult::Success, __FILE__, __LINE__);
        pStream->CloseEndPoint(pEndPoint);
    }
    return true;
}

// Finishes a disconnect that did not complete at once. Negative codes mark the call as failed, all
// others as succeeded.
void ConnectionManager::CompletionCallback(EndPoint* pEndPoint, qResult iCode, const qChar* szFile, qInt iLine,
                                           void* pArgument)
{
    VX_SYSTEMCHECK(pEndPoint != NULL);
    const auto uiCallId = static_cast<qUnsignedInt32>(reinterpret_cast<std::uintptr_t>(pArgument));
    VX_SYSTEMCHECK_TEXT(uiCallId != 0, "pContext!=NULL");
    if (pEndPoint == nullptr)
        return;
    if (CallContext* pContext = FindRegisteredCall(uiCallId)) {
        if (iCode < 0)
            pContext->SetFailure(iCode, szFile, iLine);
        else
            pContext->SetSuccess(iCode, szFile, iLine);
        pContext->Release();
    }
    // Runs even when the call is no longer registered, so the end point is closed whether or not
    // its caller still waits.
    pEndPoint->GetStream()->CloseEndPoint(pEndPoint);
}

} // namespace Vexmar
