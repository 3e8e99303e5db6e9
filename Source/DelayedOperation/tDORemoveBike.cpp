/*
 * Removes a bike from the current track after the wait its producer asked for.
 */
#include "Source/DelayedOperation/tDORemoveBike.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

DORemoveBike::DORemoveBike(Bike* bike, int32_t frames) : m_pBike(bike)
{
    m_framesToWait = frames;
}

void DORemoveBike::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    // The operation does not keep the bike alive, so the pointer is only handed to the track until
    // membership is confirmed.
    if (!track->isTrackBike(m_pBike)) {
        KZ_LOG_WARNING("Bike removal for a bike that left the track\n");
        return;
    }
    track->removeLocalBike(m_pBike, false);
}
