/*
 * Totals the current run over the completed legs; clearing rewinds the index, leaving stored
 * results in place but out of the sums.
 */
#include "Source/gameplay/tEnduranceState.h"

#include <algorithm>
#include <climits>

void EnduranceState::clear()
{
    m_active = false;
    m_legIndex = 0;
    m_comparisonValid = false;
}

int32_t EnduranceState::completedLegs() const
{
    // An index of 30 counts as 24 legs and -1 as none, keeping the sums inside the arrays.
    return std::clamp(m_legIndex, 0, kMaxLegs);
}

int32_t EnduranceState::getTotalTime() const
{
    int64_t sum = 0;
    for (int32_t leg = 0; leg < completedLegs(); ++leg)
        sum += m_current.m_legTimes[leg];
    return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

int32_t EnduranceState::getTotalFaults() const
{
    int32_t sum = 0;
    for (int32_t leg = 0; leg < completedLegs(); ++leg)
        sum += m_current.m_legFaults[leg];
    return sum;
}
