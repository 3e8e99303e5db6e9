/*
 * Passes each periodic run to the Tracking object as one Monitor step and has it clean up when the
 * job is destroyed; after Forget neither call is made.
 */
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/JobTrackingMonitor.h"

#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/Tracking.h"

namespace Vexmar {

JobTrackingMonitor::JobTrackingMonitor(Tracking* pTracking, qInt32 iPeriodMs)
    : PeriodicJob(kJobKind, "JobTrackingMonitor"), m_pTracking(pTracking)
{
    m_iPeriod = iPeriodMs;
}

JobTrackingMonitor::~JobTrackingMonitor()
{
    if (m_pTracking != nullptr)
        m_pTracking->MonitorCleanup();
}

void JobTrackingMonitor::Run()
{
    if (m_pTracking != nullptr)
        m_pTracking->Monitor();
}

} // namespace Vexmar
