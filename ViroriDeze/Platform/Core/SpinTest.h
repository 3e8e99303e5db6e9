#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

// A time-limited polling wait, for the waits whose 10 ms (or 50 ms) poll is part of the SDK's
// behaviour. Callers write: while (!condition && spin.Test(__FILE__, __LINE__, "condition")) {}.
// Sleeps go through the SDK clock.
class SpinTest {
public:
    enum Mode : qUnsignedInt32 {
        // A time-out fails the check "Spinlock_Condition_Not_Satisfied".
        FailCheck = 1,
        // A time-out signals system error 0xE000000C.
        SignalError = 2,
    };
    static constexpr qInt32 kNoTimeout = -1;

    SpinTest(qUnsignedInt32 uiPollMs, qInt32 iTimeoutMs, qUnsignedInt32 uiMode = SignalError);

    // Sleeps one poll; answers false once the time-out has passed.
    bool Test(const qChar* szFile, qInt iLine, const qChar* szCondition);

    bool HasTimedOut() const { return m_bTimedOut; }
    qUnsignedInt32 GetElapsed() const { return m_uiElapsed; }

private:
    qUnsignedInt32 m_uiMode;
    qInt32 m_iTimeout;
    Time m_tStart;
    qUnsignedInt32 m_uiElapsed = 0;
    qUnsignedInt32 m_uiPollMs;
    qUnsignedInt32 m_uiTracePeriod = 1000;
    qUnsignedInt32 m_uiTraceCategory = 0x400000;
    bool m_bTimedOut = false;
};

} // namespace Vexmar
