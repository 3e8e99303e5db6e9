// The track's share of every logic tick: the sound listener, the physics activation around the
// riders, the per-tick objects, the editor's limit warnings and the work of the race state.
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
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
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/online/kzGameSession.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>

namespace track_tick {

constexpr float kObjectStep = 1.0f / 60.0f;
constexpr float kActivationRadiusCap = 100.0f;
constexpr float kInnerActivationRadius = 0.85f;
// Local bikes left out of the activation centre: excluded (0x800) or finished (0x80).
constexpr uint32_t kBikeExcludedFromCentre = 0x800;
constexpr uint32_t kBikeFinished = 0x80;
// "Loaded track for %ums" is logged inside these two windows of elapsed load time.
constexpr uint64_t kSlowLoadFirst[2] = {8001, 8999};
constexpr uint64_t kSlowLoadSecond[2] = {10001, 10999};

bool inWindow(uint64_t value, const uint64_t (&window)[2])
{
    return value >= window[0] && value <= window[1];
}

} // namespace track_tick

bool Track::runTickLogic()
{
    // The last tick's poses, when no frame took them since: a track stepped without a renderer. With
    // one, every tick follows a frame's prepare, and an apply here would write under the Culler and
    // Render rows what this tick posts before its world step.
    if (m_renderer == nullptr)
        m_frameHandOver.applyPosted();
    // 1.
    m_lastContactPair[0] = m_lastContactPair[1] = nullptr;
    m_inWaterObject = nullptr;
    m_lastContactShapes[0] = m_lastContactShapes[1] = -1;
    m_waterDepth = 1000000.0f;
    // 2-4.
    updateSoundListener();
    clearBikeTickFlags();
    updateReverbProbe();
    // 5.
    if (!isActivationHeldByEditor()) {
        kz::Vector3<float> centre;
        float radius = 0.0f;
        computeActivationSphere(centre, radius);
        const State state = getState();
        if (state == StateStarted || state == StateLocallyFinished || state == StateRaceFinished)
            activateObjectsInSphere(false, centre, radius, 0.0f, radius * track_tick::kInnerActivationRadius, true,
                                    0.0f, true, 1, false);
    }
    // 6-7.
    updateAnimatedObjects();
    for (kz::BaseObject* object : m_scriptObjects)
        object->update(track_tick::kObjectStep);
    // 8-9.
    if (!isActivationHeldByEditor())
        updateMusic();
    if (isEditorGameState())
        showEditorLimitWarnings();
    // 10.
    switch (getState()) {
    case StateLoadingGraphics:
        updateLoadingGraphics();
        return true;
    case StateLoaded:
        if (m_startRequested != 0)
            startOnRequest();
        return true;
    case StateStarting:
        pollTrackStart();
        return false;
    case StateStarted:
    case StateLocallyFinished:
        if (!isPaused()) {
            stepRace();
            checkFinishConditions();
        }
        return true;
    case StateRaceFinished:
        stepRace();
        return true;
    default:
        return true;
    }
}

void Track::computeActivationSphere(kz::Vector3<float>& centre, float& radius) const
{
    if (m_localBikeCount < 2) {
        centre = m_physicsActivation != nullptr ? m_physicsActivation->getPosition() : kz::Vector3<float>();
        radius = m_physicsActivation != nullptr ? m_physicsActivation->getVolumeSize() : 0.0f;
        return;
    }
    centre = kz::Vector3<float>();
    radius = 0.0f;
    Bike* counted[kMaxBikes] = {};
    int32_t count = 0;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if ((bikeFlagWord(m_localBikes[i]) & (track_tick::kBikeExcludedFromCentre | track_tick::kBikeFinished)) == 0)
            counted[count++] = m_localBikes[i];
    }
    if (count == 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        centre = centre + bikeHeadPosition(counted[i]);
    centre = centre * (1.0f / static_cast<float>(count));
    for (int32_t i = 0; i < count; ++i)
        radius = std::max(radius, (bikeHeadPosition(counted[i]) - centre).getLength() +
                                      static_cast<float>(m_activationMargin));
    radius = std::min(radius, track_tick::kActivationRadiusCap);
}

void Track::showEditorLimitWarnings()
{
    const auto* world = kz::getService<kz::BulletWorld>();
    if (world != nullptr && world->getLiveManifoldCount() > kContactWarningLimit)
        showEditorWarning("EDITOR_UI_WARNING_PHYSICS_CONTACT_LIMIT_EXCEECED");
    if (m_activatedObjects.getCount() >= kActivatedWarningLimit)
        showEditorWarning("EDITOR_UI_WARNING_ACTIVATED_OBJECTS_EXCEEDED");
    if (particleSystemFull())
        showEditorWarning("EDITOR_UI_WARNING_TOO_MANY_PARTICLES");
    if (lightListFull())
        showEditorWarning("EDITOR_UI_WARNING_LIGHTS_REACHED_LIMIT");
}

void Track::updateLoadingGraphics()
{
    const uint64_t elapsed = loadElapsedMs();
    using track_tick::inWindow;
    if (inWindow(elapsed, track_tick::kSlowLoadFirst) || inWindow(elapsed, track_tick::kSlowLoadSecond))
        KZ_LOG_WARNING("Loaded track for %ums\n", static_cast<unsigned>(elapsed));
    const bool graphicsSettled = virtualTextureIdle() &&
                                 virtualTexturePageStampQuiet(kz::time::getMilliseconds()) &&
                                 elapsed >= kLoadMinimumMs;
    if (isEditorGameState() || graphicsSettled || elapsed >= kLoadLongestMs)
        setState(StateLoaded);
}

void Track::checkFinishConditions()
{
    // 1.
    tickLocalBikesForFinish();
    // 2.
    if (allLocalBikesDone() && getState() < StateLocallyFinished) {
        stopRecordingAndSampling();
        setState(StateLocallyFinished);
        if (m_gameType == GameTypeGlobalMultiplayer)
            clearTriggerRaceFlag();
    }
    // 3.
    runSkillGameTick();
    // 4.
    if ((m_gameType == GameTypeLocalMultiplayer || m_gameType == GameTypeGlobalMultiplayer) &&
        !sessionHasRaceStartTimer() && isRaceOverForAllBikes())
        requestSessionRaceOver();
    // 5.
    const State state = getState();
    if (raceOverForEverybody() && (state == StateStarted || state == StateLocallyFinished))
        queueTrackFinished(1, getFinishReason(0), finishFrameDelay());
}

int32_t Track::getFinishReason(int32_t current) const
{
    if (m_raceTicks > kRaceTickLimit - 1)
        return 1;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if (localBikeFaults(m_localBikes[i]) > kFaultLimit - 1)
            return 2;
    }
    return current;
}

namespace race_ticks {

constexpr int32_t kFinishQueueRow = 0;
// A multiplayer bike whose race is over ends this many of its ticks after its crash.
constexpr int32_t kRaceOverTicks = 120;

} // namespace race_ticks

// The sound listener stands at the render camera, facing along its view with its up vector (the
// view matrix's third and second columns). Nothing without a renderer camera or a sound system.
void Track::updateSoundListener()
{
    const kz::graphics::engine::Camera* camera = m_renderer != nullptr ? m_renderer->getMainCamera() : nullptr;
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    if (camera == nullptr || sound == nullptr)
        return;
    const kz::Matrix<float>& view = camera->getView();
    sound->setListenerPosition(camera->getPosition());
    sound->setListenerOrientation(kz::Vector3<float>(view.m[0][2], view.m[1][2], view.m[2][2]),
                                  kz::Vector3<float>(view.m[0][1], view.m[1][1], view.m[2][1]));
}

// The virtual texture's loader has no job in use. Without it: idle.
bool Track::virtualTextureIdle() const
{
    const auto* texture = kz::getService<kz::graphics::engine::VirtualTexture>();
    return texture == nullptr || texture->isLoaderIdle();
}

// At least 500 ms have passed since the renderer last stamped page work of the virtual texture, on
// the engine's millisecond clock (its low 32 bits, as the stamp keeps them). Without a renderer or
// a stamp: quiet.
bool Track::virtualTexturePageStampQuiet(uint64_t nowMs) const
{
    const auto* deferred = m_renderer != nullptr ? m_renderer->getDeferredRenderer() : nullptr;
    if (deferred == nullptr || deferred->getLastDrawnTime() == 0)
        return true;
    return uint32_t(nowMs) - deferred->getLastDrawnTime() >= kLoadQuietMs;
}

// The emitters' particle world (service 40) has created as many particles as it may.
bool Track::particleSystemFull() const
{
    const auto* world = kz::getService<kz::ParticleWorldSlot>();
    return world != nullptr && world->isParticleLimitReached();
}

// The frame had more lights than the renderer keeps, or a lighting tile too crowded; no without
// a renderer.
bool Track::lightListFull() const
{
    const auto* deferred = m_renderer != nullptr ? m_renderer->getDeferredRenderer() : nullptr;
    return deferred != nullptr && (deferred->isLightOverflow() || deferred->hasLightOverflow());
}

void Track::showEditorWarning(const char* localisationId)
{
    worldNotices().editorWarningMessage(GameModeRace::localize(localisationId), 3.0f, false);
}

// In the skill game (mode 3): a catalogue track is selected in the skill game, then the skill
// game's per-tick update runs.
void Track::runSkillGameTick()
{
    GameModeSkillGame* skillGame = m_settings.getSkillGame();
    if (skillGame != nullptr && getGameMode() == TrackSettings::kGameModeSkillGame)
        skillGame->selectAndUpdate(m_trackId, isUserTrack());
}

// The local player finished an online race: the trigger system stops.
void Track::clearTriggerRaceFlag()
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->setActive(false);
}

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
            bike->m_tickCount - bike->m_crashTick > race_ticks::kRaceOverTicks)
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

// Whether the race flow's session has a race-start timer. Without a session: no.
bool Track::sessionHasRaceStartTimer() const
{
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    const kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    return session != nullptr && session->hasStartTimer();
}

// The race flow's session is asked to end the round for every local user. Asked once: while the
// request runs, or once the round has ended, the session is left alone.
void Track::requestSessionRaceOver()
{
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    if (session == nullptr)
        return;
    constexpr int32_t kRoundEnded = kz::online::GameSession::StateRoundEnded;
    kz::StateMachine::StateInfo info;
    session->getStateInfo(info);
    if (info.m_current == kRoundEnded || session->findRequestForState(kRoundEnded) != nullptr)
        return;
    kz::StateMachine::Description request;
    request.m_target = kRoundEnded;
    request.m_user = -1;
    request.m_type = kz::TransitionRequest::TypeRequest;
    session->requestTransition(request);
}

// In a network game the peers' delay in frames; none otherwise.
int32_t Track::finishFrameDelay() const
{
    return m_gameType == GameTypeGlobalMultiplayer ? getNetworkInputDelay(m_gameType) : 0;
}

void Track::queueTrackFinished(int32_t kind, int32_t reason, int32_t frames)
{
    if (DelayedOperationQueue* queue = gameOperationQueue())
        queue->queueOperation(new DOTrackFinished(kind, reason, nullptr, frames), race_ticks::kFinishQueueRow,
                              frames);
}
