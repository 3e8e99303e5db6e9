#include "kz/thread/kzThreadLife.h"

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTime.h"
#include "kz/thread/kzThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace kz::thread {

namespace {

// A join waits in slices of at most this long, so that an injected clock that jumps ahead ends
// the wait as it would end with the engine clock.
constexpr int64_t kJoinSliceMs = 100;

std::mutex& keptLock()
{
    static std::mutex s_lock;
    return s_lock;
}

// Never destroyed: the objects stay reachable until the process ends, also for the exit handlers
// that run after static destructors. A shared object is held by a reference, so it is never
// deleted; any other is held by its address alone.
DynamicArray<std::shared_ptr<const void>>& keptObjects()
{
    static auto* s_kept = new DynamicArray<std::shared_ptr<const void>>();
    return *s_kept;
}

} // namespace

struct ThreadLife::Waiters {
    std::mutex m_mutex;
    std::condition_variable m_stopped;
};

ThreadLife::ThreadLife() : ThreadLife(Clock()) {}

ThreadLife::ThreadLife(Clock clock) : m_clock(std::move(clock)), m_waiters(new Waiters)
{
    if (!m_clock) {
        // Deadlines need real readings, also in programs whose start-up has not started the clock.
        kz::time::initClock();
        m_clock = [] { return static_cast<int64_t>(kz::time::getMicroseconds()); };
    }
}

ThreadLife::~ThreadLife()
{
    delete m_waiters;
}

void ThreadLife::waitForStop()
{
    std::unique_lock<std::mutex> hold(m_waiters->m_mutex);
    m_waiters->m_stopped.wait(hold, [this] { return isStopRequested(); });
}

bool ThreadLife::waitForStop(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> hold(m_waiters->m_mutex);
    return m_waiters->m_stopped.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return isStopRequested(); });
}

void ThreadLife::requestStop()
{
    std::lock_guard<std::mutex> hold(m_waiters->m_mutex);
    m_stop.store(true, std::memory_order_release);
    m_waiters->m_stopped.notify_all();
}

void ThreadLife::clearStop()
{
    std::lock_guard<std::mutex> hold(m_waiters->m_mutex);
    m_stop.store(false, std::memory_order_release);
}

bool ThreadLife::join(const ThreadRef& thread, uint32_t deadlineMs)
{
    if (!thread || joinUntilDeadline(*thread, deadlineMs))
        return true;
    // The thread goes on alone; it still reads its own object after its runnable returns.
    thread->detach();
    keep(thread);
    return false;
}

bool ThreadLife::joinUntilDeadline(Thread& thread, uint32_t deadlineMs)
{
    const int64_t deadline = m_clock() + static_cast<int64_t>(deadlineMs) * 1000;
    for (;;) {
        const int64_t left = (deadline - m_clock()) / 1000;
        if (left <= 0)
            break;
        if (thread.joinFor(static_cast<uint32_t>(std::min(left, kJoinSliceMs))))
            return true;
    }
    if (thread.joinFor(0))
        return true;
    KZ_LOG_ERROR("Thread '%s' (%d) did not end within %u ms; it is left running\n", thread.getName().getData(),
                 thread.getNumber(), deadlineMs);
    return false;
}

bool ThreadLife::stop(const ThreadRef& thread, const std::function<void()>& wake, uint32_t deadlineMs)
{
    requestStop();
    if (wake)
        wake();
    return join(thread, deadlineMs);
}

void ThreadLife::keepAlive(const void* object)
{
    if (object != nullptr)
        keep(std::shared_ptr<const void>(object, [](const void*) {}));
}

void ThreadLife::keep(std::shared_ptr<const void> object)
{
    std::lock_guard<std::mutex> hold(keptLock());
    keptObjects().pushBack(std::move(object));
}

} // namespace kz::thread
