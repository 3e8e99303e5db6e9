#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class StringStream;

using TimeInterval = qInt64;

// Milliseconds on the SDK's own monotonic time line, which starts at 1 on the first reading in the
// process and never decreases: a backwards step of the raw clock (its 2^32 ms wrap included) costs
// one millisecond instead of a jump.
class Time {
public:
    Time() = default;
    explicit Time(qUnsignedInt64 ui64Value) : m_ui64Value(ui64Value) {}

    // The current SDK time. bLocked is the repair path's own re-entry; callers leave it false.
    static Time GetTime(bool bLocked = false);
    // Forgets the time line, so that the next reading starts it at 1 again (hosts' and tests' use).
    static void ResetTimeLine();

    qUnsignedInt64 GetValue() const { return m_ui64Value; }

    // A negative interval checks that the value is at least its magnitude; the result wraps
    // modulo 2^64 either way.
    Time operator+(qInt32 tiTime) const;
    Time operator+(qInt64 tiTime) const;
    TimeInterval operator-(const Time& other) const
    {
        return static_cast<TimeInterval>(m_ui64Value - other.m_ui64Value);
    }

    bool operator==(const Time& other) const { return m_ui64Value == other.m_ui64Value; }
    bool operator!=(const Time& other) const { return m_ui64Value != other.m_ui64Value; }
    bool operator<(const Time& other) const { return m_ui64Value < other.m_ui64Value; }
    bool operator<=(const Time& other) const { return m_ui64Value <= other.m_ui64Value; }
    bool operator>(const Time& other) const { return m_ui64Value > other.m_ui64Value; }
    bool operator>=(const Time& other) const { return m_ui64Value >= other.m_ui64Value; }

private:
    qUnsignedInt64 m_ui64Value = 0;
};

// As an unsigned 64-bit number (hexadecimal when the stream is in hex mode).
StringStream& operator<<(StringStream& stream, const Time& time);

} // namespace Vexmar
