/*
 * Wraps an operating-system waitable timer as a system object, so a thread can wait on it along
 * with other handles. init must succeed first, as it supplies the handle that start and stop use.
 * setTimeout both stores a time and arms the timer through start. The running flag tells what was
 * last requested; a one-shot timer that has fired still counts as running until stop.
 */
#include "kz/system/kzTimer.h"

#include "kz/base/kzLogSink.h"
#include "platform/os/osSync.h"
#include "platform/os/osTimer.h"

namespace kz::system {

Timer::Timer(int32_t type) : SystemObject(KindWaitableTimer, kInvalidSystemHandle), m_type(type) {}

Timer::~Timer()
{
    if (m_handle != kInvalidSystemHandle) {
        platform::os::closeHandle(m_handle);
        m_handle = kInvalidSystemHandle;
    }
}

bool Timer::init()
{
    int error = 0;
    const int handle = platform::os::createWaitableTimer(false, &error);
    if (handle == platform::os::kInvalidHandle) {
        KZ_LOG_WARNING("Failed to create timer (err=%d)\n",
                       error);
        return false;
    }
    // Closed only once its replacement exists, so a failed repeat of init keeps the old handle.
    if (m_handle != kInvalidSystemHandle)
        platform::os::closeHandle(m_handle);
    m_handle = handle;
    return true;
}

void Timer::start()
{
    m_flags |= kFlagRunning;
    const uint32_t timeout = m_timeout > 0 ? static_cast<uint32_t>(m_timeout) : 0;
    const uint32_t period = m_type == TypePeriodic ? timeout : 0;
    int error = 0;
    if (!platform::os::setWaitableTimer(m_handle, timeout, period, &error))
        KZ_LOG_WARNING("Failed to start timer (err=%d)\n",
                       error);
}

void Timer::stop()
{
    int error = 0;
    if (!platform::os::cancelWaitableTimer(m_handle, &error))
        KZ_LOG_WARNING("Failed to stop timer (err=%d)\n",
                       error);
    m_flags &= ~kFlagRunning;
}

void Timer::setTimeout(int32_t t)
{
    // Computed wide: t + 1 must not overflow for the largest t.
    const int64_t timeout = static_cast<int64_t>(t) + 1;
    // For example, 15 is stored as 16, -1 becomes 0 silently, -5 gives -4 and is stored as 0 with
    // a warning, and INT32_MAX stays INT32_MAX.
    if (timeout < 0) {
        m_timeout = 0;
        KZ_LOG_WARNING("Tried to set negative timeout %d (timeout now %d)\n", static_cast<int32_t>(timeout), m_timeout);
    } else {
        m_timeout = timeout > INT32_MAX ? INT32_MAX : static_cast<int32_t>(timeout);
    }
    start();
}

} // namespace kz::system
