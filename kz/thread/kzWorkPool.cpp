/*
 * Keeps a priority heap of jobs and a ring of history records under one lock, and feeds the jobs
 * to worker threads through a semaphore. addJob either queues a job and signals once, or runs it
 * at once on the calling worker. A woken worker takes the top entry with takeJobToRun, which marks
 * its record as running, and runStartedJob executes it and records the end. Workers then bump
 * m_idleChanges, the counter both idle waits watch. stopWorkers must have answered true before
 * destruction, because workers use these members until they end.
 */
#include "kz/thread/kzWorkPool.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzWorkerThread.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kz::thread {

WorkPool::WorkPool(int32_t workerCount, const ThreadLife::Clock& clock) : m_life(clock), m_clock(clock)
{
    if (!m_clock) {
        kz::time::initClock();
        m_clock = [] { return static_cast<int64_t>(kz::time::getMicroseconds()); };
    }
    m_queueCapacity = kInitialQueueCapacity;
    m_queue = new QueueEntry[m_queueCapacity];
    // Must be recursive: takeJobToRun calls takeJob while already holding it.
    m_lock = Mutex::create(Mutex::TypeSpinlockRecursive);
    m_semaphore = Semaphore::create(0, Semaphore::kMaximumCount);
    if (m_lock == nullptr || m_semaphore == nullptr)
        KZ_LOG_FATAL("Could not create the work queue's lock or semaphore\n");

    m_workerCount = workerCount > 0 ? workerCount : 0;
    m_workers = new WorkerThread*[m_workerCount > 0 ? m_workerCount : 1];
    m_threads = new ThreadRef[m_workerCount > 0 ? m_workerCount : 1];
    for (int32_t i = 0; i < m_workerCount; ++i) {
        // The worker object comes first because its thread runs it. A thread that could not be
        // made leaves an empty reference, which waitUntilIdle does not count as a worker.
        m_workers[i] = new WorkerThread(i, this, m_semaphore);
        m_threads[i] = createThread(m_workers[i], "Worker", true);
        if (!m_threads[i])
            KZ_LOG_ERROR("Could not start worker %d\n", i);
    }
}

WorkPool::~WorkPool()
{
    // The thread references go before the runnables their threads were given. Jobs still queued
    // are not deleted; only the array of entries is.
    delete[] m_threads;
    for (int32_t i = 0; i < m_workerCount; ++i)
        delete m_workers[i];
    delete[] m_workers;
    delete m_semaphore;
    delete m_lock;
    delete[] m_queue;
}

int32_t WorkPool::now()
{
    return static_cast<int32_t>(static_cast<uint32_t>(kz::time::getMilliseconds()));
}

void WorkPool::lock()
{
    if (m_lock != nullptr)
        m_lock->lock();
}

void WorkPool::unlock()
{
    if (m_lock != nullptr)
        m_lock->unlock();
}

// Compares engine thread numbers. It needs no lock, since the worker array does not change after
// construction and each worker publishes its number atomically.
int32_t WorkPool::findCallingWorker() const
{
    const int32_t number = getCurrentThreadNumber();
    for (int32_t i = 0; i < m_workerCount; ++i) {
        if (m_workers[i]->getThreadNumber() == number)
            return i;
    }
    return -1;
}

void WorkPool::addJob(Job* job, bool mustQueue)
{
    if (job == nullptr) {
        KZ_LOG_WARNING("No job given\n");
        return;
    }
    // A job handed over again has not run yet in its new turn.
    job->beginTurn();

    // A job handing itself over from its own turn is always queued: run inline, every turn would
    // add to the worker's stack.
    if (!mustQueue && !job->isExecutingHere() && findCallingWorker() >= 0) {
        // Hand-over and start are recorded under one hold, but the lock is released before the job
        // runs, so other threads can use the queue meanwhile. This path never touches the
        // semaphore, as nothing was queued.
        lock();
        job->m_history.store(recordHandOver(job, now()), std::memory_order_relaxed);
        const RunRecord record = recordRunStart(job);
        unlock();
        runStartedJob(job, record);
        return;
    }

    lock();
    if (m_queueCount == m_queueCapacity)
        growQueue();
    m_queue[m_queueCount] = QueueEntry{job, job->getPriority()};
    siftUp(m_queueCount++);
    // Still under the hold that queued the job: no worker can take it before m_history names its
    // new record, which recordRunStart looks up.
    job->m_history.store(recordHandOver(job, now()), std::memory_order_relaxed);
    unlock();
    if (m_semaphore != nullptr)
        m_semaphore->signal();
}

Job* WorkPool::takeJobToRun(RunRecord& record)
{
    // takeJob takes the lock again: it is re-entrant.
    lock();
    Job* job = takeJob();
    if (job != nullptr)
        record = recordRunStart(job);
    unlock();
    return job;
}

void WorkPool::runStartedJob(Job* job, const RunRecord& record)
{
    // The job may be handed over again or deleted from its onDone: not touched after this.
    job->execute();

    if (record.m_recorded) {
        lock();
        recordEnd(record.m_place, record.m_serial, now() - record.m_start);
        unlock();
    }
}

int32_t WorkPool::getQueuedCount()
{
    lock();
    const int32_t count = m_queueCount;
    unlock();
    return count;
}

int32_t WorkPool::getQueueCapacity()
{
    lock();
    const int32_t capacity = m_queueCapacity;
    unlock();
    return capacity;
}

Job* WorkPool::takeJob()
{
    lock();
    Job* job = nullptr;
    if (m_queueCount > 0) {
        job = m_queue[0].m_job;
        // The last entry fills the hole at the top and then sinks to its place. When the only
        // entry is taken, this copies slot 0 onto itself and siftDown stops at once, as the count
        // is 0.
        m_queue[0] = m_queue[--m_queueCount];
        siftDown(0);
    }
    unlock();
    return job;
}

// Called with the lock held. Entries keep their indexes, so the heap order survives the move; the
// first growth goes from 256 to 512.
void WorkPool::growQueue()
{
    const int32_t capacity = m_queueCapacity * 2;
    auto* queue = new QueueEntry[capacity];
    for (int32_t i = 0; i < m_queueCount; ++i)
        queue[i] = m_queue[i];
    delete[] m_queue;
    m_queue = queue;
    m_queueCapacity = capacity;
}

// Mode 0: a job rises over a parent of equal priority, so among equals the later one is taken
// first.
void WorkPool::siftUp(int32_t index)
{
    while (index > 0) {
        const int32_t parent = (index - 1) / 2;
        if (m_queue[index].m_priority < m_queue[parent].m_priority)
            break;
        std::swap(m_queue[index], m_queue[parent]);
        index = parent;
    }
}

void WorkPool::siftDown(int32_t index)
{
    for (;;) {
        const int32_t left = 2 * index + 1;
        if (left >= m_queueCount)
            break;
        const int32_t right = left + 1;
        // The higher child is chosen, and the right one on a tie. Below, an entry also sinks past
        // a child of equal priority: a 5 over children 5 and 5 changes places with the right one.
        const int32_t child =
            (right < m_queueCount && m_queue[right].m_priority >= m_queue[left].m_priority) ? right : left;
        if (m_queue[child].m_priority < m_queue[index].m_priority)
            break;
        std::swap(m_queue[index], m_queue[child]);
        index = child;
    }
}

bool WorkPool::isIdle()
{
    // The queue must be read before the busy flags. A worker sets its flag before it takes a job,
    // so if a take emptied the queue, the flag is already visible here; the other order could miss
    // that job.
    if (getQueuedCount() != 0)
        return false;
    for (int32_t i = 0; i < m_workerCount; ++i) {
        if (m_workers[i]->isBusy())
            return false;
    }
    return true;
}

void WorkPool::waitUntilIdle()
{
    for (;;) {
        // Read before the state it guards: a change after this reading ends the wait below.
        const uint32_t seen = m_idleChanges.load();
        if (isIdle())
            return;
        bool anyWorker = false;
        // Once a stop is requested no worker counts, even one still in a job. Queued jobs may then
        // never run, so waiting for them could last forever.
        for (int32_t i = 0; i < m_workerCount && !anyWorker && !m_life.isStopRequested(); ++i)
            anyWorker = static_cast<bool>(m_threads[i]);
        if (!anyWorker) {
            KZ_LOG_WARNING("%d jobs queued and no worker left to run them\n", getQueuedCount());
            return;
        }
        m_idleChanges.wait(seen);
    }
}

bool WorkPool::waitUntilIdleFor(uint32_t deadlineMs)
{
    // Slices, so that an injected clock that jumps ahead ends the wait as the engine clock would.
    constexpr int64_t kSliceMs = 100;
    const int64_t deadline = m_clock() + static_cast<int64_t>(deadlineMs) * 1000;
    for (;;) {
        // Read before the state it guards: a change after this reading ends the wait below.
        const uint32_t seen = m_idleChanges.load();
        if (isIdle())
            return true;
        // Whole milliseconds, rounded down, so less than one left ends the wait. With a deadline
        // of 250 ms and no changes, the waits are about 100, 100 and 50 ms.
        const int64_t left = (deadline - m_clock()) / 1000;
        if (left <= 0)
            break;
        std::unique_lock<std::mutex> hold(m_idleMutex);
        m_idleChanged.wait_for(hold, std::chrono::milliseconds(std::min(left, kSliceMs)),
                               [&] { return m_idleChanges.load() != seen; });
    }
    KZ_LOG_ERROR("The work pool was not idle within %u ms\n", deadlineMs);
    logUnfinishedJobs();
    return false;
}

void WorkPool::logUnfinishedJobs()
{
    // The lock keeps queued jobs from being taken while their names are read. For running jobs the
    // name comes from the record's own copy, because the job itself may already be gone.
    lock();
    for (int32_t i = 0; i < m_historyCount; ++i) {
        const HistoryRecord& record = m_history[(m_historyOldest + i) % WorkManager::kHistorySize];
        if (record.m_state == WorkManager::HistoryRunning)
            KZ_LOG_ERROR("  still running: %s\n", record.m_name.getData());
    }
    for (int32_t i = 0; i < m_queueCount; ++i)
        KZ_LOG_ERROR("  still queued: %s\n", m_queue[i].m_job->getName());
    unlock();
}

void WorkPool::noteIdleChange()
{
    {
        // The count changes under the mutex so that waitUntilIdleFor cannot test its predicate,
        // miss this change and then sleep through the notification.
        std::lock_guard<std::mutex> hold(m_idleMutex);
        m_idleChanges.fetch_add(1);
    }
    m_idleChanges.notify_all();
    m_idleChanged.notify_all();
}

bool WorkPool::stopWorkers()
{
    // The stop request comes before the wakes, so that a woken worker finds it. wake reaches
    // paused workers; the signals below reach those waiting on the semaphore, one count for each
    // worker.
    m_life.requestStop();
    for (int32_t i = 0; i < m_workerCount; ++i)
        m_workers[i]->wake();
    for (int32_t i = 0; i < m_workerCount; ++i) {
        if (m_semaphore != nullptr)
            m_semaphore->signal();
    }
    noteIdleChange();
    bool ended = true;
    for (int32_t i = 0; i < m_workerCount; ++i)
        ended = m_life.join(m_threads[i]) && ended;
    return ended;
}

void WorkPool::setWorkerPaused(int32_t index, bool paused)
{
    if (index < 0 || index >= m_workerCount) {
        KZ_LOG_WARNING("No worker %d\n", index);
        return;
    }
    m_workers[index]->setPaused(paused);
}

int32_t WorkPool::recordHandOver(const Job* job, int32_t time)
{
    // Called with the lock held. Once the ring is full the new record takes the oldest place: the
    // 65th hand-over reuses place 0, and the oldest becomes place 1.
    const int32_t place = m_historyNext;
    if (m_historyCount == WorkManager::kHistorySize)
        m_historyOldest = (m_historyOldest + 1) % WorkManager::kHistorySize;
    else
        ++m_historyCount;
    m_historyNext = (m_historyNext + 1) % WorkManager::kHistorySize;

    HistoryRecord& record = m_history[place];
    record.m_state = WorkManager::HistoryHandedOver;
    record.m_name = job->getName();
    record.m_time = time;
    record.m_job = job;
    record.m_serial = ++m_historySerial;
    return place;
}

WorkPool::RunRecord WorkPool::recordRunStart(Job* job)
{
    RunRecord run;
    run.m_place = job->m_history.load(std::memory_order_relaxed);
    run.m_start = now();
    if (run.m_place < 0 || run.m_place >= WorkManager::kHistorySize)
        return run;
    HistoryRecord& record = m_history[run.m_place];
    // The place may have passed to another job, or this record may already have been started. A
    // job queued twice points only to its newer record, so its first run claims that one and its
    // second run goes unrecorded.
    if (record.m_job != job || record.m_state != WorkManager::HistoryHandedOver)
        return run;
    record.m_state = WorkManager::HistoryRunning;
    record.m_time = run.m_start;
    run.m_serial = record.m_serial;
    run.m_recorded = true;
    return run;
}

void WorkPool::recordEnd(int32_t place, uint32_t serial, int32_t duration)
{
    HistoryRecord& record = m_history[place];
    // The place alone is not enough: after 64 newer hand-overs it holds another record, and the
    // serial tells them apart.
    if (record.m_serial != serial)
        return;
    record.m_state = WorkManager::HistoryDone;
    record.m_time = duration;
}

int32_t WorkPool::copyHistory(HistoryRecord* out, int32_t capacity)
{
    lock();
    int32_t written = 0;
    // Starts at the oldest record and wraps: with the oldest at place 60, the fifth comes from
    // place 0. A capacity below the count leaves out the newest records.
    for (; written < m_historyCount && written < capacity; ++written)
        out[written] = m_history[(m_historyOldest + written) % WorkManager::kHistorySize];
    unlock();
    return written;
}

} // namespace kz::thread
