/*
 * Checks that Time gives a time line that starts at 1 and never runs backwards, whatever the raw
 * clock under it does. The raw clock comes from ManualSdkClock or from a replaced performance
 * counter source, so steps back and the 32-bit wrap can be produced exactly. Further tests cover
 * interval arithmetic, printing, SetTime and the high-resolution clock. The time line and the
 * counter source are shared by the process, so they are reset or put back around the tests.
 */
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Platform/Core/StringStream.h"

#include "SdkTestFixture.h"
#include "tests/support/ManualSdkClock.h"

#include "platform/os/osTime.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace Vexmar;

// Resets the time line before and after, because its origin and last value are static and would
// otherwise leak from one test into the next.
class TimeTest : public vxtest::SdkTest {
protected:
    TimeTest() { Time::ResetTimeLine(); }
    ~TimeTest() override { Time::ResetTimeLine(); }
};

TEST_F(TimeTest, TheTimeLineStartsAtOneAndNeverGoesBack)
{
    // The first reading fixes the origin, so a raw 50000 becomes 1 and a raw 50250 becomes 251.
    zvtest::ManualSdkClock clock(50'000);
    EXPECT_EQ(Time::GetTime().GetValue(), 1u);
    EXPECT_EQ(Time::GetTime().GetValue(), 1u) << "same millisecond, same time";
    clock.advance(250);
    EXPECT_EQ(Time::GetTime().GetValue(), 251u);

    // A step back of 5000 ms costs one millisecond; later readings advance from there.
    clock.advance(-5000);
    EXPECT_EQ(Time::GetTime().GetValue(), 252u);
    EXPECT_EQ(Time::GetTime().GetValue(), 252u);
    clock.advance(10);
    EXPECT_EQ(Time::GetTime().GetValue(), 262u);
}

// Kept at file scope because the counter source is a plain function that takes no state.
std::atomic<std::uint64_t> s_timeTestTicks{0};
std::uint64_t timeTestCounter()
{
    return s_timeTestTicks.load();
}

TEST_F(TimeTest, TheMillisecondTimersWrapCostsOneMillisecond)
{
    // The default source: milliseconds of the performance counter, kept to 32 bits.
    const std::uint64_t ticksPerMs = platform::os::queryPerformanceFrequency() / 1000;
    // Starts 20 ms before the 32-bit wrap, so the raw clock reads 2^32 - 20 = 0xFFFFFFEC.
    s_timeTestTicks = (0x100000000ull - 20) * ticksPerMs;
    const auto previous = platform::os::setPerformanceCounterSource(&timeTestCounter);
    EXPECT_EQ(SystemClock::GetTimeRaw(), 0xFFFFFFECu);
    EXPECT_EQ(Time::GetTime().GetValue(), 1u);
    s_timeTestTicks += 15 * ticksPerMs;
    EXPECT_EQ(Time::GetTime().GetValue(), 16u);
    s_timeTestTicks += 10 * ticksPerMs; // past the wrap: the raw clock reads 5
    EXPECT_EQ(SystemClock::GetTimeRaw(), 5u);
    // The raw value fell from 0xFFFFFFFB to 5, which is treated as a step back: 16 becomes 17,
    // although 10 ms passed. From there 5 to 8 adds 3 and gives 20.
    EXPECT_EQ(Time::GetTime().GetValue(), 17u);
    s_timeTestTicks += 3 * ticksPerMs;
    EXPECT_EQ(Time::GetTime().GetValue(), 20u);

    // High resolution reads the whole counter instead.
    SystemClock::SetHighResolution(true);
    // The steps add up to -20 + 15 + 10 + 3 = 8 ms past the wrap, and here the upper bits are
    // kept.
    EXPECT_EQ(SystemClock::GetTimeRaw(), 0x100000000ull + 8);
    SystemClock::SetHighResolution(false);
    platform::os::setPerformanceCounterSource(previous);
}

TEST_F(TimeTest, ConcurrentReadersNeverSeeTheTimeGoBack)
{
    // Set up before the readers start and torn down after they have all been joined, so no reader
    // runs outside that span.
    SystemClock::StaticInit();
    std::vector<std::thread> readers;
    std::atomic<int> backwards{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            Time last = Time::GetTime();
            for (int i = 0; i < 20000; ++i) {
                const Time now = Time::GetTime();
                // Equal readings are fine; a thread compares with its own previous reading, not
                // with those of others.
                if (now < last)
                    ++backwards;
                last = now;
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    SystemClock::StaticTeardown();
    EXPECT_EQ(backwards.load(), 0);
}

TEST_F(TimeTest, AddingANegativeIntervalChecksForUnderflowAndWraps)
{
    // m_wide picks the 64-bit overload and m_check is the text of the expected failed check, or
    // null. The overloads word their checks differently, so the text also tells which one ran. For
    // example 10 + -11 fails the check and still wraps to 2^64 - 1, while the last row overflows
    // upwards to 1 without one.
    const struct {
        std::uint64_t m_start;
        bool m_wide;
        std::int64_t m_interval;
        std::uint64_t m_expected;
        const char* m_check;
    } cases[] = {
        {100, false, -40, 60, nullptr},
        {100, false, 40, 140, nullptr},
        {100, true, -100, 0, nullptr},
        {10, false, -11, ~std::uint64_t(0), "m_ui64Value>=(qUnsignedInt64)-tiTime"},
        {0x80000000ull, false, INT32_MIN, 0, nullptr},
        {5, false, INT32_MIN, 5 - 0x80000000ull, "m_ui64Value>=(qUnsignedInt64)-tiTime"},
        {10, true, -11, ~std::uint64_t(0), "m_ui64Value>=qUnsignedInt64(-tiTime)"},
        {1, true, INT64_MIN, 1 + 0x8000000000000000ull, "m_ui64Value>=qUnsignedInt64(-tiTime)"},
        {~std::uint64_t(0), true, 2, 1, nullptr},
    };
    for (const auto& c : cases) {
        const Time start(c.m_start);
        const Time sum = c.m_wide ? start + c.m_interval : start + static_cast<qInt32>(c.m_interval);
        EXPECT_EQ(sum.GetValue(), c.m_expected) << c.m_start << " + " << c.m_interval;
        const std::vector<std::string> expected = c.m_check ? std::vector<std::string>{c.m_check}
                                                            : std::vector<std::string>{};
        // Taking the checks in each round keeps a failure with the case that caused it.
        EXPECT_EQ(m_checks.take(), expected) << c.m_start << " + " << c.m_interval;
    }
    // The difference of two times is signed.
    EXPECT_EQ(Time(5) - Time(7), -2);
}

TEST_F(TimeTest, PrintsAsAnUnsignedNumber)
{
    StringStream text;
    text << Time(1234) << " " << Hex << Time(255) << " " << Dec << Time(~std::uint64_t(0));
    EXPECT_STREQ(text.CStr(), "1234 0xff 18446744073709551615");
}

TEST_F(TimeTest, SetTimeMakesReadingsContinueFromTheDesiredValue)
{
    zvtest::ManualSdkClock clock(7000);
    Time::GetTime();
    // Ties the current raw reading of 7000 to 90000, so 5 ms later the time is 90005.
    SystemClock::SetTime(clock.now(), 90'000);
    EXPECT_EQ(Time::GetTime().GetValue(), 90'000u);
    clock.advance(5);
    EXPECT_EQ(Time::GetTime().GetValue(), 90'005u);
}

std::uint64_t timeTestLateCounter()
{
    // Three days of a 10 MHz counter: counter x 1,000,000 no longer fits in 64 bits.
    return 3ull * 86400 * 10'000'000 + 7;
}

TEST_F(TimeTest, HighResolutionMicrosecondsStayRightForALongRunningCounter)
{
    const auto previous = platform::os::setPerformanceCounterSource(&timeTestLateCounter);
    EXPECT_EQ(HighResolutionClock::GetFrequency(), 10'000'000u);
    // Three days are 259200 seconds. The 7 extra ticks are 0.7 microseconds and are cut off.
    EXPECT_EQ(HighResolutionClock::GetMicroseconds(), 3ull * 86400 * 1'000'000);
    platform::os::setPerformanceCounterSource(previous);
}

} // namespace
