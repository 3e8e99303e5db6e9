#pragma once

#include "ViroriDeze/Core/Job.h"

namespace Vexmar {

class NATTraversalEngine;
class StationProbeList;

// Reads the probe results of a list's stations every 50 ms: success once every station answered,
// Timeout at the deadline or once a station's probes are spent.
class JobWaitForProbes : public Job {
public:
    static constexpr qUnsignedInt32 kPollMs = 50;

    // Deadline 0: none.
    JobWaitForProbes(qUnsignedInt32 uiCallId, NATTraversalEngine* pEngine, StationProbeList* pStations,
                     Time tDeadline, qInt32 iJobKind);
    void Run() override;

private:
    qUnsignedInt32 m_uiCallId;
    NATTraversalEngine* m_pEngine;
    StationProbeList* m_pStations;
    Time m_tDeadline;
};

} // namespace Vexmar
