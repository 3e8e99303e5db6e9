#include "kz/thread/kzWorkerThread.h"

#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzWorkPool.h"
#include "platform/os/osThread.h"

namespace kz::thread {

WorkerThread::WorkerThread(int32_t index, WorkPool* pool, Semaphore* semaphore)
    : m_index(index), m_pool(pool), m_semaphore(semaphore)
{
}

int32_t WorkerThread::run()
{
    m_threadNumber.store(getCurrentThreadNumber(), std::memory_order_release);
    // Normal priority: frames wait for some of the pool's jobs (the logic tick for the terrain's
    // collision blocks near the bike), and below normal a busy machine starves them.
    platform::os::setThreadPriority(platform::os::kThreadPriorityNormal);
    const ThreadLife& life = m_pool->getLife();

    for (;;) {
        // Read before the stop request and the pause: a wake after this reading ends the waits
        // below.
        const uint32_t seen = m_controlChanges.load();
        if (life.isStopRequested())
            break;
        // A paused worker sleeps until it is unpaused or stopped.
        if (m_paused.load()) {
            m_controlChanges.wait(seen);
            continue;
        }
        if (m_semaphore == nullptr || !m_semaphore->wait()) {
            // Nothing to wait for jobs on: the worker can only wait to be stopped.
            m_controlChanges.wait(seen);
            continue;
        }
        if (life.isStopRequested())
            break;
        // Paused while it waited: the count belongs to a job another worker may take.
        if (m_paused.load()) {
            m_semaphore->signal();
            continue;
        }
        // Busy before the take, so that isIdle never sees an empty queue and an idle pool while
        // a taken job has not yet started.
        m_busy.store(true);
        WorkPool::RunRecord record;
        if (Job* job = m_pool->takeJobToRun(record))
            m_pool->runStartedJob(job, record);
        m_busy.store(false);
        m_pool->noteIdleChange();
    }
    return 0;
}

} // namespace kz::thread
