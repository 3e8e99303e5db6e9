#pragma once

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/Result.h"

namespace Vexmar {

class ProtocolCallContext;
class Ticket;
class TicketManager;

// A ticket for one target: from the ticket manager's map when it holds one, else by a
// RequestTicket call on the log-in's current end point, whose answer is deciphered with the
// user's key. The caller's context ends CallSuccess with the ticket in its pointer, or
// CallFailure with the pointer left null.
class JobTicketManagerAcquireTicket : public StepSequenceJob {
public:
    JobTicketManagerAcquireTicket(qUnsignedInt32 uiCallId, TicketManager* pManager, qUnsignedInt32 pidMyself,
                                  qUnsignedInt32 pidTarget, Ticket** ppTicket);
    ~JobTicketManagerAcquireTicket() override;

private:
    void PrepareCall();
    void ProcessResponse();
    void GiveTicket(Ticket* pTicket);
    void Complete(CallContext::State eState, qResult iOutcome);

    qUnsignedInt32 m_uiCallId;
    TicketManager* m_pManager;
    qUnsignedInt32 m_pidMyself;
    qUnsignedInt32 m_pidTarget;
    Ticket** m_ppTicket;
    ProtocolCallContext* m_pRequestCall;
    Buffer m_oEncryptedAnswer;
    Result m_qReturned;
};

} // namespace Vexmar
