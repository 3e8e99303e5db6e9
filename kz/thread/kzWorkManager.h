#pragma once

#include "kz/base/kzString.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"

#include <atomic>
#include <cstdint>

namespace kz::thread {

class Job;
class Mutex;
class Semaphore;
class WorkerThread;

// Runs Jobs on a pool of worker threads, highest priority first. A job handed over by one of the
// pool's own workers runs at once on that worker unless the caller insists on queueing, so jobs
// can spawn jobs without waiting for a free worker.
class WorkManager {
public:
    // Jobs the history keeps; a new record replaces the oldest.
    static constexpr int32_t kHistorySize = 64;

    enum HistoryState : int32_t {
        HistoryHandedOver = 1,
        HistoryRunning = 2,
        HistoryDone = 3,
    };

    struct HistoryRecord {
        int32_t m_state = 0;
        String m_name;
        // Engine-clock milliseconds when handed over or started; once done, the run's duration.
        int32_t m_time = 0;
        // Identity only, never dereferenced: tells whether the record still belongs to a job.
        const Job* m_job = nullptr;
        uint32_t m_serial = 0;
    };

    // A new WorkManagerImpl with workerCount "Worker" threads (needs the thread manager).
    static WorkManager* create(int32_t workerCount);

    // Hands job to manager, or, without a manager, runs it on the calling thread (run, onDone).
    static void submit(WorkManager* manager, Job* job, bool mustQueue = false);

    // Stops and joins the workers; queued jobs no worker took are not run.
    virtual ~WorkManager();

    virtual void addJob(Job* job, bool mustQueue) = 0;
    virtual int32_t getQueuedCount() = 0;
    // Removes and returns the highest job; null when none is queued.
    virtual Job* takeJob() = 0;
    // No job queued and no worker busy.
    virtual bool isIdle() = 0;
    // Returns once every job handed over has run. Never call it from a job of the same pool.
    virtual void waitUntilIdle() = 0;
    // Stops every worker after its current job and joins it; queued jobs stay queued.
    virtual void terminateWorkers() = 0;
    // A paused worker finishes its current job and takes no other until it is unpaused.
    virtual void setWorkerPaused(int32_t index, bool paused) = 0;
    // The worker threads of the pool; a pool of none never runs what is queued on it by itself.
    virtual int32_t getWorkerCount() const = 0;

protected:
    WorkManager() = default;
    WorkManager(const WorkManager&) = delete;
    WorkManager& operator=(const WorkManager&) = delete;

    // The history changes only under the owner's lock.
    int32_t recordHandOver(const Job* job, int32_t now);
    // A record is updated only while it still belongs to the job (64 newer hand-overs replace it).
    bool recordStart(int32_t place, const Job* job, int32_t now, uint32_t& serial);
    void recordEnd(int32_t place, uint32_t serial, int32_t now);
    // Oldest first; returns the number written.
    int32_t copyHistoryUnlocked(HistoryRecord* out, int32_t capacity) const;

    static int32_t now();

    HistoryRecord m_history[kHistorySize];
    int32_t m_historyOldest = 0;
    int32_t m_historyNext = 0;
    int32_t m_historyCount = 0;
    uint32_t m_historySerial = 0;
};

class WorkManagerImpl : public WorkManager {
public:
    static constexpr int32_t kInitialQueueCapacity = 256;

    explicit WorkManagerImpl(int32_t workerCount);
    ~WorkManagerImpl() override;

    void addJob(Job* job, bool mustQueue) override;
    int32_t getQueuedCount() override;
    Job* takeJob() override;
    bool isIdle() override;
    void waitUntilIdle() override;
    void terminateWorkers() override;
    void setWorkerPaused(int32_t index, bool paused) override;

    int32_t getWorkerCount() const override { return m_workerCount; }
    int32_t getQueueCapacity();
    // The most recent jobs, oldest first (at most kHistorySize); returns the number written.
    int32_t copyHistory(HistoryRecord* out, int32_t capacity);

private:
    friend class WorkerThread;

    // Where a started job's history record is, so that its end can be recorded without the job.
    struct RunRecord {
        int32_t m_place = -1;
        uint32_t m_serial = 0;
        int32_t m_start = 0;
        bool m_recorded = false;
    };

    // The highest job, with its start recorded under the same hold of the lock; null when none is
    // queued.
    Job* takeJobToRun(RunRecord& record);
    // Under the lock.
    RunRecord recordRunStart(Job* job);
    // Runs the job on the calling thread and records its end.
    void runStartedJob(Job* job, const RunRecord& record);

    void lock();
    void unlock();
    // Index of the worker running on the calling thread, -1 when the caller is not one.
    int32_t findCallingWorker() const;
    void growQueue();
    void siftUp(int32_t index);
    void siftDown(int32_t index);
    void stopWorkers();
    // A worker went idle, or the pool stopped: wakes waitUntilIdle.
    void noteIdleChange();

    WorkerThread** m_workers = nullptr;
    ThreadRef* m_threads = nullptr;
    int32_t m_workerCount = 0;
    Mutex* m_lock = nullptr;
    Semaphore* m_semaphore = nullptr;
    ThreadLife m_life;
    // Counts the moments the pool may have become idle; waitUntilIdle sleeps on it.
    std::atomic<uint32_t> m_idleChanges{0};

    // The priority is read once, at hand-over, so a job cannot break the heap while queued.
    struct QueueEntry {
        Job* m_job = nullptr;
        int32_t m_priority = 0;
    };

    // Binary heap, highest priority at the top.
    QueueEntry* m_queue = nullptr;
    int32_t m_queueCapacity = 0;
    int32_t m_queueCount = 0;
};

} // namespace kz::thread
