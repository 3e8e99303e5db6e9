/*
 * Advances a coarse clock once more than one granularity has passed.
 */
#include "ViroriDeze/Transport/Interface/SendClock.h"

namespace Vexmar {

Time SendClock::Read(Time tNow)
{
    // With a granularity of 5, a step of 5 keeps the old value and 6 moves it.
    if (tNow > m_tLastClock && tNow - m_tLastClock > TimeInterval(m_uiGranularity))
        m_tLastClock = tNow;
    return m_tLastClock;
}

} // namespace Vexmar
