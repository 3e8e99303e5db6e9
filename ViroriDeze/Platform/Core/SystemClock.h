#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class CriticalSection;

// A replacement for the raw clock. It also takes the SDK's fixed-period poll sleeps, so that a
// clock driven by hand lets those waits run out without wall time.
class ClockObject {
public:
    virtual ~ClockObject() = default;
    virtual void GetTime(qUnsignedInt64& ui64Time) = 0;
    virtual void Sleep(qUnsignedInt32 uiMilliseconds) = 0;
};

// The raw millisecond clock behind Time::GetTime. Sources in order: the installed clock object;
// the performance counter when high resolution is on; else the 32-bit multimedia-style millisecond
// timer, which wraps after 2^32 ms.
class SystemClock {
public:
    static qUnsignedInt64 GetTimeRaw();

    // Stores the correction that makes readings continue from tDesired given the raw reading tNow.
    static void SetTime(qUnsignedInt64 tNow, qUnsignedInt64 tDesired);
    static qInt64 GetCorrection();

    // Both answer what was in place. Nothing is installed by default.
    static ClockObject* SetClockObject(ClockObject* pClock);
    static bool SetHighResolution(bool bOn);

    // The SDK's poll sleeps: through the clock object when one is installed.
    static void Sleep(qUnsignedInt32 uiMilliseconds);

    // The lock of the backwards-clock repair; made by the clock's start-up, gone after its shutdown.
    static void StaticInit();
    static void StaticTeardown();
    static CriticalSection* GetLock();
};

// The platform performance counter.
class HighResolutionClock {
public:
    static qUnsignedInt64 GetCounter();
    // Counts per second, read once.
    static qUnsignedInt64 GetFrequency();
    static qUnsignedInt64 GetMicroseconds();
};

} // namespace Vexmar
