/*
 * Starts a game on the running track from values copied at construction, so the producer's
 * controller array need not live until the run. The run rebuilds the track reference and picks the
 * start call by the controller count.
 */
#include "Source/DelayedOperation/tDOStartGame.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"

#include <algorithm>

DOStartGame::DOStartGame(const TrackReference& track, int32_t playValue, const uint8_t* controllers,
                         int32_t controllerCount, uint32_t resetFlags)
    : m_userTrack(track.m_userTrack), m_trackId(track.m_trackId), m_playValue(playValue),
      m_controllerCount(std::clamp(controllerCount, 0, kMaxControllers)), m_resetFlags(resetFlags)
{
    // A count above four would read past the four slots the producer fills.
    if (controllers != nullptr)
        std::copy(controllers, controllers + m_controllerCount, m_controllers);
    m_framesToWait = 0;
}

void DOStartGame::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    const TrackReference reference{m_userTrack, m_trackId};
    // A count of 2 passes the whole array with its last two bytes still 0; a count of 0 passes a
    // first byte of 0.
    if (m_controllerCount > 1)
        track->startGame(reference, m_playValue, m_controllers, m_resetFlags);
    else
        track->startGameOneController(reference, m_playValue, m_controllers[0], m_resetFlags);
}
