#include "kz/thread/kzThread.h"

#include "kz/base/kzSpinCriticalSection.h"

namespace kz::thread {

namespace {

// One lock for every ring of holders: copies and releases of the same thread on different
// threads would otherwise rewrite the same links at once.
SpinCriticalSection s_linkLock;

} // namespace

BaseThread::BaseThread(int32_t number, const String& name, Runnable* runnable, ThreadListener* listener)
    : m_number(number), m_name(name), m_runnable(runnable), m_listener(listener)
{
}

ThreadRef::ThreadRef(Thread* thread) : m_thread(thread) {}

ThreadRef::ThreadRef(const ThreadRef& other)
{
    linkBeside(other);
}

ThreadRef& ThreadRef::operator=(const ThreadRef& other)
{
    if (this != &other && m_thread != other.m_thread) {
        release();
        linkBeside(other);
    }
    return *this;
}

ThreadRef& ThreadRef::operator=(Thread* thread)
{
    if (thread != m_thread) {
        release();
        m_thread = thread;
    }
    return *this;
}

void ThreadRef::linkBeside(const ThreadRef& other)
{
    s_linkLock.enter();
    m_thread = other.m_thread;
    if (m_thread != nullptr) {
        ThreadRef& source = const_cast<ThreadRef&>(other);
        m_previous = &source;
        m_next = source.m_next;
        source.m_next->m_previous = this;
        source.m_next = this;
    }
    s_linkLock.leave();
}

void ThreadRef::release()
{
    if (m_thread == nullptr)
        return;
    s_linkLock.enter();
    Thread* thread = m_thread;
    const bool last = m_next == this;
    m_previous->m_next = m_next;
    m_next->m_previous = m_previous;
    m_next = this;
    m_previous = this;
    m_thread = nullptr;
    s_linkLock.leave();
    // Outside the lock: deleting a thread may wait for it, and it may copy references meanwhile.
    if (last)
        delete thread;
}

int ThreadRef::getLinkCount() const
{
    if (m_thread == nullptr)
        return 0;
    s_linkLock.enter();
    int count = 1;
    for (const ThreadRef* ref = m_next; ref != this; ref = ref->m_next)
        ++count;
    s_linkLock.leave();
    return count;
}

} // namespace kz::thread
