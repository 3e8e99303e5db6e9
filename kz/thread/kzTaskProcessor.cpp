/*
 * Drives a task loop on a separate thread and lets the owner start, stop and join it. What the
 * thread reads sits in the loop object, and the two sides talk through its stop flag and state
 * word. A stop sets the flag first and wakes the queue second, so a loop that wakes finds the
 * request already there.
 */
#include "kz/thread/kzTaskProcessor.h"

#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzTask.h"

#include <atomic>
#include <utility>

namespace kz::thread {

class TaskProcessor::Loop : public Runnable {
public:
    Loop(TaskQueue* queue, const ThreadLife::Clock& clock) : m_queue(queue), m_life(clock) {}

    int32_t run() override;

    TaskQueue* m_queue;
    ThreadLife m_life;
    std::atomic<int32_t> m_state{StateCreated};
};

int32_t TaskProcessor::Loop::run()
{
    m_state.store(StateStarted, std::memory_order_release);
    while (!m_life.isStopRequested()) {
        m_state.store(StateWaiting, std::memory_order_release);
        Task* task = nullptr;
        if (m_queue->take(task, m_life) == 0)
            break;
        // The group entered by take, let go before the reset forgets it.
        SpinCriticalSection* group = task->getSerialLock();
        task->setState(Task::StateRunning);
        m_state.store(StateRunning, std::memory_order_release);
        task->run();
        if (group != nullptr) {
            group->leave();
            m_queue->groupReleased();
        }
        // The flags are read after run, so a change the task makes to them while running still
        // counts.
        if ((task->getFlags() & Task::kFlagKeep) != 0)
            task->setState(Task::StateDone);
        else
            task->reset();
    }
    m_state.store(StateStopped, std::memory_order_release);
    return 0;
}

TaskProcessor::TaskProcessor(TaskQueue* queue, ThreadLife::Clock clock)
    : m_queue(queue), m_clock(std::move(clock)), m_loop(new Loop(m_queue, m_clock))
{
}

TaskProcessor::~TaskProcessor()
{
    stopAndJoin();
    delete m_loop;
}

bool TaskProcessor::start()
{
    if (m_thread)
        return false;
    m_loop->m_life.clearStop();
    m_thread = createThread(m_loop, "", true);
    return static_cast<bool>(m_thread);
}

void TaskProcessor::stop()
{
    m_loop->m_life.requestStop();
    // A processor waiting for a task sleeps on the queue.
    m_queue->wake();
}

bool TaskProcessor::stopAndJoin()
{
    stop();
    const bool ended = m_loop->m_life.join(m_thread);
    // After a missed deadline the life has already kept its own reference, so letting go here does
    // not destroy the thread object.
    m_thread.reset();
    if (!ended) {
        // The old loop is given up for good, since its thread may still read it. The fresh one
        // lets the processor start again, and is what the destructor deletes.
        ThreadLife::keepAlive(m_loop);
        m_loop = new Loop(m_queue, m_clock);
    }
    return ended;
}

int32_t TaskProcessor::getState() const
{
    return m_loop->m_state.load(std::memory_order_acquire);
}

bool TaskProcessor::isRunning() const
{
    return m_thread && !m_loop->m_life.isStopRequested();
}

} // namespace kz::thread
