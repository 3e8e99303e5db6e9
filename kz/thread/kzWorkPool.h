#pragma once

#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/thread/kzWorkManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kz::thread {

class Job;
class Mutex;
class Semaphore;
class WorkerThread;

// What the "Worker" threads of a WorkManagerImpl run on: the job queue, highest priority first,
// its lock and semaphore, the history, the workers and their life. It lives apart from the
// manager, so that a worker still in a job when the manager goes keeps all of it.
class WorkPool {
public:
    using HistoryRecord = WorkManager::HistoryRecord;

    static constexpr int32_t kInitialQueueCapacity = 256;

    // Where a started job's history record is, so that its end can be recorded without the job.
    struct RunRecord {
        int32_t m_place = -1;
        uint32_t m_serial = 0;
        int32_t m_start = 0;
        bool m_recorded = false;
    };

    // Starts workerCount workers (needs the thread manager). The clock measures the join deadline.
    WorkPool(int32_t workerCount, const ThreadLife::Clock& clock);
    // The workers' threads have ended (stopWorkers answered true).
    ~WorkPool();

    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // --- What WorkManagerImpl offers its users

    void addJob(Job* job, bool mustQueue);
    int32_t getQueuedCount();
    int32_t getQueueCapacity();
    Job* takeJob();
    bool isIdle();
    void waitUntilIdle();
    // waitUntilIdle within the deadline (measured on the pool's clock); false, with the jobs still
    // running or queued logged by name, when the pool was not idle by then.
    bool waitUntilIdleFor(uint32_t deadlineMs);
    // Stops every worker after its current job and joins it within the deadline; queued jobs
    // stay queued. True when every worker has ended. False when one is still in a job: it is
    // logged by name and left running, and this pool must be kept; a later call joins it again.
    bool stopWorkers();
    void setWorkerPaused(int32_t index, bool paused);
    int32_t getWorkerCount() const { return m_workerCount; }
    // The most recent jobs, oldest first (at most kHistorySize); returns the number written.
    int32_t copyHistory(HistoryRecord* out, int32_t capacity);

    // --- The workers' side

    const ThreadLife& getLife() const { return m_life; }
    // The highest job, with its start recorded under the same hold of the lock; null when none is
    // queued.
    Job* takeJobToRun(RunRecord& record);
    // Runs the job on the calling thread and records its end.
    void runStartedJob(Job* job, const RunRecord& record);
    // A worker went idle, or the pool stopped: wakes waitUntilIdle.
    void noteIdleChange();

private:
    struct QueueEntry {
        Job* m_job = nullptr;
        // Read once, at hand-over, so a job cannot break the heap while queued.
        int32_t m_priority = 0;
    };

    void lock();
    void unlock();
    // Index of the worker running on the calling thread, -1 when the caller is not one.
    int32_t findCallingWorker() const;
    void growQueue();
    void siftUp(int32_t index);
    void siftDown(int32_t index);

    // The history changes only under the lock. A record is updated only while it still belongs
    // to its job (kHistorySize newer hand-overs replace it).
    int32_t recordHandOver(const Job* job, int32_t now);
    RunRecord recordRunStart(Job* job);
    void recordEnd(int32_t place, uint32_t serial, int32_t duration);

    static int32_t now();
    // The running and queued jobs, by name, into the log.
    void logUnfinishedJobs();

    ThreadLife m_life;
    WorkerThread** m_workers = nullptr;
    ThreadRef* m_threads = nullptr;
    int32_t m_workerCount = 0;
    Mutex* m_lock = nullptr;
    Semaphore* m_semaphore = nullptr;
    // Counts the moments the pool may have become idle; waitUntilIdle sleeps on it, and
    // waitUntilIdleFor on the condition beside it.
    std::atomic<uint32_t> m_idleChanges{0};
    std::mutex m_idleMutex;
    std::condition_variable m_idleChanged;
    // Microseconds, for the deadline of waitUntilIdleFor.
    ThreadLife::Clock m_clock;

    // Binary heap, highest priority at the top.
    QueueEntry* m_queue = nullptr;
    int32_t m_queueCapacity = 0;
    int32_t m_queueCount = 0;

    HistoryRecord m_history[WorkManager::kHistorySize];
    int32_t m_historyOldest = 0;
    int32_t m_historyNext = 0;
    int32_t m_historyCount = 0;
    uint32_t m_historySerial = 0;
};

} // namespace kz::thread
