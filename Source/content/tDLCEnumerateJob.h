#pragma once

#include "kz/thread/kzJob.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The background run of a content-pack enumeration: at most one at a time.
class DLCEnumerateJob : public kz::thread::Job {
public:
    // How long an owner waits for a run in progress: the stop deadline.
    static constexpr uint32_t kIdleDeadlineMs = 5000;

    DLCEnumerateJob();
    // Waits for a run in progress until the deadline and logs one still going. A derived job's
    // members are gone by then, so owners end a job through release, never by a plain delete.
    ~DLCEnumerateJob() override;

    // Deletes the job once no run is in progress. A run still going at the deadline is logged and
    // the job, with what the run reads, is left to it for the rest of the process.
    static void release(DLCEnumerateJob* job, uint32_t deadlineMs = kIdleDeadlineMs);

    // Hands the job to the work manager unless it is running already; without a work manager the
    // enumeration runs here, before start returns.
    void start();
    bool isRunning() const;
    // True once no run is in progress; false when one still runs at the deadline.
    bool waitUntilIdleFor(uint32_t deadlineMs) const;

protected:
    // The enumeration itself, on the worker.
    virtual void enumerateInternal() = 0;

private:
    int32_t run() override;
    // The job's last touch of itself: the owner may start it again or delete it from then on.
    void onDone() override;

    mutable std::mutex m_stateMutex;
    mutable std::condition_variable m_idle;
    bool m_running = false;
};
