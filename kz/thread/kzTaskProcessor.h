#pragma once

#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzThread.h"

#include <atomic>
#include <cstdint>

namespace kz::thread {

class TaskQueue;

// Runs tasks from one queue on a thread of its own: takes the next task, runs it, goes back for
// more, until stopped.
class TaskProcessor : public Runnable {
public:
    enum State : int32_t {
        StateCreated = 0,
        StateStopped = 1,
        StateStarted = 2,
        StateWaiting = 3, // for a task
        StateRunning = 4, // a task
    };

    explicit TaskProcessor(TaskQueue* queue);
    // Stops the processor and waits for its thread to finish the task in hand.
    ~TaskProcessor() override;

    TaskProcessor(const TaskProcessor&) = delete;
    TaskProcessor& operator=(const TaskProcessor&) = delete;

    int32_t run() override;

    // Starts a thread that runs the processor. False, with the processor stopped, when there is
    // no thread manager or the system refuses a thread; false when it already has a thread.
    bool start();
    // The processor leaves its loop after its current task, or at once when it waits for one.
    void stop();

    int32_t getState() const { return m_state.load(std::memory_order_acquire); }
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    TaskQueue* getQueue() const { return m_queue; }

private:
    std::atomic<int32_t> m_state{StateCreated};
    std::atomic<bool> m_running{false};
    TaskQueue* m_queue;
    ThreadRef m_thread;
};

} // namespace kz::thread
