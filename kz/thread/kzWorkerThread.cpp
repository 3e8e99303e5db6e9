#include "kz/thread/kzWorkerThread.h"

#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzWorkManager.h"
#include "platform/os/osThread.h"

namespace kz::thread {

WorkerThread::WorkerThread(int32_t index, WorkManagerImpl* manager, Semaphore* semaphore)
    : m_index(index), m_manager(manager), m_semaphore(semaphore)
{
}

int32_t WorkerThread::run()
{
    m_threadNumber.store(getCurrentThreadNumber(), std::memory_order_release);
    platform::os::setThreadPriority(platform::os::kThreadPriorityBelowNormal);

    while (!m_quit.load()) {
        // A paused worker sleeps until it is unpaused or asked to quit.
        const uint32_t seen = m_controlChanges.load();
        if (m_paused.load()) {
            m_controlChanges.wait(seen);
            continue;
        }
        if (m_semaphore == nullptr || !m_semaphore->wait()) {
            // Nothing to wait for jobs on: the worker can only wait to be stopped.
            m_controlChanges.wait(seen);
            continue;
        }
        if (m_quit.load())
            break;
        // Paused while it waited: the count belongs to a job another worker may take.
        if (m_paused.load()) {
            m_semaphore->signal();
            continue;
        }
        // Busy before the take, so that isIdle never sees an empty queue and an idle pool while
        // a taken job has not yet started.
        m_busy.store(true);
        WorkManagerImpl::RunRecord record;
        if (Job* job = m_manager->takeJobToRun(record))
            m_manager->runStartedJob(job, record);
        m_busy.store(false);
        m_manager->noteIdleChange();
    }
    return 0;
}

} // namespace kz::thread
