/*
 * Puts the URLs of the listed stations among the engine's probes, then starts the call and queues
 * a job that polls the answers. Stations are prepared before InitiateCall, and the job gets the
 * call's id instead of the context.
 */
#include "ViroriDeze/Transport/NAT/DefaultConnectivityTester.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/JobWaitForProbes.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/NAT/StationProbeList.h"

namespace Vexmar {

bool DefaultConnectivityTester::TestConnectivity(CallContext* pContext, StationProbeList* pStations,
                                                 qUnsignedInt32 uiTimeoutMs, qInt32 iJobKind)
{
    Network* pNetwork = Network::GetInstance();
    NATTraversalEngine* pEngine = pNetwork != nullptr ? pNetwork->GetNATTraversalEngine() : nullptr;
    Scheduler* pScheduler = Scheduler::GetInstance();
    if (pEngine == nullptr || pScheduler == nullptr || pContext == nullptr || pStations == nullptr)
        return false;
    NetworkLock oLock;
    for (StationProbe& oStation : pStations->GetStations()) {
        StationURLList& lstURLs = oStation.GetURLs();
        OrderURLsPrivateFirst(lstURLs);
        // PrepareNATTraversal ignores a URL whose GVCID is 0, so such a URL takes the station's
        // connection id first.
        for (StationURL& oURL : lstURLs)
            if (oURL.GetGVCID() == 0)
                oURL.SetGVCID(static_cast<qInt32>(oStation.GetConnectionID()));
        pEngine->PrepareNATTraversal(lstURLs);
    }
    if (!pContext->InitiateCall())
        return false;
    // A default Time means no deadline to the job; a time-out of 5000 gives now plus 5000 ms.
    const Time tDeadline =
        uiTimeoutMs == CallContext::kInfinite ? Time() : Time::GetTime() + static_cast<qInt64>(uiTimeoutMs);
    pScheduler->Queue(new JobWaitForProbes(pContext->GetCallId(), pEngine, pStations, tDeadline, iJobKind));
    return true;
}

} // namespace Vexmar
