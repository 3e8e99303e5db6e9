#include "platform/os/osTimer.h"

#include "platform/os/osSync.h"

#include <cerrno>

#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::os {

namespace {

bool fail(int* error, int code)
{
    if (error != nullptr)
        *error = code;
    return false;
}

timespec toTimespec(std::uint32_t milliseconds)
{
    timespec value;
    value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    return value;
}

bool setTime(int handle, const itimerspec& value, int* error)
{
    if (handle < 0)
        return fail(error, EBADF);
    if (timerfd_settime(handle, 0, &value, nullptr) != 0)
        return fail(error, errno);
    return true;
}

} // namespace

int createWaitableTimer(bool manualReset, int* error)
{
    // Non-blocking: the waits read a timer only after poll said it expired, and another waiter may
    // have read it first.
    const int handle = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (handle < 0) {
        fail(error, errno);
        return kInvalidHandle;
    }
    if (!adoptWaitable(handle, manualReset ? WaitableKind::Observed : WaitableKind::ConsumeOnWait)) {
        const int code = errno != 0 ? errno : EBADF;
        close(handle);
        fail(error, code);
        return kInvalidHandle;
    }
    return handle;
}

bool setWaitableTimer(int handle, std::uint32_t dueMs, std::uint32_t periodMs, int* error)
{
    itimerspec value;
    value.it_interval = toTimespec(periodMs);
    value.it_value = toTimespec(dueMs);
    // A zero expiry would disarm the timer; the earliest expiry there is fires at once instead.
    if (dueMs == 0)
        value.it_value.tv_nsec = 1;
    return setTime(handle, value, error);
}

bool cancelWaitableTimer(int handle, int* error)
{
    const itimerspec value{};
    return setTime(handle, value, error);
}

} // namespace platform::os
