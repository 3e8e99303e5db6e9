#pragma once

#include "kz/thread/kzRunnable.h"

#include <atomic>
#include <cstdint>

namespace kz::thread {

class Semaphore;
class WorkPool;

// The body of one "Worker" thread of a WorkPool: waits on the pool's semaphore and runs the
// highest queued job, until the pool's life asks it to stop.
class WorkerThread : public Runnable {
public:
    WorkerThread(int32_t index, WorkPool* pool, Semaphore* semaphore);

    int32_t run() override;

    int32_t getIndex() const { return m_index; }
    // The engine number of the thread running this worker; -1 until it runs.
    int32_t getThreadNumber() const { return m_threadNumber.load(std::memory_order_acquire); }

    bool isBusy() const { return m_busy.load(); }
    bool isPaused() const { return m_paused.load(); }
    void setPaused(bool paused)
    {
        m_paused.store(paused);
        wake();
    }
    // Gets a paused worker to look at its pause and its stop request again. The pool also signals
    // the semaphore once per worker when it stops them.
    void wake()
    {
        m_controlChanges.fetch_add(1);
        m_controlChanges.notify_all();
    }

private:
    int32_t m_index;
    // Counts wakes; a paused worker sleeps on it.
    std::atomic<uint32_t> m_controlChanges{0};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_paused{false};
    // -1 rather than 0: 0 is the number of every thread the engine never registered.
    std::atomic<int32_t> m_threadNumber{-1};
    WorkPool* m_pool;
    Semaphore* m_semaphore;
};

} // namespace kz::thread
