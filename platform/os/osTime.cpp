/*
 * Reads the system clocks and turns seconds into local calendar time. The counter and the wall
 * clock each go through a replaceable source held in an atomic pointer, and a null pointer selects
 * the system clock. Conversions to local time first bring the C library's zone data in line with
 * TZ under a lock, then let localtime_r do the calendar work.
 */
#include "platform/os/osTime.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <ctime>
#include <time.h>

namespace platform::os {

namespace {

constexpr std::uint64_t kCounterFrequency = 10'000'000;

std::atomic<PerformanceCounterSource> s_counterSource{nullptr};
std::atomic<WallClockSource> s_wallClockSource{nullptr};

std::uint64_t monotonicTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // One tick is 100 ns, so the nanoseconds are divided by 100: 2 s and 500 ns give 20,000,000 +
    // 5 ticks.
    return static_cast<std::uint64_t>(ts.tv_sec) * kCounterFrequency +
           static_cast<std::uint64_t>(ts.tv_nsec) / (1'000'000'000 / kCounterFrequency);
}

// localtime_r need not look at TZ again, and tzset with TZ unset reads the zone file on every
// call: re-read the zone only when TZ changed since the last read.
void refreshTimeZone()
{
    static std::mutex lock;
    static std::string lastValue;
    static bool lastSet = false;
    static bool known = false;
    const std::lock_guard<std::mutex> guard(lock);
    const char* value = std::getenv("TZ");
    const bool set = value != nullptr;
    // The set flag is compared as well as the text, because an unset TZ and an empty one are both
    // stored as an empty string but are different settings.
    if (known && set == lastSet && (!set || lastValue == value))
        return;
    tzset();
    known = true;
    lastSet = set;
    lastValue = set ? value : "";
}

WallTime systemWallTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return WallTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

void toStructTm(const LocalTime& in, std::tm& out)
{
    out = std::tm{};
    out.tm_sec = in.tm_sec;
    out.tm_min = in.tm_min;
    out.tm_hour = in.tm_hour;
    out.tm_mday = in.tm_mday;
    out.tm_mon = in.tm_mon;
    out.tm_year = in.tm_year;
    out.tm_wday = in.tm_wday;
    out.tm_yday = in.tm_yday;
    out.tm_isdst = in.tm_isdst;
}

} // namespace

std::uint64_t queryPerformanceFrequency()
{
    return kCounterFrequency;
}

std::uint64_t queryPerformanceCounter()
{
    PerformanceCounterSource source = s_counterSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : monotonicTicks();
}

PerformanceCounterSource setPerformanceCounterSource(PerformanceCounterSource source)
{
    return s_counterSource.exchange(source, std::memory_order_acq_rel);
}

WallTime getWallTime()
{
    WallClockSource source = s_wallClockSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : systemWallTime();
}

WallClockSource setWallClockSource(WallClockSource source)
{
    return s_wallClockSource.exchange(source, std::memory_order_acq_rel);
}

void getTimeWithMillis(TimeB& out)
{
    const WallTime now = getWallTime();
    out.time = now.seconds;
    // 987,654,321 ns gives 987; the remainder keeps the field below 1000 even if a replaced source
    // returns a full second or more of nanoseconds.
    out.millitm = static_cast<std::uint16_t>((now.nanoseconds / 1'000'000) % 1000);

    refreshTimeZone();
    // tzset fills the global timezone in seconds west of UTC, so the refresh must come first. One
    // hour east of UTC is -3600, which gives -60.
    out.timezone = static_cast<std::int16_t>(::timezone / 60);
    const time_t t = static_cast<time_t>(now.seconds);
    std::tm local{};
    out.dstflag = (localtime_r(&t, &local) != nullptr && local.tm_isdst > 0) ? 1 : 0;
}

bool toLocalTime(std::int64_t time, LocalTime& out)
{
    refreshTimeZone();
    const time_t t = static_cast<time_t>(time);
    std::tm local{};
    // The result goes to a local structure first, so a failed conversion leaves the caller's
    // fields as they were.
    if (localtime_r(&t, &local) == nullptr)
        return false;
    out.tm_sec = local.tm_sec;
    out.tm_min = local.tm_min;
    out.tm_hour = local.tm_hour;
    out.tm_mday = local.tm_mday;
    out.tm_mon = local.tm_mon;
    out.tm_year = local.tm_year;
    out.tm_wday = local.tm_wday;
    out.tm_yday = local.tm_yday;
    out.tm_isdst = local.tm_isdst;
    return true;
}

std::size_t formatLocalTime(char* buffer, std::size_t room, const char* format, const LocalTime& time)
{
    if (buffer == nullptr || room == 0 || format == nullptr)
        return 0;
    std::tm tm{};
    toStructTm(time, tm);
    return std::strftime(buffer, room, format, &tm);
}

} // namespace platform::os
