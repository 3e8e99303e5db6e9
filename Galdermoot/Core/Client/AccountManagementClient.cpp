/*
 * Turns each account operation into a job on the scheduler and returns without waiting for its
 * result. The member operations fill JobManageAccount arguments and pass through Queue, which adds
 * the client's own protocol. The static guest forms need no client object: they fill
 * JobCreateAccount arguments, with the host, port and guest key, and pass through
 * QueueGuestCreation. On both paths a true return says only that the call was started and its job
 * queued, under the call ID of the caller's context.
 */
#include "Galdermoot/Core/Client/AccountManagementClient.h"

#include "Galdermoot/Core/Client/AccountManagementProtocolDDL.h"
#include "Galdermoot/Core/Client/JobCreateAccount.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

// An adapter that already exists is kept, so one installed earlier in the process stays in force.
// The destructor leaves the adapter alone, as other clients may use it.
AccountManagementClient::AccountManagementClient() : ServiceClient(kKind)
{
    // Account records travel through the process's record adapter.
    if (AnyDataAdapter::GetInstance() == nullptr)
        AnyDataAdapter::CreateInstance();
    // The reference that comes with new belongs to this client until the destructor releases it.
    m_pProtocol = new AccountManagementProtocolClient();
}

AccountManagementClient::~AccountManagementClient() { m_pProtocol->Release(); }

// Queue hands this same protocol object to its jobs, so the credentials are set there and not on
// each call.
void AccountManagementClient::SetProtocolCredentials(Credentials* pCredentials)
{
    m_pProtocol->SetCredentials(pCredentials);
}

namespace {

// The fields every account call carries.
JobManageAccount::Arguments AccountArguments(JobManageAccount::Kind eKind, const String& strPrincipalName,
                                             const qChar* pszPassword, qUnsignedInt32 uiGroups, const String& strEmail)
{
    // The result, custom data, authentication data and principal ID fields are not set here; each
    // caller adds those its kind needs to the returned copy.
    JobManageAccount::Arguments oArguments;
    oArguments.m_eKind = eKind;
    oArguments.m_strPrincipalName = strPrincipalName;
    // Only the pointer is stored, so the caller's password buffer must stay valid at least until
    // the job has taken the password from it.
    oArguments.m_pszPassword = pszPassword;
    oArguments.m_uiGroups = uiGroups;
    oArguments.m_strEmail = strEmail;
    return oArguments;
}

} // namespace

bool AccountManagementClient::Queue(CallContext* pContext, const JobManageAccount::Arguments& oArguments)
{
    // The lock spans the start of the call and the queueing of its job, so code under the same
    // lock can't see a started call that still lacks its job.
    ScopedOptionalCS lock(CurrentSystemLock());
    Scheduler* pScheduler = Scheduler::GetInstance();
    // InitiateCall comes last because it changes the context. With no scheduler the test stops
    // earlier and the context stays unstarted, instead of waiting for a job that never comes.
    if (pContext == nullptr || pScheduler == nullptr || !pContext->InitiateCall())
        return false;
    // The call ID is read after InitiateCall, so the job carries the ID of the call just started.
    pScheduler->Queue(new JobManageAccount(pContext->GetCallId(), m_pProtocol, oArguments));
    return true;
}

bool AccountManagementClient::CreateAccount(CallContext* pContext, Result* pqResult, const String& strPrincipalName,
                                            const qChar* pszPassword, qUnsignedInt32 uiGroups, const String& strEmail)
{
    StringStream trace;
    // The trace carries the name and e-mail but leaves out the password. It is written before
    // Queue, so a refused call leaves its line too.
    trace << "Create Account " << strPrincipalName << " with email " << strEmail;
    TraceLine(kTraceCategory, trace);
    JobManageAccount::Arguments oArguments =
        AccountArguments(JobManageAccount::CreateAccount, strPrincipalName, pszPassword, uiGroups, strEmail);
    oArguments.m_pqResult = pqResult;
    return Queue(pContext, oArguments);
}

bool AccountManagementClient::CreateAccountWithCustomData(CallContext* pContext, const String& strPrincipalName,
                                                          const qChar* pszPassword, qUnsignedInt32 uiGroups,
                                                          const String& strEmail, const AnyObjectHolder& hPublicData,
                                                          const AnyObjectHolder& hPrivateData)
{
    JobManageAccount::Arguments oArguments =
        AccountArguments(JobManageAccount::CreateAccountWithCustomData, strPrincipalName, pszPassword, uiGroups, strEmail);
    // The holders arrive as references, so these pointers are not null, but only addresses are
    // stored: the caller must keep both holders alive while the job may read them.
    oArguments.m_pPublicData = &hPublicData;
    oArguments.m_pPrivateData = &hPrivateData;
    return Queue(pContext, oArguments);
}

bool AccountManagementClient::CustomCreateAccount(CallContext* pContext, const String& strPrincipalName,
                                                  const qChar* pszPassword, qUnsignedInt32 uiGroups,
                                                  const String& strEmail, const AnyObjectHolder& hAuthData,
                                                  qUnsignedInt32* pPrincipalID)
{
    JobManageAccount::Arguments oArguments =
        AccountArguments(JobManageAccount::CustomCreateAccount, strPrincipalName, pszPassword, uiGroups, strEmail);
    oArguments.m_pAuthData = &hAuthData;
    // This is the caller's own variable, which must outlive the call and not just this method.
    oArguments.m_pPrincipalID = pPrincipalID;
    return Queue(pContext, oArguments);
}

bool AccountManagementClient::ChangePasswordByGuest(CallContext* pContext, const String& strPrincipalName,
                                                    const String& strEmail, const qChar* pszPassword)
{
    // A password change takes no groups from its caller, so the group field is filled with 0.
    JobManageAccount::Arguments oArguments =
        AccountArguments(JobManageAccount::ChangePasswordByGuest, strPrincipalName, pszPassword, 0, strEmail);
    return Queue(pContext, oArguments);
}

namespace {

bool QueueGuestCreation(CallContext* pContext, const JobCreateAccount::Arguments& oArguments)
{
    Scheduler* pScheduler = Scheduler::GetInstance();
    // Unlike Queue, a missing scheduler fails a system check here before the call is refused with
    // false.
    VX_SYSTEMCHECK_TEXT(pScheduler != NULL, "Scheduler::GetInstance() != NULL");
    if (pScheduler == nullptr || pContext == nullptr)
        return false;
    ScopedOptionalCS lock(CurrentSystemLock());
    // As in Queue, the context is started only once nothing else can refuse the call, and under
    // the lock that also covers the queueing.
    if (!pContext->InitiateCall())
        return false;
    pScheduler->Queue(new JobCreateAccount(pContext->GetCallId(), oArguments));
    return true;
}

} // namespace

bool AccountManagementClient::CreateAccountAsGuest(CallContext* pContext, const qChar* pszGuestKey,
                                                   const String& strHost, qUnsignedInt16 uiPort,
                                                   const String& strPrincipalName, const qChar* pszPassword,
                                                   qUnsignedInt32 uiGroups, const String& strEmail)
{
    // The initializers go by position and must follow the field order of
    // JobCreateAccount::Arguments. The two nulls are the authentication data and the principal ID
    // slot, which this kind does not use.
    JobCreateAccount::Arguments oArguments{JobCreateAccount::KindCreateAccount, pszGuestKey, strHost, uiPort,
                                           strPrincipalName, pszPassword, uiGroups, strEmail, nullptr, nullptr};
    return QueueGuestCreation(pContext, oArguments);
}

bool AccountManagementClient::CustomCreateAccountAsGuest(CallContext* pContext, const qChar* pszGuestKey,
                                                         const String& strHost, qUnsignedInt16 uiPort,
                                                         const String& strPrincipalName, const qChar* pszPassword,
                                                         qUnsignedInt32 uiGroups, const String& strEmail,
                                                         const AnyObjectHolder* pAuthData, qUnsignedInt32* pPrincipalID)
{
    // The authentication data is a pointer here, so unlike in CustomCreateAccount a caller can
    // pass null.
    JobCreateAccount::Arguments oArguments{JobCreateAccount::KindCustomCreateAccount, pszGuestKey, strHost, uiPort,
                                           strPrincipalName, pszPassword, uiGroups, strEmail, pAuthData,
                                           pPrincipalID};
    return QueueGuestCreation(pContext, oArguments);
}

} // namespace Vexmar
