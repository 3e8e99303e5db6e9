#include "kz/thread/kzTaskProcessor.h"

#include "kz/thread/kzTask.h"
#include "kz/thread/kzThreadLife.h"

namespace kz::thread {

TaskProcessor::TaskProcessor(TaskQueue* queue) : m_queue(queue) {}

TaskProcessor::~TaskProcessor()
{
    stop();
    if (m_thread) {
        // The processor runs on this object: a task that outlasts the deadline is waited for.
        ThreadLife life;
        life.joinOrWaitForIt(m_thread.get());
    }
    m_thread.release();
}

bool TaskProcessor::start()
{
    if (m_thread)
        return false;
    m_running.store(true, std::memory_order_release);
    ThreadRef* thread = createThread(this, "", true);
    if (thread == nullptr) {
        m_running.store(false, std::memory_order_release);
        return false;
    }
    m_thread = *thread;
    return true;
}

void TaskProcessor::stop()
{
    m_running.store(false, std::memory_order_release);
    // A processor waiting for a task sleeps on the queue.
    m_queue->wake();
}

int32_t TaskProcessor::run()
{
    m_state.store(StateStarted, std::memory_order_release);
    while (m_running.load(std::memory_order_acquire)) {
        m_state.store(StateWaiting, std::memory_order_release);
        Task* task = nullptr;
        if (m_queue->take(task, m_running) == 0)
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
        if ((task->getFlags() & Task::kFlagKeep) != 0)
            task->setState(Task::StateDone);
        else
            task->reset();
    }
    m_state.store(StateStopped, std::memory_order_release);
    return 0;
}

} // namespace kz::thread
