#pragma once

#include "kz/thread/kzJob.h"

#include <atomic>

// The background run of a content-pack enumeration: at most one at a time.
class DLCEnumerateJob : public kz::thread::Job {
public:
    DLCEnumerateJob();
    // Waits for a run in progress.
    ~DLCEnumerateJob() override;

    // Hands the job to the work manager unless it is running already; without a work manager the
    // enumeration runs here, before start returns.
    void start();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    // Returns once no run is in progress.
    void waitUntilIdle() const;

protected:
    // The enumeration itself, on the worker.
    virtual void enumerateInternal() = 0;

private:
    int32_t run() override;
    // The job's last touch of itself: the owner may start it again or delete it from then on.
    void onDone() override;

    std::atomic<bool> m_running{false};
};
