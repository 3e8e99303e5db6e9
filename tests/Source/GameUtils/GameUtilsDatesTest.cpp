/*
 * Checks how GameUtils picks a date pattern for a language and region and how it turns UTC times
 * into local date text. The formatting tests replace the environment reader and the time zone
 * through one guard object, so the result does not depend on the machine. Calendar fields, game
 * seconds and file times of the same moment must end in the same text.
 */
#include "Source/GameUtils/tGameUtils.h"

#include "platform/os/osLocale.h"
#include "tests/support/FixedWallClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace gameutilsdatestest {

// 2000-09-26 00:00:00 UTC in seconds since 1970.
constexpr std::int64_t kGameEpochUnix = 969926400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochFileSeconds = 11644473600ull;

// The reader is a plain function pointer and cannot carry state, so the value it hands out lives
// in a global.
const char* g_lang = nullptr;
const char* fakeLang(const char* name)
{
    // Names other than LANG read as unset, which keeps the machine's own locale variables out of
    // the result.
    return std::strcmp(name, "LANG") == 0 ? g_lang : nullptr;
}

// The process locale as LANG gives it, and a fixed zone, for the life of the object.
class DateLocale {
public:
    // Installing the fake reader returns the one it replaces, which is kept for the destructor to
    // put back.
    DateLocale() : m_clock(0), m_previous(platform::os::setEnvironmentReader(&fakeLang)) {}
    ~DateLocale()
    {
        platform::os::setEnvironmentReader(m_previous);
        g_lang = nullptr;
    }
    void set(const char* lang, const char* zone)
    {
        // Only the pointer is stored, so the text must stay alive until the next call or the end
        // of the object; the tests pass literals.
        g_lang = lang;
        m_clock.setZone(zone);
    }

private:
    zvtest::FixedWallClock m_clock;
    platform::os::EnvironmentReader m_previous;
};

GameUtils::SystemTime utc(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                          std::uint16_t minute)
{
    return {.year = year, .month = month, .day = day, .hour = hour, .minute = minute};
}

// A row must match both language and region: (126, 36) has its own pattern, while (126, 99) and
// (127, 35) fall through to dd/MM/yyyy.
TEST(GameUtilsDatesTest, PatternsComeFromTheFirstMatchingRowOrTheBritishRow)
{
    struct Case {
        std::int32_t language;
        std::int32_t region;
        const char* pattern;
    };
    const Case cases[] = {
        {126, 36, "M/d/yyyy"},   {126, 99, "dd/MM/yyyy"}, {127, 35, "dd/MM/yyyy"}, {159, 13, "dd.MM.yyyy"},
        {144, 5, "yyyy-MM-dd"},  {126, 5, "dd/MM/yyyy"},  {351, 4, "d/M/yyyy"},    {351, 27, "dd-MM-yyyy"},
        {352, 27, "dd/MM/yyyy"}, {83, 0, "yyyy/M/d"},     {211, 20, "yyyy/MM/dd"}, {412, 6, "dd-MM-yyyy"},
        {0, 0, "dd/MM/yyyy"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GameUtils::getDateFormat(c.language, c.region).pattern, c.pattern)
            << c.language << " " << c.region;
    // The fallback carries its own row's ids, not the requested ones: asking for language 127
    // gives back 126.
    const GameUtils::DateFormat fallback = GameUtils::getDateFormat(127, 35);
    EXPECT_EQ(fallback.language, 126);
    EXPECT_EQ(fallback.region, 35);
}

TEST(GameUtilsDatesTest, DatesShowInTheSystemLocalesPatternAndLocalDay)
{
    DateLocale locale;
    struct Case {
        const char* lang;
        const char* zone;
        GameUtils::SystemTime time;
        const char* expected;
    };
    // The zones use POSIX signs, where a minus means east of UTC. EAST-1 moves 23:30 on the 6th to
    // 00:30 on the 7th, and WEST5 moves it back to 18:30 on the 6th.
    const Case cases[] = {
        {"en_US.UTF-8", "UTC0", utc(2013, 5, 7, 12, 0), "5/7/2013"},
        {"de_DE.UTF-8", "UTC0", utc(2013, 5, 7, 12, 0), "07.05.2013"},
        {"ko_KR.UTF-8", "UTC0", utc(2013, 5, 7, 12, 0), "2013-05-07"},
        {"en_GB.UTF-8", "UTC0", utc(2013, 5, 7, 12, 0), "07/05/2013"},
        {"zh_CN.UTF-8", "UTC0", utc(2013, 11, 17, 12, 0), "2013/11/17"},
        {"en_AU.UTF-8", "UTC0", utc(2013, 5, 7, 12, 0), "7/05/2013"},
        // Half an hour before midnight UTC is the next day an hour east and the same day west.
        {"de_DE.UTF-8", "EAST-1", utc(2013, 5, 6, 23, 30), "07.05.2013"},
        {"de_DE.UTF-8", "WEST5", utc(2013, 5, 6, 23, 30), "06.05.2013"},
        {"de_DE.UTF-8", "UTC0", utc(2013, 5, 6, 23, 30), "06.05.2013"},
        // Not a calendar date.
        {"de_DE.UTF-8", "UTC0", utc(2013, 2, 30, 12, 0), ""},
        {"de_DE.UTF-8", "UTC0", utc(2013, 13, 1, 12, 0), ""},
    };
    for (const Case& c : cases) {
        locale.set(c.lang, c.zone);
        EXPECT_EQ(std::string(GameUtils::formatDate(c.time).getData()), c.expected) << c.lang << " " << c.zone;
    }
}

TEST(GameUtilsDatesTest, GameSecondsAndFileTimesOfOneMomentGiveOneText)
{
    DateLocale locale;
    locale.set("en_US.UTF-8", "EAST-1");
    // 2013-05-06 23:30:00 UTC.
    const std::int64_t unix = 1367883000;
    // Game seconds count from kGameEpochUnix, so this moment is 1367883000 - 969926400 =
    // 397956600.
    const auto seconds = static_cast<std::uint32_t>(unix - kGameEpochUnix);
    // File times count units of 100 nanoseconds from 1601, hence the shift of epoch before the
    // factor of ten million. The function takes the 64-bit result as low half, then high half.
    const std::uint64_t fileTime = (static_cast<std::uint64_t>(unix) + kUnixEpochFileSeconds) * 10000000ull;
    EXPECT_STREQ(GameUtils::formatDateFromGameSeconds(seconds).getData(), "5/7/2013");
    EXPECT_STREQ(GameUtils::formatDateFromFileTime(static_cast<std::uint32_t>(fileTime),
                                                   static_cast<std::uint32_t>(fileTime >> 32))
                     .getData(),
                 "5/7/2013");
    EXPECT_STREQ(GameUtils::formatDate(utc(2013, 5, 6, 23, 30)).getData(), "5/7/2013");
    EXPECT_STREQ(GameUtils::formatDateFromGameSeconds(0).getData(), "9/26/2000");
    // The largest count must be read as unsigned. Taken as -1 it would land one second before the
    // game epoch, which is 9/26/2000 in this zone.
    EXPECT_STREQ(GameUtils::formatDateFromGameSeconds(4294967295u).getData(), "11/2/2136");
    // A file time the calendar cannot hold.
    EXPECT_STREQ(GameUtils::formatDateFromFileTime(0u, 0x80000000u).getData(), "");
}

} // namespace gameutilsdatestest
