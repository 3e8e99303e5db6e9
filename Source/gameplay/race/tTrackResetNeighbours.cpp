// Neighbours of a reset. Until each of them is part of the game the track answers as it does
// without it; the steps the track does itself are in tTrackReset.cpp and tTrackRestore.cpp.
#include "Source/gameplay/track/tTrack.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/race/tGameProcessor.h"

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/GameStates/tGameStatePlay.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>

// The listener stands at the checkpoint's object (the origin without one), facing +z, and the
// sound system runs one update so that the next sounds start from there. Nothing without one.
void Track::placeSoundListener(const Checkpoint* checkpoint)
{
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    if (sound == nullptr)
        return;
    sound->stopCategory("Default");
    kz::Vector3<float> position;
    if (checkpoint != nullptr && checkpoint->m_object != nullptr)
        position = checkpoint->m_object->getTransformedPosition();
    sound->setListenerPosition(position);
    sound->setListenerOrientation(kz::Vector3<float>(0.0f, 0.0f, 1.0f), kz::Vector3<float>(0.0f, 1.0f, 0.0f));
    sound->update(0.0f);
}

void Track::stopSoundSystemSounds()
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->stopAllSources(true);
}

// The logic loop's pacing: 1 riding, 3 editing; the loop reads it every frame. The pacing starts
// again from the current time. Nothing without the program.
void Track::setLogicMode(uint32_t mode)
{
    if (Program* program = Program::getInstance()) {
        program->setPacingMode(mode);
        program->resetLogicTime(0);
    }
}

void Track::restartFrameTiming()
{
    if (Program* program = Program::getInstance())
        program->getRenderMonitor().reset();
}

void Track::adjustTicks(int32_t ticks)
{
    KZ_LOG_INFO("Adjusting tick counter by %d ticks\n", ticks);
    // A reset that adds ticks while recording stores them, so that the replay adds them there too.
    if (UserInputRecorder* recorder = inputRecorder(); recorder != nullptr && recorder->isRecording() && m_restoring != 0)
        recorder->addTickAdjustment(static_cast<int32_t>(m_raceTicks), ticks);
    m_raceTicks += static_cast<uint32_t>(ticks);
    if (Program* program = Program::getInstance())
        program->stepLogicTime(ticks);
    // [call site] The multiplayer subsystem's tick total grows by the same ticks.
}

// ---- The local bikes ----

// The first local bike's current checkpoint; none without local bikes.
Checkpoint* Track::firstBikeCheckpoint() const
{
    const Bike* bike = getLocalBike(0);
    return bike != nullptr && bike->getCheckpoint() != nullptr ? bike->getCheckpoint()->m_value : nullptr;
}

// The highest checkpoint index any local bike reached; -1 without one on a checkpoint.
int32_t Track::highestLocalBikeCheckpointIndex() const
{
    int32_t highest = -1;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if (m_localBikes[i]->getCheckpoint() != nullptr)
            highest = std::max(highest, m_localBikes[i]->getCheckpointIndex());
    }
    return highest;
}

// In single play the first local bike may ask for a reset again.
void Track::clearFirstBikeResetPending()
{
    if (Bike* bike = getLocalBike(0))
        bike->clearFlags(Bike::FlagResetPending);
}

void Track::addFaultToLocalBikes()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        m_localBikes[i]->setFaults(m_localBikes[i]->getFaults() + 1);
}

// With ResetKeepCheckpoint a local bike at the last checkpoint steps back to the one before it;
// without it every local bike takes the checkpoint's node (none when it is not in the list).
void Track::setLocalBikeRestartCheckpoints(uint32_t flags, Checkpoint* checkpoint)
{
    if ((flags & ResetKeepCheckpoint) != 0) {
        for (uint32_t i = 0; i < m_localBikeCount; ++i)
            m_localBikes[i]->stepBackFromFinishCheckpoint();
        return;
    }
    kz::List<Checkpoint*>::Node* node = checkpointNodeOf(checkpoint);
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        m_localBikes[i]->setCheckpoint(node);
}

kz::List<Checkpoint*>::Node* Track::checkpointNodeOf(const Checkpoint* checkpoint)
{
    kz::List<Checkpoint*>::Node* node = m_checkpoints.getHead();
    while (node != nullptr && node->m_value != checkpoint)
        node = node->m_next;
    return node;
}

void Track::clearLocalBikeFaults()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        m_localBikes[i]->setFaults(0);
}

void Track::takeLocalBikesOutOfWorld()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        m_localBikes[i]->remove();
}

// Every local bike is reset at its checkpoint. A paused reset (the editor's) then shows each bike
// in the display mode of the game state, which draws a hidden bike or rider transparent in the
// editor instead of leaving it out.
void Track::resetLocalBike(uint32_t flags)
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        m_localBikes[i]->resetToCheckpoint(false);
        if ((flags & ResetPaused) != 0)
            m_localBikes[i]->applyVisibility(currentVisibilityMode());
    }
}

// Network game. A checkpoint reset sends each local bike's state again. A full reset brings the
// session in step again: every local bike gets its network image, every remote bike takes the
// checkpoint, leaves the world, is reset there and gets its network image, and the state
// synchroniser starts afresh.
void Track::resetNetworkBikes(uint32_t flags, Checkpoint* checkpoint)
{
    if ((flags & ResetCheckpoint) != 0) {
        for (uint32_t i = 0; i < m_localBikeCount; ++i)
            m_localBikes[i]->syncForReset();
        return;
    }
    resyncSessionForReset();
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        setUpNetworkImage(m_localBikes[i]);
    kz::List<Checkpoint*>::Node* node = checkpointNodeOf(checkpoint);
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i) {
        Bike* bike = m_remoteBikes[i];
        bike->setCheckpoint(node);
        bike->remove();
        bike->resetToCheckpoint(false);
        setUpNetworkImage(bike);
    }
    restartStateSynchroniser();
}

// [call site] The session state is synchronised again and its players are registered with the
// network state synchroniser.
void Track::resyncSessionForReset() {}

// The bike's network image is registered with the state synchroniser.
void Track::setUpNetworkImage(Bike* bike)
{
    bike->setupSynchronization();
}

// [call site] The network state synchroniser starts afresh.
void Track::restartStateSynchroniser() {}

// The race processor hears of the reset at once and places the camera for it.
void Track::resetRaceProcessor(uint32_t flags)
{
    GameProcessor* processor = GameProcessor::ofGame();
    if (processor == nullptr)
        return;
    processor->onTrackReset(flags, firstBikeCheckpoint() != nullptr);
    processor->updateCamera(0);
}

void Track::fireFirstBikeCheckpointTrigger(int32_t value)
{
    if (Bike* bike = getLocalBike(0))
        bike->notifyCheckpointTrigger(value);
}

// The renderer's main camera is pointed at the first local bike's model.
void Track::pointRendererCameraAtFirstBike()
{
    const Bike* bike = getLocalBike(0);
    kz::graphics::engine::Camera* camera = m_renderer != nullptr ? m_renderer->getMainCamera() : nullptr;
    if (bike == nullptr || bike->getModel() == nullptr || camera == nullptr)
        return;
    camera->lookAt(bike->getModel()->getTransformedPosition());
    camera->updateTransformMatrix();
    camera->updateMatrices();
    camera->updateFrustum();
}

// The first local bike's restart checkpoint counts as passed (flag 0x10 in both flag words of its
// object's data) when the bike has one that names a checkpoint object.
void Track::passFirstBikeRestartCheckpoint()
{
    const Bike* bike = getLocalBike(0);
    if (bike == nullptr || !bike->hasCheckpoint())
        return;
    if (TrackObjectData* data = TrackObjectData::of(bike->getCheckpoint()->m_value->m_object)) {
        data->flags |= kCheckpointPassed;
        data->animationFlags |= kCheckpointPassed;
    }
}

// ---- Game states, menus, statistics and the input recorder ----

// Whether a menu game state is current.
bool Track::isMenuGameState() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pGameState != nullptr && game->m_pGameState->getTypeId() == GameState::TypeMenus;
}

UserInputRecorder* Track::inputRecorder() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserInputRecorder : nullptr;
}

// Whether the input recorder plays back. Without it: whether the track started a playback.
bool Track::inputPlaybackRunning() const
{
    const UserInputRecorder* recorder = inputRecorder();
    return recorder != nullptr ? recorder->isPlayingBack() : m_playbackActive != 0;
}

// The menus hear that no checkpoint reset took place.
void Track::notifyCheckpointResetRefused()
{
    FlashCallBacks::trackResetFinished();
}

void Track::queueHideCrashInfoMenuCall()
{
    FlashCallBacks::hideCrashInfo();
}

// A checkpoint restart counts as a B press, a full restart as a run played.
void Track::addRestartStatistic(bool checkpointRestart)
{
    ProfileStatsHandler* statistics = PlayerProfileData::gameStatistics();
    if (statistics == nullptr)
        return;
    if (checkpointRestart)
        ++statistics->m_bPresses;
    else
        ++statistics->m_tracksPlayed;
}

// The input recorder starts recording (and the ghost sampler sampling).
void Track::startInputRecording(bool withGhostSampling)
{
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->startRecording();
    if (withGhostSampling)
        startGhostSampling();
}

void Track::startInputPlayback()
{
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->startPlayback();
}

// The input recorder stops and forgets its words.
void Track::stopInputRecorder()
{
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->clear();
}

// [call site] For a catalogue track: TelemetryManager::setStatRestart (kind, track id, the
// index of the first bike's checkpoint, bike id).
void Track::reportRestartTelemetry(int32_t kind)
{
    (void)kind;
}

// A play state switches into replay mode, a replay state back into play mode.
void Track::switchPlayStateMode(bool replay)
{
    GameBase* game = GameBase::getInstance();
    if (auto* play = dynamic_cast<GameStatePlay*>(game != nullptr ? game->m_pGameState : nullptr))
        play->setReplayMode(replay);
}

// In single play the statistics handler starts the track with the replay bit. [call site] The usage
// tracking's TrackingManager::startRun likewise.
void Track::startRunStatistics(uint32_t flags)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pStatsHandler != nullptr)
        game->m_pStatsHandler->startTrack((flags & ResetReplay) != 0);
}

// [call site] Whether an endurance run is active. Without one: no.
bool Track::enduranceRunActive() const
{
    return false;
}

void Track::addRaceTicksToPlaytime()
{
    if (ProfileStatsHandler* statistics = PlayerProfileData::gameStatistics())
        statistics->addTicksToPlaytime(m_raceTicks);
}

// How many ticks the played-back recording is ahead of m_raceTicks: the ticks its recording added
// at a reset at this tick. 0 unless this run is a replay: a reset that leaves a replay still finds
// the recorder playing back until the reset has stopped it.
int32_t Track::recordingTicksAhead() const
{
    const UserInputRecorder* recorder = inputRecorder();
    if (recorder == nullptr || !recorder->isPlayingBack() || m_playbackActive == 0)
        return 0;
    return recorder->getTickAdjustment(static_cast<int32_t>(m_raceTicks));
}

// [call site] Network checkpoint reset: a playing-back recorder skips to m_raceTicks (0 ticks);
// a recording one gives the whole ticks (16666 microseconds each) by which the logic clock is
// behind the high-resolution clock. Without the recorder: 0.
int32_t Track::catchUpTicks() const
{
    return 0;
}

// [call site] TutorialHandler: whether a help dialog is shown. Without it: no.
bool Track::tutorialShowsHelp() const
{
    return false;
}

// The skill game (game mode 3) selects a catalogue track and samples its data sources.
void Track::runSkillGameReset()
{
    GameModeSkillGame* skillGame = m_settings.getSkillGame();
    if (skillGame != nullptr && getGameMode() == TrackSettings::kGameModeSkillGame)
        skillGame->selectAndUpdate(m_trackId, isUserTrack());
}

// ---- Graphics: renderer, virtual texture, particles and effects ----

namespace {

// Loader passes of the virtual texture that a reset runs.
constexpr int kResetVirtualTexturePasses = 32;

kz::graphics::engine::VirtualTexture* resetVirtualTexture()
{
    return kz::getServiceAs<kz::graphics::engine::VirtualTexture>(kz::ServiceVirtualTexture);
}

} // namespace

void Track::signalVirtualTexturePasses()
{
    if (kz::graphics::engine::VirtualTexture* texture = resetVirtualTexture()) {
        for (int pass = 0; pass < kResetVirtualTexturePasses; ++pass)
            texture->signalLoader();
    }
}

void Track::awaitVirtualTexturePasses()
{
    if (kz::graphics::engine::VirtualTexture* texture = resetVirtualTexture()) {
        for (int pass = 0; pass < kResetVirtualTexturePasses; ++pass)
            texture->waitLoader();
    }
}

void Track::setRendererRefresh()
{
    if (m_renderer != nullptr)
        m_renderer->requestEnvironmentRefresh();
}

// [call site] The track renderer's pending light flag is cleared.
void Track::clearRendererLightFlag() {}

// The environment of the reset track at once (blend weight 1.0).
void Track::applyRendererEnvironment()
{
    if (m_renderer == nullptr)
        return;
    m_renderer->applyTrackEnvironment();
    m_renderer->setBlendWeight(1.0f);
}

// The particle world drops every pool and restarts its random numbers.
void Track::resetParticleSystem()
{
    clearParticles();
}

// ---- Managers, triggers and the game's object lists ----

// [call site] GameBase's list of broken objects waiting to be processed is emptied.
void Track::clearGameBrokenObjects() {}

// [call site] The physics world's table of objects touched in the last step is emptied; nothing
// writes it yet.
void Track::clearTouchedObjects() {}

// The changes events queued before the reset are forgotten; the trigger system runs again.
void Track::notifyTriggersResetRunning()
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current()) {
        triggers->getPendingModifications().clear();
        triggers->setActive(true);
    }
}

// The fallback camera becomes the active one again.
void Track::activateDefaultCamera()
{
    if (m_cameraObjects != nullptr)
        m_cameraObjects->activateFallbackCamera();
}

// The trigger system restarts from where the race restarts: 0 the start, 1 a checkpoint.
void Track::tellTriggersRestartPoint(int32_t restartPoint)
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->restart(restartPoint != 0);
}

// The events may restore their state again at the next reset; the force objects are aimed and
// keep their orientation, the area forces renew their type keys; every camera is placed again.
// The managers that keep reset state of their own. [call site] The editor's selection is reset
// too once the editor has one.
void Track::resetTrackManagers(uint32_t flags)
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->clearRestoreFlags();
    if (m_forceObjectManager != nullptr) {
        m_forceObjectManager->updateDirections();
        m_forceObjectManager->storeRotations();
    }
    if (m_areaForces != nullptr)
        m_areaForces->reset();
    // A checkpoint reset is the partial one: objects excluded from it stay where they are.
    if (m_physicsConnections != nullptr) {
        const bool partial = (flags & ResetCheckpoint) != 0;
        m_physicsConnections->restoreAllPivots(partial);
        m_physicsConnections->resetAll(partial);
        // The editor shows the pivots where the frames put them.
        if (isEditorGameState())
            m_physicsConnections->pivotsFromFrames();
    }
    if (m_cameraObjects != nullptr)
        m_cameraObjects->updateAll(true);
}

// [call site] The physics activation restore of every object.
void Track::restoreActivation() {}
