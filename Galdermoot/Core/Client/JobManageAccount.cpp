/*
 * Turns a password into an account key and makes one of four account management calls with it, as
 * a job of steps. The first step starts the key derivation, and its completion step picks the call
 * step by the job's kind. Each call step hands the stub's answer to AfterCall, which either waits
 * for the call or ends the job. CompleteJob reports the derivation's outcome when that went wrong
 * and the call's outcome otherwise. Finish copies the returned values to the caller before the
 * caller's own call is completed, and Cancel ends the job without completing any call.
 */
#include "Galdermoot/Core/Client/JobManageAccount.h"

#include "Galdermoot/Core/Client/AccountManagementProtocolDDL.h"
#include "Galdermoot/Core/Common/Data.h"

#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

#include <algorithm>

namespace Vexmar {

namespace {

constexpr qInt32 kManageAccountJobKind = 0;

// A private clone of the caller's record, or none.
AnyObjectHolder CloneOf(const AnyObjectHolder* pHolder)
{
    return pHolder != nullptr ? AnyObjectHolder(*pHolder) : AnyObjectHolder();
}

} // namespace

#define VX_MANAGE_STEP(name) VX_STEP(JobManageAccount::name)

// The protocol client and the two result pointers are kept as raw pointers and are not owned here.
// The derivation's context is made on the heap and given up with Release, while the call's context
// is a plain member.
JobManageAccount::JobManageAccount(qUnsignedInt32 uiCallID, AccountManagementProtocolClient* pProtocol,
                                   const Arguments& oArguments)
    : StepSequenceJob(kManageAccountJobKind, "JobManageAccount"), m_uiAssociatedCallID(uiCallID),
      m_pProtocol(pProtocol), m_eKind(oArguments.m_eKind), m_strPrincipalName(oArguments.m_strPrincipalName),
      m_password(oArguments.m_pszPassword), m_uiGroups(oArguments.m_uiGroups), m_strEmail(oArguments.m_strEmail),
      m_hPublicData(CloneOf(oArguments.m_pPublicData)), m_hPrivateData(CloneOf(oArguments.m_pPrivateData)),
      m_hAuthData(CloneOf(oArguments.m_pAuthData)), m_pqResult(oArguments.m_pqResult),
      m_pPrincipalID(oArguments.m_pPrincipalID), m_pDerivation(new CallContext())
{
    // Without an auth record a fresh Data object is put in, so CustomCreateAccount has an object
    // to send. Public and private data get no such default; their own call step tests for them.
    if (m_hAuthData.IsEmpty())
        m_hAuthData.Set(new Data());
    SetTraceMask(kTraceCategory);
    SetStep(VX_MANAGE_STEP(PasswordInitialHash));
}

JobManageAccount::~JobManageAccount()
{
    // The derivation was given the address of m_oKey, so it is stopped while that member still
    // exists.
    if (m_pDerivation->GetState() == CallContext::CallInProgress)
        m_pDerivation->Cancel();
    m_pDerivation->Release();
    // The call may still hold the address of m_rReturned or m_uiReturnedPrincipalID, which end
    // with this object.
    if (m_oCall.GetState() == CallContext::CallInProgress)
        m_oCall.Cancel();
    // The key stands in for the password, so its bytes are overwritten before the memory is given
    // back. This comes after the cancelling above, since a running derivation could write the key
    // again.
    std::fill(m_oKey.GetBytes().begin(), m_oKey.GetBytes().end(), qByte(0));
}

String JobManageAccount::KeyText(const ByteArray& oKey) { return oKey.ToString(); }

void JobManageAccount::BeforeStep()
{
    // A found context comes with a reference, which has to be given back with Release even when
    // only its presence matters.
    CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID);
    if (pCaller == nullptr) {
        Cancel();
        return;
    }
    pCaller->Release();
}

// Drops the data records and stops whatever is in progress. It completes the job alone and calls
// no CompleteRegisteredCall, because it runs when the caller's context is no longer registered.
void JobManageAccount::Cancel()
{
    TraceLine(kTraceCategory, "JobManageAccount cancelled");
    m_hPublicData.Set(nullptr);
    m_hPrivateData.Set(nullptr);
    m_hAuthData.Set(nullptr);
    if (m_pDerivation->GetState() == CallContext::CallInProgress)
        m_pDerivation->Cancel();
    if (m_oCall.GetState() == CallContext::CallInProgress)
        m_oCall.Cancel();
    SetComplete();
}

void JobManageAccount::PasswordInitialHash()
{
    m_pDerivation->Reset();
    // When the derivation cannot start, the job ends here; waiting on m_pDerivation would mean
    // waiting for a completion that nobody brings.
    if (!KeyDerivation::GetDefault()->StartDeriveKey(m_pDerivation, m_password.CStr(), &m_oKey)) {
        TraceLine(kTraceCategory, "JobManageAccount failed to initialize kerberos key");
        Finish(CallContext::CallFailure, kCannotStart);
        return;
    }
    ContinueAfterCall(m_pDerivation, VX_MANAGE_STEP(PasswordInitialHashCompletion));
}

void JobManageAccount::PasswordInitialHashCompletion()
{
    // Nothing is sent without a key. CompleteJob looks at the derivation's state again and reports
    // its outcome instead of the call's.
    if (m_pDerivation->GetState() != CallContext::CallSuccess) {
        SetStep(VX_MANAGE_STEP(CompleteJob));
        return;
    }
    // A new kind needs a case here, otherwise no next step is set for it.
    switch (m_eKind) {
    case CreateAccount:
        SetStep(VX_MANAGE_STEP(CallCreateAccount));
        break;
    case CreateAccountWithCustomData:
        SetStep(VX_MANAGE_STEP(CallCreateAccountWithCustomData));
        break;
    case ChangePasswordByGuest:
        SetStep(VX_MANAGE_STEP(CallChangePasswordByGuest));
        break;
    case CustomCreateAccount:
        SetStep(VX_MANAGE_STEP(CallCustomCreateAccount));
        break;
    }
}

// A call that was not sent ends the job with kCannotStart, whatever the call's context says. The
// method name serves the trace only.
void JobManageAccount::AfterCall(bool bSent, const qChar* szMethod)
{
    if (!bSent) {
        StringStream trace;
        trace << "JobManageAccount: " << szMethod << " call failed";
        TraceLine(kTraceCategory, trace);
        Finish(CallContext::CallFailure, kCannotStart);
        return;
    }
    ContinueAfterCall(&m_oCall, VX_MANAGE_STEP(CompleteJob));
}

void JobManageAccount::CallCreateAccount()
{
    m_oCall.Reset();
    StringStream trace;
    trace << "Calling CreateAccount for " << m_strPrincipalName << " with " << m_strEmail;
    TraceLine(kTraceCategory, trace);
    // The answer goes to the member m_rReturned, since the call outlasts this step; Finish copies
    // it to the caller.
    AfterCall(m_pProtocol->CreateAccount(&m_oCall, m_strPrincipalName, KeyText(m_oKey), m_uiGroups, m_strEmail,
                                         &m_rReturned),
              "CreateAccount");
}

void JobManageAccount::CallCreateAccountWithCustomData()
{
    m_oCall.Reset();
    VX_SYSTEMCHECK_TEXT(m_hPublicData.Get() != NULL, "m_hPublicData.Get() != NULL");
    VX_SYSTEMCHECK_TEXT(m_hPrivateData.Get() != NULL, "m_hPrivateData.Get() != NULL");
    // The stub is reached only when both records are present; a missing one counts as a call not
    // sent and ends in kCannotStart.
    AfterCall(!m_hPublicData.IsEmpty() && !m_hPrivateData.IsEmpty() &&
                  m_pProtocol->CreateAccountWithCustomData(&m_oCall, m_strPrincipalName, KeyText(m_oKey), m_uiGroups,
                                                           m_strEmail, m_hPublicData, m_hPrivateData),
              "CreateAccountWithCustomData");
}

void JobManageAccount::CallChangePasswordByGuest()
{
    m_oCall.Reset();
    // The e-mail comes before the key here, unlike in the other calls. Both are Strings, so the
    // compiler would not notice a swap.
    AfterCall(m_pProtocol->ChangePasswordByGuest(&m_oCall, m_strPrincipalName, m_strEmail, KeyText(m_oKey)),
              "ChangePasswordByGuest");
}

void JobManageAccount::CallCustomCreateAccount()
{
    m_oCall.Reset();
    AfterCall(m_pProtocol->CustomCreateAccount(&m_oCall, m_strPrincipalName, KeyText(m_oKey), m_uiGroups, m_strEmail,
                                               m_hAuthData, &m_uiReturnedPrincipalID),
              "CustomCreateAccount");
}

void JobManageAccount::CompleteJob()
{
    // The call's context has something to say only after the key was derived, so the derivation's
    // state decides which of the two contexts is reported.
    if (m_pDerivation->GetState() == CallContext::CallSuccess)
        Finish(m_oCall.GetState(), m_oCall.GetOutcome().GetReturnCode());
    else
        Finish(m_pDerivation->GetState(), m_pDerivation->GetOutcome().GetReturnCode());
}

void JobManageAccount::Finish(CallContext::State eState, qResult iOutcome)
{
    const bool bSucceeded = eState == CallContext::CallSuccess;
    TraceLine(kTraceCategory, bSucceeded ? "JobManageAccount was successfully completed"
                                         : "JobManageAccount completed with a failure");
    // The caller's pointers are written only while its context is registered, and before
    // CompleteRegisteredCall, so a caller that reads them on completion finds them filled. For
    // CreateAccount a call that went through counts as success even when m_rReturned holds an
    // error; the caller has to look at the copied result.
    if (CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID)) {
        if (bSucceeded && m_eKind == CreateAccount && m_pqResult != nullptr)
            *m_pqResult = m_rReturned;
        if (bSucceeded && m_eKind == CustomCreateAccount && m_pPrincipalID != nullptr)
            *m_pPrincipalID = m_uiReturnedPrincipalID;
        pCaller->Release();
    }
    SetComplete();
    // The caller's call must end in a terminal state, so any other state passed in is reported as
    // CallFailure, with the outcome unchanged.
    CompleteRegisteredCall(m_uiAssociatedCallID, CallContext::StateIsTerminal(eState) ? eState : CallContext::CallFailure,
                           iOutcome);
}

#undef VX_MANAGE_STEP

} // namespace Vexmar
