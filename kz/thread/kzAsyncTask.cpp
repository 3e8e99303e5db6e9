/*
 * Steps queued tasks through their states, one step for each call of process. Only the front task
 * advances, so one that stays running holds back those behind it. The lock is released before a
 * task's start or update runs, which lets that code push further tasks onto the same queue.
 */
#include "kz/thread/kzAsyncTask.h"

namespace kz::thread {

AsyncTask::~AsyncTask() = default;

AsyncTaskQueue::AsyncTaskQueue(int capacity) : m_ring(capacity) {}

void AsyncTaskQueue::push(AsyncTask* task)
{
    m_lock.enter();
    m_ring.push(task);
    m_lock.leave();
}

AsyncTask* AsyncTaskQueue::peek()
{
    m_lock.enter();
    AsyncTask* task = m_ring.isEmpty() ? nullptr : m_ring.front();
    m_lock.leave();
    return task;
}

bool AsyncTaskQueue::process()
{
    // The task stays in the ring while it is stepped. Later pushes go behind it, so the pop below
    // removes this same task as long as nobody else pops meanwhile.
    AsyncTask* task = peek();
    if (task == nullptr)
        return true;
    switch (task->getState()) {
    case AsyncTask::StateNew:
        task->start();
        // A task that finished or failed inside start keeps that state, so the next step removes
        // it without an update.
        if (task->getState() == AsyncTask::StateNew)
            task->setState(AsyncTask::StateRunning);
        break;
    case AsyncTask::StateDone:
    case AsyncTask::StateFailed: {
        // The pointer is dropped here, so whoever queued the task needs its own copy to delete it.
        AsyncTask* removed = nullptr;
        pop(removed);
        break;
    }
    default:
        task->update();
        break;
    }
    return true;
}

int32_t AsyncTaskQueue::pop(AsyncTask*& out)
{
    m_lock.enter();
    out = nullptr;
    const bool taken = m_ring.pop(out);
    m_lock.leave();
    return taken ? 1 : 0;
}

int AsyncTaskQueue::getCount() const
{
    m_lock.enter();
    const int count = m_ring.getCount();
    m_lock.leave();
    return count;
}

int AsyncTaskQueue::getCapacity() const
{
    m_lock.enter();
    const int capacity = m_ring.getCapacity();
    m_lock.leave();
    return capacity;
}

} // namespace kz::thread
