// The world step: what the track runs once per tick after its own tick, and the bounds of the
// scene groups whose bodies moved.
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeRemoteImage.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSoundSystem.h"

#include <algorithm>

using kz::BaseObject;
using kz::BulletObject;
using kz::OctreeItem;

namespace {

constexpr float kWorldTickSeconds = 1.0f / 60.0f;
// Scene-group flag: the group's bounds follow every tick.
constexpr uint32_t kGroupBoundsEveryTick = 0x2000;
// A group's bounds are refreshed when (group number XOR tick) has these bits clear.
constexpr uint32_t kBoundsStagger = 7;
// The multiplayer game state goes out when the tick has these bits clear; the periodic check
// runs every 32 ticks.
constexpr uint32_t kGameStateStagger = 3;
constexpr uint32_t kPeriodicCheckStagger = 31;
// Start notices are given up to this tick; the late form from it on.
constexpr uint32_t kStartNoticeTicks = 100;
constexpr int32_t kMultiplayerStartMode = 2;

void collectRigidBodies(BaseObject* object, kz::DynamicArray<BulletObject*>& bodies)
{
    if (objectkinds::isRigidBody(object))
        bodies.pushBack(static_cast<BulletObject*>(object));
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        collectRigidBodies(object->getChild(i), bodies);
}

} // namespace

void Track::updateWorld()
{
    // The last tick's poses, when no frame took them since (a world step without a renderer, or
    // without the track's tick), as runTickLogic does.
    if (m_renderer == nullptr)
        m_frameHandOver.applyPosted();
    updateAttachedSounds();
    const State state = getState();
    if (state == StateNone)
        return;
    const bool paused = isPaused();
    if (!paused) {
        // A network game vibrates only the pad of the first local bike's player.
        if (m_gameType == GameTypeGlobalMultiplayer && m_localBikeCount > 0 && controlledBike() != m_localBikes[0])
            stopVibration(false);
        updateVibration();
    }
    stepTriggerSystem();
    stepBuildingSeeds();
    if (!paused) {
        if (state == StateInited || state == StateStarted || state == StateRaceFinished)
            stepRaceWorld();
        else if (m_countdownVisible != 0)
            stepSceneAnimations(false, true);
    }
    stepMultiplayer();
    if (!paused) {
        placeGhosts();
        // The bodies' poses reach their objects between frames, not under the rows drawing this one.
        m_dynamicPoses.m_tick = m_raceTicks;
        FrameHandOver::post(m_dynamicPoses);
    }
    refreshLocalBikes();
}

void Track::stepRaceWorld()
{
    moveActivationObject();
    aimForceObjects();
    stepCameraObjects();
    runTriggerTickPass();
    if (m_raceTicks == static_cast<uint32_t>(m_resetTick))
        runTriggerStartPass();
    stepVibrationObjects();
    setGameSpeed(1.0f);
    prepareEffects();
    stepEffects(kWorldTickSeconds);
    stepSceneAnimations(false, false);
    finishEffects();
    applyImpactDamage();
}

void Track::stepMultiplayer()
{
    if (m_gameType != GameTypeLocalMultiplayer && m_gameType != GameTypeGlobalMultiplayer)
        return;
    const State state = getState();
    if (m_gameType == GameTypeGlobalMultiplayer) {
        // Placed at the hand-over, on the remote bikes' poses of this tick.
        if (m_gameMode < kMultiplayerStartMode) {
            m_remoteBikePlacement.m_markers = true;
            FrameHandOver::post(m_remoteBikePlacement);
        }
        if ((m_raceTicks & kGameStateStagger) == 0 &&
            (state == StateStarting || state == StateStarted || state == StateLocallyFinished))
            sendMultiplayerGameState();
        stepMultiplayerNetwork();
    }
    stepMultiplayerLocal();
    if (m_gameMode == kMultiplayerStartMode && m_raceTicks <= kStartNoticeTicks &&
        (state == StateStarting || state == StateStarted))
        notifyMultiplayerStart(m_raceTicks >= kStartNoticeTicks);
    if ((m_raceTicks & kPeriodicCheckStagger) == 0 && state >= StateStarting && state <= StateRaceFinished)
        runMultiplayerPeriodicCheck();
}

void Track::setGameSpeed(float speed)
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->setMusicParameter("GameSpeed", speed);
}

// Dynamic bodies moved by the physics step: their objects take the bodies' poses.
void Track::syncDynamicBodies()
{
    for (BaseObject* object : m_dynamicObjects) {
        if (objectkinds::isRigidBody(object))
            static_cast<BulletObject*>(object)->syncBodyTransform(true, false);
    }
}

void Track::syncSwitchedOffBodies()
{
    for (BaseObject* object : m_switchedOffBodies) {
        auto* body = static_cast<BulletObject*>(object);
        if (body->getBody() != nullptr)
            body->syncBodyTransform(true, true);
    }
    m_switchedOffBodies.clear();
}

void Track::applyDynamicPoses(uint32_t tick)
{
    syncDynamicBodies();
    syncSwitchedOffBodies();
    // The stagger follows the tick that made the poses.
    updateSceneGroupBounds(false, tick);
}

void Track::updateSceneGroupBounds(bool all, uint32_t tick)
{
    m_nearObjects.clear();
    kz::HashMap<OctreeItem*, OctreeItem*> seen;
    for (BaseObject* object : m_activatedObjects) {
        OctreeItem* group = object->getOctreeItem();
        if (group != nullptr && !seen.contains(group)) {
            seen.insert(group, group);
            m_nearObjects.pushBack(group);
        }
    }
    kz::DynamicArray<BulletObject*> bodies(2);
    for (int32_t i = 0; i < m_nearObjects.getCount(); ++i) {
        OctreeItem* group = m_nearObjects[i];
        const uint32_t flags = group->getFlags();
        if ((flags & Track::kSceneGroupMoved) == 0)
            continue;
        const bool due = ((static_cast<uint32_t>(i) ^ tick) & kBoundsStagger) == 0 ||
                         (flags & kGroupBoundsEveryTick) != 0;
        if (!all && !due)
            continue;
        group->removeFlag(Track::kSceneGroupMoved);
        bodies.clear();
        for (BaseObject* member : group->getAttachedObjects())
            collectRigidBodies(member, bodies);
        if (bodies.isEmpty())
            continue;
        kz::Vector3<float> centre;
        for (BulletObject* body : bodies)
            centre = centre + body->getPosition();
        centre = centre * (1.0f / static_cast<float>(bodies.getCount()));
        float farthest = 0.0f;
        float largestRadius = 0.0f;
        for (BulletObject* body : bodies) {
            farthest = std::max(farthest, (body->getPosition() - centre).getLength());
            largestRadius = std::max(largestRadius, body->getBoundingRadius(false));
        }
        group->setPosition(centre);
        group->setRadius(farthest + largestRadius);
        if (group->getCurrentOctree() == m_sceneObjectTable.get())
            group->updateOctree();
    }
}

// ---- Neighbours of the world step ----
// Until each of them is part of the game the track answers as it does without it.

// The tick's contact pairs are forgotten; the data sources evaluate in the states that run the race
// logic.
void Track::stepTriggerSystem()
{
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    if (triggers == nullptr)
        return;
    triggers->beginTick();
    const State state = getState();
    if (state == StateNone || state == StateInited || state == StateStarted || state == StateRaceFinished)
        triggers->updateDataSources();
}

// The buildings' bake schedulers; what they decide reaches the scene in prepareFrame.
void Track::stepBuildingSeeds()
{
    if (m_buildingSeeds != nullptr)
        m_buildingSeeds->updateBaking();
}

// The activation object follows its reference.
void Track::moveActivationObject()
{
    if (m_physicsActivation != nullptr)
        m_physicsActivation->updatePosition(false);
}

void Track::applyForceObjects()
{
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->applyForces();
}

void Track::aimForceObjects()
{
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->updateDirections();
}

// The default cameras follow the race; the enabled placed cameras and the active one update.
void Track::stepCameraObjects()
{
    if (m_cameraObjects != nullptr)
        m_cameraObjects->updateAll(false);
}

// One trigger pass a tick: the reset tick has the start pass instead.
void Track::runTriggerTickPass()
{
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    if (triggers != nullptr && m_raceTicks != static_cast<uint32_t>(m_resetTick))
        triggers->tick(false);
}

// On the reset tick events apply their changes at once.
void Track::runTriggerStartPass()
{
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    if (triggers == nullptr)
        return;
    triggers->tick(true);
    triggers->clearApplyImmediately();
}

void Track::stepVibrationObjects()
{
    if (m_vibrationObjects != nullptr)
        m_vibrationObjects->update();
}

void Track::placeLocalBikes()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        m_localBikes[i]->commitAttachments();
        m_localBikes[i]->placeModelOnBody();
    }
}

void Track::placeRemoteBikes(bool markers)
{
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i)
        if (Bike::RemoteImage* image = m_remoteBikes[i] != nullptr ? m_remoteBikes[i]->getRemoteImage() : nullptr)
            image->showPendingPose();
    if (markers)
        updateBikeMarkers();
}

// The bike the player controls: the race processor's camera bike; the first local bike while
// there is no processor.
Bike* Track::controlledBike() const
{
    if (const GameProcessor* processor = GameProcessor::ofGame())
        return processor->getFollowedBike();
    return m_localBikeCount > 0 ? m_localBikes[0] : nullptr;
}

// One marker per remote bike at its body; markers of bikes that left are dropped.
void Track::updateBikeMarkers()
{
    const kz::Matrix<float> viewProjection = markerViewProjection();
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i)
        if (m_remoteBikes[i] != nullptr)
            updateBikeMarker(static_cast<int32_t>(i), m_remoteBikes[i]->getBikeBodyPosition(), viewProjection);
    m_bikeMarkerCount = static_cast<int32_t>(m_remoteBikeCount);
    FrameHandOver::post(m_bikeMarkerHandOver);
}

// The current multiplayer processor's own steps: the game-state send, its network step, its local
// step, its start notice (late: the form for 100 ticks or more) and its periodic check. Without a
// processor: nothing.
void Track::sendMultiplayerGameState()
{
    if (MPGameProcessor* processor = MPGameProcessor::getCurrent())
        processor->sendGameState();
}

void Track::stepMultiplayerNetwork()
{
    if (MPGameProcessor* processor = MPGameProcessor::getCurrent())
        processor->stepNetwork();
}

void Track::stepMultiplayerLocal()
{
    if (MPGameProcessor* processor = MPGameProcessor::getCurrent())
        processor->stepLocal();
}

void Track::notifyMultiplayerStart(bool late)
{
    if (MPGameProcessor* processor = MPGameProcessor::getCurrent())
        processor->onRaceStartNotice(late);
}

void Track::runMultiplayerPeriodicCheck()
{
    if (MPGameProcessor* processor = MPGameProcessor::getCurrent())
        processor->runPeriodicCheck();
}

// Every local bike's model and attached parts follow its bodies between frames (placeLocalBikes);
// the renderer gets their body positions.
void Track::refreshLocalBikes()
{
    if (m_localBikeCount > 0)
        FrameHandOver::post(m_localBikePlacement);
    kz::Vector3<float> positions[kMaxBikes];
    const uint32_t count = localBikeBodyPositions(positions);
    tellRendererBikePositions(positions, count);
}

// The "BikeBody" position of every local bike, in slot order; the count of local bikes.
uint32_t Track::localBikeBodyPositions(kz::Vector3<float> (&positions)[kMaxBikes]) const
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        positions[i] = m_localBikes[i]->getBikeBodyPosition();
    return m_localBikeCount;
}

// The track renderer's bike-position list. Nothing without a renderer.
void Track::tellRendererBikePositions(const kz::Vector3<float>* positions, uint32_t count)
{
    if (m_renderer != nullptr)
        m_renderer->setBikePositions(positions, count);
}
