#pragma once

#include "ViroriDeze/Core/PeriodicJob.h"

namespace Vexmar {

class Tracking;

// The tracking state machine's periodic job: each run is one step of Tracking::Monitor. Its end
// cleans up what the monitor made (MonitorCleanup).
class JobTrackingMonitor : public PeriodicJob {
public:
    static constexpr qInt32 kJobKind = 0x36;

    JobTrackingMonitor(Tracking* pTracking, qInt32 iPeriodMs);
    ~JobTrackingMonitor() override;

    void Run() override;
    void Forget() { m_pTracking = nullptr; }

private:
    Tracking* m_pTracking;
};

} // namespace Vexmar
