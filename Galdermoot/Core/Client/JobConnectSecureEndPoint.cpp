/*
 * Drives one secure connect as a chain of job steps, with m_eStatus naming the step and SetStatus
 * queueing it. CheckConnectionData and RequestConnectionData take turns until a principal id, a
 * ticket and at least one candidate URL are at hand; PerformConnect then sends the request and
 * ProcessConnectResult checks the answer. A step that has to wait suspends the job, and the static
 * completion callbacks make it ready again under the system lock. Failures gather in m_rResult,
 * which Run hands to the caller's callback once the job is complete.
 */
#include "Galdermoot/Core/Client/JobConnectSecureEndPoint.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/ConnectCheckValue.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/KerberosAuthentication.h"
#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Client/SecureEndPoint.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Common/StreamManager.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/JobConnectEndPoint.h"

#include <atomic>
#include <iterator>

namespace Vexmar {

namespace {

constexpr qInt32 kSecureConnectJobKind = 0;
// A one-shot switch: PerformConnect reads and clears it in a single atomic operation, so two jobs
// cannot both use up the same refusal.
std::atomic<bool> s_bSecureConnectRefuseNextStart{false};
constexpr qUnsignedInt32 kSecureConnectBufferCapacity = 1024;
const qChar* const kSecureConnectStatusNames[] = {"StStartJob",         "StRequestConnectionData",
                                                  "StCheckConnectionData", "StPerformConnect",
                                                  "StProcessConnectResult", "StCompleted"};

void TraceSecureConnect(const StringStream& line)
{
    if (TraceLog::Admits(JobConnectSecureEndPoint::kTraceCategory))
        TraceLog::GetInstance()->Printf("%s", line.CStr());
}

} // namespace

// The deadline is a point in time fixed here, not a budget for the connect alone: with iTimeoutMs
// 5000, 3000 ms spent on the ticket and the URLs leave about 2000 for PerformConnect. Zero is a
// deadline that is due at once; any negative value means none. m_rResult starts as success, so
// steps record failures and nothing else.
JobConnectSecureEndPoint::JobConnectSecureEndPoint(SecureEndPoint* pSecureEndPoint, const StationURL& oTarget,
                                                   Buffer* pOutBuffer, Buffer* pReturnBuffer,
                                                   EndPoint::CompletionCallback pCallback, void* pContext,
                                                   qInt32 iTimeoutMs)
    : StepSequenceJob(kSecureConnectJobKind, "JobConnectSecureEndPoint"), m_pSecureEndPoint(pSecureEndPoint),
      m_rResult(QResult::Success, __FILE__, __LINE__), m_oTarget(oTarget), m_pCallback(pCallback),
      m_pContext(pContext), m_bHasDeadline(iTimeoutMs >= 0),
      m_tDeadline(iTimeoutMs >= 0 ? Time::GetTime() + iTimeoutMs : Time())
{
    VX_SYSTEMCHECK_TEXT(pOutBuffer == NULL, "pOutBuffer==NULL");
    VX_SYSTEMCHECK_TEXT(pReturnBuffer == NULL, "pReturnBuffer==NULL");
    SetTraceMask(kTraceCategory);
    SetStatus(StStartJob);
    // The context word of the connection manager's connect job is that job: it learns of this
    // one, so that cancelling it cancels this connect too. Any other caller's word is its own.
    if (pContext != nullptr && pCallback == &JobConnectEndPoint::ConnectCallback)
        static_cast<JobConnectEndPoint*>(pContext)->SetLayeredJob(this);
}

JobConnectSecureEndPoint::~JobConnectSecureEndPoint()
{
    if (m_pRequest != nullptr)
        m_pRequest->Release();
    if (m_pAnswer != nullptr)
        m_pAnswer->Release();
    if (m_pConnectJob != nullptr)
        m_pConnectJob->Release();
    // A ticket goes back through the ticket manager, under the system lock, while the stream still
    // has its authentication client; otherwise the reference is dropped directly.
    if (m_pTicket != nullptr) {
        ScopedOptionalCS lock(CurrentSystemLock());
        SecureStream* pStream = GetSecureStream();
        if (pStream != nullptr && pStream->GetAuthenticationClient() != nullptr)
            pStream->GetAuthenticationClient()->GetTicketManager().ReleaseTicket(m_pTicket);
        else
            m_pTicket->Release();
    }
}

// Takes a raw number, so values outside the enum can arrive: 0 to 5 index the table, 6 and above
// trip the check and give "Unknown".
const qChar* JobConnectSecureEndPoint::GetStatusName(qUnsignedInt32 uiStatus)
{
    if (uiStatus < std::size(kSecureConnectStatusNames))
        return kSecureConnectStatusNames[uiStatus];
    VX_SYSTEMCHECK(false);
    return "Unknown";
}

SecureStream* JobConnectSecureEndPoint::GetSecureStream() const { return m_pSecureEndPoint->GetSecureStream(); }

void JobConnectSecureEndPoint::SetStatus(Status eStatus)
{
    // Indexed by Status like the name table, so a new status needs its entry at the same position
    // in both. StCompleted has no step, hence the null that is tested before SetStep.
    static constexpr void (JobConnectSecureEndPoint::*kSteps[])() = {
        &JobConnectSecureEndPoint::StartJob,         &JobConnectSecureEndPoint::RequestConnectionData,
        &JobConnectSecureEndPoint::CheckConnectionData, &JobConnectSecureEndPoint::PerformConnect,
        &JobConnectSecureEndPoint::ProcessConnectResult, nullptr};
    m_eStatus = eStatus;
    if (kSteps[eStatus] != nullptr)
        SetStep(MakeStep(kSteps[eStatus], GetStatusName(eStatus)));
}

// Success leaves m_rResult alone, which lets ProcessConnectResult end the job with Success while
// an earlier failure stays recorded; any other code replaces it.
void JobConnectSecureEndPoint::Finish(qResult iResult)
{
    if (iResult != QResult::Success)
        m_rResult = Result(iResult, __FILE__, __LINE__);
    // Set directly, as no step follows, and before SetComplete, since Run checks that a complete
    // job carries this status.
    m_eStatus = StCompleted;
    SetComplete();
}

// A run that stops at a suspension returns without a report; the one that completes the job calls
// the callback, after which no member is touched. Running a complete job again would report twice,
// which the first check rules out.
void JobConnectSecureEndPoint::Run()
{
    VX_SYSTEMCHECK_TEXT(GetState() != Complete, "GetState()!=Complete");
    StepSequenceJob::Run();
    VX_SYSTEMCHECK_TEXT(GetState() != Complete || m_eStatus == StCompleted, "m_eStatus==StCompleted");
    VX_SYSTEMCHECK_TEXT(GetState() == Complete || GetState() == Suspended, "GetState()==Suspended");
    if (GetState() == Complete && m_pCallback != nullptr)
        m_pCallback(m_pSecureEndPoint, m_rResult.GetReturnCode(), __FILE__, __LINE__, m_pContext);
}

void JobConnectSecureEndPoint::Trace(qUnsignedInt32 uiMask) const
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream status;
    status << "ConnectSecureEndPoint Job.  Status: " << GetStatusName(m_eStatus);
    TraceSecureConnect(status);
    StringStream target;
    target << "Establishing connection to PID " << m_idPrincipal << ", CID " << m_idConnection;
    TraceSecureConnect(target);
    // RequestConnectionData returns to this status before it suspends, so it is the one seen while
    // the ticket or the URLs are pending.
    if (m_eStatus == StCheckConnectionData) {
        m_oTicketRequest.Trace(uiMask);
        m_ccRealURLRequest.Trace(uiMask);
    }
    if (m_eStatus == StProcessConnectResult) {
        StringStream result;
        result << "m_rResult.GetReturnCode()" << "=" << Hex << static_cast<qUnsignedInt32>(m_rResult.GetReturnCode());
        TraceSecureConnect(result);
    }
}

void JobConnectSecureEndPoint::RefuseNextConnectStartForTest() { s_bSecureConnectRefuseNextStart.store(true); }

void JobConnectSecureEndPoint::OnCancel()
{
    // The pointer is set from a started connect until ProcessConnectResult, so a cancel that comes
    // while the ticket or the URLs are pending changes nothing here.
    if (m_pConnectJob != nullptr)
        m_pConnectJob->OnCancel();
}

void JobConnectSecureEndPoint::StartJob()
{
    m_idConnection = static_cast<qUnsignedInt32>(m_oTarget.GetIntParameter("CID", 0));
    m_idPrincipal = static_cast<qUnsignedInt32>(m_oTarget.GetIntParameter("PID", 0));
    const qInt32 iStreamID = m_oTarget.GetIntParameter("sid", 0);
    const String strAddress = m_oTarget.GetAddress();
    const bool bHasAddress = strAddress.CStr() != nullptr && strAddress.CStr()[0] != '\0';
    // A target with address, port and stream id is a candidate itself, so RequestConnectionData
    // later asks for the ticket alone. If one of the three is missing, the list stays empty and
    // the URLs are requested.
    if (bHasAddress && m_oTarget.GetPort() != 0 && iStreamID != 0) {
        ConnectionData oCandidate;
        oCandidate.m_StationUrl.SetURLType(StationURL::VXUDP);
        oCandidate.m_StationUrl.SetAddress(strAddress.CStr());
        oCandidate.m_StationUrl.SetPort(m_oTarget.GetPort());
        oCandidate.m_StationUrl.SetIntParameter("sid", iStreamID);
        oCandidate.m_ConnectionID = m_idConnection;
        m_lstCandidates.push_back(oCandidate);
    }
    if (m_idPrincipal == 0 && m_idConnection == 0) {
        Finish(QResult::InvalidAddress);
        return;
    }
    SetStatus(StCheckConnectionData);
}

// The gate before PerformConnect: BuildConnectionRequest dereferences the ticket without a test of
// its own and relies on this one.
bool JobConnectSecureEndPoint::ReadyToPerformConnect() const
{
    return m_idPrincipal != 0 && !m_lstCandidates.empty() && m_pTicket != nullptr;
}

// Runs after StartJob and again after a wake-up from a request, because the ticket and the URLs
// may arrive in either order and one of them alone is not enough.
void JobConnectSecureEndPoint::CheckConnectionData()
{
    SetStatus(ReadyToPerformConnect() ? StPerformConnect : StRequestConnectionData);
}

// Starts the asynchronous request that fills m_pTicket; false means it did not start. The job's
// address travels as the callback argument, so the job must outlive the request.
bool JobConnectSecureEndPoint::RequestTicket()
{
    SecureStream* pStream = GetSecureStream();
    Credentials* pCredentials = pStream->GetCredentials();
    const qUnsignedInt32 idMyself = pCredentials != nullptr ? pCredentials->GetPrincipalID() : 0;
    VX_SYSTEMCHECK_TEXT(idMyself != 0, "idMyself!=INVALID_PRINCIPALID");
    VX_SYSTEMCHECK_TEXT(idMyself != m_idPrincipal, "idMyself!=m_idPrincipal");
    StringStream line;
    line << "About to request a ticket, to talk from " << idMyself << " to " << m_idPrincipal;
    TraceSecureConnect(line);
    m_oTicketRequest.RegisterCallback(&OnRequestCompletion, reinterpret_cast<std::uintptr_t>(this));
    if (!pStream->GetAuthenticationClient()->GetTicketManager().AcquireTicket(&m_oTicketRequest, idMyself,
                                                                             m_idPrincipal, &m_pTicket))
        return false;
    VX_SYSTEMCHECK_TEXT(m_oTicketRequest.GetState() == CallContext::CallInProgress,
                        "m_oTicketRequest.GetState()==CallContext::CallInProgress");
    return true;
}

bool JobConnectSecureEndPoint::RequestCandidates()
{
    StringStream line;
    line << "About to request connection data for CID=" << m_idConnection << ", PID=" << m_idPrincipal;
    TraceSecureConnect(line);
    m_ccRealURLRequest.RegisterCallback(&OnRequestCompletion, reinterpret_cast<std::uintptr_t>(this));
    if (!GetSecureStream()->GetSecureConnectionClient()->RequestConnectionData(&m_ccRealURLRequest, m_idConnection,
                                                                               m_idPrincipal, &m_lstCandidates))
        return false;
    VX_SYSTEMCHECK_TEXT(m_ccRealURLRequest.GetState() == CallContext::CallInProgress,
                        "m_ccRealURLRequest.GetState()==CallContext::CallInProgress");
    return true;
}

// Starts what is lacking, both requests side by side, and waits. Example: with no ticket and no
// URLs the first pass starts both and suspends; when the ticket arrives first, the check sends the
// job back here, where nothing new is started and it suspends again for the URLs.
void JobConnectSecureEndPoint::RequestConnectionData()
{
    VX_SYSTEMCHECK_TEXT(!ReadyToPerformConnect(), "!ReadyToPerformConnect()");
    // Available marks a request that has not been used yet, so one that ended without a result is
    // not sent again.
    const bool bAskTicket = m_idPrincipal != 0 && m_pTicket == nullptr &&
                            m_oTicketRequest.GetState() == CallContext::Available;
    if (bAskTicket && !RequestTicket()) {
        Finish(kCannotProceed);
        return;
    }
    const bool bAskCandidates = m_lstCandidates.empty() && m_ccRealURLRequest.GetState() == CallContext::Available;
    if (bAskCandidates && !RequestCandidates()) {
        Finish(kCannotProceed);
        return;
    }
    if (m_oTicketRequest.GetState() == CallContext::CallInProgress ||
        m_ccRealURLRequest.GetState() == CallContext::CallInProgress) {
        SetStatus(StCheckConnectionData);
        SetSuspended();
        return;
    }
    // Not ready and nothing pending: a request brought no result or the target named no principal,
    // and no later wake-up could change that.
    Finish(kCannotProceed);
}

void JobConnectSecureEndPoint::OnRequestCompletion(CallContext* /*pContext*/, std::uintptr_t* pArgument)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    auto* pJob = reinterpret_cast<JobConnectSecureEndPoint*>(*pArgument);
    // The other request may have made the job ready already; the coming step looks at the results
    // of both, so a second wake-up is not needed.
    if (pJob->GetState() != Suspended)
        return;
    pJob->SetReadyFromSuspended();
    if (Scheduler* pScheduler = Scheduler::GetInstance())
        pScheduler->WakeUp();
}

// Draws a new check value for this request and keeps it for AnswerIsGood. The connection id
// written is that of the credentials bound to the authentication client, or 0 when there are none.
void JobConnectSecureEndPoint::BuildConnectionRequest()
{
    if (m_pRequest != nullptr)
        m_pRequest->Release();
    m_pRequest = new Buffer(kSecureConnectBufferCapacity);
    AuthenticationClient* pClient = GetSecureStream()->GetAuthenticationClient();
    const Credentials* pBound = pClient->GetCredentials();
    m_uiCheckValue = ConnectCheckValue::Draw();
    ByteStream oRequest(m_pRequest);
    KerberosAuthentication::WriteConnectRequest(&oRequest, *m_pTicket, pBound != nullptr ? pBound->GetConnectionID() : 0,
                                                m_uiCheckValue);
}

void JobConnectSecureEndPoint::PerformConnect()
{
    if (m_lstCandidates.empty()) {
        Finish(QResult::InvalidAddress);
        return;
    }
    VX_SYSTEMCHECK_TEXT(m_pAssociatedEndPoint == NULL, "m_pAssociatedEndPoint==NULL");
    Credentials* pCredentials = GetSecureStream()->GetCredentials();
    VX_SYSTEMCHECK_TEXT(pCredentials != NULL, "pCredentials!=NULL");
    StreamManager* pStreamManager = pCredentials != nullptr ? pCredentials->GetStreamManager() : nullptr;
    VX_SYSTEMCHECK_TEXT(pStreamManager != NULL, "pStreamManager!=NULL");
    ConnectionManager* pConnectionManager = pStreamManager != nullptr ? pStreamManager->GetConnectionManager() : nullptr;
    VX_SYSTEMCHECK_TEXT(pConnectionManager != NULL, "pConnectionManager!=NULL");
    bool bStarted = false;
    if (pConnectionManager != nullptr) {
        BuildConnectionRequest();
        if (m_pAnswer != nullptr)
            m_pAnswer->Release();
        m_pAnswer = new Buffer(kSecureConnectBufferCapacity);
        StationURLList lstURLs;
        for (const ConnectionData& oCandidate : m_lstCandidates) {
            StationURL oURL = oCandidate.m_StationUrl;
            // The connection id is held beside the URL, not in it, so it is written into the copy
            // that goes to the connection manager.
            oURL.SetIntParameter("CID", static_cast<qInt32>(oCandidate.m_ConnectionID));
            VX_SYSTEMCHECK_TEXT(oCandidate.m_ConnectionID != 0, "url.GetConnectionID()!=INVALID_CONNECTIONID");
            lstURLs.push_back(oURL);
        }
        qUnsignedInt32 uiTimeout = JobConnectEndPoint::kNoTimeout;
        if (m_bHasDeadline) {
            const Time tNow = Time::GetTime();
            // What is left of the deadline: due at 10000 and now at 9200 gives 800. A past
            // deadline gives 0, as a negative difference would wrap to a huge unsigned value.
            uiTimeout = tNow < m_tDeadline ? static_cast<qUnsignedInt32>(m_tDeadline - tNow) : 0;
        }
        m_oConnectContext.RegisterCallback(&OnConnectCompletion, reinterpret_cast<std::uintptr_t>(this), false);
        // The exchange stands first, so a set switch is used up and Connect is not called at all.
        bStarted = !s_bSecureConnectRefuseNextStart.exchange(false) && pConnectionManager->Connect(&m_oConnectContext, m_pRequest, m_pAnswer, lstURLs,
                                               &m_pAssociatedEndPoint, uiTimeout, &m_pConnectJob);
    }
    if (bStarted) {
        // The job's own reference, which keeps the connect job valid for OnCancel;
        // ProcessConnectResult or the destructor releases it.
        if (m_pConnectJob != nullptr)
            m_pConnectJob->AddRef();
        SetStatus(StProcessConnectResult);
        SetSuspended();
        return;
    }
    // No reference was taken, so the pointer must be null or ProcessConnectResult would release
    // one the job does not own. The job is not suspended either, since no completion would wake
    // it; the next step runs with the failure recorded.
    m_pConnectJob = nullptr;
    m_rResult = Result(kCannotProceed, __FILE__, __LINE__);
    SetStatus(StProcessConnectResult);
}

// On success the secure end point is attached to the connected one; any failure becomes
// ConnectionRefused, whatever code the context holds. Both happen before the job is made ready, so
// ProcessConnectResult finds them done.
void JobConnectSecureEndPoint::OnConnectCompletion(CallContext* pContext, std::uintptr_t* pArgument)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    auto* pJob = reinterpret_cast<JobConnectSecureEndPoint*>(*pArgument);
    VX_SYSTEMCHECK_TEXT(pJob->GetState() == Job::Suspended, "GetState()==Job::Suspended");
    if (pContext->GetState() == CallContext::CallSuccess) {
        EndPoint* pAssociated = pJob->m_pAssociatedEndPoint;
        VX_SYSTEMCHECK_TEXT(pAssociated != NULL, "m_pAssociatedEndPoint!=NULL");
        if (pAssociated != nullptr) {
            VX_SYSTEMCHECK_TEXT(pAssociated->GetConnectionID() != 0,
                                "m_pAssociatedEndPoint->GetConnectionID()!=INVALID_CONNECTIONID");
            pJob->m_pSecureEndPoint->Attach(pAssociated, pJob->m_idPrincipal);
        }
    } else {
        pJob->m_rResult = Result(QResult::ConnectionRefused, __FILE__, __LINE__);
    }
    if (pJob->GetState() == Job::Suspended) {
        pJob->SetReadyFromSuspended();
        if (Scheduler* pScheduler = Scheduler::GetInstance())
            pScheduler->WakeUp();
    }
}

// A check value of 41 needs 42 in the answer; 0xFFFFFFFF needs 0, because the unsigned sum wraps.
bool JobConnectSecureEndPoint::AnswerIsGood()
{
    if (m_pAnswer == nullptr)
        return false;
    ByteStream oAnswer(m_pAnswer);
    qUnsignedInt32 uiAnswer = 0;
    return KerberosAuthentication::ReadConnectResponse(&oAnswer, &uiAnswer) && uiAnswer == m_uiCheckValue + 1;
}

void JobConnectSecureEndPoint::ProcessConnectResult()
{
    if (m_pConnectJob != nullptr) {
        m_pConnectJob->Release();
        m_pConnectJob = nullptr;
    }
    // The answer is read only after a connect that went through, so kBadAnswer does not hide an
    // earlier failure.
    if (m_rResult.IsSuccess() && !AnswerIsGood())
        m_rResult = Result(kBadAnswer, __FILE__, __LINE__);
    Finish(QResult::Success);
}

} // namespace Vexmar
