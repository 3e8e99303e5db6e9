#pragma once

#include "kz/base/kzString.h"
#include "kz/thread/kzThreadLife.h"

#include <cstdint>

namespace kz::thread {

class Job;
class WorkPool;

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
    // waitUntilIdle within the deadline: false, with the jobs still running logged, when the pool
    // was not idle by then (shutdown goes on without them). A manager that cannot bound its wait
    // waits whole.
    virtual bool waitUntilIdleFor(uint32_t deadlineMs)
    {
        (void)deadlineMs;
        waitUntilIdle();
        return true;
    }
    // Stops every worker after its current job and joins it within the deadline; queued jobs stay
    // queued. A worker still in a job at the deadline is logged by name and left running.
    virtual void terminateWorkers() = 0;
    // A paused worker finishes its current job and takes no other until it is unpaused.
    virtual void setWorkerPaused(int32_t index, bool paused) = 0;
    // The worker threads of the pool; a pool of none never runs what is queued on it by itself.
    virtual int32_t getWorkerCount() const = 0;

protected:
    WorkManager() = default;
    WorkManager(const WorkManager&) = delete;
    WorkManager& operator=(const WorkManager&) = delete;
};

// The pool of "Worker" threads. Its workers run on a WorkPool of their own: a worker still in a
// job at this object's destruction is logged by name and left running with that pool.
class WorkManagerImpl : public WorkManager {
public:
    // The clock measures the join deadline (the engine clock unless a test injects one).
    explicit WorkManagerImpl(int32_t workerCount, ThreadLife::Clock clock = ThreadLife::Clock());
    ~WorkManagerImpl() override;

    void addJob(Job* job, bool mustQueue) override;
    int32_t getQueuedCount() override;
    Job* takeJob() override;
    bool isIdle() override;
    void waitUntilIdle() override;
    bool waitUntilIdleFor(uint32_t deadlineMs) override;
    void terminateWorkers() override;
    void setWorkerPaused(int32_t index, bool paused) override;
    int32_t getWorkerCount() const override;

    int32_t getQueueCapacity();
    // The most recent jobs, oldest first (at most kHistorySize); returns the number written.
    int32_t copyHistory(HistoryRecord* out, int32_t capacity);

private:
    WorkPool* m_pool;
};

} // namespace kz::thread
