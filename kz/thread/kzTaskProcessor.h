#pragma once

#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"

#include <cstdint>

namespace kz::thread {

class TaskQueue;

// Runs tasks from one queue on a thread of its own: takes the next task, runs it, goes back for
// more, until stopped.
class TaskProcessor {
public:
    enum State : int32_t {
        StateCreated = 0,
        StateStopped = 1,
        StateStarted = 2,
        StateWaiting = 3, // for a task
        StateRunning = 4, // a task
    };

    // The clock measures the join deadline (the engine clock unless a test injects one).
    explicit TaskProcessor(TaskQueue* queue, ThreadLife::Clock clock = ThreadLife::Clock());
    // Stops the processor and joins its thread (stopAndJoin).
    ~TaskProcessor();

    TaskProcessor(const TaskProcessor&) = delete;
    TaskProcessor& operator=(const TaskProcessor&) = delete;

    // Starts a thread that runs the processor. False, with the processor stopped, when there is
    // no thread manager or the system refuses a thread; false when it already has a thread.
    bool start();
    // The processor leaves its loop after its current task, or at once when it waits for one.
    void stop();
    // stop, then waits for the thread until the deadline. True when it ended (or there was none).
    // False when a task outlasts it: the thread is logged by name and left running with what it
    // reads; the queue's owner keeps the queue too.
    bool stopAndJoin();

    int32_t getState() const;
    bool isRunning() const;
    TaskQueue* getQueue() const { return m_queue; }

private:
    // What the thread reads: its loop, state and life. Apart from the processor, so that a thread
    // left running keeps it when the processor goes.
    class Loop;

    TaskQueue* m_queue;
    ThreadLife::Clock m_clock;
    Loop* m_loop;
    ThreadRef m_thread;
};

} // namespace kz::thread
