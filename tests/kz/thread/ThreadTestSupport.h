/*
 * Supplies the thread tests with semaphores, a runnable that reports from inside its thread, and a
 * listener that stores exits. Both classes write their data first and signal afterwards, so a test
 * that has waited on the semaphore finds the data complete.
 */
#pragma once

#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace threadtest {

// The count starts at 0, so the first wait blocks until somebody signals.
inline std::unique_ptr<kz::thread::Semaphore> makeSemaphore()
{
    return std::unique_ptr<kz::thread::Semaphore>(kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount));
}

// Reports when it starts, optionally waits to be let go, and returns its exit code.
class GatedRunnable : public kz::thread::Runnable {
public:
    explicit GatedRunnable(int32_t exitCode = 0, bool gated = false) : m_exitCode(exitCode)
    {
        // Without the gate m_proceed stays null, which run takes as leave to return at once.
        if (gated)
            m_proceed = makeSemaphore();
    }

    int32_t run() override
    {
        m_number = kz::thread::getCurrentThreadNumber();
        kz::thread::ThreadRef current = kz::thread::getCurrentThread();
        m_currentName = current ? current->getName().getData() : "";
        // -1 stands for a thread that has no thread object, such as one running without a manager.
        m_priority = current ? current->getPriority() : -1;
        m_started->signal();
        if (m_proceed)
            m_proceed->wait();
        return m_exitCode;
    }

    std::unique_ptr<kz::thread::Semaphore> m_started = makeSemaphore();
    std::unique_ptr<kz::thread::Semaphore> m_proceed;
    int32_t m_exitCode;
    std::atomic<int32_t> m_number{-1};
    std::string m_currentName;
    std::atomic<int32_t> m_priority{-1};
};

class RecordingListener : public kz::thread::ThreadListener {
public:
    void onThreadExit(int32_t number) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_exits.push_back(number);
        }
        // Signalled outside the lock, so that a woken test does not run into it when it calls
        // exits.
        m_exited->signal();
    }
    // Recorded like a normal exit, so exits cannot tell the two apart.
    void onThreadTerminated(int32_t number) override { onThreadExit(number); }

    std::vector<int32_t> exits()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_exits;
    }

    std::unique_ptr<kz::thread::Semaphore> m_exited = makeSemaphore();

private:
    std::mutex m_lock;
    std::vector<int32_t> m_exits;
};

} // namespace threadtest
