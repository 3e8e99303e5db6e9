/*
 * Reports the end of a race to the current track after the requested wait, or does nothing without
 * a track.
 */
#include "Source/DelayedOperation/tDOTrackFinished.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"

DOTrackFinished::DOTrackFinished(int32_t finishKind, int32_t value, Bike* bike, int32_t frames)
    : m_finishKind(finishKind), m_value(value), m_pBike(bike)
{
    m_framesToWait = frames;
}

void DOTrackFinished::run()
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pTrack == nullptr)
        return;
    // The value matters only as zero or not: 0 gives false, 1 and 5 both give true.
    game->m_pTrack->trackFinishedInternal(m_finishKind, m_value != 0, m_pBike);
}
