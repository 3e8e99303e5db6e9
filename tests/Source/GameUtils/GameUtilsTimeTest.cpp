#include "Source/GameUtils/tGameUtils.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/osTime.h"

namespace {

// 2000-09-26 00:00:00 UTC in seconds since 1970.
constexpr std::int64_t kGameEpochUnix = 969926400;

platform::os::WallTime s_timeTestWall{};

platform::os::WallTime timeTestWallClock()
{
    return s_timeTestWall;
}

class GameUtilsTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        m_hadZone = zone != nullptr;
        if (m_hadZone)
            m_zone = zone;
        m_previous = platform::os::setWallClockSource(&timeTestWallClock);
    }
    void TearDown() override
    {
        platform::os::setWallClockSource(m_previous);
        if (m_hadZone)
            setenv("TZ", m_zone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void setZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_zone;
    platform::os::WallClockSource m_previous = nullptr;
};

TEST_F(GameUtilsTimeTest, CurrentSecondsCountFromTheGameEpochAndAreFloored)
{
    struct Case {
        std::int64_t unixSeconds;
        std::uint32_t nanoseconds;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {kGameEpochUnix, 0, 0},
        {kGameEpochUnix + 59, 999'000'000, 59},
        {kGameEpochUnix + 86400, 0, 86400},
    };
    for (const Case& c : cases) {
        s_timeTestWall = {c.unixSeconds, c.nanoseconds};
        EXPECT_EQ(GameUtils::getCurrentTimeSeconds(), c.expected) << c.unixSeconds;
        GameUtils::SystemTime now;
        GameUtils::getSystemTime(now);
        EXPECT_EQ(GameUtils::systemTimeToGameSeconds(now), c.expected);
    }
}

TEST_F(GameUtilsTimeTest, GameSecondsConvertToUtcCalendarTimeAndBack)
{
    struct Case {
        std::uint32_t seconds;
        std::uint16_t year, month, day, hour, minute, second, dayOfWeek;
    };
    const Case cases[] = {
        {0, 2000, 9, 26, 0, 0, 0, 2},
        {86400 + 3661, 2000, 9, 27, 1, 1, 1, 3},
        // 2004-02-29, a leap day.
        {108'086'400u, 2004, 2, 29, 0, 0, 0, 0},
        {4294967295u, 2136, 11, 2, 6, 28, 15, 5},
    };
    for (const Case& c : cases) {
        GameUtils::SystemTime t;
        ASSERT_TRUE(GameUtils::gameSecondsToSystemTime(c.seconds, t)) << c.seconds;
        EXPECT_EQ(t.year, c.year) << c.seconds;
        EXPECT_EQ(t.month, c.month) << c.seconds;
        EXPECT_EQ(t.day, c.day) << c.seconds;
        EXPECT_EQ(t.hour, c.hour) << c.seconds;
        EXPECT_EQ(t.minute, c.minute) << c.seconds;
        EXPECT_EQ(t.second, c.second) << c.seconds;
        EXPECT_EQ(t.dayOfWeek, c.dayOfWeek) << c.seconds;
        EXPECT_EQ(GameUtils::systemTimeToGameSeconds(t), c.seconds);
    }
}

TEST_F(GameUtilsTimeTest, FileTimesRoundTripAndOutOfRangeValuesAreRefused)
{
    GameUtils::SystemTime t;
    ASSERT_TRUE(GameUtils::fileTimeToSystemTime(0u, 0u, t));
    EXPECT_EQ(t.year, 1601);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_FALSE(GameUtils::fileTimeToSystemTime(0u, 0x80000000u, t));

    const std::uint64_t epoch = 126144000000000000ull + 1234 * 10000ull;
    ASSERT_TRUE(GameUtils::fileTimeToSystemTime(static_cast<std::uint32_t>(epoch),
                                                static_cast<std::uint32_t>(epoch >> 32), t));
    EXPECT_EQ(t.milliseconds, 234);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(GameUtils::systemTimeToFileTime(t), epoch);

    GameUtils::SystemTime bad = t;
    bad.month = 2;
    bad.day = 30;
    std::uint64_t fileTime = 7;
    EXPECT_FALSE(GameUtils::systemTimeToFileTime(bad, fileTime));
    EXPECT_EQ(fileTime, 7u);
    bad = t;
    bad.year = 1600;
    EXPECT_EQ(GameUtils::systemTimeToFileTime(bad), 0u);
}

TEST_F(GameUtilsTimeTest, LocalDateNumberFollowsTheZone)
{
    // 2013-05-06 23:30:00 UTC.
    const std::uint32_t seconds = static_cast<std::uint32_t>(1367883000 - kGameEpochUnix);
    struct Case {
        const char* zone;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"UTC0", 20130506},
        {"EAST-1", 20130507},
        {"WEST5", 20130506},
    };
    for (const Case& c : cases) {
        setZone(c.zone);
        EXPECT_EQ(GameUtils::gameSecondsToLocalDateNumber(seconds), c.expected) << c.zone;
    }
}

TEST(GameUtilsTicksTest, TicksBecomeMillisecondsWithTheRemainderTruncated)
{
    struct Case {
        std::int32_t ticks;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0}, {59, 983}, {60, 1000}, {61, 1016}, {-61, -1016}, {-60, -1000}, {3599, 59983},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameUtils::ticksToMilliseconds(c.ticks), c.expected) << c.ticks;
        if (c.ticks >= 0) {
            EXPECT_EQ(GameUtils::ticksToMilliseconds64(static_cast<std::uint64_t>(c.ticks)),
                      static_cast<std::uint64_t>(c.expected));
        }
    }
    EXPECT_EQ(GameUtils::ticksToMilliseconds64(60ull * 4294967296ull + 59), 4294967296000ull + 983);
}

} // namespace
