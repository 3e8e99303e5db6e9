/*
 * Performs one step of a timed wait: Test sleeps for the poll interval, measures the time since
 * construction and answers whether waiting may go on. Once the timeout has passed, the mode
 * decides how that is reported.
 */
#include "ViroriDeze/Platform/Core/SpinTest.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Platform/Core/SystemError.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

SpinTest::SpinTest(qUnsignedInt32 uiPollMs, qInt32 iTimeoutMs, qUnsignedInt32 uiMode)
    : m_uiMode(uiMode), m_iTimeout(iTimeoutMs), m_tStart(Time::GetTime()), m_uiPollMs(uiPollMs)
{
}

bool SpinTest::Test(const qChar* szFile, qInt iLine, const qChar* szCondition)
{
    // Uses the elapsed time left by the previous call, so the first call traces nothing, and later
    // ones only when that time is an exact multiple of the trace period.
    if (m_uiElapsed != 0 && m_uiElapsed % m_uiTracePeriod == 0 && TraceLog::Admits(m_uiTraceCategory))
        TraceLog::GetInstance()->Printf("SpinLocking %u/%d at <%s,%d>", m_uiElapsed, m_iTimeout, szFile, iLine);
    SystemClock::Sleep(m_uiPollMs);
    m_uiElapsed = static_cast<qUnsignedInt32>(Time::GetTime() - m_tStart);
    // The limit itself still passes: with a timeout of 500, 500 ms goes on and 501 ms ends the
    // wait.
    if (m_iTimeout == kNoTimeout || m_uiElapsed <= static_cast<qUnsignedInt32>(m_iTimeout))
        return true;
    // Set before the mode is looked at, so it holds however the timeout is reported.
    m_bTimedOut = true;
    switch (m_uiMode) {
    case FailCheck:
        if (EventLog::Admits(EventLog::Fatal))
            EventLog::GetInstance()->Printf(EventLog::Fatal, "Timeout occurred waiting to satisfy %s, at <%s,%d>",
                                            szCondition, szFile, iLine);
        VX_SYSTEMCHECK_TEXT(false, "Spinlock_Condition_Not_Satisfied");
        return false;
    case SignalError:
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning, "Timeout occurred waiting to satisfy %s, at <%s,%d>",
                                            szCondition, szFile, iLine);
        // Leaves the timeout with SystemError in addition to the false answer.
        SystemError::Signal(SystemError::Timeout);
        return false;
    // An unknown mode still ends the wait, but writes no timeout message here.
    default:
        VX_SYSTEMCHECK(false);
        return false;
    }
}

} // namespace Vexmar
