#pragma once

#include "Galdermoot/Core/Client/SecureConnectionProtocolDDL.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"

#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

#include <list>

namespace Vexmar {

class Buffer;
class JobConnectEndPoint;
class SecureEndPoint;
class SecureStream;
class Ticket;

// Opens one secure connection to a station named by principal id and connection id: a ticket for
// the principal, the station's URLs from the secure connection service when the target URL has
// none, a reliable-UDP connect whose payload proves the ticket, and the check of the peer's
// answer (the check value + 1). The caller's callback hears m_rResult once the job completes.
class JobConnectSecureEndPoint : public StepSequenceJob {
public:
    enum Status : qUnsignedInt32 {
        StStartJob = 0,
        StRequestConnectionData = 1,
        StCheckConnectionData = 2,
        StPerformConnect = 3,
        StProcessConnectResult = 4,
        StCompleted = 5,
    };
    static constexpr qUnsignedInt32 kTraceCategory = 0x4000;
    // A request that cannot start, or nothing left to wait for while not ready.
    static constexpr qResult kCannotProceed = qResult(0x8001000Du);
    // The answer is unreadable or does not carry the check value + 1.
    static constexpr qResult kBadAnswer = qResult(0x8005000Au);

    // The buffers must be none: the job makes its own request. A time-out of -1 has no deadline.
    // The callback hears the context word as given.
    JobConnectSecureEndPoint(SecureEndPoint* pSecureEndPoint, const StationURL& oTarget, Buffer* pOutBuffer,
                             Buffer* pReturnBuffer, EndPoint::CompletionCallback pCallback, void* pContext,
                             qInt32 iTimeoutMs);
    ~JobConnectSecureEndPoint() override;

    void Run() override;
    void Trace(qUnsignedInt32 uiMask) const override;
    // Cancels the pending reliable-UDP connect, if any; the result and the status stay.
    void OnCancel() override;

    Status GetStatus() const { return m_eStatus; }
    const Result& GetResult() const { return m_rResult; }
    qUnsignedInt32 GetCheckValue() const { return m_uiCheckValue; }
    const std::list<ConnectionData>& GetCandidates() const { return m_lstCandidates; }
    static const qChar* GetStatusName(qUnsignedInt32 uiStatus);
    // The next job's reliable-UDP connect does not start, as when the connection manager refuses it.
    static void RefuseNextConnectStartForTest();

private:
    void StartJob();
    void RequestConnectionData();
    void CheckConnectionData();
    void PerformConnect();
    void ProcessConnectResult();

    void SetStatus(Status eStatus);
    void Finish(qResult iResult);
    bool ReadyToPerformConnect() const;
    bool RequestTicket();
    bool RequestCandidates();
    void BuildConnectionRequest();
    bool AnswerIsGood();
    SecureStream* GetSecureStream() const;

    static void OnRequestCompletion(CallContext* pContext, std::uintptr_t* pArgument);
    static void OnConnectCompletion(CallContext* pContext, std::uintptr_t* pArgument);

    ProtocolCallContext m_oTicketRequest;
    ProtocolCallContext m_ccRealURLRequest;
    CallContext m_oConnectContext;
    SecureEndPoint* m_pSecureEndPoint;
    std::list<ConnectionData> m_lstCandidates;
    EndPoint* m_pAssociatedEndPoint = nullptr;
    Buffer* m_pRequest = nullptr;
    Buffer* m_pAnswer = nullptr;
    qUnsignedInt32 m_uiCheckValue = 0;
    Status m_eStatus = StStartJob;
    Result m_rResult;
    StationURL m_oTarget;
    qUnsignedInt32 m_idPrincipal = 0;
    qUnsignedInt32 m_idConnection = 0;
    Ticket* m_pTicket = nullptr;
    EndPoint::CompletionCallback m_pCallback;
    void* m_pContext;
    bool m_bHasDeadline;
    Time m_tDeadline;
    JobConnectEndPoint* m_pConnectJob = nullptr;
};

} // namespace Vexmar
