#pragma once

#include "platform/os/osTime.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace zvtest {

inline platform::os::WallTime& fixedWallTime()
{
    static platform::os::WallTime s_time{};
    return s_time;
}

inline platform::os::WallTime readFixedWallTime()
{
    return fixedWallTime();
}

// Fixes the zone (UTC unless set) and the wall clock to a chosen instant for the life of the
// object, then restores both.
class FixedWallClock {
public:
    explicit FixedWallClock(std::int64_t seconds, std::uint32_t milliseconds = 0)
    {
        const char* zone = std::getenv("TZ");
        m_hadZone = zone != nullptr;
        if (m_hadZone)
            m_zone = zone;
        setZone("UTC0");
        set(seconds, milliseconds);
        m_previous = platform::os::setWallClockSource(&readFixedWallTime);
    }
    ~FixedWallClock()
    {
        platform::os::setWallClockSource(m_previous);
        if (m_hadZone)
            setenv("TZ", m_zone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    FixedWallClock(const FixedWallClock&) = delete;
    FixedWallClock& operator=(const FixedWallClock&) = delete;

    static void set(std::int64_t seconds, std::uint32_t milliseconds)
    {
        fixedWallTime() = {seconds, milliseconds * 1'000'000u};
    }
    // A TZ text such as "UTC0" or "EAST-1".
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

} // namespace zvtest
