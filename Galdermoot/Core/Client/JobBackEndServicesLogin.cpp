/*
 * Drives a back end log-in as a chain of job steps that name their successor, wait on a call
 * context or end in Finish. A step that starts a request passes its context to ContinueAfterCall,
 * and the step named there reads the outcome from that context. m_oConnection serves the connects,
 * the disconnect and the log-out, m_oCall the log-in and the URL registration; both are reset
 * before reuse, so an outcome has to be read before the next request starts. Finish records the
 * result and sends a failure through a log-out while credentials exist, and Report hands the
 * result to the caller.
 */
#include "Galdermoot/Core/Client/JobBackEndServicesLogin.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Common/StreamManager.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/JobConnectEndPoint.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

#include <cstdio>
#include <cstring>

namespace Vexmar {

namespace {

constexpr qInt32 kBackEndLoginJobKind = 0;
constexpr qInt32 kBackEndStreamType = 3;
constexpr qInt32 kBackEndStreamID = 1;
constexpr qInt32 kBackEndURLType = 2;
// A station URL's "type" bit of the external URL the log-in adds.
constexpr qInt32 kExternalURLTypeBit = 2;

void TraceLoginText(const qChar* szText) { TraceLine(JobBackEndServicesLogin::kTraceCategory, szText); }

} // namespace

#define VX_LOGIN_JOB_STEP(name) VX_STEP(JobBackEndServicesLogin::name)

JobBackEndServicesLogin::JobBackEndServicesLogin(qUnsignedInt32 uiCallID, BackEndServices* pBackEndServices,
                                                 const Arguments& oArguments, qUnsignedInt64 uiTimeoutMs)
    : StepSequenceJob(kBackEndLoginJobKind, "JobBackEndServicesLogin"), m_uiAssociatedCallID(uiCallID),
      m_pBackEndServices(pBackEndServices), m_strName(oArguments.m_strName),
      m_bHasPassword(oArguments.m_pszPassword != nullptr), m_strAddress(oArguments.m_strAddress),
      m_uiPort(oArguments.m_uiPort), m_ppCredentials(oArguments.m_ppCredentials), m_pqResult(oArguments.m_pqResult),
      m_pstrReturnMsg(oArguments.m_pstrReturnMsg), m_pCustomData(oArguments.m_pCustomData),
      m_uiTimeoutMs(uiTimeoutMs)
{
    // A null password is told apart from an empty one: "" gives a vector with just the terminator
    // and passes ValidateArguments, while nullptr leaves the vector empty and fails there. The + 1
    // keeps the terminator because Login gets the bare data pointer; "abc" takes four characters.
    if (m_bHasPassword)
        m_vPassword.assign(oArguments.m_pszPassword, oArguments.m_pszPassword + std::strlen(oArguments.m_pszPassword) + 1);
    // Cleared up front, so the caller's pointer stays null unless Report fills it in after a
    // success.
    if (m_ppCredentials != nullptr)
        *m_ppCredentials = nullptr;
    SetTraceMask(kJobTraceCategory);
    SetStep(VX_LOGIN_JOB_STEP(ValidateArguments));
}

JobBackEndServicesLogin::~JobBackEndServicesLogin()
{
    // Through a volatile pointer, so that the wiping of memory about to be freed stays.
    volatile qChar* pChars = m_vPassword.data();
    for (std::size_t i = 0; i < m_vPassword.size(); ++i)
        pChars[i] = 0;
    // Gives back the reference taken in StartConnect if the job goes while a connect is still
    // pending.
    ReleaseConnectJob();
}

Credentials* JobBackEndServicesLogin::GetCredentials() const { return m_pBackEndServices->GetCredentials(); }

SecureStream* JobBackEndServicesLogin::GetSecureStream() const { return m_pBackEndServices->GetSecureStream(); }

// Gives null when there are no credentials or they hold no stream manager; the callers treat that
// as a request that could not start.
ConnectionManager* JobBackEndServicesLogin::GetConnectionManager() const
{
    Credentials* pCredentials = GetCredentials();
    StreamManager* pStreamManager = pCredentials != nullptr ? pCredentials->GetStreamManager() : nullptr;
    return pStreamManager != nullptr ? pStreamManager->GetConnectionManager() : nullptr;
}

qUnsignedInt32 JobBackEndServicesLogin::TimeoutMs() const
{
    // Fits the 64-bit timeout into 32 bits without the cast cutting off high bits. A value of
    // kNoTimeout or more becomes kNoTimeout - 1, the longest finite wait, so a large timeout never
    // turns into an unlimited one.
    return m_uiTimeoutMs < JobConnectEndPoint::kNoTimeout ? static_cast<qUnsignedInt32>(m_uiTimeoutMs)
                                                           : JobConnectEndPoint::kNoTimeout - 1;
}

// Clears the pointer along with the reference, so the cancel, the result steps and the destructor
// can all call it without releasing twice.
void JobBackEndServicesLogin::ReleaseConnectJob()
{
    if (m_pConnectJob == nullptr)
        return;
    m_pConnectJob->Release();
    m_pConnectJob = nullptr;
}

// Takes the slot by reference and empties it, so when OnCancel has closed an end point, the close
// in the result step that follows does nothing.
void JobBackEndServicesLogin::CloseEndPoint(EndPoint*& pEndPoint)
{
    if (pEndPoint == nullptr)
        return;
    pEndPoint->GetStream()->CloseEndPoint(pEndPoint);
    pEndPoint = nullptr;
}

// On false no next step has been set, so the caller must end the job through Finish. The end point
// slot has to outlive this call because the connect ends later, which is why the callers pass
// members.
bool JobBackEndServicesLogin::StartConnect(StationURL& oURL, EndPoint** ppEndPoint, const Step& next)
{
    ConnectionManager* pManager = GetConnectionManager();
    m_oConnection.Reset();
    if (pManager == nullptr || !pManager->Connect(&m_oConnection, oURL, ppEndPoint, TimeoutMs(), &m_pConnectJob))
        return false;
    // The job's own reference keeps the connect job alive for OnCancel until ReleaseConnectJob
    // gives it back.
    m_pConnectJob->AddRef();
    ContinueAfterCall(&m_oConnection, next);
    return true;
}

void JobBackEndServicesLogin::OnCancel()
{
    if (m_bCancelled)
        return;
    // Set before anything is torn down, so a repeated call stops at the test above. The job is not
    // completed here: the step waiting on the current call still runs and ends the log-in through
    // Finish.
    m_bCancelled = true;
    if (m_pConnectJob != nullptr)
        m_pConnectJob->OnCancel();
    ReleaseConnectJob();
    CloseEndPoint(m_pAuthenticationEndPoint);
    CloseEndPoint(m_pSecureEndPoint);
}

void JobBackEndServicesLogin::ValidateArguments()
{
    if (m_strName.GetLength() == 0 || !m_bHasPassword) {
        // Even this early failure goes through Finish, so credentials the back end object already
        // holds are logged out before the caller is told.
        Finish(QResult::InvalidArgument);
        return;
    }
    SetStep(VX_LOGIN_JOB_STEP(ConnectToAuthenticationService));
}

void JobBackEndServicesLogin::ConnectToAuthenticationService()
{
    StringStream text;
    // With port 6000 the text ends in ";port=6000;stream=3;sid=1;type=2".
    text << "vxudp:/address=" << m_strAddress.CStr() << ";port=" << static_cast<qUnsignedInt32>(m_uiPort)
         << ";stream=" << kBackEndStreamType << ";sid=" << kBackEndStreamID << ";type=" << kBackEndURLType;
    StationURL oURL(text.CStr());
    if (!StartConnect(oURL, &m_pAuthenticationEndPoint, VX_LOGIN_JOB_STEP(ProcessAuthConnectionResult))) {
        TraceLoginText("JobBackEndServicesLogin failed to connect to authentication service");
        Finish(kCannotStart);
    }
}

void JobBackEndServicesLogin::ProcessAuthConnectionResult()
{
    ReleaseConnectJob();
    if (m_oConnection.GetState() != CallContext::CallSuccess) {
        CloseEndPoint(m_pAuthenticationEndPoint);
        Finish(m_oConnection.GetOutcome().GetReturnCode());
        return;
    }
    // The end point goes into the credentials before the authentication client is bound to them,
    // so that the binding finds it there. DisconnectFromAuthenticationService repeats the pair
    // with the secure end point.
    GetCredentials()->SetCurrentEndPoint(m_pAuthenticationEndPoint);
    GetSecureStream()->GetAuthenticationClient()->Bind(GetCredentials());
    SetStep(VX_LOGIN_JOB_STEP(Authenticate));
}

void JobBackEndServicesLogin::Authenticate()
{
    SecureStream* pStream = GetSecureStream();
    // This job gives the stream its credentials in a later step, ProcessAuthenticationResult, so
    // those found here stem from an earlier log-in.
    if (pStream->GetCredentials() != nullptr) {
        TraceLoginText("JobBackEndServicesLogin can't log in twice. Credentials from previous login aren't destroyed.");
        Finish(kAlreadyLoggedIn);
        return;
    }
    m_oCall.Reset();
    m_oCall.SetDeadline(TimeoutMs());
    // The context, the result and the connection data are members because the answer is written to
    // them after this step has returned.
    if (!pStream->GetAuthenticationClient()->Login(&m_oCall, &m_rCallResult, m_strName, m_vPassword.data(),
                                                   &m_oConnectionData, m_pstrReturnMsg, m_pCustomData)) {
        TraceLoginText("JobBackEndServicesLogin failed to login");
        Finish(kCannotStart);
        return;
    }
    ContinueAfterCall(&m_oCall, VX_LOGIN_JOB_STEP(ProcessAuthenticationResult));
}

void JobBackEndServicesLogin::ProcessAuthenticationResult()
{
    // During the log-in call there is no connect job for OnCancel to stop, so the call may still
    // succeed. The flag turns that into OperationAborted before the stream receives the
    // credentials.
    if (m_bCancelled) {
        Finish(QResult::OperationAborted);
        return;
    }
    // Both must succeed: the context says how the call ended, m_rCallResult what was answered. A
    // negative answer other than Unknown is reported in preference to the call's own code, so a
    // refusal keeps its specific reason.
    if (m_oCall.GetState() != CallContext::CallSuccess || !m_rCallResult.IsSuccess()) {
        // The server's answer when it gave one, else how the call ended.
        const qResult iAnswered = m_rCallResult.GetReturnCode();
        Finish(iAnswered < 0 && iAnswered != QResult::Unknown ? iAnswered : m_oCall.GetOutcome().GetReturnCode());
        return;
    }
    SecureStream* pStream = GetSecureStream();
    const qUnsignedInt32 pid = pStream->GetAuthenticationClient()->GetLocalPrincipal();
    VX_SYSTEMCHECK_TEXT(pid != Credentials::kInvalidPrincipalID, "pid!=INVALID_PRINCIPALID");
    // ConnectToSecureConnectionService and CompleteLogin branch on this id, so it has to be stored
    // before the next step runs.
    GetCredentials()->SetPrincipalID(pid);
    VX_SYSTEMCHECK_TEXT(pStream->GetCredentials() == NULL, "pSecureStream->GetCredentials()==NULL");
    // From here on, another log-in over this stream ends in kAlreadyLoggedIn for as long as the
    // stream holds these credentials.
    pStream->SetCredentials(GetCredentials());
    SetStep(VX_LOGIN_JOB_STEP(ConnectToSecureConnectionService));
}

void JobBackEndServicesLogin::ConnectToSecureConnectionService()
{
    // Principal 2 skips the secure connect and RegisterURLs. It takes connection id 1, the same
    // CID the default URL below names, and m_pSecureEndPoint stays null.
    if (GetCredentials()->GetPrincipalID() == kSecureServerPrincipal) {
        GetCredentials()->SetConnectionID(1);
        SetStep(VX_LOGIN_JOB_STEP(CompleteLogin));
        return;
    }
    StationURL oSecure = m_oConnectionData.m_urlRegularProtocols;
    StationURL oEmpty;
    // A URL whose text equals that of a default constructed one counts as not given. The secure
    // server is then expected at the log-in address, one port higher: port 6000 gives
    // "port=6001;stream=3;sid=1;PID=2;CID=1;type=2".
    if (String::AreEqual(oSecure.GetText().CStr(), oEmpty.GetText().CStr())) {
        qChar szDefault[256];
        std::snprintf(szDefault, sizeof(szDefault), "vxudps:/address=%s;port=%d;stream=%d;sid=%d;PID=%d;CID=1;type=%d",
                      m_strAddress.CStr() != nullptr ? m_strAddress.CStr() : "", m_uiPort + 1, kBackEndStreamType,
                      kBackEndStreamID, static_cast<qInt32>(kSecureServerPrincipal), kBackEndURLType);
        oSecure = StationURL(szDefault);
    }
    if (!StartConnect(oSecure, &m_pSecureEndPoint, VX_LOGIN_JOB_STEP(ProcessSecConnConnectionResult))) {
        TraceLoginText("JobBackEndServicesLogin failed to connect to secure connection service");
        Finish(kCannotStart);
    }
}

void JobBackEndServicesLogin::ProcessSecConnConnectionResult()
{
    ReleaseConnectJob();
    if (m_oConnection.GetState() != CallContext::CallSuccess) {
        CloseEndPoint(m_pSecureEndPoint);
        TraceLoginText("JobBackEndServicesLogin failed to connect to secure connection service");
        Finish(m_oConnection.GetOutcome().GetReturnCode());
        return;
    }
    // Stored in the credentials so that a later log-out can find the end point and disconnect it.
    // The current end point remains the authentication one until
    // DisconnectFromAuthenticationService.
    GetCredentials()->SetSecureEndPoint(m_pSecureEndPoint);
    GetSecureStream()->GetSecureConnectionClient()->Bind(GetCredentials());
    SetStep(VX_LOGIN_JOB_STEP(RegisterURLs));
}

void JobBackEndServicesLogin::RegisterURLs()
{
    m_oCall.Reset();
    m_oCall.SetDeadline(TimeoutMs());
    if (!GetSecureStream()->GetSecureConnectionClient()->RegisterURLs(&m_oCall, &m_rCallResult, &m_oExternalURL,
                                                                      m_pBackEndServices->GetCustomData())) {
        TraceLoginText("JobBackEndServicesLogin failed to register URL");
        Finish(kCannotStart);
        return;
    }
    // The registration has no result step of its own; CompleteLogin reads m_oCall and
    // m_rCallResult.
    ContinueAfterCall(&m_oCall, VX_LOGIN_JOB_STEP(CompleteLogin));
}

void JobBackEndServicesLogin::StoreExternalURL()
{
    Network* pNetwork = Network::GetInstance();
    if (pNetwork == nullptr)
        return;
    // CompleteLogin has just put the connection id on the URL. The log-out job later finds the
    // entries of this log-in by the same GVCID.
    const qInt32 iConnection = m_oExternalURL.GetIntParameter("GVCID", 0);
    pNetwork->EditStationURLs([this, iConnection](StationURLList& lstURLs) {
        bool bListed = false;
        for (StationURL& oURL : lstURLs) {
            // Tests the external bit: type=3 has it (3 & 2 = 2) and keeps its GVCID, type=1 lacks
            // it (1 & 2 = 0) and takes this connection's id.
            if ((oURL.GetIntParameter("type", 0) & kExternalURLTypeBit) == 0)
                oURL.SetIntParameter("GVCID", iConnection);
            bListed = bListed || oURL == m_oExternalURL;
        }
        // An equal URL already in the list is not added a second time.
        if (!bListed)
            lstURLs.push_back(m_oExternalURL);
    });
}

void JobBackEndServicesLogin::CompleteLogin()
{
    VX_SYSTEMCHECK_TEXT(Scheduler::GetInstance()->IsLockedByCurrentThread(),
                        "Scheduler::GetInstance()->IsLockedByCurrentThread()");
    Credentials* pCredentials = GetCredentials();
    // Principal 2 arrives without a registration call, so there is no outcome to test. For other
    // principals the end of the call is tested before the answer, which means something only if
    // the call went through.
    if (pCredentials->GetPrincipalID() != kSecureServerPrincipal) {
        if (m_oCall.GetState() != CallContext::CallSuccess) {
            Finish(m_oCall.GetOutcome().GetReturnCode());
            return;
        }
        if (!m_rCallResult.IsSuccess()) {
            Finish(m_rCallResult.GetReturnCode());
            return;
        }
    }
    // Must come before StoreExternalURL, which reads the id back from this URL.
    m_oExternalURL.SetIntParameter("GVCID", static_cast<qInt32>(pCredentials->GetConnectionID()));
    TraceLine(kJobTraceCategory, "store external urls ( seen by backend) to facilitate NAT  ");
    if (m_pBackEndServices->StoresExternalURLs())
        StoreExternalURL();
    m_pBackEndServices->SetExternalURL(m_oExternalURL);
    m_pBackEndServices->OnLogin();
    SetStep(VX_LOGIN_JOB_STEP(DisconnectFromAuthenticationService));
}

void JobBackEndServicesLogin::DisconnectFromAuthenticationService()
{
    Credentials* pCredentials = GetCredentials();
    // The authentication client is moved to the secure end point before the authentication one is
    // disconnected, so it is not left working on an end point that is going away.
    pCredentials->SetCurrentEndPoint(m_pSecureEndPoint);
    GetSecureStream()->GetAuthenticationClient()->Bind(pCredentials);
    EndPoint* pAuthentication = m_pAuthenticationEndPoint;
    // Both slots are emptied because the disconnect and the credentials now answer for the end
    // points; an OnCancel from here on closes neither.
    m_pAuthenticationEndPoint = nullptr;
    m_pSecureEndPoint = nullptr;
    m_oConnection.Reset();
    ConnectionManager* pManager = GetConnectionManager();
    // The log-in already stands at this point, so a disconnect that cannot start, or that fails
    // later in ProcessAuthDisconnectionResult, is only traced and the result remains Success.
    if (pAuthentication == nullptr || pManager == nullptr || !pManager->Disconnect(&m_oConnection, pAuthentication)) {
        TraceLoginText("JobBackEndServicesLogin failed to call disconnect from authentication service");
        Finish(QResult::Success);
        return;
    }
    ContinueAfterCall(&m_oConnection, VX_LOGIN_JOB_STEP(ProcessAuthDisconnectionResult));
}

void JobBackEndServicesLogin::ProcessAuthDisconnectionResult()
{
    if (m_oConnection.GetState() != CallContext::CallSuccess)
        TraceLoginText("JobBackEndServicesLogin failed to disconnect from authentication service");
    Finish(QResult::Success);
}

void JobBackEndServicesLogin::Finish(qResult iResult)
{
    // Kept in a member because the log-out below spans a further step and reuses m_oConnection,
    // often the very context the code was read from.
    m_iFinalResult = iResult;
    const bool bFailed = iResult < 0;
    if (bFailed && GetCredentials() != nullptr) {
        m_oConnection.Reset();
        // If the log-out starts, CompleteLogout reports once it has ended; if it cannot start, the
        // failure is reported right away.
        if (m_pBackEndServices->LogoutImpl(&m_oConnection, GetCredentials())) {
            TraceLoginText("Login failed after connection: login out without timeout!");
            ContinueAfterCall(&m_oConnection, VX_LOGIN_JOB_STEP(CompleteLogout));
            return;
        }
    }
    if (bFailed && GetCredentials() == nullptr)
        TraceLoginText("JobBackEndServicesLogin completed with failure");
    Report();
}

// The log-out's own outcome is not passed on: the caller gets the failure that Finish stored.
void JobBackEndServicesLogin::CompleteLogout()
{
    VX_SYSTEMCHECK_TEXT(m_pBackEndServices->GetCredentials() == NULL, "m_pBackEndServices->GetCredentials() == NULL");
    if (GetCredentials() == nullptr)
        TraceLoginText("JobBackEndServicesLogin completed with failure");
    Report();
}

void JobBackEndServicesLogin::Report()
{
    const bool bSucceeded = m_iFinalResult >= 0;
    // A null here means the caller's context is no longer registered, and the output pointers are
    // then left alone because they may have gone with it. A context that is found comes with a
    // reference to release.
    if (CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID)) {
        if (m_pqResult != nullptr)
            *m_pqResult = Result(m_iFinalResult, __FILE__, __LINE__);
        if (bSucceeded && m_ppCredentials != nullptr)
            *m_ppCredentials = GetCredentials();
        pCaller->Release();
    }
    // The job is marked complete before the caller's context, so code that reacts to the context
    // no longer finds this log-in running.
    SetComplete();
    CompleteRegisteredCall(m_uiAssociatedCallID, bSucceeded ? CallContext::CallSuccess : CallContext::CallFailure,
                           m_iFinalResult);
}

#undef VX_LOGIN_JOB_STEP

} // namespace Vexmar
