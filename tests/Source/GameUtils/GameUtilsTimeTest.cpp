/*
 * Checks the GameUtils time conversions against fixed values: wall clock to game seconds, game
 * seconds to calendar time, calendar time to 64-bit file time, and ticks to milliseconds. Where an
 * inverse exists, the result is converted back and must give the starting number. Tests that
 * depend on the current time or the zone first install a FixedWallClock, so the machine's own
 * clock and zone don't decide the outcome.
 */
#include "Source/GameUtils/tGameUtils.h"

#include <gtest/gtest.h>

#include "tests/support/FixedWallClock.h"

namespace {

// 2000-09-26 00:00:00 UTC in seconds since 1970.
constexpr std::int64_t kGameEpochUnix = 969926400;

TEST(GameUtilsTimeTest, CurrentSecondsCountFromTheGameEpochAndAreFloored)
{
    zvtest::FixedWallClock clock(0);
    struct Case {
        std::int64_t unixSeconds;
        std::uint32_t milliseconds;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {kGameEpochUnix, 0, 0},
        {kGameEpochUnix + 59, 999, 59},
        {kGameEpochUnix + 86400, 0, 86400},
    };
    for (const Case& c : cases) {
        clock.set(c.unixSeconds, c.milliseconds);
        EXPECT_EQ(GameUtils::getCurrentTimeSeconds(), c.expected) << c.unixSeconds;
        // The same instant taken through the calendar fields must agree, so the 999 ms of the
        // second case are dropped here too: 59, not 60.
        GameUtils::SystemTime now;
        GameUtils::getSystemTime(now);
        EXPECT_EQ(GameUtils::systemTimeToGameSeconds(now), c.expected);
    }
}

TEST(GameUtilsTimeTest, GameSecondsConvertToUtcCalendarTimeAndBack)
{
    struct Case {
        std::uint32_t seconds;
        std::uint16_t year, month, day, hour, minute, second, dayOfWeek;
    };
    // dayOfWeek counts from Sunday as 0, so the epoch's Tuesday is 2. The second row is one day
    // plus 1 h 1 min 1 s; the last is the largest 32-bit count.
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

TEST(GameUtilsTimeTest, FileTimesRoundTripAndOutOfRangeValuesAreRefused)
{
    GameUtils::SystemTime t;
    ASSERT_TRUE(GameUtils::fileTimeToSystemTime(0u, 0u, t));
    EXPECT_EQ(t.year, 1601);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    // A high word of 0x80000000 sets bit 63 of the file time, which is refused.
    EXPECT_FALSE(GameUtils::fileTimeToSystemTime(0u, 0x80000000u, t));

    // File times count 100 ns units from 1601, so 10000 make a millisecond. The large constant is
    // 146000 days, which is 2000-09-26; the added 1234 ms read back as second 1 and 234 ms.
    const std::uint64_t epoch = 126144000000000000ull + 1234 * 10000ull;
    ASSERT_TRUE(GameUtils::fileTimeToSystemTime(static_cast<std::uint32_t>(epoch),
                                                static_cast<std::uint32_t>(epoch >> 32), t));
    EXPECT_EQ(t.milliseconds, 234);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(GameUtils::systemTimeToFileTime(t), epoch);

    GameUtils::SystemTime bad = t;
    bad.month = 2;
    bad.day = 30;
    // A nonzero start value shows that a refused date, here 30 February, leaves the output
    // untouched.
    std::uint64_t fileTime = 7;
    EXPECT_FALSE(GameUtils::systemTimeToFileTime(bad, fileTime));
    EXPECT_EQ(fileTime, 7u);
    bad = t;
    bad.year = 1600;
    // This overload has no success flag and reports a refused date as 0.
    EXPECT_EQ(GameUtils::systemTimeToFileTime(bad), 0u);
}

TEST(GameUtilsTimeTest, LocalDateNumberFollowsTheZone)
{
    zvtest::FixedWallClock clock(0);
    // 2013-05-06 23:30:00 UTC.
    const std::uint32_t seconds = static_cast<std::uint32_t>(1367883000 - kGameEpochUnix);
    struct Case {
        const char* zone;
        std::int32_t expected;
    };
    // POSIX zone strings give the offset west of UTC, so EAST-1 is an hour ahead: 23:30 becomes
    // 00:30 on the 7th. WEST5 is five hours behind, 18:30 on the 6th.
    const Case cases[] = {
        {"UTC0", 20130506},
        {"EAST-1", 20130507},
        {"WEST5", 20130506},
    };
    for (const Case& c : cases) {
        clock.setZone(c.zone);
        EXPECT_EQ(GameUtils::gameSecondsToLocalDateNumber(seconds), c.expected) << c.zone;
    }
}

TEST(GameUtilsTicksTest, TicksBecomeMillisecondsWithTheRemainderTruncated)
{
    struct Case {
        std::int32_t ticks;
        std::int32_t expected;
    };
    // Sixty ticks make a second. 61 ticks are 1016.67 ms and give 1016; -61 gives -1016, since the
    // cut is towards zero, not down to -1017.
    const Case cases[] = {
        {0, 0}, {59, 983}, {60, 1000}, {61, 1016}, {-61, -1016}, {-60, -1000}, {3599, 59983},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameUtils::ticksToMilliseconds(c.ticks), c.expected) << c.ticks;
        // The 64-bit version takes an unsigned count, so a negative one would wrap to a huge
        // value.
        if (c.ticks >= 0) {
            EXPECT_EQ(GameUtils::ticksToMilliseconds64(static_cast<std::uint64_t>(c.ticks)),
                      static_cast<std::uint64_t>(c.expected));
        }
    }
    // A tick count beyond 32 bits must keep both its high part and its truncated remainder.
    EXPECT_EQ(GameUtils::ticksToMilliseconds64(60ull * 4294967296ull + 59), 4294967296000ull + 983);
}

} // namespace
