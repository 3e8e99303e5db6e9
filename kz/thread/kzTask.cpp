#include "kz/thread/kzTask.h"

#include "kz/thread/kzThreadLife.h"

namespace kz::thread {

Task::~Task() = default;

void Task::reset()
{
    m_serialLock = nullptr;
    m_flags = 0;
    setState(StateFree);
}

TaskQueue::TaskQueue(int capacity) : m_ring(capacity) {}

void TaskQueue::push(Task* task)
{
    m_lock.enter();
    m_ring.push(task);
    m_lock.leave();
    m_available.fetch_add(1, std::memory_order_release);
    noteChange();
}

bool TaskQueue::claim(const ThreadLife& taker)
{
    for (;;) {
        // Read first: a push or wake after this reading ends the wait below.
        const uint32_t seen = m_changes.load();
        int32_t available = m_available.load(std::memory_order_acquire);
        if (available < 1) {
            if (taker.isStopRequested())
                return false;
            m_changes.wait(seen);
            continue;
        }
        if (m_available.compare_exchange_weak(available, available - 1, std::memory_order_acq_rel))
            return true;
    }
}

// One pass over the ring under its lock. The lock is left when every queued task belongs to a
// busy group: the task holding such a group may need this queue before it can finish.
bool TaskQueue::takeFromRing(Task*& out)
{
    m_lock.enter();
    const int count = m_ring.getCount();
    for (int i = 0; i < count; ++i) {
        Task* task = nullptr;
        m_ring.pop(task);
        SpinCriticalSection* group = task->getSerialLock();
        // Takers enter groups only under their queue's lock, so a group seen free is entered at once.
        if (group == nullptr || group->getLocked() == 0) {
            if (group != nullptr)
                group->enter();
            m_lock.leave();
            out = task;
            return true;
        }
        m_ring.push(task);
    }
    m_lock.leave();
    return false;
}

int32_t TaskQueue::take(Task*& out, const ThreadLife& taker)
{
    if (!claim(taker))
        return 0;
    for (;;) {
        const uint32_t seen = m_changes.load();
        if (takeFromRing(out))
            return 1;
        if (taker.isStopRequested()) {
            // The claimed task stays for another taker.
            m_available.fetch_add(1, std::memory_order_release);
            noteChange();
            return 0;
        }
        // Every queued task belongs to a busy group: wait until one is left.
        m_changes.wait(seen);
    }
}

} // namespace kz::thread
