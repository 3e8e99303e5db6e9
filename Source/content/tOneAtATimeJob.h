#pragma once

#include "kz/thread/kzJob.h"

#include <atomic>

namespace kz::thread {
class WorkManager;
}

// A job that its owner keeps and starts again for every piece of work of its kind, never while it
// is still queued or running: busy from the hand-over until its completion clears it.
class OneAtATimeJob : public kz::thread::Job {
public:
    bool isBusy() const { return m_busy.load(std::memory_order_acquire); }

protected:
    using kz::thread::Job::Job;

    // Marks the job busy and hands it to the work manager; false (nothing changed) while it is
    // busy. The arguments are stored before this.
    bool handOver(kz::thread::WorkManager* workManager);
    // From the completion: from here on the owner may start the job again.
    void clearBusy() { m_busy.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_busy{false};
};
