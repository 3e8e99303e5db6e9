/*
 * Polls a station list and ends the call once the statistics or the deadline decide. Each run
 * takes its own reference to the context and releases it on the way out, so none is held while the
 * job waits.
 */
#include "ViroriDeze/Transport/NAT/JobWaitForProbes.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/NAT/StationProbeList.h"

namespace Vexmar {

JobWaitForProbes::JobWaitForProbes(qUnsignedInt32 uiCallId, NATTraversalEngine* pEngine, StationProbeList* pStations,
                                   Time tDeadline, qInt32 iJobKind)
    : Job(iJobKind, "JobWaitForProbes"), m_uiCallId(uiCallId), m_pEngine(pEngine), m_pStations(pStations),
      m_tDeadline(tDeadline)
{
}

void JobWaitForProbes::Run()
{
    CallContext* pContext = FindRegisteredCall(m_uiCallId);
    if (pContext == nullptr) {
        SetComplete();
        return;
    }
    m_pStations->UpdateAll(*m_pEngine);
    StationProbeList::Statistics oStatistics;
    m_pStations->GetStatistics(oStatistics);
    // A station without an answer would raise the maximum to kNoPing, so a lower value means all
    // have answered.
    if (oStatistics.m_uiMaximum < StationProbe::kNoPing) {
        pContext->SetSuccess(QResult::Success, __FILE__, __LINE__);
        pContext->Release();
        SetComplete();
        return;
    }
    const bool bPastDeadline = m_tDeadline != Time() && Time::GetTime() >= m_tDeadline;
    // Tested after success, so answers that are in by the deadline run still win.
    if (bPastDeadline || m_pStations->IsAnyFinished()) {
        pContext->SetFailure(QResult::Timeout, __FILE__, __LINE__);
        pContext->Release();
        SetComplete();
        return;
    }
    pContext->Release();
    SetWaiting(kPollMs);
}

} // namespace Vexmar
