/*
 * Carries one run from the track load to its teardown. init registers this state as load listener,
 * sets the track reference and queues the load; the outcome comes back through
 * notifyTrackLoadResult, which stores the error code, and notifyPostTrackLoad, which resets the
 * track once. The logic, particle, culler and render ticks pass through forwardToProcessor, which
 * holds them back while the stored error is not 0. uninit takes off the listener, the controls and
 * the frame capture again.
 */
#include "Source/GameStates/tGameStatePlay.h"

#include "Source/DelayedOperation/tDOTrackLoad.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GameStates/tStateMusic.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/race/tTrackResult.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

namespace {

GameBase* game()
{
    return GameBase::getInstance();
}

// Null when either the game or its track is absent, so callers need to test only this one result.
Track* track()
{
    GameBase* base = game();
    return base != nullptr ? base->m_pTrack : nullptr;
}

GameProcessor* processor()
{
    GameBase* base = game();
    return base != nullptr ? base->m_pGameProcessor : nullptr;
}

// Whether the active controller holds the control.
bool isHeld(uint32_t control)
{
    const uint32_t player = GameUtils::getActivePlayer();
    auto* mapper = kz::getService<kz::controls::GameControlMapper>();
    return player != GameUtils::kNoActivePlayer && mapper != nullptr && mapper->getValue(player, control) != 0;
}

} // namespace

// Unpacks the reference that getPackedTrack puts together again: 0x00070001 gives track id 7 and
// user flag 1, while bits 8 to 15 are dropped. Only flags equal to 4 make a replay; 6 would make a
// ride, yet still pass the bit test for the replay setup in init.
GameStatePlay::GameStatePlay(uint32_t packedTrack, int32_t gameType, uint32_t resetFlags)
    : GameState(resetFlags == kReplayRun ? TypeReplay : TypePlay), m_gameType(gameType),
      m_userTrack(static_cast<uint8_t>(packedTrack & 0xFFu)), m_trackId(static_cast<uint16_t>(packedTrack >> 16)),
      m_resetFlags(resetFlags), m_replay(resetFlags == kReplayRun)
{
    KZ_LOG_INFO("Game state PLAY created with reset flags 0x%x\n", resetFlags);
}

// The listener and the track reference are in place before the load is queued, so its outcome
// finds this state listening. The queue receives the load operation; without a queue it is deleted
// here, as nobody else would hold it.
bool GameStatePlay::init()
{
    GameBase* base = game();
    Track* world = track();
    // 1-2.
    if (StateMusic::isMenuMusic(StateMusic::currentMusic()))
        StateMusic::stopCurrentMusic();
    StateMusic::setMusicParameter("phase", 0.2f);
    // 3-5.
    if (world != nullptr)
        world->addLoadListener(this);
    KZ_LOG_INFO("Loading track '%d', user=%u\n", static_cast<int>(m_trackId), static_cast<unsigned>(m_userTrack));
    if (world != nullptr)
        world->setTrackReference(m_userTrack != 0, m_trackId);
    // 6.
    auto* load = new DOTrackLoad(getPackedTrack(), 0);
    // 7.
    if (world != nullptr) {
        // Only a single-player run with reset flags exactly 2 is reported to the statistics, so a
        // replay (4) is not. A type outside 0 to 2 sets up no race, but the load is still queued.
        switch (m_gameType) {
        case kSinglePlayer:
            world->initSinglePlayer();
            if (m_resetFlags == kNormalRun)
                enterInGameStatistics();
            break;
        case kLocalMultiplayer: world->initLocalMultiplayer(); break;
        case kGlobalMultiplayer: world->initGlobalMultiplayer(); break;
        default: break;
        }
    }
    // 8.
    if ((m_resetFlags & kReplaySetupBit) != 0)
        setupReplayVariables();
    // 9.
    if (base != nullptr && base->m_pDelayedOperationQueue != nullptr)
        base->m_pDelayedOperationQueue->queueOperation(load, kTrackLoadRow, 0);
    else
        delete load;
    // 10-11.
    if (base != nullptr)
        base->registerGameplayControls();
    startFrameCapture(kFrameCapturePeriodMs);
    // Success here says nothing about the load, whose result arrives later through
    // notifyTrackLoadResult.
    return true;
}

void GameStatePlay::uninit()
{
    KZ_LOG_INFO("Uninitializing...\n");
    StateMusic::setMusicParameter("phase", 0.0f);
    // The listener is removed while this state still exists; otherwise the track would keep a
    // pointer to it.
    if (Track* world = track()) {
        world->releaseSoundSources();
        world->restoreBikes();
        world->removeLoadListener(this);
        world->releaseRenderCaches();
    }
    if (GameBase* base = game())
        base->unregisterGameplayControls();
    sendTrackStop();
    stopFrameCapture();
}

int32_t GameStatePlay::replaySpeedStep(bool slowerHeld, bool fasterHeld)
{
    return (fasterHeld ? 1 : 0) - (slowerHeld ? 1 : 0);
}

void GameStatePlay::prepareTick(bool skipVisuals)
{
    GameBase* base = game();
    Track* world = track();
    if (base != nullptr) {
        // Each tick starts from 0, so a replay speed step lasts only while its control is held and
        // playback is active.
        base->setSpeedRequest(0);
        if (world != nullptr && world->isPlaybackActive())
            base->setSpeedRequest(replaySpeedStep(isHeld(kReplaySlowerControl), isHeld(kReplayFasterControl)));
    }
    if (GameProcessor* race = processor())
        race->prepareTick(skipVisuals ? 1 : 0);
}

void GameStatePlay::tickLogic()
{
    // Done ahead of the load check, so the index is reset even when the race step is held back.
    StateMusic::resetMusicIndex();
    forwardToProcessor(&GameProcessor::runTickLogic);
}

void GameStatePlay::tickParticles()
{
    forwardToProcessor(&GameProcessor::tickParticles);
}

void GameStatePlay::tickCuller()
{
    forwardToProcessor(&GameProcessor::tickCuller);
}

void GameStatePlay::tickRender()
{
    forwardToProcessor(&GameProcessor::tickRender);
}

// Takes a pointer to a GameProcessor method, so the four ticks share one check for a failed load
// and a missing processor. The error starts at 0, so steps are also forwarded before the load has
// reported its result.
void GameStatePlay::forwardToProcessor(void (GameProcessor::*step)())
{
    if (loadFailed())
        return;
    if (GameProcessor* race = processor())
        (race->*step)();
}

void GameStatePlay::notifyPostTrackLoad()
{
    // The flag is set before the reset and is not cleared again, so a further notification to the
    // same state, even one raised during the reset, leaves the run as it is.
    if (m_resetDone)
        return;
    m_resetDone = true;
    if (GameProcessor* race = processor())
        race->setLastCountdownSecond(-1);
    KZ_LOG_INFO("Resetting track from game state play %s:%u!\n", "GameStatePlay::notifyPostTrackLoad",
                static_cast<unsigned>(__LINE__));
    if (Track* world = track())
        world->resetToStart(m_resetFlags);
    GameBase* base = game();
    if (base != nullptr && base->m_pTrackResult != nullptr)
        base->m_pTrackResult->reset();
}

void GameStatePlay::notifyTrackLoadResult(int32_t error, bool afterParsing)
{
    (void)afterParsing;
    // Stored before anyone is told, so the ticks are already held back when the menus or the lobby
    // react. Each result replaces the last: a later load ending with 0 lets the ticks through
    // again.
    m_loadError.store(error, std::memory_order_relaxed);
    sendTrackLoadResult(error == 0);
    if (error == 0)
        return;
    // The track's own game type decides here, not m_gameType. After a failed single-player load
    // this state stays and only the menus are told.
    const Track* world = track();
    if (world != nullptr && (world->getGameType() == Track::GameTypeLocalMultiplayer ||
                             world->getGameType() == Track::GameTypeGlobalMultiplayer))
        returnToLobby();
}

void GameStatePlay::setReplayMode(bool replay)
{
    GameBase* base = game();
    if (base != nullptr)
        base->unregisterGameplayControls();
    // The type changes between the two control calls, so the old mapping is taken off while the
    // old type still stands. m_resetFlags keeps its constructed value: a ride built with 2 and
    // switched to replay has isReplay true and flags 2.
    m_replay = replay;
    m_typeId = replay ? TypeReplay : TypePlay;
    if (base != nullptr)
        base->registerGameplayControls();
}

// ---- Neighbours ----

// The statistics handler hears, with the track reference, that a single-player run was entered.
void GameStatePlay::enterInGameStatistics()
{
    GameBase* base = game();
    if (base != nullptr && base->m_pStatsHandler != nullptr)
        base->m_pStatsHandler->enterInGame(getPackedTrack());
}

// The input recorder chooses the bike and the settings of the recorded run; without a recorder
// the track keeps its own.
void GameStatePlay::setupReplayVariables()
{
    GameBase* base = game();
    if (base != nullptr && base->m_pUserInputRecorder != nullptr)
        base->m_pUserInputRecorder->setupReplayVariables();
}

// The menus hear how the load ended.
void GameStatePlay::sendTrackLoadResult(bool success)
{
    FlashCallBacks::sendTrackLoadResult(success);
}

// The current multiplayer race flow gives the race up and goes back to its lobby. Without a race
// flow there is no lobby.
void GameStatePlay::returnToLobby()
{
    // The local name hides the processor() helper, which would give the game's own processor
    // instead of the current multiplayer one.
    if (MPGameProcessor* processor = MPGameProcessor::getCurrent())
        processor->resetToLobby();
}

// The usage tracking's "TRACK_STOP" tag of the run, when one is tracked.
void GameStatePlay::sendTrackStop()
{
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->sendTrackStop();
}

// The result thumbnails of the run, one every period.
void GameStatePlay::startFrameCapture(uint32_t periodMs)
{
    if (GameBase* game = GameBase::getInstance())
        game->startThumbnailCapture(periodMs);
}

// The thumbnails stop; the pictures taken stay for the results menu.
void GameStatePlay::stopFrameCapture()
{
    if (GameBase* game = GameBase::getInstance())
        game->stopThumbnailCapture();
}
