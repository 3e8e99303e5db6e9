// The track's share of every logic tick: the sound listener, the physics activation around the
// riders, the per-tick objects, the editor's limit warnings and the work of the race state.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/physics/kzBulletWorld.h"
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
    const auto* world = kz::getServiceAs<kz::BulletWorld>(kz::ServicePhysicsWorld);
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
