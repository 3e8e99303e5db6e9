// Leaving a running game.
#include "Source/DelayedOperation/tDOTrackPause.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tLiveGameProcessor.h"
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

// The current multiplayer game processor's session, by its kind: a public race is left for the
// party's lobby, a private race takes the party back to it, a same-screen race goes back to its
// game room. Without a session the track stays in StateInited with its pause requests dropped.
void GameBase::leaveMultiplayerSession()
{
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    if (session == nullptr) {
        KZ_LOG_WARNING("No session defined when exit in-game called!\n");
        return;
    }
    switch (session->getSessionSettings().m_type.value) {
    case kz::online::GameSession::TypeGlobal:
        // [call site] The sharing manager's telemetry sender: the quit record (kind 5: 1, the track
        // id, the local bike's value, the game mode's value, the first local player's value), not
        // when the running load's user byte is set.
        processor->resetToLobby();
        break;
    case kz::online::GameSession::TypeLocal:
        // The same-screen processor's own way back to its game room.
        processor->resetToLobby();
        break;
    case kz::online::GameSession::TypePrivate:
        if (LiveGameProcessor* live = kz::Singleton<LiveGameProcessor>::getInstance())
            live->exitToPrivateLobby();
        break;
    default:
        break;
    }
}
