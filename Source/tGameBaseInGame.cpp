// Leaving a running game.
#include "Source/DelayedOperation/tDOTrackPause.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tLiveGameProcessor.h"
#include "Source/sharing/tTelemetryManager.h"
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

// The quit record of a public race left (exit path 1, the game): the track id, the local bike's
// id, the game mode and the first local bike's controller (-1 for a missing bike or mode). A user
// track's run is not recorded.
void GameBase::recordQuitTelemetry()
{
    TelemetryManager* telemetry = TelemetryManager::get();
    if (telemetry == nullptr || m_pTrack == nullptr || m_pTrack->isUserTrack())
        return;
    const Bike* bike = m_pTrack->getLocalBike(0);
    const IGameMode* mode = m_pGameModeSupport != nullptr ? m_pGameModeSupport->getCurrentGameMode() : nullptr;
    telemetry->setStatExitRace(1, m_pTrack->getTrackId(), bike != nullptr ? bike->getBikeId() : -1,
                               mode != nullptr ? mode->getModeId() : -1,
                               bike != nullptr ? bike->getControllerIndex() : -1);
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
        recordQuitTelemetry();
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
