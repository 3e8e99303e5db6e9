/*
 * Creates an account as a chain of steps, where a step starts one asynchronous call on a context
 * of the job and a matching Process step picks up its outcome. Once the guest is logged in, all
 * paths lead through LogoutGuest: an account failure is kept in m_iRecorded instead of ending the
 * job, and Finish weighs it against the log-out. The caller is known by call id and looked up
 * again when needed, so the job copes with a call that is no longer registered.
 */
#include "Galdermoot/Core/Client/JobCreateAccount.h"

#include "Galdermoot/Core/Client/AccountManagementClient.h"
#include "Galdermoot/Core/Client/AccountManagementProtocolDDL.h"
#include "Galdermoot/Core/Client/Galdermoot.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

namespace Vexmar {

namespace {

constexpr qInt32 kCreateAccountJobKind = 0;

} // namespace

#define VX_CREATE_STEP(name) VX_STEP(JobCreateAccount::name)

JobCreateAccount::JobCreateAccount(qUnsignedInt32 uiCallID, const Arguments& oArguments)
    : StepSequenceJob(kCreateAccountJobKind, "JobCreateAccount"), m_uiAssociatedCallID(uiCallID),
      m_guestKey(oArguments.m_pszGuestKey), m_strHost(oArguments.m_strHost), m_uiPort(oArguments.m_uiPort),
      m_strPrincipalName(oArguments.m_strPrincipalName), m_password(oArguments.m_pszPassword), m_uiGroups(oArguments.m_uiGroups),
      m_strEmail(oArguments.m_strEmail), m_eKind(oArguments.m_eKind), m_hPublicData(new PublicData()),
      m_hPrivateData(new PrivateData()), m_pPrincipalID(oArguments.m_pPrincipalID),
      m_pGuestBackEnd(new Galdermoot()), m_pAccountManagementClient(new AccountManagementClient())
{
    if (oArguments.m_pAuthData != nullptr)
        m_hAuthData = *oArguments.m_pAuthData;
    SetTraceMask(AccountManagementClient::kTraceCategory);
    SetStep(VX_CREATE_STEP(LoginGuest));
}

JobCreateAccount::~JobCreateAccount()
{
    // The steps delete this client early and null the pointer, so it is often null here, which
    // delete accepts. It goes before the back-end object whose session it used.
    delete m_pAccountManagementClient;
    delete m_pGuestBackEnd;
}

void JobCreateAccount::LoginGuest()
{
    CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID);
    VX_SYSTEMCHECK_TEXT(pCaller != NULL && m_pGuestBackEnd != NULL, "pCallContext!=NULL && m_pGaldermoot!=NULL");
    // Nobody is left to report to and no guest session exists yet, so the job ends without Finish.
    if (pCaller == nullptr) {
        SetComplete();
        return;
    }
    pCaller->Release();
    m_oGuestLogin.Reset();
    // The qualified name calls the Login of BackEndServices itself, even if Galdermoot declares
    // one of its own; LogoutGuest does the same.
    if (!m_pGuestBackEnd->BackEndServices::Login(&m_oGuestLogin, nullptr, String(kGuestUserName), m_guestKey.CStr(),
                                                 m_strHost, m_uiPort, &m_pGuestCredentials, nullptr, nullptr)) {
        TraceLine(kLoginTraceCategory, "JobCreateAccount call failure: LoginGuest()");
        Finish(m_oGuestLogin.GetOutcome().GetReturnCode());
        return;
    }
    ContinueAfterCall(&m_oGuestLogin, VX_CREATE_STEP(ProcessLoginGuestResult));
}

void JobCreateAccount::ProcessLoginGuestResult()
{
    if (m_oGuestLogin.GetState() != CallContext::CallSuccess) {
        // No guest session to end.
        Finish(m_oGuestLogin.GetOutcome().GetReturnCode());
        return;
    }
    SetStep(m_eKind == KindCreateAccount ? VX_CREATE_STEP(CreateAccount) : VX_CREATE_STEP(CustomCreateAccount));
}

// A call that did not start still leaves the guest logged in, so the job goes on to the log-out
// rather than to Finish.
void JobCreateAccount::AfterAccountCall(bool bStarted)
{
    if (!bStarted) {
        m_iRecorded = m_oAccountCall.GetOutcome().GetReturnCode();
        delete m_pAccountManagementClient;
        m_pAccountManagementClient = nullptr;
        SetStep(VX_CREATE_STEP(LogoutGuest));
        return;
    }
    ContinueAfterCall(&m_oAccountCall, VX_CREATE_STEP(ProcessCreateAccountResult));
}

void JobCreateAccount::CreateAccount()
{
    VX_SYSTEMCHECK_TEXT(m_pAccountManagementClient != NULL, "m_pAccountManagementClient != NULL");
    m_pAccountManagementClient->Bind(m_pGuestCredentials);
    m_oAccountCall.Reset();
    // Two results come back: m_oAccountCall tells whether the call went through, m_rReturned what
    // it answered. ProcessCreateAccountResult needs both to be good.
    AfterAccountCall(m_pAccountManagementClient->CreateAccount(&m_oAccountCall, &m_rReturned, m_strPrincipalName,
                                                               m_password.CStr(), m_uiGroups, m_strEmail));
}

void JobCreateAccount::CustomCreateAccount()
{
    VX_SYSTEMCHECK_TEXT(m_pAccountManagementClient != NULL, "m_pAccountManagementClient != NULL");
    m_pAccountManagementClient->Bind(m_pGuestCredentials);
    m_oAccountCall.Reset();
    // This kind has no separate returned result; the call's own outcome decides, and the new id
    // waits in m_uiCreatedPrincipalID until Finish.
    AfterAccountCall(m_pAccountManagementClient->CustomCreateAccount(&m_oAccountCall, m_strPrincipalName,
                                                                     m_password.CStr(), m_uiGroups, m_strEmail,
                                                                     m_hAuthData, &m_uiCreatedPrincipalID));
}

// A successful custom call leaves m_iRecorded at its initial value, which is not negative and so
// counts as success in Finish.
void JobCreateAccount::ProcessCreateAccountResult()
{
    if (m_oAccountCall.GetState() != CallContext::CallSuccess)
        m_iRecorded = m_oAccountCall.GetOutcome().GetReturnCode();
    else if (m_eKind == KindCreateAccount)
        m_iRecorded = m_rReturned.IsSuccess() ? QResult::Success : m_rReturned.GetReturnCode();
    // The client's calls went on the guest session, which ends next.
    delete m_pAccountManagementClient;
    m_pAccountManagementClient = nullptr;
    SetStep(VX_CREATE_STEP(LogoutGuest));
}

void JobCreateAccount::LogoutGuest()
{
    m_oGuestLogout.Reset();
    if (!m_pGuestBackEnd->BackEndServices::Logout(&m_oGuestLogout, m_pGuestCredentials)) {
        TraceLine(kTraceCategory, "JobCreateAccount call failure: LogoutGuest()");
        Finish(m_oGuestLogout.GetOutcome().GetReturnCode());
        return;
    }
    ContinueAfterCall(&m_oGuestLogout, VX_CREATE_STEP(ProcessLogoutGuestResult));
}

void JobCreateAccount::ProcessLogoutGuestResult()
{
    m_pGuestCredentials = nullptr;
    // Passes on the log-out's outcome even when the account call failed; Finish still has that
    // failure in m_iRecorded.
    Finish(m_oGuestLogout.GetOutcome().GetReturnCode());
}

// Negative codes are failures, and a failed guest call outranks a failed account call. Example:
// log-out fine and m_iRecorded negative reports m_iRecorded; with both negative, the log-out's
// code is reported.
void JobCreateAccount::Finish(qResult iOutcome)
{
    const bool bSucceeded = iOutcome >= 0 && m_iRecorded >= 0;
    const qResult iReported = iOutcome < 0 ? iOutcome : bSucceeded ? iOutcome : m_iRecorded;
    if (CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID)) {
        // The id is written while the caller's call is still registered and before it is
        // completed, so it is in place when the caller learns of the success.
        if (bSucceeded && m_eKind == KindCustomCreateAccount && m_pPrincipalID != nullptr)
            *m_pPrincipalID = m_uiCreatedPrincipalID;
        pCaller->Release();
    }
    SetComplete();
    CompleteRegisteredCall(m_uiAssociatedCallID, bSucceeded ? CallContext::CallSuccess : CallContext::CallFailure,
                           iReported);
}

#undef VX_CREATE_STEP

} // namespace Vexmar
