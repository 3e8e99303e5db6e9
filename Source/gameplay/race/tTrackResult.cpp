/*
 * Empties the stored run result, using -1 for no index.
 */
#include "Source/gameplay/race/tTrackResult.h"

void TrackResult::reset()
{
    m_flag1 = 0;
    m_flag2 = 0;
    m_index0 = -1;
    m_index1 = -1;
}
