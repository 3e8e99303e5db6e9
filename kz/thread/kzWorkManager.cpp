/*
 * Passes jobs to a worker pool, or runs them on the calling thread when there is no manager.
 * WorkManagerImpl holds no queue or lock itself: its methods forward to the WorkPool made in its
 * constructor, and its destructor decides whether that pool can go too.
 */
#include "kz/thread/kzWorkManager.h"

#include "kz/thread/kzJob.h"
#include "kz/thread/kzWorkPool.h"

#include <utility>

namespace kz::thread {

// --- WorkManager -------------------------------------------------------------------------------

WorkManager* WorkManager::create(int32_t workerCount)
{
    return new WorkManagerImpl(workerCount);
}

// Without a manager mustQueue has no effect and the job runs before submit returns. A job already
// executing on this thread is asked to repeat instead, so execute is not entered again inside
// itself.
void WorkManager::submit(WorkManager* manager, Job* job, bool mustQueue)
{
    if (job == nullptr)
        return;
    if (manager != nullptr) {
        // Whichever manager takes it, its owner waits for the end of this new turn.
        job->beginTurn();
        manager->addJob(job, mustQueue);
    } else if (job->isExecutingHere())
        job->repeatAfterThisTurn();
    else
        job->execute();
}

WorkManager::~WorkManager() = default;

// --- WorkManagerImpl ---------------------------------------------------------------------------

WorkManagerImpl::WorkManagerImpl(int32_t workerCount, ThreadLife::Clock clock)
    : m_pool(new WorkPool(workerCount, std::move(clock)))
{
}

WorkManagerImpl::~WorkManagerImpl()
{
    // False means a worker is still in a job and goes on using the pool's lock and history, so the
    // pool must not be deleted here.
    if (m_pool->stopWorkers())
        delete m_pool;
    else
        ThreadLife::keepAlive(m_pool);
}

void WorkManagerImpl::addJob(Job* job, bool mustQueue)
{
    m_pool->addJob(job, mustQueue);
}

int32_t WorkManagerImpl::getQueuedCount()
{
    return m_pool->getQueuedCount();
}

Job* WorkManagerImpl::takeJob()
{
    return m_pool->takeJob();
}

bool WorkManagerImpl::isIdle()
{
    return m_pool->isIdle();
}

bool WorkManagerImpl::waitUntilIdleFor(uint32_t deadlineMs)
{
    return m_pool->waitUntilIdleFor(deadlineMs);
}

void WorkManagerImpl::waitUntilIdle()
{
    m_pool->waitUntilIdle();
}

void WorkManagerImpl::terminateWorkers()
{
    m_pool->stopWorkers();
}

void WorkManagerImpl::setWorkerPaused(int32_t index, bool paused)
{
    m_pool->setWorkerPaused(index, paused);
}

int32_t WorkManagerImpl::getWorkerCount() const
{
    return m_pool->getWorkerCount();
}

int32_t WorkManagerImpl::getQueueCapacity()
{
    return m_pool->getQueueCapacity();
}

int32_t WorkManagerImpl::copyHistory(HistoryRecord* out, int32_t capacity)
{
    return m_pool->copyHistory(out, capacity);
}

} // namespace kz::thread
