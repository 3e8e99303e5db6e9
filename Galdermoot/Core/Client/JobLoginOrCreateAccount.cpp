/*
 * Logs a user in and, when the log-in fails with kInvalidUsername, has the supplied command create
 * the account and logs in once more. GVLogin serves both attempts, and m_bGotInvalidUsernameError
 * tells them apart, so an account is created at most once per job. Unless the back-end object came
 * with a time-out of its own, one deadline covers all of it, including the account creation. All
 * ends go through Finish, which completes the caller's call by its id.
 */
#include "Galdermoot/Core/Client/JobLoginOrCreateAccount.h"

#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/CreateAccountCommand.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

namespace Vexmar {

namespace {

constexpr qInt32 kLoginOrCreateJobKind = 0;

} // namespace

#define VX_LOGIN_OR_CREATE_STEP(name) VX_STEP(JobLoginOrCreateAccount::name)

// m_bUsesDeadline is decided here because GVLogin later sets the back-end object's time-out
// itself; read after that, it would no longer show whether the caller had chosen one. The deadline
// counts from construction, not from the first step.
JobLoginOrCreateAccount::JobLoginOrCreateAccount(const qChar* szJobName, qUnsignedInt32 uiCallID,
                                                 BackEndServices* pBackEndServices,
                                                 const SandboxConnectionInfo& oSandbox, const Arguments& oArguments)
    : StepSequenceJob(kLoginOrCreateJobKind, szJobName), m_uiAssociatedCallID(uiCallID),
      m_strUserName(oArguments.m_strUserName), m_password(oArguments.m_pszPassword), m_strEmail(oArguments.m_strEmail), m_uiGroups(oArguments.m_uiGroups),
      m_ppCredentials(oArguments.m_ppCredentials), m_pstrReturnMsg(oArguments.m_pstrReturnMsg),
      m_pCustomData(oArguments.m_pCustomData), m_oSandbox(oSandbox),
      m_tDeadline(Time::GetTime() + static_cast<qInt64>(BackEndServices::kDefaultLoginTimeoutMs)),
      m_bUsesDeadline(pBackEndServices->GetLoginTimeout() == 0), m_pBackEndServices(pBackEndServices)
{
    CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID);
    VX_SYSTEMCHECK_TEXT(pCaller != NULL, "CallContextRegister::GetInstance()->GetCallContext(m_uiAssociatedCallID)!=NULL");
    if (pCaller != nullptr)
        pCaller->Release();
    // Cleared up front, so after a failure the caller finds null and not an old pointer.
    if (m_ppCredentials != nullptr)
        *m_ppCredentials = nullptr;
    SetTraceMask(kTraceCategory);
}

JobLoginOrCreateAccount::~JobLoginOrCreateAccount() = default;

// The job takes ownership: the command is deleted with it, or when another one replaces it. It
// must be set before CreateAccount runs, as a missing command ends the job with kCannotStart.
void JobLoginOrCreateAccount::SetCreateAccountCommand(CreateAccountCommand* pCommand)
{
    m_pCreateAccountCommand.reset(pCommand);
}

void JobLoginOrCreateAccount::GVLogin()
{
    // A time-out the caller set on the back-end object is its own budget; otherwise every
    // (re)log-in gets what is left of the job's.
    if (m_bUsesDeadline) {
        // With 45500 ms left, the trace says 45 seconds and the log-in gets the full 45500.
        // Nothing left ends the job here, since a negative rest would turn into a huge unsigned
        // time-out.
        const qInt64 iLeftMs = m_tDeadline - Time::GetTime();
        if (iLeftMs <= 0) {
            Finish(kTimeout);
            return;
        }
        StringStream trace;
        trace << "Remaining time for login: " << static_cast<qInt64>(iLeftMs / 1000) << " seconds";
        TraceLine(kTraceCategory, trace);
        m_pBackEndServices->SetLoginTimeout(static_cast<qUnsignedInt32>(iLeftMs));
    }
    const SandboxConnectionInfo::Entry& oServer = m_oSandbox.GetEntry(SandboxConnectionInfo::kAccountLogInEntry);
    m_oLogin.Reset();
    if (!m_pBackEndServices->Login(&m_oLogin, nullptr, m_strUserName, m_password.CStr(), oServer.m_strHost,
                                   oServer.m_uiPort, &m_pCredentials, m_pstrReturnMsg, m_pCustomData)) {
        TraceLine(kTraceCategory, "BackEndServices::Login() failed");
        Finish(kCannotStart);
        return;
    }
    ContinueAfterCall(&m_oLogin, VX_LOGIN_OR_CREATE_STEP(ProcessGVLoginResult));
}

void JobLoginOrCreateAccount::ProcessGVLoginResult()
{
    const qResult iOutcome = m_oLogin.GetOutcome().GetReturnCode();
    if (m_oLogin.GetState() == CallContext::CallSuccess || iOutcome != kInvalidUsername) {
        // Finish judges by sign alone, so a failed log-in whose code is not negative is reported
        // as kCannotStart; passed on as it is, it would count as a success.
        Finish(m_oLogin.GetState() == CallContext::CallSuccess || iOutcome < 0 ? iOutcome : kCannotStart);
        return;
    }
    StringStream trace;
    // The name is still unknown after the account was created, so another round would not help and
    // the job stops instead of looping.
    if (m_bGotInvalidUsernameError) {
        trace << "Failed to log in " << m_strUserName << " after account creation.";
        TraceLine(kTraceCategory, trace);
        TraceLine(kTraceCategory, "Check if backend is configured properly with the right package.");
        Finish(iOutcome);
        return;
    }
    m_bGotInvalidUsernameError = true;
    trace << "Invalid user name: " << m_strUserName << ". An account will be created.";
    TraceLine(kTraceCategory, trace);
    SetStep(VX_LOGIN_OR_CREATE_STEP(CreateAccount));
}

void JobLoginOrCreateAccount::CreateAccount()
{
    VX_SYSTEMCHECK_TEXT(m_pCreateAccountCommand != NULL, "m_pCreateAccountCommand != NULL");
    VX_SYSTEMCHECK_TEXT(m_bGotInvalidUsernameError, "m_bGotInvalidUsernameError");
    m_oCreateAccount.Reset();
    if (m_pCreateAccountCommand == nullptr || !m_pCreateAccountCommand->Create(&m_oCreateAccount)) {
        StringStream trace;
        trace << "Command " << (m_pCreateAccountCommand != nullptr ? m_pCreateAccountCommand->GetName() : String(""))
              << " has failed to initialized";
        TraceLine(kTraceCategory, trace);
        Finish(kCannotStart);
        return;
    }
    ContinueAfterCall(&m_oCreateAccount, VX_LOGIN_OR_CREATE_STEP(ProcessCreateAccountResult));
}

void JobLoginOrCreateAccount::ProcessCreateAccountResult()
{
    if (m_oCreateAccount.GetState() != CallContext::CallSuccess) {
        const qResult iOutcome = m_oCreateAccount.GetOutcome().GetReturnCode();
        // The same guard as after the log-in: a failed call must not reach Finish with a code that
        // is not negative.
        Finish(iOutcome < 0 ? iOutcome : kCannotStart);
        return;
    }
    m_oLogin.Reset();
    // The second attempt gets whatever time the first log-in and the account creation have left.
    SetStep(VX_LOGIN_OR_CREATE_STEP(GVLogin));
}

// Credentials are handed over on success alone, while the caller's call is still registered, and
// before that call completes, so the caller can use them as soon as it hears of the outcome.
void JobLoginOrCreateAccount::Finish(qResult iOutcome)
{
    const bool bSucceeded = iOutcome >= 0;
    if (CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID)) {
        if (bSucceeded && m_ppCredentials != nullptr)
            *m_ppCredentials = m_pCredentials;
        pCaller->Release();
    }
    SetComplete();
    CompleteRegisteredCall(m_uiAssociatedCallID, bSucceeded ? CallContext::CallSuccess : CallContext::CallFailure,
                           iOutcome);
}

#undef VX_LOGIN_OR_CREATE_STEP

} // namespace Vexmar
