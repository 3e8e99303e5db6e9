/*
 * Sets the pause mode of the given track or clears its pause requests, then runs the optional
 * callback.
 */
#include "Source/DelayedOperation/tDOTrackPause.h"

#include "Source/gameplay/track/tTrack.h"

DOTrackPause::DOTrackPause(Track* track, bool pause, bool clear)
    : m_pTrack(track), m_pause(pause ? 1 : 0), m_clear(clear ? 1 : 0)
{
    m_framesToWait = 0;
}

void DOTrackPause::run()
{
    if (m_pTrack != nullptr) {
        if (m_clear != 0)
            m_pTrack->clearPauseRequests();
        else
            m_pTrack->setPauseMode(m_pause != 0);
    }
    // Outside the track check, so the callback also runs after a clear and without a track.
    if (m_afterPause != nullptr)
        m_afterPause();
}
