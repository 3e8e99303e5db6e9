/*
 * Reads dates from a wall clock and time zone pinned by the fixture, then checks the record, its
 * numbered fields, its formatted text, the shared record and the variant built from given values.
 * A Date takes its time when it is constructed, so a test that moves the clock does so before
 * creating or refreshing one. The shared record is static state that outlives a test, so the test
 * using it releases it at both ends.
 */
#include "kz/base/kzDate.h"

#include "kz/base/kzString.h"
#include "platform/os/osTime.h"
#include "tests/support/FixedWallClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {

// 2012-03-04 05:06:07 UTC.
constexpr std::int64_t kSample = 1330837567;

} // namespace

// Fixes the zone and the wall clock for each test and restores both.
class DateTest : public testing::Test {
protected:
    static void setZone(const char* zone) { zvtest::FixedWallClock::setZone(zone); }

private:
    // googletest builds a new fixture object per test, so a zone or time set by one test does not
    // reach the next. Several tests set no zone and still expect 05:06:07, so this constructor has
    // to leave a zone where local time equals UTC.
    zvtest::FixedWallClock m_clock{kSample, 8};
};

TEST_F(DateTest, RecordHoldsTheLocalTimeWithMilliseconds)
{
    struct Case {
        const char* zone;
        std::int64_t seconds; // 05:06:07.008 local on 2012-03-04 in each zone
        std::int16_t timezone;
    };
    // The offset in a POSIX zone string counts hours west of Greenwich. XYZ-2 is thus two hours
    // ahead: 05:06:07 there is 03:06:07 UTC, so 7200 seconds come off, and the timezone field, in
    // minutes west, is -120.
    const Case cases[] = {{"UTC0", kSample, 0}, {"XYZ-2", kSample - 7200, -120}, {"ABC5", kSample + 5 * 3600, 300}};
    for (const Case& c : cases) {
        setZone(c.zone);
        zvtest::FixedWallClock::set(c.seconds, 8);
        const kz::time::Date date;
        EXPECT_EQ(date.getNow().time, c.seconds) << c.zone;
        EXPECT_EQ(date.getNow().millitm, 8) << c.zone;
        EXPECT_EQ(date.getNow().timezone, c.timezone) << c.zone;
        // tm_year counts from 1900 and tm_mon from 0, so 112 and 2 mean March 2012.
        EXPECT_EQ(date.getLocal().tm_year, 112) << c.zone;
        EXPECT_EQ(date.getLocal().tm_mon, 2) << c.zone;
        EXPECT_EQ(date.getLocal().tm_mday, 4) << c.zone;
        EXPECT_EQ(date.getLocal().tm_hour, 5) << c.zone;
        EXPECT_EQ(date.getLocal().tm_min, 6) << c.zone;
        EXPECT_EQ(date.getLocal().tm_sec, 7) << c.zone;
    }
}

TEST_F(DateTest, FieldsByConversionLetter)
{
    const kz::time::Date date;
    struct Case {
        char letter;
        int field;
        int value;
    };
    // Fields hold calendar values: the month is 3 where tm_mon holds 2. Field 7 is the 8
    // milliseconds times 1000.
    const Case cases[] = {{'Y', 0, 2012}, {'m', 1, 3}, {'d', 2, 4}, {'H', 3, 5},
                          {'M', 4, 6},    {'S', 5, 7}, {'s', 6, 8}, {'u', 7, 8000}};
    for (const Case& c : cases) {
        EXPECT_EQ(kz::time::Date::getConversionField(c.letter), c.field) << c.letter;
        EXPECT_EQ(date.getField(c.field), c.value) << c.letter;
    }
    for (char letter : {'y', 'l', 'A', 'z', '%', '@', '{', '\0'})
        EXPECT_EQ(kz::time::Date::getConversionField(letter), -1) << int(letter);
    // An unknown letter maps to -1 and getField answers 0 for that, so the two calls can be
    // chained without a check between them.
    EXPECT_EQ(date.getField(8), 0);
    EXPECT_EQ(date.getField(-1), 0);
}

TEST_F(DateTest, FormatGrowsTheRoomUntilTheTextFits)
{
    const kz::time::Date date;
    kz::String out("old text");
    EXPECT_EQ(date.format(out, "%H:%M.%S %d.%m.%Y"), 19);
    EXPECT_STREQ(out.getData(), "05:06.07 04.03.2012");
    EXPECT_EQ(out.getLength(), 19);

    // The shorter text must replace all 19 characters already in out.
    EXPECT_EQ(date.format(out, "%Y"), 4);
    EXPECT_STREQ(out.getData(), "2012");

    // 4000 characters: past several doublings, within the 4096 the room stops at.
    std::string pattern;
    for (int i = 0; i < 1000; ++i)
        pattern += "%Y";
    EXPECT_EQ(date.format(out, pattern.c_str()), 4000);
    EXPECT_EQ(out.getLength(), 4000);
    EXPECT_EQ(std::string(out.getData(), 8), "20122012");
}

TEST_F(DateTest, FormatGivesUpOnTextsItCannotHold)
{
    const kz::time::Date date;
    kz::String out("old text");
    EXPECT_EQ(date.format(out, ""), 0);
    EXPECT_EQ(out.getLength(), 0);

    // Refilled so that a length of 0 proves the failing call cleared the string.
    out = "old text";
    EXPECT_EQ(date.format(out, nullptr), 0);
    EXPECT_EQ(out.getLength(), 0);

    std::string pattern;
    for (int i = 0; i < 1100; ++i) // 4400 characters: past the last doubling
        pattern += "%Y";
    out = "old text";
    EXPECT_EQ(date.format(out, pattern.c_str()), 0);
    EXPECT_EQ(out.getLength(), 0);
}

TEST_F(DateTest, SharedRecordIsCreatedOnceAndRefreshedInPlace)
{
    kz::time::Date::releaseShared();
    kz::time::Date::initShared();
    kz::time::Date* shared = kz::time::updateLocalTime();
    kz::time::Date::initShared();
    EXPECT_EQ(kz::time::updateLocalTime(), shared);
    EXPECT_EQ(shared->getLocal().tm_sec, 7);

    zvtest::FixedWallClock::set(kSample + 3600 + 2, 123);
    EXPECT_EQ(kz::time::updateLocalTime(), shared);
    // kSample plus 3602 seconds is 06:06:09.
    EXPECT_EQ(shared->getLocal().tm_hour, 6);
    EXPECT_EQ(shared->getLocal().tm_sec, 9);
    EXPECT_EQ(shared->getNow().millitm, 123);

    // Without a record a refresh makes one instead of failing.
    kz::time::Date::releaseShared();
    kz::time::Date::releaseShared();
    // From the first release on, shared points to a record that is gone and must not be read; the
    // new one may have a different address.
    kz::time::Date* again = kz::time::updateLocalTime();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getLocal().tm_hour, 6);
    kz::time::Date::releaseShared();
}

TEST_F(DateTest, UserDateKeepsItsValuesAndTheBaseKeepsTheCreationTime)
{
    std::unique_ptr<kz::time::Date> owned(new kz::time::UserDate(1999, 12, 31, 23, 59, 58, 997, 0));
    const auto& date = static_cast<const kz::time::UserDate&>(*owned);
    EXPECT_EQ(date.getYear(), 1999);
    EXPECT_EQ(date.getMonth(), 12);
    EXPECT_EQ(date.getDay(), 31);
    EXPECT_EQ(date.getHour(), 23);
    EXPECT_EQ(date.getMinute(), 59);
    EXPECT_EQ(date.getSecond(), 58);
    EXPECT_EQ(date.getMillisecond(), 997);
    EXPECT_EQ(date.getExtra(), 0);
    // The base keeps the pinned clock's time, independent of the 1999 values given to the
    // constructor.
    EXPECT_EQ(date.getNow().time, kSample);
    EXPECT_EQ(date.getLocal().tm_year, 112);
    EXPECT_EQ(kz::time::UserDate(2000, 1, 2, 3, 4, 5, 6, 7).getExtra(), 7);
}
