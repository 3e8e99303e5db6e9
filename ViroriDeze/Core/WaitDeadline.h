#pragma once

#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

// The end of a timed wait, from now; a time-out of 0xFFFFFFFF never runs out.
class WaitDeadline {
public:
    explicit WaitDeadline(qUnsignedInt32 uiTimeoutMs)
        : m_bInfinite(uiTimeoutMs == 0xFFFFFFFFu), m_tEnd(Time::GetTime() + static_cast<qInt64>(uiTimeoutMs))
    {
    }

    bool TimeLeft() const { return m_bInfinite || Time::GetTime() < m_tEnd; }
    // What is left as a dispatch limit: -1 when the wait never runs out, never below 0.
    qInt32 Remaining() const
    {
        const TimeInterval left = m_tEnd - Time::GetTime();
        return m_bInfinite ? -1 : static_cast<qInt32>(left > 0 ? left : 0);
    }

private:
    bool m_bInfinite;
    Time m_tEnd;
};

} // namespace Vexmar
