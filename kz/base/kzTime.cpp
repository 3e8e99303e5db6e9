#include "kz/base/kzTime.h"

#include "platform/os/osTime.h"

#include <atomic>
#include <mutex>

namespace kz::time {

namespace {

// Until the clock is started the readings use a frequency of 1000 and a start of 0.
std::uint64_t s_frequency = 1000;
std::uint64_t s_startCount = 0;
std::atomic<bool> s_started{false};
std::once_flag s_startOnce;

struct ClockValues {
    std::uint64_t frequency;
    std::uint64_t start;
};

ClockValues clockValues()
{
    // The release store in initClock publishes both values together.
    if (s_started.load(std::memory_order_acquire))
        return {s_frequency, s_startCount};
    return {1000, 0};
}

} // namespace

void initClock()
{
    std::call_once(s_startOnce, [] {
        s_frequency = platform::os::queryPerformanceFrequency();
        s_startCount = platform::os::queryPerformanceCounter();
        s_started.store(true, std::memory_order_release);
    });
}

std::uint64_t getMilliseconds()
{
    const ClockValues clock = clockValues();
    return (platform::os::queryPerformanceCounter() - clock.start) * 1000 / clock.frequency;
}

std::uint64_t getMicroseconds()
{
    const ClockValues clock = clockValues();
    return (platform::os::queryPerformanceCounter() - clock.start) * 1000 / (clock.frequency / 1000);
}

Time::Time() : m_start(static_cast<std::uint32_t>(getMilliseconds())) {}

Time::~Time() = default;

} // namespace kz::time
