/*
 * Runs a derived class's enumeration on the work manager and lets its owner wait for the end.
 * m_running, guarded by m_stateMutex, is the one record of a run: start sets it, run does the work
 * and onDone clears it and wakes the waiters.
 */
#include "Source/content/tDLCEnumerateJob.h"

#include "kz/base/kzLogSink.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/thread/kzWorkManager.h"

#include <chrono>

DLCEnumerateJob::DLCEnumerateJob() : kz::thread::Job("DLCEnumerateJob::DLCEnumerateJob") {}

DLCEnumerateJob::~DLCEnumerateJob()
{
    if (!waitUntilIdleFor(kIdleDeadlineMs))
        KZ_LOG_ERROR("A content-pack enumeration still runs while its job is destroyed\n");
}

void DLCEnumerateJob::release(DLCEnumerateJob* job, uint32_t deadlineMs)
{
    if (job == nullptr)
        return;
    if (job->waitUntilIdleFor(deadlineMs)) {
        delete job;
        return;
    }
    KZ_LOG_ERROR("A content-pack enumeration did not end within %u ms; it is left running with its job\n",
                 deadlineMs);
    kz::thread::ThreadLife::keepAlive(job);
}

void DLCEnumerateJob::start()
{
    {
        std::lock_guard<std::mutex> hold(m_stateMutex);
        if (m_running)
            return;
        m_running = true;
    }
    // Submitted after the lock is released: without a work manager the job runs inside this call,
    // and onDone takes the same mutex, which is not recursive.
    kz::thread::WorkManager::submit(kz::getService<kz::thread::WorkManager>(), this, false);
}

bool DLCEnumerateJob::isRunning() const
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    return m_running;
}

bool DLCEnumerateJob::waitUntilIdleFor(uint32_t deadlineMs) const
{
    std::unique_lock<std::mutex> hold(m_stateMutex);
    // The condition is tested before waiting and after each wake-up, so a run that ended earlier
    // returns at once.
    return m_idle.wait_for(hold, std::chrono::milliseconds(deadlineMs), [this] { return !m_running; });
}

int32_t DLCEnumerateJob::run()
{
    enumerateInternal();
    return 0;
}

void DLCEnumerateJob::onDone()
{
    // Notified under the lock: the owner may delete the job as soon as it sees the change.
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_running = false;
    m_idle.notify_all();
}
