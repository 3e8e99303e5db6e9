/*
 * Logs a user in as a chain of job steps: the log-in call, the key derivation, then a trial
 * decryption of the server's answer. Each step sets the next one, suspends the job until a call
 * context ends, or goes to Complete, which ends the caller's context. The call's replies land in
 * the caller's out pointers and in m_oEncryptedAnswer, and the later steps read them from there.
 * The password goes to the key derivation and is not handed to the log-in call.
 */
#include "Galdermoot/Core/Client/JobTicketManagerLogin.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"
#include "Galdermoot/Core/Client/TicketManager.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"

#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

#include <algorithm>
#include <cstring>

namespace Vexmar {

namespace {

constexpr qUnsignedInt32 kLoginAnswerCapacity = 1024;

#define VX_LOGIN_STEP(name) VX_STEP(JobTicketManagerLogin::name)

// The characters are zeroed before the string is replaced, because afterwards the old text can no
// longer be reached through it.
void WipeText(String& strText)
{
    if (strText.GetLength() != 0)
        std::memset(const_cast<qChar*>(strText.CStr()), 0, strText.GetLength());
    strText = String();
}

} // namespace

// The out pointers are kept as given and written while the job runs, so what they point to must
// outlive it. ppid and pCustomData may be null; the null custom data is remembered in
// m_bHasCustomData, since the empty holder kept in its place does not tell the two cases apart.
JobTicketManagerLogin::JobTicketManagerLogin(qUnsignedInt32 uiCallId, TicketManager* pManager, const String& strName,
                                             const qChar* pszPassword, qUnsignedInt32* ppid,
                                             GVConnectionData* pConnectionData, String* pstrReturnMsg,
                                             Result* pqResult, const AnyObjectHolder* pCustomData)
    : StepSequenceJob(0, "JobTicketManagerLogin"), m_uiCallId(uiCallId), m_pManager(pManager), m_strName(strName),
      m_strPassword(pszPassword != nullptr ? pszPassword : ""), m_ppid(ppid), m_pConnectionData(pConnectionData),
      m_pstrReturnMsg(pstrReturnMsg), m_pqResult(pqResult),
      m_oCustomData(pCustomData != nullptr ? *pCustomData : AnyObjectHolder()), m_bHasCustomData(pCustomData != nullptr),
      m_pLoginCall(new ProtocolCallContext()), m_oEncryptedAnswer(kLoginAnswerCapacity), m_ccKeyDerivation(new CallContext()),
      m_pKey(new ByteArray())
{
    TraceLine(TRACE_ALWAYS, "JobTicketManagerLogin is created");
    VX_SYSTEMCHECK_TEXT(strName.GetLength() != 0, "!strName.IsEmpty()");
    VX_SYSTEMCHECK_TEXT(pszPassword != nullptr, "pszPassword != NULL");
    VX_SYSTEMCHECK_TEXT(pqResult != nullptr, "pqResult != NULL");
    SetStep(VX_LOGIN_STEP(InitiateLogin));
}

JobTicketManagerLogin::~JobTicketManagerLogin()
{
    WipeText(m_strPassword);
    // The key bytes are overwritten in place before the reference is dropped, because Release
    // alone need not free the array if another holder remains.
    std::fill(m_pKey->GetBytes().begin(), m_pKey->GetBytes().end(), qByte(0));
    // A call still in progress is cancelled by its context's destruction.
    m_pLoginCall->Release();
    // A derivation started as a job was given m_pKey to fill, so it is cancelled while this job
    // still holds its reference to that array.
    m_ccKeyDerivation->Cancel();
    m_ccKeyDerivation->Release();
    m_pKey->Release();
}

void JobTicketManagerLogin::ContinueAfter(CallContext* pContext, const Step& step)
{
    // A context can already have ended by the time the call that started it returns. The step is
    // then set directly and the job stays runnable instead of waiting for a completion that has
    // passed.
    if (pContext->GetState() != CallContext::CallInProgress) {
        SetStep(step);
        return;
    }
    SetNextStepOnCallCompletion(pContext, step);
    SetSuspended();
}

void JobTicketManagerLogin::InitiateLogin()
{
    // The deadline is put on the context before the call is sent, so it covers the whole exchange.
    AuthenticationClient* pClient = m_pManager->GetAuthenticationClient();
    pClient->ApplyDeadline(m_pLoginCall);
    TicketGrantingProtocolClient* pProtocol = pClient->GetProtocol();
    // Both calls fill the same result, principal id, enciphered answer, connection data and
    // message; LoginEx adds the custom data. The following steps therefore need not know which one
    // was used.
    const bool bSent =
        m_bHasCustomData
            ? pProtocol->LoginEx(m_pLoginCall, m_strName, m_oCustomData, m_pqResult, m_ppid, &m_oEncryptedAnswer,
                                 m_pConnectionData, m_pstrReturnMsg)
            : pProtocol->Login(m_pLoginCall, m_strName, m_pqResult, m_ppid, &m_oEncryptedAnswer, m_pConnectionData,
                               m_pstrReturnMsg);
    // Nothing was sent, so no answer will come to resume the job, and it has to end here.
    if (!bSent) {
        TraceLine(TRACE_ALWAYS, "JobTicketManagerLogin failed to reach the authentication service");
        Complete(CallContext::CallFailure, AuthenticationResult::CallNotSent);
        return;
    }
    ContinueAfter(m_pLoginCall, VX_LOGIN_STEP(ProcessLoginResult));
}

void JobTicketManagerLogin::ProcessLoginResult()
{
    // Two things must hold: the call itself went through, and the server's own result accepts the
    // log-in. If only the first does, the caller's context ends with the call's state,
    // CallSuccess, and the refusal is found in *m_pqResult.
    if (m_pLoginCall->GetState() == CallContext::CallSuccess && m_pqResult->IsSuccess()) {
        SetStep(VX_LOGIN_STEP(DeriveKey));
        return;
    }
    Complete(m_pLoginCall->GetState(), m_pLoginCall->GetOutcome().GetReturnCode());
}

void JobTicketManagerLogin::DeriveKey()
{
    // The log-in call has filled *m_ppid by now, which is why the derivation cannot start earlier.
    // Without an out pointer the id counts as 0.
    const qUnsignedInt32 pid = m_ppid != nullptr ? *m_ppid : 0;
    KeyDerivation* pDerivation = KeyDerivation::GetDefault();
    // With threads the derivation runs to its end inside this step and m_ccKeyDerivation stays
    // unused. Otherwise it is started as a job of its own, with its own deadline, and this job
    // waits for it.
    if (SdkSwitches::IsUsingThreads()) {
        if (!pDerivation->DeriveKey(pid, m_strPassword.CStr(), m_pKey)) {
            Complete(CallContext::CallFailure, QResult::Unknown);
            return;
        }
        SetStep(VX_LOGIN_STEP(ValidateKey));
        return;
    }
    m_pManager->GetAuthenticationClient()->ApplyDeadline(m_ccKeyDerivation);
    if (!pDerivation->StartDeriveKey(m_ccKeyDerivation, pid, m_strPassword.CStr(), m_pKey)) {
        Complete(CallContext::CallFailure, QResult::Unknown);
        return;
    }
    // Tells ValidateKey that m_ccKeyDerivation has a meaningful state. After a direct derivation
    // that context was never started and must not be judged.
    m_bDerivedAsJob = true;
    ContinueAfter(m_ccKeyDerivation, VX_LOGIN_STEP(ValidateKey));
}

void JobTicketManagerLogin::ValidateKey()
{
    if (m_bDerivedAsJob && m_ccKeyDerivation->GetState() != CallContext::CallSuccess) {
        TraceLine(TRACE_ALWAYS, "JobTicketManagerLogin m_ccKeyDerivation has timedout ");
        Complete(m_ccKeyDerivation->GetState(), m_ccKeyDerivation->GetOutcome().GetReturnCode());
        return;
    }
    // This is the authentication client's own encryption object, so the key set below stays in it
    // after the job has ended, and KerberosAuthentication deciphers incoming tickets with it.
    KerberosEncryption& oEncryption = m_pManager->GetAuthenticationClient()->GetEncryption();
    Buffer oScratch;
    // The deciphered text is dropped, as only the success of the decryption counts. A wrong
    // password derives another key, under which the answer does not decipher; the result then
    // reads InvalidPassword while the context carries EncryptionFailure.
    if (oEncryption.SetKey(*m_pKey) && oEncryption.Decrypt(m_oEncryptedAnswer, oScratch)) {
        Complete(CallContext::CallSuccess, QResult::Success);
        return;
    }
    TraceLine(TRACE_ALWAYS, "JobTicketManagerLogin cannot decrypt the authentication service response");
    *m_pqResult = Result(AuthenticationResult::InvalidPassword, __FILE__, __LINE__);
    // The log-in failed: its context says so, whatever reads the result.
    Complete(CallContext::CallFailure, AuthenticationResult::EncryptionFailure);
}

// The job is marked complete before the caller's context is ended, so code that reacts to the
// context finds the job already finished. No member is used after that last call.
void JobTicketManagerLogin::Complete(CallContext::State eState, qResult iOutcome)
{
    SetComplete();
    TraceLine(TRACE_ALWAYS, eState == CallContext::CallSuccess ? "JobTicketManagerLogin is completed with success"
                                                               : "JobTicketManagerLogin is completed with failure");
    CompleteRegisteredCall(m_uiCallId, eState, iOutcome);
}

#undef VX_LOGIN_STEP

} // namespace Vexmar
