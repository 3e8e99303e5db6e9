/*
 * Drives waitable timers through the same wait calls that serve events: create, arm with a due
 * time and a period in milliseconds, wait, cancel. The flag given at creation decides whether a
 * successful wait consumes the signal (false) or leaves it standing (true). Waits expected to
 * succeed get a long guard timeout, and checks that nothing is signalled mostly poll with 0.
 */
#include "platform/os/osSync.h"
#include "platform/os/osTimer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace {

namespace os = platform::os;
using Clock = std::chrono::steady_clock;

// Only guards against a hang; a timer that works fires long before.
constexpr uint32_t kHangGuardMs = 30000;

// Closes its descriptor when the test ends, also when a failed ASSERT leaves early. It serves for
// events as well as timers, and a negative value from a failed creation is not closed.
struct TimerHandle {
    explicit TimerHandle(int value) : fd(value) {}
    ~TimerHandle()
    {
        if (fd >= 0)
            os::closeHandle(fd);
    }
    int fd;
};

TEST(Timer, AnAutoResetTimerIsTakenByOneWaitAfterItsDueTime)
{
    TimerHandle timer(os::createWaitableTimer(false));
    ASSERT_GE(timer.fd, 0);
    // A timer that was created but not armed is not signalled.
    EXPECT_EQ(os::waitForSingleObject(timer.fd, 0), os::kWaitTimeout);

    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(os::setWaitableTimer(timer.fd, 25, 0));
    ASSERT_EQ(os::waitForSingleObject(timer.fd, kHangGuardMs), os::kWaitObject0);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 25);
    EXPECT_EQ(os::waitForSingleObject(timer.fd, 0), os::kWaitTimeout);
}

TEST(Timer, AManualResetTimerStaysSignalledUntilArmedOrCancelled)
{
    TimerHandle timer(os::createWaitableTimer(true));
    ASSERT_GE(timer.fd, 0);
    // A due time of 0 signals at once. It does not disarm the timer, which is what
    // cancelWaitableTimer is for.
    ASSERT_TRUE(os::setWaitableTimer(timer.fd, 0, 0));
    ASSERT_EQ(os::waitForSingleObject(timer.fd, kHangGuardMs), os::kWaitObject0);
    EXPECT_EQ(os::waitForSingleObject(timer.fd, 0), os::kWaitObject0);
    EXPECT_EQ(os::waitForSingleObject(timer.fd, 0), os::kWaitObject0);

    // Re-arming for later clears the signal.
    ASSERT_TRUE(os::setWaitableTimer(timer.fd, 60000, 0));
    EXPECT_EQ(os::waitForSingleObject(timer.fd, 0), os::kWaitTimeout);

    ASSERT_TRUE(os::setWaitableTimer(timer.fd, 0, 0));
    ASSERT_EQ(os::waitForSingleObject(timer.fd, kHangGuardMs), os::kWaitObject0);
    ASSERT_TRUE(os::cancelWaitableTimer(timer.fd));
    EXPECT_EQ(os::waitForSingleObject(timer.fd, 0), os::kWaitTimeout);
}

TEST(Timer, APeriodicTimerFiresRepeatedlyAndCancelStopsIt)
{
    TimerHandle timer(os::createWaitableTimer(false));
    ASSERT_GE(timer.fd, 0);
    // First due after 2 ms, then every 3 ms. The 30 ms wait after cancelling would span about ten
    // periods, so a timer still running would show.
    ASSERT_TRUE(os::setWaitableTimer(timer.fd, 2, 3));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(os::waitForSingleObject(timer.fd, kHangGuardMs), os::kWaitObject0) << "expiry " << i;
    ASSERT_TRUE(os::cancelWaitableTimer(timer.fd));
    EXPECT_EQ(os::waitForSingleObject(timer.fd, 30), os::kWaitTimeout);
}

TEST(Timer, WaitsTogetherWithOtherObjects)
{
    TimerHandle timer(os::createWaitableTimer(false));
    TimerHandle event(os::createEvent(true, false));
    ASSERT_GE(timer.fd, 0);
    ASSERT_GE(event.fd, 0);
    const int handles[] = {event.fd, timer.fd};
    EXPECT_EQ(os::waitForMultipleObjects(handles, 2, 0), os::kWaitTimeout);
    ASSERT_TRUE(os::setWaitableTimer(timer.fd, 1, 0));
    // The result is the first wait code plus the index of the signalled handle, here 1 for the
    // timer. That wait also consumed the signal, so the poll after it runs out.
    EXPECT_EQ(os::waitForMultipleObjects(handles, 2, kHangGuardMs), os::kWaitObject0 + 1);
    EXPECT_EQ(os::waitForMultipleObjects(handles, 2, 0), os::kWaitTimeout);
}

TEST(Timer, CallsOnABadHandleFailWithTheSystemsReason)
{
    int error = 0;
    EXPECT_FALSE(os::setWaitableTimer(os::kInvalidHandle, 1, 0, &error));
    EXPECT_EQ(error, EBADF);
    error = 0;
    EXPECT_FALSE(os::cancelWaitableTimer(os::kInvalidHandle, &error));
    EXPECT_EQ(error, EBADF);

    // A descriptor that is not a timer.
    TimerHandle event(os::createEvent(false, false));
    ASSERT_GE(event.fd, 0);
    error = 0;
    // The descriptor is open but of another kind, so the reason is EINVAL and not EBADF.
    EXPECT_FALSE(os::setWaitableTimer(event.fd, 1, 0, &error));
    EXPECT_EQ(error, EINVAL);
}

} // namespace
