// The one entry of every restart: from the start, from a checkpoint, into a replay, or a pause.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tGamePlayListener.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzOctreeItem.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsServices.h"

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
    clearTouchedObjects();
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
    if (!isEditorGameState() && m_gameType == GameTypeSinglePlayer)
        startRunStatistics(flags);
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
