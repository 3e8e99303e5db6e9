#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/base/kzSpinCriticalSection.h"

#include <atomic>
#include <cstdint>

namespace kz::thread {

// Work that is started once and then polled until it reports that it is done or failed. Tasks
// run on the thread that processes their queue; a task may also be finished from another thread
// (a completion callback), so its state is atomic.
class AsyncTask {
public:
    enum State : int32_t {
        StateNew = 0,
        StateRunning = 1,
        StateDone = 2,
        StateFailed = 3,
    };

    AsyncTask() = default;
    AsyncTask(const AsyncTask& other) : m_state(other.getState()) {}
    AsyncTask& operator=(const AsyncTask& other)
    {
        setState(other.getState());
        return *this;
    }
    virtual ~AsyncTask();

    virtual void start() = 0;
    virtual void update() = 0;

    int32_t getState() const { return m_state.load(std::memory_order_acquire); }
    void setState(int32_t state) { m_state.store(state, std::memory_order_release); }
    bool isFinished() const
    {
        const int32_t state = getState();
        return state == StateDone || state == StateFailed;
    }

private:
    std::atomic<int32_t> m_state{StateNew};
};

// Tasks pushed from any thread and stepped one at a time, in order, by the thread that calls
// process. The queue does not own its tasks: whoever queued a task deletes it once it has left.
class AsyncTaskQueue {
public:
    static constexpr int kInitialCapacity = 16;

    explicit AsyncTaskQueue(int capacity = kInitialCapacity);

    AsyncTaskQueue(const AsyncTaskQueue&) = delete;
    AsyncTaskQueue& operator=(const AsyncTaskQueue&) = delete;

    // The ring doubles when it is full.
    void push(AsyncTask* task);

    // One step of the front task: starts a new task, updates a running one, removes a finished
    // one. The task's own code runs outside the lock. Always true.
    bool process();

    // Removes the front task: 1 with it, or 0 and a null task when the queue is empty.
    int32_t pop(AsyncTask*& out);

    int getCount() const;
    bool isEmpty() const { return getCount() == 0; }
    int getCapacity() const;

private:
    AsyncTask* peek();

    RingQueue<AsyncTask*> m_ring;
    mutable SpinCriticalSection m_lock;
};

} // namespace kz::thread
