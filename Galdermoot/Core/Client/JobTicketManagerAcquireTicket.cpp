/*
 * Obtains a ticket for a target principal, either one the manager already holds or a new one
 * requested from the ticket-granting service. PrepareCall ends the job at once when a ticket is
 * held or no request can be made; otherwise it sends the request and suspends the job until the
 * call has ended. ProcessResponse checks the call, the returned result and the decrypted answer in
 * that order, then stores the new ticket and gives it to the caller. Each ending passes through
 * Complete, and the caller's slot is filled before that.
 */
#include "Galdermoot/Core/Client/JobTicketManagerAcquireTicket.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"
#include "Galdermoot/Core/Client/TicketLayout.h"
#include "Galdermoot/Core/Client/TicketManager.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"

#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

namespace Vexmar {

namespace {

constexpr qUnsignedInt32 kTicketAnswerCapacity = 1024;

#define VX_TICKET_STEP(name) VX_STEP(JobTicketManagerAcquireTicket::name)

} // namespace

JobTicketManagerAcquireTicket::JobTicketManagerAcquireTicket(qUnsignedInt32 uiCallId, TicketManager* pManager,
                                                             qUnsignedInt32 pidMyself, qUnsignedInt32 pidTarget,
                                                             Ticket** ppTicket)
    : StepSequenceJob(0, "JobTicketManagerAcquireTicket"), m_uiCallId(uiCallId), m_pManager(pManager),
      m_pidMyself(pidMyself), m_pidTarget(pidTarget), m_ppTicket(ppTicket), m_pRequestCall(new ProtocolCallContext()),
      m_oEncryptedAnswer(kTicketAnswerCapacity)
{
    TraceLine(TRACE_ALWAYS, "JobTicketManagerAcquireTicket is created");
    VX_SYSTEMCHECK_TEXT(pidMyself != AuthenticationClient::kInvalidPrincipalID, "m_pidMyself != INVALID_PRINCIPALID");
    VX_SYSTEMCHECK_TEXT(pidTarget != AuthenticationClient::kInvalidPrincipalID, "m_pidTarget != INVALID_PRINCIPALID");
    // The slot is cleared at the start, so after a failure the caller finds null in it and not an
    // old pointer.
    if (m_ppTicket != nullptr)
        *m_ppTicket = nullptr;
    SetStep(VX_TICKET_STEP(PrepareCall));
}

// The context is counted by reference, so the job gives up its share with Release and does not
// delete it.
JobTicketManagerAcquireTicket::~JobTicketManagerAcquireTicket() { m_pRequestCall->Release(); }

void JobTicketManagerAcquireTicket::GiveTicket(Ticket* pTicket)
{
    // The slot is optional; without it the job still fetches the ticket and stores it in the
    // manager.
    if (m_ppTicket == nullptr)
        return;
    // A caller whose call is gone (cancelled with its owner) may have taken the slot with it.
    CallContext* pCaller = FindRegisteredCall(m_uiCallId);
    if (pCaller == nullptr)
        return;
    pCaller->Release();
    // The slot gets a reference of its own, which the caller has to release. It is independent of
    // the one ProcessResponse drops afterwards.
    pTicket->AddRef();
    *m_ppTicket = pTicket;
}

void JobTicketManagerAcquireTicket::PrepareCall()
{
    // A held ticket ends the job without any request, and before the credentials are looked at.
    if (Ticket* pHeld = m_pManager->FindTicket(m_pidTarget)) {
        VX_SYSTEMCHECK_TEXT(pHeld->GetOwnerID() == m_pidMyself, "pTicket->GetOwnerID() == m_pidMyself");
        VX_SYSTEMCHECK_TEXT(pHeld->GetTargetID() == m_pidTarget, "pTicket->GetTargetID() == m_pidTarget");
        GiveTicket(pHeld);
        Complete(CallContext::CallSuccess, QResult::Success);
        return;
    }
    AuthenticationClient* pClient = m_pManager->GetAuthenticationClient();
    // Without credentials no request is sent, and the caller gets NotAuthenticated.
    if (pClient->GetCredentials() == nullptr) {
        TraceLine(TRACE_ALWAYS, "JobTicketManagerAcquireTicket failed to get authentication client connection");
        Complete(CallContext::CallFailure, AuthenticationResult::NotAuthenticated);
        return;
    }
    // The deadline is set on the context before the request goes out with it.
    pClient->ApplyDeadline(m_pRequestCall);
    // Result and answer go into members, because they may be filled only after this step has
    // returned.
    if (!pClient->GetProtocol()->RequestTicket(m_pRequestCall, m_pidMyself, m_pidTarget, &m_qReturned,
                                               &m_oEncryptedAnswer)) {
        const qResult iOutcome = m_pRequestCall->GetOutcome().GetReturnCode();
        // A failure must not carry a success code: if the context's outcome is 0, Unknown is
        // reported, while a negative outcome is passed on as it is.
        Complete(CallContext::CallFailure, iOutcome < 0 ? iOutcome : QResult::Unknown);
        return;
    }
    TraceLine(TRACE_ALWAYS, "JobTicketManagerAcquireTicket is suspended until the RequestTicket call completes");
    // The call may have ended by the time RequestTicket returns. The job then goes straight on, as
    // suspending it would leave it waiting for a completion that has already happened.
    if (m_pRequestCall->GetState() != CallContext::CallInProgress) {
        SetStep(VX_TICKET_STEP(ProcessResponse));
        return;
    }
    // The step to resume with is tied to the call before the job is suspended.
    SetNextStepOnCallCompletion(m_pRequestCall, VX_TICKET_STEP(ProcessResponse));
    SetSuspended();
}

void JobTicketManagerAcquireTicket::ProcessResponse()
{
    TraceLine(TRACE_ALWAYS, "JobTicketManagerAcquireTicket is resumed: the RequestTicket call has completed");
    if (m_pRequestCall->GetState() != CallContext::CallSuccess) {
        const CallContext::State eState = m_pRequestCall->GetState();
        // A cancelled request is reported as cancelled; any other state that is not success
        // becomes CallFailure.
        Complete(eState == CallContext::CallCancelled ? eState : CallContext::CallFailure,
                 m_pRequestCall->GetOutcome().GetReturnCode());
        return;
    }
    TraceLine(TRACE_ALWAYS, "JobTicketManagerAcquireTicket has received the completion callback");
    // The call having gone through says only that an answer came; the service's own verdict is in
    // m_qReturned.
    if (!m_qReturned.IsSuccess()) {
        Complete(CallContext::CallFailure, m_qReturned.GetReturnCode());
        return;
    }
    Buffer oPlain;
    ByteArray oSessionKey;
    qUnsignedInt32 pidTarget = 0;
    Buffer oTicketData;
    // The order matters: oPlain is read only once Decrypt has filled it. A failed decryption and
    // an answer that cannot be read both give EncryptionFailure.
    if (!m_pManager->GetAuthenticationClient()->GetEncryption().Decrypt(m_oEncryptedAnswer, oPlain) ||
        !TicketLayout::ReadTicketAnswer(oPlain, &oSessionKey, &pidTarget, &oTicketData)) {
        TraceLine(TRACE_ALWAYS, "The JobTicketManagerAcquireTicket cannot decrypt the authentication service response");
        Complete(CallContext::CallFailure, AuthenticationResult::EncryptionFailure);
        return;
    }
    // The target id comes from the decrypted answer, and the ticket is stored under that same id.
    auto* pTicket = new Ticket(oTicketData, m_pidMyself, pidTarget, oSessionKey);
    VX_SYSTEMCHECK_TEXT(pTicket->IsValid(), "pTicket->IsValid()");
    m_pManager->StoreTicket(pidTarget, pTicket);
    GiveTicket(pTicket);
    // The job's own reference is dropped last, after the manager and the caller have been given
    // the ticket; dropped earlier, the ticket could be gone before GiveTicket adds the caller's
    // reference.
    pTicket->Release();
    Complete(CallContext::CallSuccess, QResult::Success);
}

// The job is marked complete before the caller's call is. GiveTicket has to come before this,
// since the caller may read its slot as soon as its call ends.
void JobTicketManagerAcquireTicket::Complete(CallContext::State eState, qResult iOutcome)
{
    SetComplete();
    TraceLine(TRACE_ALWAYS, eState == CallContext::CallSuccess
                                ? "JobTicketManagerAcquireTicket is completed with success"
                                : "JobTicketManagerAcquireTicket is completed with failure");
    CompleteRegisteredCall(m_uiCallId, eState, iOutcome);
}

#undef VX_TICKET_STEP

} // namespace Vexmar
