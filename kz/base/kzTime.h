#pragma once

#include <cstdint>

namespace kz::time {

// Starts the engine clock on its first call; later calls do nothing. The main thread calls it
// before any engine object reads the clock.
void initClock();

// Milliseconds since initClock. Callers that keep 32 bits take the low half.
std::uint64_t getMilliseconds();

// Microseconds since initClock. Callers keep the low 32 bits.
std::uint64_t getMicroseconds();

// The low 32 bits of the two readings: the engine's timers, time-outs and statistics compare
// these by the sign of their difference, so they keep working across the wrap.
inline std::uint32_t getMilliseconds32() { return static_cast<std::uint32_t>(getMilliseconds()); }
inline std::uint32_t getMicroseconds32() { return static_cast<std::uint32_t>(getMicroseconds()); }

// The base of the engine's time source: remembers the clock's millisecond reading at creation.
class Time {
public:
    Time();
    virtual ~Time();

    std::uint32_t getStartTime() const { return m_start; }

private:
    std::uint32_t m_start;
};

// The platform's time source that the System layer creates at start-up.
class TimeWin32 : public Time {
public:
    TimeWin32() = default;
    ~TimeWin32() override = default;
};

} // namespace kz::time
