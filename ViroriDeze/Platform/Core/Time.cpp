/*
 * Turns raw clock readings into the SDK's time line: raw reading plus correction, compared with
 * the last time handed out. The usual path uses atomics alone; the first start and the repair of a
 * backward step take SystemClock's lock. A repair moves the correction, so later readings carry on
 * from the repaired value.
 */
#include "ViroriDeze/Platform/Core/Time.h"

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"

#include <atomic>

namespace Vexmar {

namespace {

// Read and written by every thread without a lock on the usual path, hence atomic; 0 means the
// time line has not started.
std::atomic<qUnsignedInt64> s_ui64LastTime{0};

// Holds the clock's lock, when it exists, for one scope.
class ClockLockScope {
public:
    // The pointer is kept so that Enter and Leave act on the same lock; null means the scope runs
    // unlocked.
    ClockLockScope() : m_pLock(SystemClock::GetLock())
    {
        if (m_pLock != nullptr)
            m_pLock->Enter();
    }
    ~ClockLockScope()
    {
        if (m_pLock != nullptr)
            m_pLock->Leave();
    }
    ClockLockScope(const ClockLockScope&) = delete;
    ClockLockScope& operator=(const ClockLockScope&) = delete;

private:
    CriticalSection* m_pLock;
};

} // namespace

Time Time::GetTime(bool bLocked)
{
    const qUnsignedInt64 raw = SystemClock::GetTimeRaw();
    if (s_ui64LastTime.load(std::memory_order_acquire) == 0) {
        ClockLockScope lock;
        // Tested again under the lock, since another thread may have started the time line while
        // this one waited.
        if (s_ui64LastTime.load(std::memory_order_acquire) == 0) {
            // With a raw reading of 5000 the correction becomes -4999, so raw 5010 later reads as
            // 11.
            SystemClock::SetTime(raw, 1);
            s_ui64LastTime.store(1, std::memory_order_release);
            return Time(1);
        }
    }
    // The sum is taken modulo 2^64 and then read as signed, so an underflow shows as negative: raw
    // 3 with correction -4999 gives -4996 and goes to the repair.
    const qInt64 sum = static_cast<qInt64>(raw + static_cast<qUnsignedInt64>(SystemClock::GetCorrection()));
    if (sum >= 0) {
        const qUnsignedInt64 t = static_cast<qUnsignedInt64>(sum);
        // Equal passes too, as several readings can fall within the same millisecond.
        if (t >= s_ui64LastTime.load(std::memory_order_acquire)) {
            s_ui64LastTime.store(t, std::memory_order_release);
            return Time(t);
        }
    }
    if (!bLocked) {
        ClockLockScope lock;
        // The second pass reads the raw clock anew under the lock, because another thread may have
        // finished the repair in the meantime.
        return GetTime(true);
    }
    // The raw clock went backwards, or the correction would underflow: continue one millisecond on.
    const qUnsignedInt64 t = s_ui64LastTime.load(std::memory_order_acquire) + 1;
    // If the last time was 11 and raw is 3, t is 12 and the correction 9, so raw 4 then reads as
    // 13.
    SystemClock::SetTime(raw, t);
    s_ui64LastTime.store(t, std::memory_order_release);
    return Time(t);
}

void Time::ResetTimeLine()
{
    ClockLockScope lock;
    s_ui64LastTime.store(0, std::memory_order_release);
    SystemClock::SetTime(0, 0);
}

Time Time::operator+(qInt32 tiTime) const
{
    if (tiTime >= 0)
        return Time(m_ui64Value + static_cast<qUnsignedInt64>(tiTime));
    // Widened before negating, since -(-2147483648) does not fit in 32 bits.
    const qUnsignedInt64 magnitude = static_cast<qUnsignedInt64>(-static_cast<qInt64>(tiTime));
    VX_SYSTEMCHECK_TEXT(m_ui64Value >= magnitude, "m_ui64Value>=(qUnsignedInt64)-tiTime");
    return Time(m_ui64Value - magnitude);
}

Time Time::operator+(qInt64 tiTime) const
{
    if (tiTime >= 0)
        return Time(m_ui64Value + static_cast<qUnsignedInt64>(tiTime));
    // Subtracting from an unsigned zero also works for the smallest qInt64, which has no positive
    // counterpart.
    const qUnsignedInt64 magnitude = qUnsignedInt64(0) - static_cast<qUnsignedInt64>(tiTime);
    VX_SYSTEMCHECK_TEXT(m_ui64Value >= magnitude, "m_ui64Value>=qUnsignedInt64(-tiTime)");
    return Time(m_ui64Value - magnitude);
}

StringStream& operator<<(StringStream& stream, const Time& time)
{
    return stream << time.GetValue();
}

} // namespace Vexmar
