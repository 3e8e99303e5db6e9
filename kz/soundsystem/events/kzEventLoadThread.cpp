#include "kz/soundsystem/events/kzEventLoadThread.h"

#include "kz/base/kzLogSink.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThreadManager.h"

namespace kz::soundsystem {

EventLoadThread::EventLoadThread(const char* name, std::function<void()> work, uint32_t periodMs)
    : m_name(name), m_work(std::move(work)), m_periodMs(periodMs)
{
}

EventLoadThread::~EventLoadThread() { stop(); }

bool EventLoadThread::start()
{
    if (m_thread)
        return true;
    m_wake.reset(kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount));
    if (!m_wake)
        return false;
    m_life.clearStop();
    m_thread = kz::thread::startOwnedThread(this, kz::String(m_name));
    if (!m_thread)
        KZ_LOG_WARNING("%s not started; its work runs in the event system's update\n", m_name);
    return m_thread != nullptr;
}

void EventLoadThread::wake()
{
    if (m_wake)
        m_wake->signal();
}

bool EventLoadThread::stop(uint32_t deadlineMs)
{
    if (!m_thread)
        return true;
    if (!m_life.stop(m_thread, [this] { m_wake->signal(); }, deadlineMs))
        return false;
    m_thread.reset();
    return true;
}

int32_t EventLoadThread::run()
{
    if (m_periodMs != 0) {
        while (!m_life.waitForStop(m_periodMs))
            m_work();
        return 0;
    }
    while (!m_life.isStopRequested()) {
        if (!m_wake->wait() || m_life.isStopRequested())
            break;
        m_work();
    }
    return 0;
}

} // namespace kz::soundsystem
