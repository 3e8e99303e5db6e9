#pragma once

#include "kz/thread/kzThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kz::thread {

// The life of one engine thread, as its owner and the thread itself share it: a stop request,
// a wake that gets the thread out of whatever it waits on, and a join with a deadline. Every
// owner ends its threads the same way: requestStop, wake, join (stop does all three).
//
// The thread reads isStopRequested between pieces of work, and waits for the request itself
// (waitForStop) when it has nothing else to wait on. A thread that has not ended by the deadline
// is logged by name and left running: join keeps the thread object for the rest of the process,
// and the owner keeps everything else that thread reads (keepAlive), so nothing is freed or
// cleared under it. No owner waits past the deadline.
//
// The thread reads this object too, so it belongs with the rest of what the thread reads.
class ThreadLife {
public:
    // How long an owner waits for a thread by default.
    static constexpr uint32_t kDefaultDeadlineMs = 5000;

    // Microseconds; the engine clock unless a test injects its own.
    using Clock = std::function<int64_t()>;

    ThreadLife();
    explicit ThreadLife(Clock clock);
    ~ThreadLife();
    ThreadLife(const ThreadLife&) = delete;
    ThreadLife& operator=(const ThreadLife&) = delete;

    // --- The thread's side

    bool isStopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // Blocks until a stop is requested.
    void waitForStop();
    // Blocks until a stop is requested or the time has passed; true when it was requested.
    bool waitForStop(uint32_t milliseconds);

    // --- The owner's side

    void requestStop();
    // Before the owner starts a thread again.
    void clearStop();

    // Waits for the thread to end until the deadline, measured on the clock. True when it ended
    // (or there is no thread). False when it still runs: it has been logged by name, detached, and
    // the thread object is kept for the rest of the process.
    bool join(const ThreadRef& thread, uint32_t deadlineMs = kDefaultDeadlineMs);

    // requestStop, then wake (may be empty), then join.
    bool stop(const ThreadRef& thread, const std::function<void()>& wake, uint32_t deadlineMs = kDefaultDeadlineMs);

    // Keeps an object for the rest of the process: what a thread left running still reads.
    static void keepAlive(const void* object);

private:
    // The lock and condition the stop waits use.
    struct Waiters;

    // Waits until the deadline; false, logged by name, when the thread still runs.
    bool joinUntilDeadline(Thread& thread, uint32_t deadlineMs);
    static void keep(std::shared_ptr<const void> object);

    Clock m_clock;
    std::atomic<bool> m_stop{false};
    Waiters* m_waiters;
};

} // namespace kz::thread
