/*
 * Converts between the platform's clock, file times in units of 100 ns since 1601, calendar fields
 * and seconds since the game epoch. The file time is the hub: most conversions go through it, and
 * the calendar arithmetic is done on day counts from 1970. Calendar fields are in UTC except in
 * the date number, which asks the platform for local time. The two tick conversions at the end
 * stand apart and use no clock.
 */
#include "Source/GameUtils/tGameUtils.h"

#include "platform/os/osTime.h"

namespace {

constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000ull;
// Seconds from the file-time origin (1601-01-01) to the Unix epoch (1970-01-01).
constexpr std::int64_t kUnixEpochFileSeconds = 11'644'473'600ll;
// The game epoch, 2000-09-26 00:00:00 UTC, is 146000 days after the file-time origin.
constexpr std::uint64_t kGameEpochFileSeconds = 12'614'400'000ull;
constexpr std::uint64_t kGameEpochFileTime = kGameEpochFileSeconds * kFileTimeUnitsPerSecond;
// File times at or above this are refused, as the system's conversions refuse them.
constexpr std::uint64_t kFileTimeLimit = 0x8000000000000000ull;

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, which puts the leap day at the end of the year, so January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, so yearOfEra stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // The fraction gives the days before a month counted from March. May is month 2 of that count:
    // (153 * 2 + 2) / 5 = 61, the days of March and April.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 2000-03-01 the era is 5 and the day of the era 0, so the result is 11017.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The civil date of a day count from 1970-01-01.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // Undoes daysFromCivil step by step, beginning with the same shift to 0000-03-01.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out of the day count first, so that dividing by 365 yields whole years.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // Month 0 of the shifted year is March; 10 and 11 are January and February, for which the next
    // line adds the year back.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

bool isLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
unsigned daysInMonth(unsigned year, unsigned month)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::uint64_t wallTimeToFileTime(const platform::os::WallTime& wall)
{
    const std::int64_t fileSeconds = wall.seconds + kUnixEpochFileSeconds;
    // Clock values before 1601 have no file time and give 0.
    if (fileSeconds < 0)
        return 0;
    return static_cast<std::uint64_t>(fileSeconds) * kFileTimeUnitsPerSecond + wall.nanoseconds / 100;
}

std::uint64_t gameSecondsToFileTime(std::uint32_t seconds)
{
    // Widened before adding, so the full 32-bit range of seconds fits.
    return (static_cast<std::uint64_t>(seconds) + kGameEpochFileSeconds) * kFileTimeUnitsPerSecond;
}

} // namespace

bool GameUtils::systemTimeToFileTime(const SystemTime& time, std::uint64_t& fileTime)
{
    // The month is checked before daysInMonth uses it. A refused time leaves fileTime untouched,
    // and the day of the week isn't looked at.
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > daysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 || time.second > 59 ||
        time.milliseconds > 999)
        return false;
    const std::int64_t days = daysFromCivil(time.year, time.month, time.day);
    const std::int64_t seconds = days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
    fileTime = static_cast<std::uint64_t>(seconds + kUnixEpochFileSeconds) * kFileTimeUnitsPerSecond +
               static_cast<std::uint64_t>(time.milliseconds) * 10000;
    return true;
}

// A refused time gives 0, the same value as the start of 1601.
std::uint64_t GameUtils::systemTimeToFileTime(const SystemTime& time)
{
    std::uint64_t fileTime = 0;
    systemTimeToFileTime(time, fileTime);
    return fileTime;
}

bool GameUtils::fileTimeToSystemTime(std::uint64_t fileTime, SystemTime& time)
{
    if (fileTime >= kFileTimeLimit)
        return false;
    const std::uint64_t fileSeconds = fileTime / kFileTimeUnitsPerSecond;
    const std::int64_t unixSeconds = static_cast<std::int64_t>(fileSeconds) - kUnixEpochFileSeconds;
    std::int64_t days = unixSeconds / 86400;
    std::int64_t secondOfDay = unixSeconds % 86400;
    // Division truncates toward zero, so times before 1970 need a step back. One second before the
    // epoch gives day 0 and second -1, corrected to day -1 and second 86399, which is 1969-12-31
    // 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    time.year = static_cast<std::uint16_t>(year);
    time.month = static_cast<std::uint16_t>(month);
    time.day = static_cast<std::uint16_t>(day);
    // 1970-01-01 was a Thursday; 0 is Sunday.
    time.dayOfWeek = static_cast<std::uint16_t>(((days % 7) + 11) % 7);
    time.hour = static_cast<std::uint16_t>(secondOfDay / 3600);
    time.minute = static_cast<std::uint16_t>(secondOfDay / 60 % 60);
    time.second = static_cast<std::uint16_t>(secondOfDay % 60);
    // One millisecond is 10000 units; the finer rest is dropped.
    time.milliseconds = static_cast<std::uint16_t>(fileTime % kFileTimeUnitsPerSecond / 10000);
    return true;
}

bool GameUtils::fileTimeToSystemTime(std::uint32_t low, std::uint32_t high, SystemTime& time)
{
    return fileTimeToSystemTime(static_cast<std::uint64_t>(high) << 32 | low, time);
}

std::uint64_t GameUtils::getCurrentFileTime()
{
    return wallTimeToFileTime(platform::os::getWallTime());
}

void GameUtils::getSystemTime(SystemTime& time)
{
    fileTimeToSystemTime(getCurrentFileTime(), time);
}

std::uint64_t GameUtils::getCurrentTimeSeconds()
{
    return (getCurrentFileTime() - kGameEpochFileTime) / kFileTimeUnitsPerSecond;
}

// The time must be valid and not before the game epoch, since the subtraction is unsigned.
std::uint64_t GameUtils::systemTimeToGameSeconds(const SystemTime& time)
{
    return (systemTimeToFileTime(time) - kGameEpochFileTime) / kFileTimeUnitsPerSecond;
}

bool GameUtils::gameSecondsToSystemTime(std::uint32_t seconds, SystemTime& time)
{
    return fileTimeToSystemTime(gameSecondsToFileTime(seconds), time);
}

std::int32_t GameUtils::gameSecondsToLocalDateNumber(std::uint32_t seconds)
{
    const std::int64_t unixSeconds =
        static_cast<std::int64_t>(gameSecondsToFileTime(seconds) / kFileTimeUnitsPerSecond) - kUnixEpochFileSeconds;
    platform::os::LocalTime local{};
    if (!platform::os::toLocalTime(unixSeconds, local))
        return 0;
    // Packs the local date as decimal digits: 26 September 2000 becomes 20000926. A failed
    // conversion gives 0.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::int32_t GameUtils::ticksToMilliseconds(std::int32_t ticks)
{
    // Widened so that the smallest value has an absolute value.
    const std::int64_t sign = ticks < 0 ? -1 : 1;
    const std::int64_t t = ticks < 0 ? -static_cast<std::int64_t>(ticks) : ticks;
    // Sixty ticks make a second. Whole seconds are converted in integers and only the remaining 0
    // to 59 ticks go through float, so rounding errors don't grow with the tick count.
    const std::int64_t part = static_cast<std::int64_t>(static_cast<float>(t % 60) * kMillisecondsPerTick);
    return static_cast<std::int32_t>(sign * ((t / 60) * 1000 + part));
}

std::uint64_t GameUtils::ticksToMilliseconds64(std::uint64_t ticks)
{
    const long double part = static_cast<long double>(ticks % 60) * static_cast<long double>(kMillisecondsPerTick);
    return (ticks / 60) * 1000 + static_cast<std::uint64_t>(part);
}
