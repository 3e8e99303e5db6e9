// The one entry of every restart: from the start, from a checkpoint, into a replay, or a pause.
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOObjectBreak.h"
#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tGamePlayListener.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsServices.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>

using kz::BaseObject;
using kz::OctreeItem;

namespace {

constexpr uint32_t kCountdownSkipBits = Track::ResetPaused | Track::ResetSkipCountdown;
constexpr int32_t kEditorTestDriveRunning = 4;

} // namespace

void Track::resetToStart(uint32_t flags)
{
    reset(flags, firstCheckpoint());
}

bool Track::refusesFinishedReset(uint32_t flags) const
{
    if ((flags & (ResetCheckpoint | ResetFastMask)) == 0 || (flags & ResetEvenWhenFinished) != 0)
        return false;
    if (getState() <= StateStarted)
        return false;
    return !isEditorGameState() || editorTestDriveState() == kEditorTestDriveRunning;
}

void Track::reset(uint32_t flags, Checkpoint* checkpoint)
{
    if (m_heldReset.pausedByPlayer && (flags & (ResetPauseOnly | ResetPaused)) == 0) {
        KZ_LOG_INFO("Track reset 0x%x held until the pause ends\n", flags);
        m_heldReset.held = true;
        m_heldReset.flags = flags;
        m_heldReset.checkpoint = checkpoint;
        return;
    }
    if (refusesFinishedReset(flags)) {
        KZ_LOG_WARNING("Not accepting fast/checkpoint reset when track already finished\n");
        notifyCheckpointResetRefused();
        if (m_gameType == GameTypeSinglePlayer)
            clearFirstBikeResetPending();
        return;
    }
    if (editorOutsideTestDrive() && (flags & kCountdownSkipBits) == 0)
        return;
    signalVirtualTexturePasses();
    queueHideCrashInfoMenuCall();
    m_didNotFinish = 0;
    m_countdownVisible = 0;
    m_heatInfoHidden = 0;
    if ((flags & ResetFastMask) != 0)
        fastReset(flags, checkpoint);
    else if ((flags & ResetPauseOnly) != 0)
        requestPause();
    else
        fullReset(flags, checkpoint);
    awaitVirtualTexturePasses();
    setRendererRefresh();
    clearGameBrokenObjects();
    // The debris the restore took away must not be removed again a second later.
    clearDebrisRemovalList();
}

void Track::fastReset(uint32_t flags, Checkpoint* checkpoint)
{
    m_showCountdownAtOnce = 1;
    resetInternal(flags | ResetCheckpoint, checkpoint);
    addRestartStatistic(true);
    rewindGhostSampler();
    if (m_gameType == GameTypeSinglePlayer && !inputPlaybackRunning() && firstBikeAtFirstCheckpoint() &&
        (flags & ResetNeverAtStart) == 0) {
        m_playbackActive = 0;
        startInputRecording(false);
    }
    reportRestartTelemetry(1);
}

void Track::requestPause()
{
    KZ_LOG_INFO("Pause mode set %d\n", 1);
    if (m_gameType == GameTypeGlobalMultiplayer)
        m_pauseRequested = 1;
    else
        m_paused = 1;
    if (isPaused())
        stopVibration(false);
}

void Track::fullReset(uint32_t flags, Checkpoint* checkpoint)
{
    m_playbackActive = 0;
    if (m_gameType == GameTypeSinglePlayer) {
        const Checkpoint* current = firstBikeCheckpoint();
        if (current != nullptr && current->m_index != 0)
            reportRestartTelemetry(0);
        if ((flags & ResetReplay) != 0) {
            switchPlayStateMode(true);
            m_playbackActive = 1;
            startInputPlayback();
        } else {
            switchPlayStateMode(false);
        }
    }
    m_showCountdownAtOnce = 0;
    resetInternal(flags, checkpoint);
    addRestartStatistic(false);
    if (m_gameType == GameTypeLocalMultiplayer)
        startInputRecording(false);
    else if ((flags & ResetStartRecording) != 0)
        startInputRecording(true);
    else if ((flags & ResetReplay) == 0)
        stopInputRecorder();
}

void Track::resetInternal(uint32_t flags, Checkpoint* checkpoint)
{
    m_resetFlags = flags;
    m_resetting = 1;
    m_restoring = 1;
    KZ_LOG_INFO("Resetting track with flags: 0x%x\n", flags);
    m_vibrationSuspended = 0;
    m_firstTickAfterReset = 1;
    m_objectSoundsMuted = 0;
    m_lastCountdownSecond = -1;
    placeSoundListener(checkpoint);

    m_crashReported = 0;
    for (Bike*& bike : m_respawnQueue)
        bike = nullptr;
    m_respawnCount = 0;
    for (BaseObject* object : m_soundObjects)
        if (auto* sound = dynamic_cast<kz::graphics::engine::SoundObject*>(object))
            sound->releaseSources();

    if ((flags & ResetCheckpoint) != 0 && (flags & ResetNoFault) == 0)
        addFaultToLocalBikes();
    setLocalBikeRestartCheckpoints(flags, checkpoint);
    // The physics world keeps no table of the objects touched in a step to empty here: contacts
    // reach the trigger system report by report, and the reset notice clears what it gathered.
    notifyTriggersResetRunning();

    m_shortCountdown = (flags & ResetCheckpoint) != 0 ? 1 : 0;
    m_paused = (flags & ResetPaused) != 0 ? 1 : 0;
    if ((flags & ResetFastMask) == 0)
        m_pauseRequested = 0;
    if (tutorialShowsHelp())
        m_paused = 1;
    activateDefaultCamera();

    bool fireTrigger = false;
    const bool atStart = restartsAtStart(flags);
    if (atStart)
        restartAtStart(flags, fireTrigger);
    else
        restartAtCheckpoint(fireTrigger);

    clearRendererLightFlag();
    takeLocalBikesOutOfWorld();
    const bool fullRestore = (flags & ResetNeverAtStart) == 0 &&
                             ((flags & kCountdownSkipBits) != 0 || m_checkpoints.isEmpty() || firstBikeAtFirstCheckpoint());
    restoreObjects(true, fullRestore, flags);
    if (atStart)
        restartWorldInTrackOrder();
    resetLocalBikesInWorld(flags);
    adjustLogicClock(flags, checkpoint);
    if ((flags & kCountdownSkipBits) == 0)
        resetRaceProcessor(flags);
    if (m_localBikeCount > 0)
        notifyCrashListenersOfReset(flags);

    if (m_sceneObjectTable != nullptr)
        m_sceneObjectTable->resetChanged(true);
    m_resetting = 0;
    if ((flags & ResetKeepTriggerStart) == 0)
        tellTriggersRestartPoint(restartsFromStartForTriggers(flags, kCountdownSkipBits) ? 0 : 1);
    resetTrackManagers(flags);
    if (fireTrigger) {
        const bool atStart = firstBikeAtFirstCheckpoint() && (flags & ResetNeverAtStart) == 0;
        fireFirstBikeCheckpointTrigger((flags & ResetFireTrigger) != 0 || atStart ? 1 : 0);
    }
    pointRendererCameraAtFirstBike();

    m_bestScore = INT64_MIN;
    runSkillGameReset();
    applyRendererEnvironment();

    m_resetTick = static_cast<int32_t>(m_raceTicks);
    resetActivatedPhysics(!fullRestore);
    // The objects are active again: their effects appear already running.
    if (m_renderer != nullptr)
        m_renderer->requestParticleWarmUp();
    for (OctreeItem* group : m_groupsKind0) {
        group->calculatePositionAndRadius(false);
        if (group->getCurrentOctree() == m_sceneObjectTable.get())
            group->updateOctree();
    }
    if (m_gameType == GameTypeGlobalMultiplayer && (flags & ResetCheckpoint) != 0)
        adjustTicks(catchUpTicks());
    m_restoring = 0;
    m_resetFlags = 0;
}

bool Track::restartsAtStart(uint32_t flags) const
{
    if ((flags & ResetFastMask) == 0)
        return true;
    if (m_gameType != GameTypeSinglePlayer || inputPlaybackRunning())
        return false;
    return firstBikeAtFirstCheckpoint() && (flags & ResetNeverAtStart) == 0;
}

bool Track::restartsFromStartForTriggers(uint32_t flags, uint32_t countdownBits) const
{
    return (firstBikeAtFirstCheckpoint() || (flags & countdownBits) != 0) && (flags & ResetNeverAtStart) == 0;
}

void Track::restartAtStart(uint32_t flags, bool& fireTrigger)
{
    const bool checkpointReset = (flags & ResetCheckpoint) != 0;
    // Still loading, the start waits for the load to complete.
    const bool started = getState() > StateLoadingGraphics;
    if (started) {
        setState(StateStarting);
        m_countdownTicks = 0;
        m_startRequested = 0;
        if (m_gameType == GameTypeSinglePlayer && !inputPlaybackRunning())
            restartFrameTiming();
    } else {
        m_startRequested = 1;
    }
    m_countdownTicks = 0;
    if (!isEditorGameState()) {
        if (m_gameType == GameTypeSinglePlayer)
            startRunStatistics(flags);
        startTrackedRun(flags);
    }
    if (!(enduranceRunActive() && checkpointReset)) {
        if (checkpointReset)
            addRaceTicksToPlaytime();
        m_raceTicks = 0;
        m_allFinishedTick = kNoTick;
        m_resetTick = 0;
        clearLocalBikeFaults();
    }
    if (started && m_gameType == GameTypeSinglePlayer && (flags & (ResetCheckpoint | kCountdownSkipBits)) != 0) {
        setState(StateStarted);
        if (checkpointReset)
            fireTrigger = true;
    }
    if (!isMenuGameState())
        resetCheckpointObjects(checkpointReset);
    if (GameBase* game = GameBase::getInstance())
        game->loadConfig();
    readPhysicsSettings();
}

void Track::resetCheckpointObjects(bool checkpointReset)
{
    const Checkpoint* first = firstCheckpoint();
    for (Checkpoint* checkpoint : m_checkpoints) {
        for (uint32_t& time : checkpoint->m_splitTime)
            time = 0;
        TrackObjectData* data = TrackObjectData::of(checkpoint->m_object);
        if (data == nullptr)
            continue;
        const bool isFirst = checkpoint == first;
        data->flags = static_cast<uint16_t>((data->flags & ~kCheckpointPassed) | (isFirst ? kCheckpointPassed : 0));
        data->runtimeValue = isFirst && checkpointReset ? kFirstCheckpointTimer : 0.0f;
    }
}

void Track::restartAtCheckpoint(bool& fireTrigger)
{
    setState(StateStarted);
    fireTrigger = true;
    if (isMenuGameState())
        return;
    const int32_t reached = highestLocalBikeCheckpointIndex();
    for (Checkpoint* checkpoint : m_checkpoints) {
        TrackObjectData* data = TrackObjectData::of(checkpoint->m_object);
        if (data == nullptr)
            continue;
        const bool passed = checkpoint->m_index <= reached;
        data->runtimeValue = passed ? kPassedCheckpointTimer : 0.0f;
        data->flags = static_cast<uint16_t>((data->flags & ~kCheckpointPassed) | (passed ? kCheckpointPassed : 0));
    }
}

void Track::resetLocalBikesInWorld(uint32_t flags)
{
    // The bikes' bodies are made again while they are reset, even where body creation is held.
    kz::BulletWorld* world = kz::physics::worldService();
    const bool suspended = world != nullptr && (world->getFlags() & kz::BulletWorld::kFlagBodyCreationSuspended) != 0;
    if (world != nullptr)
        world->removeFlags(kz::BulletWorld::kFlagBodyCreationSuspended);
    resetLocalBike(flags);
    if (suspended)
        world->addFlags(kz::BulletWorld::kFlagBodyCreationSuspended);
}

void Track::adjustLogicClock(uint32_t flags, Checkpoint* checkpoint)
{
    switch (m_gameType) {
    case GameTypeSinglePlayer:
        if (const int32_t ahead = recordingTicksAhead(); ahead > 0)
            adjustTicks(ahead);
        setLogicMode(isEditorGameState() ? 3u : 1u);
        break;
    case GameTypeLocalMultiplayer:
        setLogicMode(1u);
        break;
    case GameTypeGlobalMultiplayer:
        resetNetworkBikes(flags, checkpoint);
        if ((flags & ResetCheckpoint) == 0)
            setLogicMode(1u);
        break;
    }
}

void Track::notifyCrashListenersOfReset(uint32_t flags)
{
    const bool hasCheckpoint = firstBikeCheckpoint() != nullptr;
    const kz::List<IGamePlayListener*> listeners(m_crashListeners);
    for (IGamePlayListener* listener : listeners)
        listener->onTrackReset(flags, hasCheckpoint);
}

Checkpoint* Track::firstCheckpoint() const
{
    return m_checkpoints.isEmpty() ? nullptr : m_checkpoints.getHead()->m_value;
}

Checkpoint* Track::lastCheckpoint() const
{
    return m_checkpoints.isEmpty() ? nullptr : m_checkpoints.getTail()->m_value;
}

bool Track::firstBikeAtFirstCheckpoint() const
{
    const Checkpoint* current = firstBikeCheckpoint();
    return current != nullptr && current == firstCheckpoint();
}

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

// The logic loop's pacing: 1 riding, 3 editing; the loop reads it every frame. The pacing starts
// again from the current time. Nothing without the program.
void Track::setLogicMode(uint32_t mode)
{
    LogicClock& clock = worldContext().logicClock();
    clock.setPacingMode(mode);
    clock.resetLogicTime(0);
}

void Track::adjustTicks(int32_t ticks)
{
    KZ_LOG_INFO("Adjusting tick counter by %d ticks\n", ticks);
    // A reset that adds ticks while recording stores them, so that the replay adds them there too.
    if (UserInputRecorder* recorder = inputRecorder(); recorder != nullptr && recorder->isRecording() && m_restoring != 0)
        recorder->addTickAdjustment(static_cast<int32_t>(m_raceTicks), ticks);
    m_raceTicks += static_cast<uint32_t>(ticks);
    worldContext().logicClock().stepLogicTime(ticks);
    if (kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance())
        multiplayer->addTicks(ticks);
}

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

// The race processor hears of the reset at once and places the camera for it.
void Track::resetRaceProcessor(uint32_t flags)
{
    GameProcessor* processor = GameProcessor::ofGame();
    if (processor == nullptr)
        return;
    processor->onTrackReset(flags, firstBikeCheckpoint() != nullptr);
    processor->updateCamera(0);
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

// Whether a menu game state is current.
bool Track::isMenuGameState() const
{
    return worldContext().gameStateKind() == WorldContext::KindMenus;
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
    worldNotices().trackResetFinished();
}

void Track::queueHideCrashInfoMenuCall()
{
    worldNotices().hideCrashInfo();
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

// The input recorder stops and forgets its words.
void Track::stopInputRecorder()
{
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->clear();
}

// For a catalogue track, the restart record: the kind (1 a checkpoint, 0 the track), the track id,
// the index of the first bike's checkpoint and its bike id.
void Track::reportRestartTelemetry(int32_t kind)
{
    TelemetryManager* telemetry = TelemetryManager::get();
    if (telemetry == nullptr || m_isUserTrack != 0)
        return;
    const Checkpoint* checkpoint = firstBikeCheckpoint();
    const Bike* bike = m_localBikeCount > 0 ? m_localBikes[0] : nullptr;
    telemetry->setStatRestart(kind, m_trackId, checkpoint != nullptr ? checkpoint->m_index : 0,
                              bike != nullptr ? bike->getBikeId() : -1);
}

// A play state switches into replay mode, a replay state back into play mode.
void Track::switchPlayStateMode(bool replay)
{
    worldContext().setPlayReplayMode(replay);
}

// The usage tracking starts a run outside the editor, in every mode; a run reset with the replay
// bit is not tracked.
void Track::startTrackedRun(uint32_t flags)
{
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->startTrack((flags & ResetReplay) != 0);
}

// In single play the statistics handler starts the track with the replay bit.
void Track::startRunStatistics(uint32_t flags)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pStatsHandler != nullptr)
        game->m_pStatsHandler->startTrack((flags & ResetReplay) != 0);
}

// The game's endurance state runs a run of legs; without one: no.
bool Track::enduranceRunActive() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pEnduranceState != nullptr && game->m_pEnduranceState->isActive();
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

// A recording recorder gives the whole ticks by which the program's logic clock is behind real
// time. A playing-back one reads its ticks at m_raceTicks, so it is already there: 0, as without
// the recorder or the program.
int32_t Track::catchUpTicks() const
{
    const UserInputRecorder* recorder = inputRecorder();
    return recorder != nullptr && recorder->isRecording() ? worldContext().logicClock().logicTicksBehind() : 0;
}

// Whether a tutorial help dialog is open; without the game: no.
bool Track::tutorialShowsHelp() const
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->isTutorialPopupShowing();
}

// The skill game (game mode 3) selects a catalogue track and samples its data sources.
void Track::runSkillGameReset()
{
    GameModeSkillGame* skillGame = m_settings.getSkillGame();
    if (skillGame != nullptr && getGameMode() == TrackSettings::kGameModeSkillGame)
        skillGame->selectAndUpdate(m_trackId, isUserTrack());
}

namespace {

// Loader passes of the virtual texture that a reset runs.
constexpr int kResetVirtualTexturePasses = 32;

kz::graphics::engine::VirtualTexture* resetVirtualTexture()
{
    return kz::getService<kz::graphics::engine::VirtualTexture>();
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

// The track renderer keeps no pending light state between resets: nothing to clear.
void Track::clearRendererLightFlag() {}

// The environment of the reset track at once (blend weight 1.0).
void Track::applyRendererEnvironment()
{
    if (m_renderer == nullptr)
        return;
    m_renderer->applyTrackEnvironment();
    m_renderer->setBlendWeight(1.0f);
}

// The breaks still waiting in the main thread's first row (queued by the damage pass and the
// break event before the reset) are called off: the reset has restored their objects.
void Track::clearGameBrokenObjects()
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr)
        return;
    game->m_pDelayedOperationQueue->forEachOperation(0, [](DelayedOperation* operation) {
        if (auto* pending = dynamic_cast<DOObjectBreak*>(operation))
            pending->callOff();
    });
}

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
// The managers that keep reset state of their own; the editor's selection stores its members'
// transforms again.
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
    if (Editor* editor = Editor::current()) {
        ObjectGroupSelection& selection = editor->getSelection();
        for (kz::BaseObject* member : selection.getMembers())
            selection.storeMemberTransform(member);
    }
}

// The type of the editor's current state (1 and 4 are read); 0 without an editor.
int32_t Track::editorTestDriveState() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->getState() != nullptr ? editor->getStateType() : 0;
}
