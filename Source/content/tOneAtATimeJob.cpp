#include "Source/content/tOneAtATimeJob.h"

#include "kz/thread/kzWorkManager.h"

bool OneAtATimeJob::handOver(kz::thread::WorkManager* workManager)
{
    bool idle = false;
    if (!m_busy.compare_exchange_strong(idle, true, std::memory_order_acq_rel))
        return false;
    // Queued even from a worker, so that run never happens under the starter's locks there.
    kz::thread::WorkManager::submit(workManager, this, true);
    return true;
}
