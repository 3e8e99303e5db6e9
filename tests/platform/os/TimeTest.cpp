/*
 * Checks clocks, zone conversion and formatting against exact values by replacing whatever would
 * vary between runs. Fake functions stand in for the performance counter and the wall clock, and
 * ScopedTimeZone fixes the zone while a conversion runs. Installing a source answers the one it
 * replaces, which lets a test put the earlier state back. The real clocks are only checked for
 * order and closeness.
 */
#include "platform/os/osTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

// Sets TZ for one test and puts the previous setting back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        // The text is copied because setenv may invalidate the pointer that getenv returned. tzset
        // then makes the C library take up the new zone.
        if (m_hadOld)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells a TZ that was unset from one that was set but empty, as the two are restored
    // differently.
    bool m_hadOld = false;
    std::string m_old;
};

// 2012-03-04 05:06:07 UTC, a Sunday, day 63 of a leap year.
constexpr std::int64_t kSample = 1330837567;

// The clock source is a plain function pointer that cannot carry state, so the fake time lives in
// a variable which tests set before the call.
platform::os::WallTime s_fakeWallTime{};
platform::os::WallTime fakeWallClock()
{
    return s_fakeWallTime;
}

std::uint64_t s_fakeCounter = 0;
std::uint64_t fakeCounter()
{
    return s_fakeCounter;
}

} // namespace

TEST(OsTime, PerformanceCounterIsMonotonicAtTenMegahertzAndCanBeReplaced)
{
    EXPECT_EQ(platform::os::queryPerformanceFrequency(), 10'000'000u);
    const std::uint64_t first = platform::os::queryPerformanceCounter();
    const std::uint64_t second = platform::os::queryPerformanceCounter();
    EXPECT_LE(first, second);

    s_fakeCounter = 42;
    // A null answer means that no replacement was installed. Passing null later brings the
    // built-in counter back, which must not have fallen behind the earlier reading.
    EXPECT_EQ(platform::os::setPerformanceCounterSource(&fakeCounter), nullptr);
    EXPECT_EQ(platform::os::queryPerformanceCounter(), 42u);
    EXPECT_EQ(platform::os::setPerformanceCounterSource(nullptr), &fakeCounter);
    EXPECT_GE(platform::os::queryPerformanceCounter(), second);
}

TEST(OsTime, TimeWithMillisFollowsTheWallClockAndTheZone)
{
    // The timezone field counts minutes west of UTC: EST5 gives 300 and CET-1 gives -60. It stays
    // 300 in summer, when only dstflag changes. Nanoseconds are cut, not rounded, so 999999999
    // gives 999 ms.
    struct Case {
        const char* zone;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        std::uint16_t millitm;
        std::int16_t timezone;
        std::int16_t dstflag;
    };
    // Explicit rules, so no zone database is needed.
    const Case cases[] = {
        {"UTC0", kSample, 8'000'000, 8, 0, 0},
        {"UTC0", kSample, 999'999'999, 999, 0, 0},
        {"EST5EDT,M3.2.0,M11.1.0", kSample, 0, 0, 300, 0},             // March 4th: standard time
        {"EST5EDT,M3.2.0,M11.1.0", kSample + 120 * 86400, 1'500'000, 1, 300, 1}, // July: summer time
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSample, 0, 0, -60, 0},
    };
    const platform::os::WallClockSource previous = platform::os::setWallClockSource(&fakeWallClock);
    for (const Case& c : cases) {
        // Destroyed at the end of each round, so the next case starts from the original zone.
        ScopedTimeZone zone(c.zone);
        s_fakeWallTime = {c.seconds, c.nanoseconds};
        platform::os::TimeB now{};
        platform::os::getTimeWithMillis(now);
        EXPECT_EQ(now.time, c.seconds) << c.zone;
        EXPECT_EQ(now.millitm, c.millitm) << c.zone;
        EXPECT_EQ(now.timezone, c.timezone) << c.zone;
        EXPECT_EQ(now.dstflag, c.dstflag) << c.zone << " " << c.seconds;
    }
    EXPECT_EQ(platform::os::setWallClockSource(previous), &fakeWallClock);
}

TEST(OsTime, SystemWallClockIsCloseToTheCLibraryClock)
{
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const platform::os::WallTime now = platform::os::getWallTime();
    EXPECT_GE(now.seconds, before);
    EXPECT_LE(now.seconds, before + 5);
    EXPECT_LT(now.nanoseconds, 1'000'000'000u);
}

TEST(OsTime, LocalTimeBreaksDownInTheCurrentZone)
{
    struct Case {
        const char* zone;
        std::int32_t hour;
        std::int32_t isdst;
    };
    // POSIX zone strings count hours west as positive. XYZ-2 is therefore two hours ahead, 5 + 2 =
    // 7, and ABC10 ten behind, which is 19 on the day before.
    const Case cases[] = {{"UTC0", 5, 0}, {"XYZ-2", 7, 0}, {"ABC10", 19, 0}};
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        platform::os::LocalTime local{};
        ASSERT_TRUE(platform::os::toLocalTime(kSample, local)) << c.zone;
        EXPECT_EQ(local.tm_hour, c.hour) << c.zone;
        EXPECT_EQ(local.tm_isdst, c.isdst) << c.zone;
        EXPECT_EQ(local.tm_min, 6);
        EXPECT_EQ(local.tm_sec, 7);
    }

    ScopedTimeZone utc("UTC0");
    platform::os::LocalTime local{};
    ASSERT_TRUE(platform::os::toLocalTime(kSample, local));
    // Years count from 1900, and months and days of the year from 0. For March 4th that is 31 + 29
    // + 3 = 63.
    EXPECT_EQ(local.tm_year, 112);
    EXPECT_EQ(local.tm_mon, 2);
    EXPECT_EQ(local.tm_mday, 4);
    EXPECT_EQ(local.tm_wday, 0);
    EXPECT_EQ(local.tm_yday, 63);

    platform::os::LocalTime untouched{};
    untouched.tm_year = -7;
    // The year of this many seconds does not fit the field. The failing call must leave the
    // caller's structure as it was.
    EXPECT_FALSE(platform::os::toLocalTime(std::numeric_limits<std::int64_t>::max(), untouched));
    EXPECT_EQ(untouched.tm_year, -7);
}

TEST(OsTime, FormatLocalTimeNeedsRoomForTheTerminator)
{
    ScopedTimeZone utc("UTC0");
    platform::os::LocalTime local{};
    ASSERT_TRUE(platform::os::toLocalTime(kSample, local));
    char buffer[64];
    // The text has 19 characters, so 20 bytes just suffice and 19 are refused with 0.
    EXPECT_EQ(platform::os::formatLocalTime(buffer, 20, "%H:%M.%S %d.%m.%Y", local), 19u);
    EXPECT_STREQ(buffer, "05:06.07 04.03.2012");
    EXPECT_EQ(platform::os::formatLocalTime(buffer, 19, "%H:%M.%S %d.%m.%Y", local), 0u);
    EXPECT_EQ(platform::os::formatLocalTime(nullptr, 20, "%Y", local), 0u);
    EXPECT_EQ(platform::os::formatLocalTime(buffer, 0, "%Y", local), 0u);
    EXPECT_EQ(platform::os::formatLocalTime(buffer, sizeof buffer, nullptr, local), 0u);
}
