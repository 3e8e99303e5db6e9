/*
 * Checks Timer against the real clock and the platform's wait calls. A test constructs a timer,
 * calls init to get a handle, arms it with setTimeout and then waits on that handle, because an
 * expiry is taken from the handle and not from the timer object. A wait of 0 ms serves as a poll
 * for a pending expiry. Errors go to stderr, so tests that provoke one capture the stream around
 * the call.
 */
#include "kz/system/kzTimer.h"
#include "platform/os/osSync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using kz::system::Timer;
using Clock = std::chrono::steady_clock;

// Only guards against a hang; a timer that works fires long before.
constexpr uint32_t kHangGuardMs = 30000;

int64_t elapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

TEST(WaitableTimer, IsASystemObjectWithoutAHandleUntilInit)
{
    Timer timer;
    EXPECT_EQ(timer.getKind(), kz::system::SystemObject::KindWaitableTimer);
    EXPECT_EQ(timer.getHandle(), kz::system::kInvalidSystemHandle);
    EXPECT_EQ(timer.getType(), Timer::TypeOneShot);
    EXPECT_FALSE(timer.isRunning());
    ASSERT_TRUE(timer.init());
    EXPECT_NE(timer.getHandle(), kz::system::kInvalidSystemHandle);
    // Nothing is armed yet.
    EXPECT_EQ(platform::os::waitForSingleObject(timer.getHandle(), 0), platform::os::kWaitTimeout);
}

TEST(WaitableTimer, SetTimeoutAddsAMillisecondAndClampsNegativeResults)
{
    struct Case {
        int32_t t;
        int32_t timeout;
        std::string log;
    };
    // The delay used is t + 1, so -1 gives 0 without a message, while -5 gives -4, which is logged
    // and replaced by 0. INT32_MAX stays as it is, since adding one to it would overflow.
    for (const Case& c : {Case{-1, 0, ""}, Case{-5, 0, "Tried to set negative timeout -4 (timeout now 0)\n"},
                          Case{0, 1, ""}, Case{9, 10, ""}, Case{INT32_MIN, 0,
                          "Tried to set negative timeout -2147483647 (timeout now 0)\n"},
                          Case{INT32_MAX, INT32_MAX, ""}}) {
        SCOPED_TRACE(c.t);
        Timer timer;
        ASSERT_TRUE(timer.init());
        testing::internal::CaptureStderr();
        timer.setTimeout(c.t);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(timer.getTimeout(), c.timeout);
        // A timer armed with 0 may have expired by now; the flag is still expected to stay set
        // until stop is called.
        EXPECT_TRUE(timer.isRunning());
        timer.stop();
        EXPECT_FALSE(timer.isRunning());
    }
}

TEST(WaitableTimer, ANegativeTimeoutFiresAtOnce)
{
    Timer timer;
    ASSERT_TRUE(timer.init());
    // The warning about -4 is expected here and only kept out of the test's output; its text is
    // compared in the table test above.
    testing::internal::CaptureStderr();
    timer.setTimeout(-5);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform::os::waitForSingleObject(timer.getHandle(), kHangGuardMs), platform::os::kWaitObject0);
    // One-shot and auto-reset: the wait took the one expiry.
    EXPECT_EQ(platform::os::waitForSingleObject(timer.getHandle(), 0), platform::os::kWaitTimeout);
}

TEST(WaitableTimer, FiresNoEarlierThanItsTimeout)
{
    Timer timer;
    ASSERT_TRUE(timer.init());
    // Taken before the timer is armed, so the measured span contains the whole timeout and cannot
    // come out shorter than it.
    const Clock::time_point start = Clock::now();
    timer.setTimeout(29); // 30 ms
    ASSERT_EQ(platform::os::waitForSingleObject(timer.getHandle(), kHangGuardMs), platform::os::kWaitObject0);
    EXPECT_GE(elapsedMs(start), 30);
}

TEST(WaitableTimer, APeriodicTimerFiresAgainUntilStopped)
{
    Timer timer(Timer::TypePeriodic);
    ASSERT_TRUE(timer.init());
    timer.setTimeout(4);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(platform::os::waitForSingleObject(timer.getHandle(), kHangGuardMs), platform::os::kWaitObject0)
            << "expiry " << i;
    // The argument 4 makes a period of 5 ms, so the 30 ms wait below would see several more
    // expiries if stop left the timer armed.
    timer.stop();
    EXPECT_EQ(platform::os::waitForSingleObject(timer.getHandle(), 30), platform::os::kWaitTimeout);
}

TEST(WaitableTimer, StopDisarmsATimerThatHasNotFired)
{
    Timer timer;
    ASSERT_TRUE(timer.init());
    timer.setTimeout(60000);
    timer.stop();
    EXPECT_EQ(platform::os::waitForSingleObject(timer.getHandle(), 20), platform::os::kWaitTimeout);
}

TEST(WaitableTimer, FailedCallsAreLoggedAndTheRunningFlagStillFollows)
{
    Timer timer; // never initialised: every call fails
    testing::internal::CaptureStderr();
    timer.start();
    EXPECT_TRUE(timer.isRunning());
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Failed to start timer (err=9)\nFailed to stop timer (err=9)\n");
}

} // namespace
