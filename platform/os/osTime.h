#pragma once

#include <cstddef>
#include <cstdint>

// Clocks and calendar time for the engine. The engine never includes the C library's time
// headers itself; it goes through these calls.
namespace platform::os {

// --- Monotonic performance counter -----------------------------------------------------------

// Ticks per second of queryPerformanceCounter. Fixed at 10 MHz: fine enough for microsecond
// readings, coarse enough that "ticks x 1000" stays within 64 bits for thousands of years.
std::uint64_t queryPerformanceFrequency();

// Ticks of a monotonic clock that never goes backwards and does not follow wall-clock changes.
std::uint64_t queryPerformanceCounter();

// Test hook: replaces the counter's source (null restores the monotonic clock). Returns the
// source that was in place.
using PerformanceCounterSource = std::uint64_t (*)();
PerformanceCounterSource setPerformanceCounterSource(PerformanceCounterSource source);

// --- Wall clock and local time ---------------------------------------------------------------

struct WallTime {
    std::int64_t seconds;      // since 1970-01-01 00:00 UTC
    std::uint32_t nanoseconds; // 0-999999999
};

WallTime getWallTime();

// Test hook: replaces the wall clock's source (null restores the system clock). Returns the
// source that was in place.
using WallClockSource = WallTime (*)();
WallClockSource setWallClockSource(WallClockSource source);

// Current time with milliseconds and the zone in effect.
struct TimeB {
    std::int64_t time;     // seconds since 1970-01-01 00:00 UTC
    std::uint16_t millitm; // 0-999
    std::int16_t timezone; // minutes west of UTC, standard time
    std::int16_t dstflag;  // non-zero while daylight saving time is in effect
};

// Broken-down local time.
struct LocalTime {
    std::int32_t tm_sec;
    std::int32_t tm_min;
    std::int32_t tm_hour;
    std::int32_t tm_mday;
    std::int32_t tm_mon;  // 0-11
    std::int32_t tm_year; // years since 1900
    std::int32_t tm_wday;
    std::int32_t tm_yday;
    std::int32_t tm_isdst;
};

// Fills out with the current time (from getWallTime) and the local zone. Always succeeds.
void getTimeWithMillis(TimeB& out);

// Converts seconds since the epoch to local time under the current TZ setting. False (and out
// untouched) when the time cannot be represented.
bool toLocalTime(std::int64_t time, LocalTime& out);

// Formats the local time as strftime does. Returns the number of characters written without the
// terminating NUL, or 0 when the room (which counts the NUL) is too small; then the buffer's
// contents are unspecified.
std::size_t formatLocalTime(char* buffer, std::size_t room, const char* format, const LocalTime& time);

} // namespace platform::os
