#include "Source/content/tUserTrackJob.h"

#include "Source/content/tUserTrackManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWorkManager.h"

UserTrackJob::UserTrackJob(const char* name, UserTrackManager& manager) : kz::thread::Job(name), m_manager(manager) {}

bool UserTrackJob::handOver()
{
    bool idle = false;
    if (!m_busy.compare_exchange_strong(idle, true, std::memory_order_acq_rel))
        return false;
    // Queued even from a worker, so that run never happens under the starter's locks there.
    kz::thread::WorkManager::submit(m_manager.workManager(), this, true);
    return true;
}

void UserTrackJob::onDone()
{
    const int32_t result = getResult();
    finished(result);
    UserTrackManager& manager = m_manager;
    m_busy.store(false, std::memory_order_release);
    manager.onOperationDone(result);
}
