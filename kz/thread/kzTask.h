#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/base/kzSpinCriticalSection.h"

#include <atomic>
#include <cstdint>

namespace kz::thread {

class ThreadLife;

// A small piece of work run by a task processor. Tasks that share a serial lock form a group
// whose tasks never run at the same time. The queue does not own its tasks.
class Task {
public:
    enum State : int32_t {
        StateFree = 0,
        StateRunning = 1,
        StateDone = 2,
    };

    // The task stays done after it ran; without it the task is reset for its next use.
    static constexpr uint32_t kFlagKeep = 1;

    Task() = default;
    virtual ~Task();

    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    virtual void run() = 0;

    SpinCriticalSection* getSerialLock() const { return m_serialLock; }
    void setSerialLock(SpinCriticalSection* lock) { m_serialLock = lock; }
    int32_t getState() const { return m_state.load(std::memory_order_acquire); }
    void setState(int32_t state) { m_state.store(state, std::memory_order_release); }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }

    // No group, no flags, free.
    void reset();

private:
    SpinCriticalSection* m_serialLock = nullptr;
    std::atomic<int32_t> m_state{StateFree};
    uint32_t m_flags = 0;
};

// A ring of tasks behind a spin lock, with a count of the tasks that takers may claim. Every push
// adds one to that count, so a taker that claimed one always finds a task in the ring.
class TaskQueue {
public:
    // The capacity is rounded up to a power of two; the ring doubles whenever it is full.
    explicit TaskQueue(int capacity);

    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void push(Task* task);

    // Waits until a task can be claimed and takes the first one whose serial group is free,
    // entering that group's lock; tasks of busy groups go to the back of the ring. Returns 1 with
    // the task, or 0 (nothing taken) once the taker's thread is asked to stop while waiting.
    // A taker with nothing to take sleeps until a push, a group let go (groupReleased) or wake.
    int32_t take(Task*& out, const ThreadLife& taker);

    // A serial group was left: tasks of it queued behind may now be taken.
    void groupReleased() { noteChange(); }
    // Wakes every waiting taker, so that it looks at its stop request again.
    void wake() { noteChange(); }

    int getCapacity() const { return m_ring.getCapacity(); }
    int getCount() const { return m_ring.getCount(); }
    int32_t getAvailable() const { return m_available.load(std::memory_order_acquire); }

private:
    bool claim(const ThreadLife& taker);
    bool takeFromRing(Task*& out);
    void noteChange()
    {
        m_changes.fetch_add(1);
        m_changes.notify_all();
    }

    RingQueue<Task*> m_ring;
    SpinCriticalSection m_lock;
    std::atomic<int32_t> m_available{0};
    // Counts pushes, released groups and wakes; idle takers sleep on it.
    std::atomic<uint32_t> m_changes{0};
};

} // namespace kz::thread
