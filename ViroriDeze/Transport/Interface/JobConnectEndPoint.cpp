/*
 * Runs one connection attempt as a chain of steps, where a step names its successor with SetStep
 * and the polling steps wait without changing it. After sorting, each technique works through its
 * own copy of the URLs: a URL is chosen, resolved and connected, and on failure is dropped or
 * retried on a new port. An exhausted copy leads back to SelectConnectionTechnique, and exhausted
 * techniques lead to ConnectionFailed. While a connect or disconnect is pending, the job is
 * suspended and holds a reference to itself that the callback gives back. Success, failure and
 * cancellation all end in Finish.
 */
#include "ViroriDeze/Transport/Interface/JobConnectEndPoint.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/TransportLookup.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"

namespace Vexmar {

namespace {

constexpr qUnsignedInt32 kTraceGVCID = TRACE_NAT;

#define VX_CONNECT_STEP(name) MakeStep(&JobConnectEndPoint::name, "JobConnectEndPoint::" #name)

// The two bits are independent: a type of 3 prints both words, and a URL without the parameter
// reads as 0 and prints neither.
void AppendURLKinds(StringStream& line, StationURL& oURL)
{
    const qInt32 iType = oURL.GetIntParameter("type", 0);
    if ((iType & 0x1) != 0)
        line << " behindNAT";
    if ((iType & 0x2) != 0)
        line << " public";
}

} // namespace

JobConnectEndPoint::JobConnectEndPoint(qInt32 iJobKind, ConnectionManager* pManager, qUnsignedInt32 uiCallId,
                                       Buffer* pPayload, Buffer* pReply, const StationURLList& lstURLs,
                                       EndPoint** ppEndPoint, Time tDeadline)
    : StepSequenceJob(iJobKind, "JobConnectEndPoint"),
      m_bUseAllowed(pManager->GetComponent().Use("JobConnectEndPoint")),
      m_oConnectResult(QResult::Success, __FILE__, __LINE__), m_pManager(pManager), m_tDeadline(tDeadline),
      m_pResolve(new CallContext()), m_uiCallId(uiCallId), m_pPayload(pPayload), m_pReply(pReply),
      m_ppEndPoint(ppEndPoint), m_lstURLs(lstURLs)
{
    SetTraceMask(TRACE_CONNECTION);
    VX_SYSTEMCHECK_TEXT(m_bUseAllowed, "m_oStationManagerUse.IsAllowed()");
    if (m_pPayload != nullptr)
        m_pPayload->AddRef();
    if (m_pReply != nullptr)
        m_pReply->AddRef();
    // Techniques are tried in the order they are pushed. Routing has to stay last, because
    // TryConnectViaRouting checks that nothing is left behind it.
    if (pManager->DirectConnectionEnabled())
        m_lstConnectionTechniques.push_back(VX_CONNECT_STEP(TryDirectConnect));
    if (pManager->RoutedConnectionEnabled())
        m_lstConnectionTechniques.push_back(VX_CONNECT_STEP(TryConnectViaRouting));
    if (m_lstURLs.empty())
        TraceText("WARNING: JobConnectEndPoint detects an empty list of URLs");
    // Trace compares this iterator with the end of m_lstURLsToTry, so it has to belong to that
    // list before the first technique starts.
    m_itCurrentURL = m_lstURLsToTry.end();
    SetStep(VX_CONNECT_STEP(SortURLs));

    // The time left is shared evenly among all attempts: 12000 ms with 3 URLs and 2 techniques
    // gives 12000 / 6 = 2000 ms each. Without a deadline kNoTimeout is divided the same way. The
    // share is fixed here, before SortURLs may shorten the list, and is not worked out again.
    qUnsignedInt32 uiRemaining = kNoTimeout;
    if (m_tDeadline != Time()) {
        const Time tNow = Time::GetTime();
        // The comparison comes first because a deadline already past would give a negative
        // difference, which the unsigned cast would turn into a huge timeout.
        uiRemaining = m_tDeadline > tNow ? static_cast<qUnsignedInt32>(m_tDeadline - tNow) : 0;
    }
    const auto uiAttempts = static_cast<qUnsignedInt32>(m_lstURLs.size() * m_lstConnectionTechniques.size());
    // No URLs or no enabled technique means no attempts, and the division must not be reached.
    m_uiConnectTimeout = uiAttempts == 0 ? 0 : uiRemaining / uiAttempts;
    if (TraceLog::Admits(GetTraceMask())) {
        StringStream line;
        line << "JobConnectEndPoint created with m_uiConnectTimeout=" << m_uiConnectTimeout;
        TraceLine(line);
    }
}

JobConnectEndPoint::~JobConnectEndPoint()
{
    // By now the end point has either gone to the caller in ConnectionSucceeded or been closed by
    // ReleaseEndPoint.
    VX_SYSTEMCHECK_TEXT(m_pEndPoint == nullptr, "m_pEndPoint == NULL");
    SetLayeredJob(nullptr);
    if (m_pPayload != nullptr)
        m_pPayload->Release();
    if (m_pReply != nullptr)
        m_pReply->Release();
    m_pResolve->Release();
    m_lstURLs.clear();
    m_lstURLsToTry.clear();
    m_lstConnectionTechniques.clear();
    // Does nothing after Finish; it matters for a job destroyed before it got that far.
    ReleaseManagerUse();
}

void JobConnectEndPoint::ReleaseManagerUse()
{
    // False when the use was refused at construction or has already been given back, so a granted
    // use is released exactly once.
    if (!m_bUseAllowed)
        return;
    m_bUseAllowed = false;
    m_pManager->GetComponent().ReleaseUse("JobConnectEndPoint");
}

void JobConnectEndPoint::Finish(CallContext::State eState, qResult iOutcome)
{
    // The caller may terminate the manager as soon as its call ends: the job lets go of it first.
    ReleaseManagerUse();
    CompleteRegisteredCall(m_uiCallId, eState, iOutcome);
    SetComplete();
}

void JobConnectEndPoint::TraceText(const qChar* szText) const { TraceLine(GetTraceMask(), szText); }

// The context found is only released again; the job's step and state stay as they are. A call that
// has gone is acted on in BeforeStep.
void JobConnectEndPoint::PollWhileSuspended()
{
    if (CallContext* pContext = FindRegisteredCall(m_uiCallId))
        pContext->Release();
}

void JobConnectEndPoint::TraceURLs(const qChar* szTitle, const StationURLList& lstURLs) const
{
    TraceLine(TraceLog::GetInstance()->GetMask(), szTitle);
    for (const StationURL& oConstURL : lstURLs) {
        // The list is const but AppendURLKinds takes a modifiable URL, hence the copy.
        StationURL oURL(oConstURL);
        StringStream line;
        line << "\t\t" << oURL.GetText();
        AppendURLKinds(line, oURL);
        TraceLine(line);
    }
}

void JobConnectEndPoint::Trace(qUnsignedInt32 uiMask) const
{
    StepSequenceJob::Trace(uiMask);
    if (!TraceLog::Admits(uiMask))
        return;
    if (m_pEndPoint != nullptr) {
        StringStream state;
        state << "\tJob current endpoint state: " << m_pEndPoint->GetStateName()
              << (m_pEndPoint->IsPeerConnected() ? " PeerConnected " : " PeerDisconnected ");
        TraceLine(state);
        StringStream url;
        url << "\tJob current endpoint URL = " << m_pEndPoint->GetURL().GetText();
        TraceLine(url);
    } else {
        TraceLine(uiMask, "\tNo associated endpoint");
    }
    if (m_itCurrentURL != m_lstURLsToTry.end()) {
        StringStream line;
        line << "\tCurrent URL = " << m_itCurrentURL->GetText();
        TraceLine(line);
    } else {
        TraceLine(uiMask, "\tNo current URL");
    }
    TraceURLs("\tJob URLs: ", m_lstURLs);
    TraceURLs("\tJob URLs to try: ", m_lstURLsToTry);
}

// Turns the job towards ConnectionCancelled, whatever step was due, once the caller's call is no
// longer registered or OnCancel has set its flag. This is how a cancellation reaches steps that
// never test for it themselves.
void JobConnectEndPoint::BeforeStep()
{
    CallContext* pContext = FindRegisteredCall(m_uiCallId);
    // After this release the pointer serves only as a yes or no and must not be dereferenced.
    if (pContext != nullptr)
        pContext->Release();
    // The comparison with the current step avoids setting ConnectionCancelled again when it is
    // already the one about to run.
    if ((pContext == nullptr || m_bCancelled) &&
        GetCurrentStep().m_pfStep != static_cast<StepMethod>(&JobConnectEndPoint::ConnectionCancelled))
        SetStep(VX_CONNECT_STEP(ConnectionCancelled));
}

void JobConnectEndPoint::SetLayeredJob(Job* pJob)
{
    // The new job is referenced before the old one is released, so passing the job already held
    // cannot drop its last reference.
    if (pJob != nullptr)
        pJob->AddRef();
    if (m_pLayeredJob != nullptr)
        m_pLayeredJob->Release();
    m_pLayeredJob = pJob;
}

void JobConnectEndPoint::OnCancel()
{
    if (m_bCancelled)
        return;
    // Set before anything else is called, so a nested or repeated cancel returns at once and
    // BeforeStep sees the flag.
    m_bCancelled = true;
    if (m_pLayeredJob != nullptr)
        m_pLayeredJob->OnCancel();
    // Only a connect still in progress is broken off here. In other states the end point is left
    // for ConnectionCancelled to close.
    if (m_pEndPoint == nullptr || !m_pEndPoint->IsConnecting())
        return;
    NetworkLock oLock;
    // The pending connect completes with a failure, and its callback lets go of the reference the
    // job took for it. A discarded job does not run again, so nothing else would hand the end
    // point back to its stream.
    m_pEndPoint->SetState(EndPoint::NotConnected);
    ReleaseEndPoint();
}

// Filters m_lstURLs itself, so every technique later copies the filtered list. If nothing remains
// the job still goes on: each technique finds no URL to test, and the job ends in
// ConnectionFailed.
void JobConnectEndPoint::SortURLs()
{
    if (Network* pNetwork = Network::GetInstance())
        pNetwork->SortAndFilterTargetURLs(m_lstURLs);
    if (m_lstURLs.empty())
        TraceText("WARNING: SortAndFilterTargetURLs emptied the list of URLs");
    SetStep(VX_CONNECT_STEP(SelectConnectionTechnique));
}

void JobConnectEndPoint::SelectConnectionTechnique()
{
    if (m_lstConnectionTechniques.empty()) {
        SetStep(VX_CONNECT_STEP(ConnectionFailed));
        return;
    }
    // Copied out before pop_front destroys the element. Removing it first means each technique
    // runs once: with both enabled, the third visit here finds the list empty and fails the job.
    const Step technique = m_lstConnectionTechniques.front();
    m_lstConnectionTechniques.pop_front();
    SetStep(technique);
}

void JobConnectEndPoint::StartTechnique(bool bRouting)
{
    // A fresh copy brings back URLs the previous technique dropped and undoes the ports it
    // changed. The assignment invalidates the old iterator, so the current URL is set after it.
    m_lstURLsToTry = m_lstURLs;
    m_bRouting = bRouting;
    m_itCurrentURL = m_lstURLsToTry.begin();
}

void JobConnectEndPoint::TryDirectConnect()
{
    StartTechnique(false);
    if (m_itCurrentURL == m_lstURLsToTry.end()) {
        TraceText("TryDirectConnect: Current URL to test is empty => Select another technique.");
        SetStep(VX_CONNECT_STEP(SelectConnectionTechnique));
        return;
    }
    SetStep(VX_CONNECT_STEP(TestCurrentURL));
}

void JobConnectEndPoint::TryConnectViaRouting()
{
    VX_SYSTEMCHECK(m_lstConnectionTechniques.empty());
    StartTechnique(true);
    SetStep(VX_CONNECT_STEP(TestCurrentURL));
}

// The hub of the chain: every dropped or updated URL comes back here. With a NAT traversal engine
// present, an unrouted URL goes through the probing again, so the remaining URLs are compared anew
// after each failure.
void JobConnectEndPoint::TestCurrentURL()
{
    if (m_itCurrentURL == m_lstURLsToTry.end()) {
        TraceText("TestCurrentURL: Current URL to test is empty => Select another technique.");
        SetStep(VX_CONNECT_STEP(SelectConnectionTechnique));
        return;
    }
    SocketAddress oRoute;
    Router* pRouter = CurrentRouter();
    // When the routing technique is running, the routing table is not searched. Otherwise a route
    // found for this address is enough to skip NAT traversal.
    const bool bRouted =
        m_bRouting || (pRouter != nullptr && pRouter->GetRoutingTable().Find(m_itCurrentURL->GetSocketAddress(), oRoute));
    if (!bRouted && CurrentNATTraversalEngine() != nullptr && m_itCurrentURL->GetURLType() != StationURL::VXUDPS)
        SetStep(VX_CONNECT_STEP(PrepareNATTraversal));
    else
        SetStep(VX_CONNECT_STEP(ResolveCurrentURL));
}

void JobConnectEndPoint::PrepareNATTraversal()
{
    // The first non-zero GVCID in the list is passed on to the URLs that have none: 0, 7, 9
    // becomes 7, 7, 9.
    qInt32 iGVCID = 0;
    for (StationURL& oURL : m_lstURLsToTry) {
        iGVCID = oURL.GetGVCID();
        if (iGVCID == 0)
            continue;
        if (TraceLog::Admits(kTraceGVCID)) {
            StringStream line;
            line << "SortURLs: get connection ID:" << iGVCID << "URL: " << oURL.GetText();
            TraceLine(line);
        }
        break;
    }
    for (StationURL& oURL : m_lstURLsToTry) {
        if (oURL.GetGVCID() != 0)
            continue;
        // Without a GVCID to pass on the URL stays as it is: a GVCID of 0 is no parameter.
        oURL.SetGVCID(iGVCID);
        if (TraceLog::Admits(kTraceGVCID)) {
            StringStream line;
            line << "SortURLs: get connection ID:" << iGVCID << "URL: " << oURL.GetText();
            TraceLine(line);
        }
    }
    NATTraversalEngine* pEngine = CurrentNATTraversalEngine();
    // Without an engine, or when it declines, the current URL is resolved directly and no probe
    // result is awaited.
    if (pEngine == nullptr || !pEngine->PrepareNATTraversal(m_lstURLsToTry)) {
        SetStep(VX_CONNECT_STEP(ResolveCurrentURL));
        return;
    }
    m_tNATDeadline = Time::GetTime() + static_cast<qInt64>(kNATTimeoutMs);
    if (TraceLog::Admits(GetTraceMask())) {
        StringStream line;
        line << "JobConnectEndPoint::PrepareNATTraversal tiNATTimeoutt=" << kNATTimeoutMs;
        TraceLine(line);
    }
    SetStep(VX_CONNECT_STEP(GetPreferredURL));
}

// Takes the lowest ping time known at this poll and does not wait for slower URLs. With
// kNoTimeout, 80 and 35 the third URL is chosen; if only the 80 has arrived, that URL is taken at
// once. On a tie the earlier URL stays, as the comparison is strict.
void JobConnectEndPoint::GetPreferredURL()
{
    NATTraversalEngine* pEngine = CurrentNATTraversalEngine();
    qUnsignedInt32 uiBest = kNoTimeout;
    bool bAllFinished = true;
    auto itBest = m_lstURLsToTry.end();
    for (auto it = m_lstURLsToTry.begin(); it != m_lstURLsToTry.end(); ++it) {
        bool bFinished = false;
        const qUnsignedInt32 uiPing = pEngine != nullptr ? pEngine->GetPingTime(*it, &bFinished) : kNoTimeout;
        bAllFinished = bAllFinished && bFinished;
        if (uiPing < uiBest) {
            uiBest = uiPing;
            itBest = it;
        }
    }
    if (itBest != m_lstURLsToTry.end()) {
        m_itCurrentURL = itBest;
        if (TraceLog::Admits(GetTraceMask())) {
            StringStream line;
            line << "\tPreferredURL = " << m_itCurrentURL->GetText();
            TraceLine(line);
        }
        SetStep(VX_CONNECT_STEP(ResolveCurrentURL));
        return;
    }
    if (pEngine == nullptr || Time::GetTime() >= m_tNATDeadline || bAllFinished) {
        // Nothing answered: this technique is given up.
        m_lstURLsToTry.clear();
        // Clearing the list invalidated the iterator. At the end of an empty list, it makes
        // TestCurrentURL move on to the next technique.
        m_itCurrentURL = m_lstURLsToTry.end();
        SetStep(VX_CONNECT_STEP(TestCurrentURL));
        return;
    }
    // The step is unchanged, so the pings are read again after 100 ms, about 50 times at most
    // within the 5000 ms limit.
    SetWaiting(kPollMs);
}

// Only the port is taken over; the rest of the URL stays. An unchanged port counts as no update,
// which lets CheckForUpdatedURL give the URL up instead of repeating the same attempt.
bool JobConnectEndPoint::ApplyUpdatedPort()
{
    NATTraversalEngine* pEngine = CurrentNATTraversalEngine();
    StationURL oUpdated;
    if (pEngine == nullptr || !pEngine->GetUpdatedURL(*m_itCurrentURL, oUpdated) ||
        oUpdated.GetPort() == m_itCurrentURL->GetPort())
        return false;
    if (TraceLog::Admits(TRACE_CONNECTION)) {
        StringStream original;
        original << "OriginalURL = " << m_itCurrentURL->GetText();
        TraceLine(original);
    }
    m_itCurrentURL->SetPort(oUpdated.GetPort());
    if (TraceLog::Admits(TRACE_CONNECTION)) {
        StringStream updated;
        updated << "UpdatedURL  = " << m_itCurrentURL->GetText();
        TraceLine(updated);
    }
    return true;
}

void JobConnectEndPoint::ResolveCurrentURL()
{
    // One context serves all URLs in turn, so WaitForURLResolution must have reset it after the
    // previous one.
    VX_SYSTEMCHECK_TEXT(m_pResolve->GetState() == CallContext::Available,
                        "m_ccResolve.GetState() == CallContext::Available");
    m_pResolve->SetDeadline(m_uiConnectTimeout);
    ApplyUpdatedPort();
    TransportAdapter* pAdapter = Network::GetTransportAdapter();
    VX_SYSTEMCHECK_TEXT(pAdapter != NULL, "s_pTransportAdapter != NULL");
    SetStep(VX_CONNECT_STEP(WaitForURLResolution));
    if (pAdapter == nullptr || !pAdapter->ResolveURL(m_pResolve, &*m_itCurrentURL, GetJobKind())) {
        // A refused request that left the context in progress is completed as a failure here, so
        // that WaitForURLResolution stops polling and drops the URL. A context that is already
        // completed keeps its own result.
        if (m_pResolve->GetState() == CallContext::CallInProgress)
            m_pResolve->SetFailure(QResult::Unknown, __FILE__, __LINE__);
    }
}

void JobConnectEndPoint::WaitForURLResolution()
{
    const CallContext::State eState = m_pResolve->GetState();
    if (eState == CallContext::CallInProgress || eState == CallContext::Available) {
        SetWaiting(kPollMs);
        return;
    }
    // The state was read beforehand because the reset wipes it. Both outcomes need the reset,
    // since the next resolution expects an Available context.
    m_pResolve->Reset();
    if (eState == CallContext::CallSuccess) {
        SetStep(VX_CONNECT_STEP(TryCurrentURL));
        return;
    }
    DropCurrentURL();
    SetStep(VX_CONNECT_STEP(TestCurrentURL));
}

void JobConnectEndPoint::DropCurrentURL()
{
    // Erasing the end iterator is not allowed, hence the test. When the last URL goes, begin
    // equals end, which TestCurrentURL reads as exhausted.
    if (m_itCurrentURL != m_lstURLsToTry.end())
        m_lstURLsToTry.erase(m_itCurrentURL);
    m_itCurrentURL = m_lstURLsToTry.begin();
}

// Clearing the pointer makes a second call harmless, as when OnCancel has closed the end point and
// ConnectionCancelled follows.
void JobConnectEndPoint::ReleaseEndPoint()
{
    if (m_pEndPoint == nullptr)
        return;
    m_pEndPoint->GetStream()->CloseEndPoint(m_pEndPoint);
    m_pEndPoint = nullptr;
}

void JobConnectEndPoint::TryCurrentURL()
{
    VX_SYSTEMCHECK_TEXT(m_itCurrentURL != m_lstURLsToTry.end(), "m_itCurrentURL!=m_lstURLsToTry.end()");
    m_pEndPoint = m_pManager->OpenEndPoint(*m_itCurrentURL);
    if (m_pEndPoint == nullptr) {
        TraceText("TryCurrentURL: Failed opening end-point => Testing another URL");
        DropCurrentURL();
        SetStep(VX_CONNECT_STEP(TestCurrentURL));
        return;
    }
    if (m_bRouting)
        m_pManager->EnableRoute(m_pEndPoint);
    // The next step, the extra reference and the suspension must all be in place before Connect,
    // because ConnectCallback acts only on a Suspended job, makes it ready for that step and
    // releases the reference.
    SetStep(VX_CONNECT_STEP(ProcessConnectionResult));
    AddRef();
    SetSuspended();
    m_oConnectResult = m_pEndPoint->Connect(m_pPayload, m_pReply, &ConnectCallback, this,
                                            static_cast<qInt32>(m_uiConnectTimeout));
    if (m_oConnectResult.IsSuccess())
        return;
    // Refused at once: no callback comes.
    SetReadyFromSuspended();
    SetRunning();
    // Gives back the reference taken for the callback.
    Release();
    TraceText("TryCurrentURL: Connect call failed => Testing another URL");
    ReleaseEndPoint();
    DropCurrentURL();
    SetStep(VX_CONNECT_STEP(TestCurrentURL));
}

// Ends the suspension begun in TryCurrentURL and passes the outcome to ProcessConnectionResult
// through m_oConnectResult.
void JobConnectEndPoint::ConnectCallback(EndPoint* /*pEndPoint*/, qResult iCode, const qChar* szFile, qInt iLine,
                                         void* pArgument)
{
    auto* pJob = static_cast<JobConnectEndPoint*>(pArgument);
    ScopedOptionalCS oLock(CurrentSystemLock());
    VX_SYSTEMCHECK_TEXT(pJob->GetState() == Job::Suspended, "pJob->GetState()==Job::Suspended");
    if (pJob->GetState() != Job::Suspended)
        return;
    if (TraceLog::Admits(pJob->GetTraceMask())) {
        StringStream line;
        line << "In JobConnectEndPoint::ReportConnectResult - result = " << Hex << static_cast<qUnsignedInt32>(iCode);
        TraceLine(line);
    }
    pJob->Trace(pJob->GetTraceMask());
    pJob->SetLayeredJob(nullptr);
    // Stored before the job is made ready, since the next step reads it.
    pJob->m_oConnectResult = Result(iCode, szFile, iLine);
    pJob->SetReadyFromSuspended();
    // Has to stay last: this may be the final reference, and the job must not be touched after it.
    pJob->Release();
}

// The outcome of the disconnect is ignored: the job goes on to ProcessConnectionFailure either
// way.
void JobConnectEndPoint::DisconnectCallback(EndPoint* /*pEndPoint*/, qResult /*iCode*/, const qChar* /*szFile*/,
                                            qInt /*iLine*/, void* pArgument)
{
    auto* pJob = static_cast<JobConnectEndPoint*>(pArgument);
    ScopedOptionalCS oLock(CurrentSystemLock());
    VX_SYSTEMCHECK_TEXT(pJob->GetState() == Job::Suspended, "pJob->GetState()==Job::Suspended");
    if (pJob->GetState() != Job::Suspended)
        return;
    pJob->TraceText("ConnectEndPoint Job.  DisconnectCallback ******************************");
    pJob->SetReadyFromSuspended();
    pJob->Release();
}

void JobConnectEndPoint::ProcessConnectionResult()
{
    VX_SYSTEMCHECK_TEXT(m_pEndPoint != NULL, "m_pEndPoint!=NULL");
    if (m_oConnectResult.IsSuccess()) {
        SetStep(VX_CONNECT_STEP(ConnectionSucceeded));
        return;
    }
    // Set ahead of the disconnect, so the failure step follows whether there is nothing to
    // disconnect, the disconnect ends at once or its callback comes later.
    SetStep(VX_CONNECT_STEP(ProcessConnectionFailure));
    if (m_pEndPoint == nullptr || !m_pEndPoint->IsConnected())
        return;
    bool bDone = false;
    AddRef();
    SetSuspended();
    const Result oResult = m_pEndPoint->Disconnect(&DisconnectCallback, this, m_pManager->GetCloseByte(), &bDone,
                                                   static_cast<qInt32>(m_uiConnectTimeout));
    // Only a disconnect that was accepted and is still pending leaves the job suspended. Otherwise
    // the suspension and the extra reference are undone here.
    if (oResult.IsSuccess() && !bDone)
        return;
    SetReadyFromSuspended();
    SetRunning();
    Release();
}

void JobConnectEndPoint::ProcessConnectionFailure()
{
    // Closed before any retry, because TryCurrentURL overwrites m_pEndPoint.
    ReleaseEndPoint();
    if (CurrentNATTraversalEngine() != nullptr) {
        SetStep(VX_CONNECT_STEP(CheckForUpdatedURL));
        return;
    }
    DropCurrentURL();
    SetStep(VX_CONNECT_STEP(TestCurrentURL));
}

// A URL that failed on port 5000 is tested again if the engine now reports 5004, and dropped if it
// still reports 5000.
void JobConnectEndPoint::CheckForUpdatedURL()
{
    VX_SYSTEMCHECK_TEXT(CurrentNATTraversalEngine() != NULL, "Network::GetInstance()->GetNATTraversalEngine()!=NULL");
    if (!ApplyUpdatedPort())
        DropCurrentURL();
    SetStep(VX_CONNECT_STEP(TestCurrentURL));
}

void JobConnectEndPoint::ConnectionSucceeded()
{
    VX_SYSTEMCHECK_TEXT(m_itCurrentURL != m_lstURLsToTry.end(), "m_itCurrentURL!=m_lstURLsToTry.end()");
    // A missing CID reads as 0, and the end point then keeps the connection ID it has.
    const qInt32 iCID = m_itCurrentURL != m_lstURLsToTry.end() ? m_itCurrentURL->GetIntParameter("CID", 0) : 0;
    if (iCID != 0)
        m_pEndPoint->SetConnectionID(static_cast<qUnsignedInt32>(iCID));
    // The slot is filled before Finish, which completes the caller's call. Ownership passes with
    // it, so the job clears its own pointer and will not close the end point.
    if (m_ppEndPoint != nullptr)
        *m_ppEndPoint = m_pEndPoint;
    m_pEndPoint = nullptr;
    Finish(CallContext::CallSuccess, QResult::Success);
}

// Reached only when no technique is left; the failed attempts have already closed their end
// points.
void JobConnectEndPoint::ConnectionFailed() { Finish(CallContext::CallFailure, QResult::ConnectionFailure); }

void JobConnectEndPoint::ConnectionCancelled()
{
    // The end point is closed while the job still has its use of the manager, which Finish gives
    // up.
    ReleaseEndPoint();
    Finish(CallContext::CallCancelled, QResult::OperationAborted);
}

#undef VX_CONNECT_STEP

} // namespace Vexmar
