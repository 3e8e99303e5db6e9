#include "kz/base/kzTime.h"

#include "platform/os/osTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<std::uint64_t> s_counter{0};
std::uint64_t fakeCounter()
{
    return s_counter.load();
}

// Drives the engine clock from a counter the test moves by hand.

// floor((a + d) / k) - floor(a / k) is floor(d / k) or one more.
void expectAdvanced(std::uint64_t before, std::uint64_t after, std::uint64_t expected)
{
    EXPECT_GE(after - before, expected);
    EXPECT_LE(after - before, expected + 1);
}

} // namespace

class EngineClock : public testing::Test {
protected:
    void SetUp() override
    {
        kz::time::initClock();
        // Continue from the real counter, so the fake never reads before the clock's start.
        s_counter = platform::os::queryPerformanceCounter();
        m_previous = platform::os::setPerformanceCounterSource(&fakeCounter);
    }
    void TearDown() override { platform::os::setPerformanceCounterSource(m_previous); }

    static void advance(std::uint64_t ticks) { s_counter += ticks; }

private:
    platform::os::PerformanceCounterSource m_previous = nullptr;
};

TEST_F(EngineClock, ReadingsFollowTheCounterInMillisecondsAndMicroseconds)
{
    const std::uint64_t frequency = platform::os::queryPerformanceFrequency();
    struct Step {
        std::uint64_t ticks;
        std::uint64_t milliseconds;
        std::uint64_t microseconds;
    };
    const Step steps[] = {
        {0, 0, 0},
        {frequency / 1000, 1, 1000},
        {frequency + frequency / 4, 1250, 1'250'000},
        {12'345'678, 1234, 1'234'567},
        // Sixty days: past 32 bits of milliseconds, still exact in 64.
        {frequency * 86400 * 60, 5'184'000'000, 5'184'000'000'000},
    };
    for (const Step& step : steps) {
        const std::uint64_t ms = kz::time::getMilliseconds();
        const std::uint64_t us = kz::time::getMicroseconds();
        advance(step.ticks);
        expectAdvanced(ms, kz::time::getMilliseconds(), step.milliseconds);
        expectAdvanced(us, kz::time::getMicroseconds(), step.microseconds);
    }
}

TEST_F(EngineClock, StartingAgainKeepsTheFirstStart)
{
    advance(5 * platform::os::queryPerformanceFrequency());
    const std::uint64_t before = kz::time::getMilliseconds();
    EXPECT_GE(before, 5000u);
    kz::time::initClock();
    EXPECT_EQ(kz::time::getMilliseconds(), before);
}

TEST_F(EngineClock, TimeKeepsTheLowHalfOfTheMillisecondsAtCreation)
{
    // Park the clock just past a multiple of 2^32 ms since its start.
    const std::uint64_t frequency = platform::os::queryPerformanceFrequency();
    const std::uint64_t now = kz::time::getMilliseconds();
    const std::uint64_t target = ((now >> 32) + 1) << 32;
    advance((target - now + 7) * (frequency / 1000));
    const std::uint64_t ms = kz::time::getMilliseconds();
    ASSERT_GT(ms, 0xFFFFFFFFu);

    kz::time::TimeWin32 clock;
    const kz::time::Time& base = clock;
    EXPECT_EQ(base.getStartTime(), static_cast<std::uint32_t>(ms));
}
