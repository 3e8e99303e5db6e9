#pragma once

#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"

#include <functional>
#include <memory>

namespace kz::thread {
class Semaphore;
}

namespace kz::soundsystem {

// A thread of the event system that runs its work each time it is woken (loading) or every period
// (stream refills), until its owner stops it.
class EventLoadThread : public kz::thread::Runnable {
public:
    EventLoadThread(const char* name, std::function<void()> work, uint32_t periodMs = 0);
    ~EventLoadThread() override;
    EventLoadThread(const EventLoadThread&) = delete;
    EventLoadThread& operator=(const EventLoadThread&) = delete;

    // False when no thread could be made: the owner then runs the work itself.
    bool start();
    bool isRunning() const { return m_thread != nullptr; }
    void wake();
    // Stops and joins the thread. False when it did not end by the deadline: it is left running,
    // and this object and what its work reads must then be kept alive by the owner.
    bool stop(uint32_t deadlineMs = kz::thread::ThreadLife::kDefaultDeadlineMs);

    int32_t run() override;

private:
    const char* m_name;
    std::function<void()> m_work;
    uint32_t m_periodMs;
    std::unique_ptr<kz::thread::Semaphore> m_wake;
    kz::thread::ThreadLife m_life;
    kz::thread::ThreadRef m_thread;
};

} // namespace kz::soundsystem
