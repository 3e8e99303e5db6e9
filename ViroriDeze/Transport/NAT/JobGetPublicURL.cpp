/*
 * Asks for echoes on a timer until the engine reports an answer, then ends the call by its id.
 * NotifyURLReceived just raises a flag; the call itself is completed in Run.
 */
#include "ViroriDeze/Transport/NAT/JobGetPublicURL.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"

namespace Vexmar {

JobGetPublicURL::JobGetPublicURL(qUnsignedInt32 uiCallId, NATTraversalEngine* pEngine, qInt32 iJobKind)
    : Job(iJobKind, "JobGetPublicURL"), m_uiCallId(uiCallId), m_pEngine(pEngine)
{
}

JobGetPublicURL::~JobGetPublicURL()
{
    // The engine's destructor detaches the job under this same lock, so the pointer tested here
    // cannot go away before the engine forgets the job.
    NetworkLock oLock;
    if (m_pEngine != nullptr)
        m_pEngine->OnPublicURLJobGone(this);
}

void JobGetPublicURL::NotifyURLReceived()
{
    NetworkLock oLock;
    if (CallContext* pContext = FindRegisteredCall(m_uiCallId)) {
        m_bURLReceived.store(true);
        pContext->Release();
    }
}

void JobGetPublicURL::Finish(bool bSuccess, qResult iCode)
{
    CompleteRegisteredCall(m_uiCallId, bSuccess ? CallContext::CallSuccess : CallContext::CallFailure, iCode);
    SetComplete();
}

void JobGetPublicURL::Run()
{
    CallContext* pContext = FindRegisteredCall(m_uiCallId);
    if (pContext == nullptr) {
        SetComplete();
        return;
    }
    pContext->Release();
    if (m_bURLReceived.load()) {
        Finish(true, QResult::Success);
        return;
    }
    // Echoes leave at about 0, 250, up to 2250 ms; the run at about 2500 ms finds ten sent and
    // fails.
    if (m_uiEchoes < kMaxEchoes && m_pEngine != nullptr) {
        ++m_uiEchoes;
        m_pEngine->SendEcho(NATTraversalEngine::ECHO);
        SetWaiting(kEchoPeriodMs);
        return;
    }
    Finish(false, QResult::OperationAborted);
}

} // namespace Vexmar
