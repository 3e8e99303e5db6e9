/*
 * Hands a job to the manager's work manager and, once it has run, passes the result back with the
 * job already freed.
 */
#include "Source/content/tUserTrackJob.h"

#include "Source/content/tUserTrackManager.h"

UserTrackJob::UserTrackJob(const char* name, UserTrackManager& manager) : OneAtATimeJob(name), m_manager(manager) {}

bool UserTrackJob::handOver()
{
    return OneAtATimeJob::handOver(m_manager.workManager());
}

void UserTrackJob::onDone()
{
    const int32_t result = getResult();
    finished(result);
    UserTrackManager& manager = m_manager;
    clearBusy();
    manager.onOperationDone(result);
}
