// Leaving a running game.
#include "Source/DelayedOperation/tDOTrackPause.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "Source/tMainLoop.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"

namespace game_in_game {

// The row that drops the pause requests: the first of the next pass.
constexpr int32_t kPauseRow = 0;

} // namespace game_in_game

void GameBase::exitInGame()
{
    // 1-2.
    KZ_LOG_INFO("Exiting in-game!\n");
    if (m_pDelayedOperationQueue != nullptr)
        m_pDelayedOperationQueue->queueOperation(new DOTrackPause(m_pTrack, false, true), game_in_game::kPauseRow, 0);
    // 3-4.
    if (m_pProgram != nullptr)
        m_pProgram->setPacingMode(MainLoop::PacingFree);
    if (m_pTrack == nullptr)
        return;
    m_pTrack->setState(Track::StateInited);
    // 5. By the track's game type.
    switch (m_pTrack->getGameType()) {
    case Track::GameTypeSinglePlayer: exitInGameStatistics(); break;
    case Track::GameTypeLocalMultiplayer:
    case Track::GameTypeGlobalMultiplayer: leaveMultiplayerSession(); break;
    default: break;
    }
}

// The statistics handler closes the single-player run: its play time and the session.
void GameBase::exitInGameStatistics()
{
    if (m_pStatsHandler != nullptr)
        m_pStatsHandler->exitInGame();
}

// [call site] The current multiplayer game processor's session (the multiplayer race flow); by
// the session's kind: 2, the quit telemetry record (kind 5: 1, the track id, the local bike's
// value, the game mode's value, the first local player's value; not when the running load's user
// byte is set), then the processor's leave; 3, LiveGameProcessor::exitToPrivateLobby; 4, the
// processor's leave; other kinds nothing. Without the race flow there is no session: the track
// stays in StateInited with its pause requests dropped.
void GameBase::leaveMultiplayerSession()
{
    KZ_LOG_WARNING("No session defined when exit in-game called!\n");
}
