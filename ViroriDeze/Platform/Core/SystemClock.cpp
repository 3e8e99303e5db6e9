/*
 * Supplies raw millisecond readings and holds the signed correction that Time adds to them.
 * GetTimeRaw picks its source afresh on each call from two process-wide atomics, so a switch of
 * source can make readings jump; Time::GetTime absorbs the backward jumps. The correction and the
 * lock are only kept here: Time applies the first and takes the second when it starts or repairs
 * the time line.
 */
#include "ViroriDeze/Platform/Core/SystemClock.h"

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include "platform/os/osThread.h"
#include "platform/os/osTime.h"

#include <atomic>

namespace Vexmar {

namespace {

std::atomic<ClockObject*> s_pClockObject{nullptr};
std::atomic<bool> s_bHighResolution{false};
// Written by whichever thread repairs the time line, read by every reader.
std::atomic<qInt64> s_tiCorrection{0};
CriticalSection* s_pClockLock = nullptr;

// The multimedia-style timer: milliseconds of the performance counter, kept to 32 bits.
qUnsignedInt64 MillisecondTimer()
{
    // Multiplying first keeps the part below a second: 25,000 counts at 10,000,000 a second give
    // 25,000,000 / 10,000,000 = 2 ms, where dividing first would give 0.
    const qUnsignedInt64 ms = platform::os::queryPerformanceCounter() * 1000 / platform::os::queryPerformanceFrequency();
    // After 4,294,967,295 the next millisecond reads 0, about every 49.7 days; Time::GetTime meets
    // that as a backward step.
    return ms & 0xFFFFFFFFu;
}

} // namespace

qUnsignedInt64 SystemClock::GetTimeRaw()
{
    if (ClockObject* clock = s_pClockObject.load(std::memory_order_acquire)) {
        qUnsignedInt64 value = 0;
        clock->GetTime(value);
        return value;
    }
    if (s_bHighResolution.load(std::memory_order_relaxed))
        return HighResolutionClock::GetCounter() * 1000 / HighResolutionClock::GetFrequency();
    return MillisecondTimer();
}

void SystemClock::SetTime(qUnsignedInt64 tNow, qUnsignedInt64 tDesired)
{
    // The unsigned difference may wrap, and the cast turns it into a negative correction: tNow
    // 1000 and tDesired 1 store -999, which added back modulo 2^64 gives 1.
    s_tiCorrection.store(static_cast<qInt64>(tDesired - tNow), std::memory_order_release);
    VX_SYSTEMCHECK_TEXT(tNow + static_cast<qUnsignedInt64>(GetCorrection()) == tDesired,
                        "tNow + s_tiCorrection == tDesired");
}

qInt64 SystemClock::GetCorrection()
{
    return s_tiCorrection.load(std::memory_order_acquire);
}

ClockObject* SystemClock::SetClockObject(ClockObject* pClock)
{
    // Nothing is deleted here, so the caller stays responsible for both the old and the new clock
    // object; passing null brings the built-in sources back.
    return s_pClockObject.exchange(pClock, std::memory_order_acq_rel);
}

bool SystemClock::SetHighResolution(bool bOn)
{
    return s_bHighResolution.exchange(bOn);
}

void SystemClock::Sleep(qUnsignedInt32 uiMilliseconds)
{
    if (ClockObject* clock = s_pClockObject.load(std::memory_order_acquire))
        clock->Sleep(uiMilliseconds);
    else
        platform::os::sleepMs(uiMilliseconds);
}

void SystemClock::StaticInit()
{
    if (s_pClockLock == nullptr)
        s_pClockLock = new CriticalSection();
}

void SystemClock::StaticTeardown()
{
    delete s_pClockLock;
    // Null tells Time's lock scope to go on without locking and lets a later StaticInit make a new
    // lock.
    s_pClockLock = nullptr;
}

CriticalSection* SystemClock::GetLock()
{
    return s_pClockLock;
}

qUnsignedInt64 HighResolutionClock::GetCounter()
{
    return platform::os::queryPerformanceCounter();
}

qUnsignedInt64 HighResolutionClock::GetFrequency()
{
    static const qUnsignedInt64 s_ui64Frequency = platform::os::queryPerformanceFrequency();
    return s_ui64Frequency;
}

qUnsignedInt64 HighResolutionClock::GetMicroseconds()
{
    // Widened: counter x 1,000,000 passes 2^64 after about two days of a 10 MHz counter.
    const unsigned __int128 product = static_cast<unsigned __int128>(GetCounter()) * 1'000'000u;
    return static_cast<qUnsignedInt64>(product / GetFrequency());
}

} // namespace Vexmar
