/*
 * Runs the log-in, log-out and terminate of a back-end connection as scheduler jobs, and owns the
 * credentials and stream they share. Each public call checks the job slots, starts the caller's
 * context and queues a job that carries the context's call ID. A slot keeps its finished job until
 * a later call or the destructor releases it. The first log-in creates the stream manager, secure
 * stream and credentials, and the accessors reach the protocol clients through those credentials.
 */
#include "Galdermoot/Core/Client/BackEndServices.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/BackEndOperation.h"
#include "Galdermoot/Core/Client/ClientStreamManager.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/GVClientCore.h"
#include "Galdermoot/Core/Client/GlobalNotificationEventManager.h"
#include "Galdermoot/Core/Client/JobBackEndServicesLogin.h"
#include "Galdermoot/Core/Client/JobBackEndServicesLogout.h"
#include "Galdermoot/Core/Client/JobBackEndServicesTerminate.h"
#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Client/SimpleAuthenticationClient.h"
#include "Galdermoot/Core/Common/NotificationEventManager.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"

namespace Vexmar {

namespace {

constexpr qUnsignedInt32 kBackEndNotificationFlags = 0x0A;

void LogBackEndError(const qChar* szText)
{
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "%s", szText);
}

// A job of one kind may start when none runs: the last one, complete, is let go.
template <typename TJob>
bool ReleaseCompleteJob(TJob*& pJob)
{
    if (pJob == nullptr)
        return true;
    // A job still running stays in its slot, and the false tells the caller to refuse the new
    // call.
    if (pJob->GetState() != Job::Complete)
        return false;
    pJob->Release();
    pJob = nullptr;
    return true;
}

// The extra reference belongs to the slot. It keeps the job readable after the scheduler has
// finished with it, so its state can still be tested; ReleaseCompleteJob or the destructor gives
// it back.
template <typename TJob>
void QueueBackEndJob(TJob* pJob, TJob*& pSlot)
{
    pJob->AddRef();
    pSlot = pJob;
    if (Scheduler* pScheduler = Scheduler::GetInstance())
        pScheduler->Queue(pJob);
}

} // namespace

BackEndServices::BackEndServices()
    : m_uiLocalPort(RootTransport::GetDefaultPort()), m_pNotifications(new NotificationEventManager()),
      m_pSimpleAuthenticationClient(new SimpleAuthenticationClient()), m_pClientCore(GVClientCore::GetInstance())
{
    m_pNotifications->SetProtocolID(NotificationEventManager::kProtocolID);
    m_pNotifications->AddFlags(kBackEndNotificationFlags);
}

BackEndServices::~BackEndServices()
{
    // Credentials still present mean that no log-out has finished. The terminate has to complete
    // before anything below is freed, because the jobs work on this object.
    if (m_pCurrentCredentials != nullptr) {
        LogBackEndError("BackEndServices is destroyed with valid credentials, a blocking Terminate will now be done.  "
                        "You should call Logout or Terminate prior to the object destruction.");
        CallContext oContext;
        if (Terminate(&oContext))
            oContext.Wait(CallContext::kInfinite);
        VX_SYSTEMCHECK_TEXT(m_pCurrentCredentials == NULL, "m_pCurrentCredentials==NULL");
        // The pointer refers to the local context, which ends with this block.
        m_pTerminateCaller = nullptr;
    }
    if (m_pJobTerminate != nullptr) {
        // A job holds a pointer to this object, so each must be complete by now.
        VX_SYSTEMCHECK_TEXT(m_pJobTerminate->GetState() == Job::Complete, "m_pJobTerminate->GetState() == Job::Complete");
        m_pJobTerminate->Release();
    }
    if (m_pJobLogin != nullptr) {
        VX_SYSTEMCHECK_TEXT(m_pJobLogin->GetState() == Job::Complete, "m_pJobLogin->GetState() == Job::Complete");
        m_pJobLogin->Release();
    }
    if (m_pJobLogout != nullptr) {
        VX_SYSTEMCHECK_TEXT(m_pJobLogout->GetState() == Job::Complete, "m_pJobLogout->GetState() == Job::Complete");
        m_pJobLogout->Release();
    }
    m_pNotifications->Release();
    delete m_pSimpleAuthenticationClient;
    delete m_pLoginOperation;
    delete m_pLogoutOperation;
    GVClientCore::ReleaseInstance(m_pClientCore);
}

void BackEndServices::ServiceSpecific() { VX_SYSTEMCHECK_TEXT(false, "To be implemented in base class!"); }

void BackEndServices::ReleaseCurrentCredentials()
{
    if (m_pCurrentCredentials == nullptr)
        return;
    m_pCurrentCredentials->Release();
    m_pCurrentCredentials = nullptr;
}

void BackEndServices::OnLogin()
{
    // Needs current credentials. The IDs are set before the registration, so the manager never
    // holds this entry without them.
    m_pNotifications->SetLogIn(m_pCurrentCredentials->GetPrincipalID(), m_pCurrentCredentials->GetConnectionID());
    m_pClientCore->GetGlobalNotificationEventManager()->Register(m_pNotifications);
}

void BackEndServices::OnLogout() { m_pClientCore->GetGlobalNotificationEventManager()->Unregister(m_pNotifications); }

ClientStreamManager* BackEndServices::CreateStreamManager()
{
    auto* pStreamManager = new ClientStreamManager(StreamType::GVSec);
    VX_SYSTEMCHECK_TEXT(pStreamManager != NULL, "pStreamManager != NULL");
    pStreamManager->Init(m_uiLocalPort, m_byStreamNumber, m_uiStreamFlags);
    auto* pSecureStream = new SecureStream(pStreamManager->GetStream());
    // Registration hands the secure stream to the manager, and GetSecureStream later fetches it
    // from there; no pointer to it is kept here.
    pSecureStream->RegisterWith(pStreamManager);
    VX_SYSTEMCHECK_TEXT(pSecureStream->GetCredentials() == NULL, "pSecureStream->GetCredentials()==NULL");
    return pStreamManager;
}

bool BackEndServices::Login(CallContext* pContext, Result* pqResult, const String& strName, const qChar* pszPassword,
                            const String& strAddress, qUnsignedInt16 uiPort, Credentials** ppCredentials,
                            String* pstrReturnMsg, const AnyObjectHolder* pCustomData)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    // One running job of any kind refuses the log-in, before the context or the credentials are
    // touched.
    if (!ReleaseCompleteJob(m_pJobTerminate) || !ReleaseCompleteJob(m_pJobLogin) || !ReleaseCompleteJob(m_pJobLogout))
        return false;
    if (pContext->GetState() != CallContext::Available) {
        LogBackEndError("You must reset your call context before calling login.");
        VX_SYSTEMCHECK_TEXT(false, "pContext->GetState() == CallContext::Available");
        return false;
    }
    if (!pContext->InitiateCall())
        return false;
    // Credentials left from an earlier log-in are used again together with their stream; new ones
    // are made only after a release.
    if (m_pCurrentCredentials == nullptr) {
        ClientStreamManager* pStreamManager = CreateStreamManager();
        m_pCurrentCredentials = new Credentials(pStreamManager);
        pStreamManager->SetCompanion(m_pCurrentCredentials);
    }
    // Zero means no timeout was set, so the default of 30000 ms is stored and holds for later
    // log-ins too.
    if (m_uiLoginTimeoutMs == 0)
        m_uiLoginTimeoutMs = kDefaultLoginTimeoutMs;
    // A null password is stored as an empty string in the credentials, while the job below still
    // receives the null pointer.
    m_pCurrentCredentials->SetPassword(pszPassword != nullptr ? pszPassword : "");
    m_pCurrentCredentials->SetUserName(strName);
    JobBackEndServicesLogin::Arguments oArguments{strName,        pszPassword,   strAddress, uiPort, ppCredentials,
                                                  pqResult,       pstrReturnMsg, pCustomData};
    QueueBackEndJob(new JobBackEndServicesLogin(pContext->GetCallId(), this, oArguments, m_uiLoginTimeoutMs),
                    m_pJobLogin);
    return true;
}

bool BackEndServices::Logout(CallContext* pContext, Credentials* pCredentials)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    // The log-out slot is not tested here because LogoutImpl tests it.
    if (!ReleaseCompleteJob(m_pJobTerminate) || !ReleaseCompleteJob(m_pJobLogin))
        return false;
    return LogoutImpl(pContext, pCredentials);
}

// Leaves out the tests on the log-in and terminate slots, so those jobs can log out while they are
// themselves still running. The caller must already hold the system lock.
bool BackEndServices::LogoutImpl(CallContext* pContext, Credentials* pCredentials)
{
    VX_SYSTEMCHECK_TEXT(Scheduler::GetInstance()->IsLockedByCurrentThread(),
                        "Scheduler::GetInstance()->IsLockedByCurrentThread()");
    VX_SYSTEMCHECK_TEXT(pCredentials == m_pCurrentCredentials, "pCredentials == m_pCurrentCredentials");
    if (!ReleaseCompleteJob(m_pJobLogout))
        return false;
    if (pContext->GetState() != CallContext::Available) {
        LogBackEndError("You must reset your call context before calling logout.");
        VX_SYSTEMCHECK_TEXT(false, "pContext->GetState() == CallContext::Available");
    }
    if (!pContext->InitiateCall())
        return false;
    // With no credentials there is nothing to log out, so the context completes at once and no job
    // is queued.
    if (m_pCurrentCredentials == nullptr) {
        pContext->SetSuccess(QResult::Success, __FILE__, __LINE__);
        return true;
    }
    QueueBackEndJob(new JobBackEndServicesLogout(pContext->GetCallId(), this, pCredentials), m_pJobLogout);
    return true;
}

BackEndOperation* BackEndServices::GetOperation(qUnsignedInt32 uiKind)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    const bool bLogin = uiKind == BackEndOperation::kLogin;
    // A reference to the slot, so the assignment below fills the member itself. A kind other than
    // kLogin selects the log-out record. The records are reused and deleted only by the
    // destructor.
    BackEndOperation*& pRecord = bLogin ? m_pLoginOperation : m_pLogoutOperation;
    if (pRecord == nullptr)
        pRecord = new BackEndOperation(uiKind, bLogin ? "GaldermootLogin" : "GaldermootLogout", this);
    return pRecord;
}

bool BackEndServices::Logout(Credentials* pCredentials)
{
    CallContext oContext;
    BackEndOperation* pOperation = GetOperation(BackEndOperation::kLogout);
    // Announced before the call, so that listeners hear of the log-out before it starts. If the
    // call is refused, the context never completes, and Withdraw has to end the operation.
    pOperation->Announce(&oContext);
    if (!Logout(&oContext, pCredentials)) {
        pOperation->Withdraw(&oContext);
        return false;
    }
    // The lock taken inside Logout is already free again here. Waiting with it held could block
    // the job that has to complete this context.
    oContext.Wait(CallContext::kInfinite);
    VX_SYSTEMCHECK_TEXT(m_pCurrentCredentials == NULL, "m_pCurrentCredentials==NULL");
    // Both tests are needed: the call must have completed as a success and its outcome must be one
    // as well.
    return oContext.GetState() == CallContext::CallSuccess && oContext.GetOutcome().IsSuccess();
}

bool BackEndServices::Terminate(CallContext* pContext)
{
    TraceLine(kLogoutTraceCategory, "BackEndServices::Terminate");
    if (!pContext->InitiateCall()) {
        TraceLine(kLogoutTraceCategory, "BackEndServices::Terminate can not InitiateCall ");
        return false;
    }
    // Set before TerminateImpl, which takes the call ID for its job from this context.
    m_pTerminateCaller = pContext;
    return TerminateImpl();
}

bool BackEndServices::TerminateImpl()
{
    TraceLine(kLogoutTraceCategory, "BackEndServices::TerminateImpl");
    ScopedOptionalCS lock(CurrentSystemLock());
    // Only the terminate slot is tested. A running log-in or log-out doesn't refuse the call,
    // since the terminate job deals with it.
    if (!ReleaseCompleteJob(m_pJobTerminate))
        return false;
    QueueBackEndJob(new JobBackEndServicesTerminate(this, m_pTerminateCaller->GetCallId()), m_pJobTerminate);
    return true;
}

void BackEndServices::SetLoginTimeout(qUnsignedInt32 tiTimeout)
{
    VX_SYSTEMCHECK_TEXT(tiTimeout > 0, "tiTimeout > 0");
    m_uiLoginTimeoutMs = tiTimeout;
}

SecureStream* BackEndServices::GetSecureStream() const
{
    StreamManager* pStreamManager = m_pCurrentCredentials != nullptr ? m_pCurrentCredentials->GetStreamManager() : nullptr;
    // The cast relies on the manager's secure stream being a SecureStream, as CreateStreamManager
    // registers it.
    return pStreamManager != nullptr ? static_cast<SecureStream*>(pStreamManager->GetSecureStream()) : nullptr;
}

AuthenticationClient* BackEndServices::GetAuthenticationClient()
{
    SecureStream* pStream = GetSecureStream();
    if (pStream == nullptr)
        return nullptr;
    // Bound again on each request, so the client follows the current credentials even after a new
    // log-in has replaced them.
    pStream->GetAuthenticationClient()->Bind(m_pCurrentCredentials);
    return pStream->GetAuthenticationClient();
}

SecureConnectionClient* BackEndServices::GetSecureConnectionClient()
{
    SecureStream* pStream = GetSecureStream();
    if (pStream == nullptr)
        return nullptr;
    pStream->GetSecureConnectionClient()->Bind(m_pCurrentCredentials);
    return pStream->GetSecureConnectionClient();
}

bool BackEndServices::IsLoggedIn()
{
    // A log-out under way already counts as logged out, although the connection may still be up.
    if (m_pJobLogout != nullptr && m_pJobLogout->GetState() != Job::Complete)
        return false;
    SecureStream* pStream = GetSecureStream();
    if (pStream == nullptr)
        return false;
    // Taken straight from the stream, because this class's own GetSecureConnectionClient would
    // bind the current credentials and so change what is being tested.
    const SecureConnectionClient* pClient = pStream->GetSecureConnectionClient();
    const Credentials* pBound = pClient->GetCredentials();
    return pBound != nullptr && pBound->GetPrincipalID() != Credentials::kInvalidPrincipalID && pClient->IsConnected() &&
           !pClient->IsFaulty();
}

Credentials* BackEndServices::GetCredentialsWhileLoggedIn() { return IsLoggedIn() ? m_pCurrentCredentials : nullptr; }

} // namespace Vexmar
