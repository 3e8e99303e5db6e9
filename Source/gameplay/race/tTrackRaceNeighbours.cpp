// Neighbours of the race flow: the game states, the bikes, the session, the menus, the renderer
// and the statistics. Until each of them is part of the game the track answers as it does
// without it; the answer is in each comment.
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameStates/tGameState.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

namespace race_neighbours {

constexpr int32_t kFinishQueueRow = 0;
// A multiplayer bike whose race is over ends this many of its ticks after its crash.
constexpr int32_t kRaceOverTicks = 120;

} // namespace race_neighbours

// ---- Game states ----

bool Track::isReplayGameState() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pGameState != nullptr &&
           game->m_pGameState->getTypeId() == GameState::TypeReplay;
}

// ---- The renderer and the virtual texture ----

// [call site] The track renderer's camera object: the sound listener stands at its position,
// facing along its world matrix's forward vector with its up vector. Nothing without a renderer.
void Track::updateSoundListener() {}

// [call site] The track renderer hears that a load completed.
void Track::tellRendererLoadCompleted() {}

// The virtual texture's loader has no job in use. Without it: idle.
bool Track::virtualTextureIdle() const
{
    const auto* texture = kz::getServiceAs<kz::graphics::engine::VirtualTexture>(kz::ServiceVirtualTexture);
    return texture == nullptr || texture->isLoaderIdle();
}

// [call site] At least 500 ms have passed since the renderer last stamped page work of the
// virtual texture, on the engine's millisecond clock. Without a stamp: quiet.
bool Track::virtualTexturePageStampQuiet(uint64_t nowMs) const
{
    (void)nowMs;
    return true;
}

// The emitters' particle world (service 40) has created as many particles as it may.
bool Track::particleSystemFull() const
{
    const auto* world = kz::getServiceAs<kz::graphics::engine::ParticleObject>(kz::ServiceParticleWorld);
    return world != nullptr && world->isParticleLimitReached();
}

// [call site] The renderer's light list is full. Without it: no.
bool Track::lightListFull() const
{
    return false;
}

// The emitters' particle world drops every pool and starts its random numbers from the beginning,
// so every run draws the same particle random numbers.
void Track::clearParticles()
{
    auto* world = kz::getServiceAs<kz::graphics::engine::ParticleObject>(kz::ServiceParticleWorld);
    if (world == nullptr)
        return;
    world->clearAll();
    world->setRandomCursor(0);
}

// The back end's vertex-buffer and index-buffer pools and the pooled constant buffers are emptied.
void Track::releaseRenderCaches()
{
    kz::graphics::WinDX11VertexBuffer::clearCache();
    kz::graphics::WinDX11FaceBufferData::clearCache();
    if (auto* constants = kz::getServiceAs<kz::graphics::engine::ObjectConstantManager>(kz::ServiceObjectConstantManager))
        constants->releasePooledBuffers();
}

// ---- Menus ----

void Track::showEditorWarning(const char* localisationId)
{
    FlashCallBacks::editorWarningMessage(GameModeRace::localize(localisationId), 3.0f, false);
}

// [call site] The localised "TIME_LEFT" text with the time left goes to the menus (urgent or not).
void Track::showTimeLeft(uint32_t ticksLeft, bool urgent)
{
    (void)ticksLeft;
    (void)urgent;
}

// The localised text of the id; an empty text as it is.
void Track::showFinishDialog(bool didNotFinish, const char* text)
{
    const kz::String shown = text != nullptr && text[0] != 0 ? GameModeRace::localize(text) : kz::String("");
    FlashCallBacks::showFinishDialog(1, didNotFinish ? 1 : 0, shown.getData());
}

// [call site] "MenuManager.execute.updateInGameGhostIndicators" with the marker table and count.
void Track::sendMarkersToMenus() {}

// [call site] MPGameCallbacks::updateLiveControl with the countdown second.
void Track::showCountdownValue(int32_t second)
{
    (void)second;
}

// [call site] MPGameCallbacks::hideHeatInfo.
void Track::hideHeatInfo() {}

// [call site] A DOMPMenuRequest of the kind on row 0 of the delayed-operation queue, without delay.
void Track::queueMenuRequest(int32_t kind)
{
    (void)kind;
}

// ---- The game's frame capture, statistics and usage tracking ----

// The result thumbnails stop and their two capture surfaces go; the pictures stay.
void Track::stopFrameCapture()
{
    if (GameBase* game = GameBase::getInstance())
        game->stopThumbnailCapture();
}

// The statistics handler ends the run: the flag as its failure, and a replay saves nothing.
void Track::processStatisticsEndOfRun(bool didNotFinish)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pStatsHandler != nullptr)
        game->m_pStatsHandler->gameFinished(didNotFinish ? 1 : 0, isReplayGameState());
}

// [call site] The usage tracking hears that a game ended.
void Track::trackGameEnded() {}

// The running game mode's score values, packed. Without a game mode: none.
bool Track::bestScoreOfRun(int64_t& packed) const
{
    GameBase* game = GameBase::getInstance();
    IGameMode* mode = game != nullptr && game->m_pGameModeSupport != nullptr
                          ? game->m_pGameModeSupport->getCurrentGameMode()
                          : nullptr;
    if (mode == nullptr)
        return false;
    packed = static_cast<int64_t>(mode->packScore(mode->getScoreValue(0), mode->getScoreValue(1)));
    return true;
}

// In the skill game (mode 3): a catalogue track is selected in the skill game, then the skill
// game's per-tick update runs.
void Track::runSkillGameTick()
{
    GameModeSkillGame* skillGame = m_settings.getSkillGame();
    if (skillGame != nullptr && getGameMode() == TrackSettings::kGameModeSkillGame)
        skillGame->selectAndUpdate(m_trackId, isUserTrack());
}

// [call site] Platform achievement 18 in the editor's test drive with more than four control
// points on the driving-line master (VelbyWrapper::unlockAchievement).
void Track::unlockTestDriveAchievement() {}

// ---- Load completion's neighbours ----

// The race processor takes the first local bike (or none) as its camera bike.
void Track::setProcessorCameraBike()
{
    if (GameProcessor* processor = GameProcessor::ofGame())
        processor->setFollowedBike(getLocalBike(0));
}

void Track::putFirstBikeOnDrivingLine()
{
    if (Bike* bike = getLocalBike(0))
        bike->setDrivingLine(0);
}

// Every local, then every remote bike takes the first checkpoint of the list.
void Track::giveBikesFirstCheckpoint()
{
    pointBikesAtFirstCheckpoint();
}

// The nodes remember the state that a restart gives back.
void Track::tellTriggersTrackLoaded()
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->captureInitialState();
}

// [call site] The camera-object manager makes its default camera 1 current in a same-screen game,
// its default camera 0 in any other.
void Track::setDefaultCameraForGameType() {}

// [call site] The multiplayer game processor hears that the session's game loading ended.
void Track::endSessionGameLoading() {}

// The base world's terrain rebuilds its foliage: every cell of layer 0, then of layer 1, is
// released to be built again. Nothing without a terrain object.
void Track::refreshTerrainAfterLoad()
{
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains())
        terrain->resetFoliage();
}

// The area-clear manager hears that loading finished: it builds its grid and hides what it covers.
void Track::tellAreaClearLoaded()
{
    if (m_areaClear != nullptr)
        m_areaClear->onTrackLoaded();
}

// ---- Triggers ----

// The trigger system's race notice with 0.
void Track::tellTriggersRaceStep()
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->onRaceEvent(0);
}

// The local player finished an online race: the trigger system stops.
void Track::clearTriggerRaceFlag()
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->setActive(false);
}

// ---- Bikes ----

// Per local bike still racing (neither 0x80 nor 0x100): the distance statistic of the active
// user's bike, the crossing test, the end conditions (finish flag 0x200, the race time limit, 500
// faults; in a multiplayer game the bike's race over at a speed below 1.0 more than 120 ticks
// after its crash) and the finish, with m_crashReported in a network game.
void Track::tickLocalBikesForFinish()
{
    const bool multiplayer = m_gameType != GameTypeSinglePlayer;
    const int32_t active = systemActiveController();
    const int32_t activeSlot = active >= 0 && active < kMaxBikes ? m_controllerToLocalBike[active] : -1;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        Bike* bike = m_localBikes[i];
        if (bike->hasFlag(Bike::FlagRaceOver | Bike::FlagFinishQueued))
            continue;
        if (activeSlot == static_cast<int32_t>(i) && !isReplayGameState())
            addDistanceToStatistics(bike);
        bike->checkCheckpoints();
        bool ended = bike->hasFlag(Bike::FlagFinishReached) || m_raceTicks >= kRaceTickLimit ||
                     bike->getFaults() >= static_cast<uint32_t>(kFaultLimit);
        if (multiplayer && bikeRaceOver(bike) && bikeBodySpeed(bike) < 1.0f &&
            bike->m_tickCount - bike->m_crashTick > race_neighbours::kRaceOverTicks)
            ended = true;
        if (ended) {
            if (m_gameType != GameTypeLocalMultiplayer)
                stopRecordingAndSampling();
            bike->finishRace();
        } else if (m_gameType == GameTypeGlobalMultiplayer && bike->hasFlag(Bike::FlagCrashProcessed) &&
                   !bikeRaceOver(bike)) {
            m_crashReported = 1;
        }
    }
}

// Every local bike ticks; true when all of them have the finished flag. Without bikes: false.
bool Track::stepLocalBikes()
{
    bool allFinished = m_localBikeCount > 0;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        m_localBikes[i]->update();
        allFinished = allFinished && m_localBikes[i]->hasFlag(Bike::FlagRaceOver);
    }
    return allFinished;
}

// The per-step update of every remote bike (supercross): its engine sounds follow its image.
void Track::stepRemoteBikes()
{
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i)
        m_remoteBikes[i]->updateEngineSounds();
}

// Over without a bike.
bool Track::bikeRaceOver(Bike* bike) const
{
    return bike == nullptr || !bike->isRacing();
}

// The bike's player index in the session: its bike number.
uint32_t Track::bikePlayerIndex(Bike* bike) const
{
    return bike != nullptr ? bike->getBikeNumber() : 0;
}

// The race-over flag, with m_raceTicks as its tick.
void Track::setBikeFinished(Bike* bike)
{
    if (bike != nullptr)
        bike->setRaceOver(true);
}

void Track::setLocalBikesFinished()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        setBikeFinished(m_localBikes[i]);
}

// The bike's body position; the origin without a bike.
kz::Vector3<float> Track::bikeBodyPosition(Bike* bike) const
{
    return bike != nullptr ? bike->getBikeBodyPosition() : kz::Vector3<float>();
}

// The bike's fault count; 0 without a bike.
int32_t Track::localBikeFaults(Bike* bike) const
{
    return bike != nullptr ? static_cast<int32_t>(bike->getFaults()) : 0;
}

// The input recording and the ghost sampling stop where they run.
void Track::stopRecordingAndSampling()
{
    if (UserInputRecorder* recorder = inputRecorder(); recorder != nullptr && recorder->isRecording())
        recorder->finishRecording();
    stopGhostSampling();
}

// ---- The multiplayer session ----

// [call site] The multiplayer game processor's session and its race round. Without one: none.
Track::SessionCountdown Track::sessionCountdownStage(int32_t& remainingMs) const
{
    remainingMs = 0;
    return SessionCountdown::None;
}

// [call site] Whether the session has entered its state 14.
bool Track::sessionEnteredState14() const
{
    return false;
}

// [call site] Program::resetLogicClock to the current microsecond time + m_roundTimeOffset x 1000.
void Track::rebaseLogicClockForRound() {}

// [call site] The multiplayer state synchroniser is switched on.
void Track::switchStateSynchroniserOn() {}

// [call site] One step of the multiplayer state synchroniser.
void Track::stepMultiplayerSynchroniser() {}

// [call site] Whether the session has a race-start timer. Without a session: no.
bool Track::sessionHasRaceStartTimer() const
{
    return false;
}

// [call site] kz::StateMachine::requestTransition (15, -1, 0, 0, 0) on the session's machine.
void Track::requestSessionRaceOver() {}

// [call site] The session's player record: the finishing text ("MP_DNF" and the name, or the name
// or "MP_YOU", "MP_FINISHED" and the place), the round's end reported to the session, the text to
// the message display and the frame capture stopped; true when a session took the finish.
// Without a session: false.
bool Track::finishLocalBikeInSession(Bike* bike, bool didNotFinish)
{
    (void)bike;
    (void)didNotFinish;
    return false;
}

// [call site] The largest delay the session's messaging group reports for its connected peers of
// the two race-carrying kinds above state 3. Without a session: 0.
int32_t Track::largestPeerDelay() const
{
    return 0;
}

// ---- The finish's delayed operation ----

// In a network game the peers' delay in frames; none otherwise.
int32_t Track::finishFrameDelay() const
{
    return m_gameType == GameTypeGlobalMultiplayer ? getNetworkInputDelay(m_gameType) : 0;
}

void Track::queueTrackFinished(int32_t kind, int32_t reason, int32_t frames)
{
    if (DelayedOperationQueue* queue = gameOperationQueue())
        queue->queueOperation(new DOTrackFinished(kind, reason, nullptr, frames), race_neighbours::kFinishQueueRow,
                              frames);
}
