// The bike's reset: asking for one, the reset to a checkpoint record, the respawn, the removal,
// the light look-up, and the neighbours these steps tell.
#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"

#include <deque>

using kz::BaseObject;
using kz::BulletObject;
using CheckpointNode = kz::List<Checkpoint*>::Node;

namespace bike_reset {

// Reset flags of an online respawn; the reset waits this many frames there.
constexpr uint32_t kOnlineRespawnFlags = 0x18;
constexpr int32_t kOnlineRespawnFrames = 35;
// Makes startReset() ignore the checkpoint it was given and use the bike's own. The online respawn
// flags 0x18 contain this bit, so an online respawn goes to the bike's own checkpoint.
constexpr uint32_t kResetKeepCheckpoint = 0x10;
// Drops the one-frame wait of an offline reset to zero frames.
constexpr uint32_t kResetNextPass = 0x100;
constexpr int32_t kResetRow = 3;
// Collision bits the rider's bodies lose at every reset.
constexpr uint16_t kRiderMaskCleared = 0x1000 | 0x400;
// Velocity share each missing local bike takes from a respawn.
constexpr float kRespawnShareStep = 0.16f;

} // namespace bike_reset

namespace br = bike_reset;

// ---- Asking for a reset ----

void Bike::startReset(bool onlineRespawn, uint32_t resetFlags, CheckpointNode* checkpoint, bool force)
{
    // While a reset is pending, further requests end here, so one crash does not queue several
    // resets. A forced request passes and queues another operation beside the pending one.
    if (hasFlag(FlagResetPending) && !force)
        return;
    addFlags(FlagResetPending);
    m_track->disableBikeInput();
    // The caller's flags count only offline; an online respawn overwrites them below.
    uint32_t flags = resetFlags;
    if (onlineRespawn) {
        showRespawningInfo();
        flags = br::kOnlineRespawnFlags;
    } else {
        notifyMenusOfBikeReset();
    }
    // Has to follow the choice of flags, since the online set brings this bit with it. From here
    // on the camera override and the queued operation use the same node.
    if ((flags & br::kResetKeepCheckpoint) != 0)
        checkpoint = m_checkpoint;
    if (checkpoint != nullptr && checkpoint->m_value != nullptr)
        applyCheckpointCameraOverride(*checkpoint->m_value);
    // The online wait wins over the flags: 35 frames online, otherwise 0 with kResetNextPass and 1
    // without it.
    const int32_t frames = onlineRespawn ? br::kOnlineRespawnFrames : ((flags & br::kResetNextPass) != 0 ? 0 : 1);
    if (DelayedOperationQueue* queue = operationQueue())
        queue->queueOperation(new DODelayedTrackReset(flags, frames, checkpoint), br::kResetRow, frames);
}

void Bike::requestReset(bool onlineRespawn, uint32_t resetFlags, bool force)
{
    // The start checkpoint is only the default: with kResetKeepCheckpoint among the flags, or for
    // an online respawn, startReset() swaps it for the bike's current one.
    startReset(onlineRespawn, resetFlags, m_track->getStartCheckpointNode(), force);
}

// ---- The reset ----

void Bike::resetToCheckpoint(bool keepLinePosition)
{
    reset(m_checkpoint, keepLinePosition);
}

// Clears what the ride has built up: contacts, engine, damage, fire, vibration and big-air state.
// It leaves the bike's own line segment and position alone, because reset() has already placed
// them at the checkpoint when it calls this.
void Bike::resetRideState()
{
    m_leanBlend = 0.5f;
    for (int32_t& timer : m_handContactTimers)
        timer = 0;
    for (int32_t& timer : m_footContactTimers)
        timer = 0;
    // The slots also let go of the last touched object, so no contact from before the reset
    // carries over into the new ride.
    for (ContactSlot& slot : m_contacts) {
        slot.ticksSinceContact = 0;
        slot.lastContactObject = nullptr;
        slot.material = kz::String();
        slot.wantedMaterial = kz::String();
        slot.hollow = false;
    }
    m_controlTicks = 0.0f;
    m_flailPose = 0.0f;
    m_engineCurrent = 0.0f;
    m_engineTarget = 0.0f;
    m_shiftTimer = 0;
    m_shiftDirection = 0;
    m_clutch = 0.0f;
    m_lastEngineSpeed = 0.0f;
    m_throttleAmount = 0.0f;
    m_throttleAmountPrevious = 0.0f;
    m_throttleSmooth = 0.0f;
    m_rpm = 0.0f;
    m_rpmSeekSpeed = 0.0f;
    m_traction = 0.0f;
    m_engineLoad = 0.0f;
    m_gear = 0.0f;
    m_shiftLoad = 0.0f;
    m_idleTicks = 0;
    m_totalHurt = 0.0f;
    for (float& damage : m_partDamage)
        damage = 0.0f;
    m_hurtVoiceCooldown = 0;
    m_riderFire = 0.0f;
    m_bikeFire = 0.0f;
    m_afterburnerEffectLevel = 0.0f;
    m_vibrationLow = 0.0f;
    m_vibrationHigh = 0.0f;
    m_headLineSegment = 0;
    m_headLinePosition = 0.0f;
    m_attachedArms = 0;
    m_attachedLegs = 0;
    m_bailOutTick = 0;
    m_crashTick = 0;
    m_bigAirDistance = 0.0f;
    m_bigAirCooldown = 0;
    // This state rests at -1, not at 0 like the counters around it.
    m_bigAirState = -1;
    // The X/Z pair and the vector hold the same direction and have to agree; both start as the
    // unit vector along +X. The pair is also what writeImageHead() sends.
    m_lineDirX = 1.0f;
    m_lineDirZ = 0.0f;
    m_lineDirection = kz::Vector3<float>(1.0f, 0.0f, 0.0f);
    for (float& meter : m_impactMeters)
        meter = 0.0f;
}

// Hands each setter the value the bike already stores, so settings changed during play survive the
// rebuild in reset(). It has to run after restoreInitialState(), and reset() calls it only for a
// simulated bike.
void Bike::reapplyPhysicsSettings()
{
    setLegContacts(false, true);
    applyWheelFriction();
    setRiderFrictionFactor(m_riderFrictionFactor);
    setBikeDisableWorldGravity(m_bikeDisableWorldGravity);
    setBikeObjectGravity(m_bikeObjectGravity);
    setRiderDisableWorldGravity(m_riderDisableWorldGravity);
    setRiderObjectGravity(m_riderObjectGravity);
    setRiderMassFactor(m_riderMassFactor);
    setBikeMassFactor(m_bikeMassFactor);
    setRiderLinearDampingFactor(m_riderLinearDamping);
    setRiderAngularDampingFactor(m_riderAngularDamping);
    setRiderDisableGlobalDamping(m_riderDisableGlobalDamping);
    setBikeLinearDampingFactor(m_bikeLinearDamping);
    setBikeAngularDampingFactor(m_bikeAngularDamping);
    setBikeDisableGlobalDamping(m_bikeDisableGlobalDamping);
}

// Stops the bike's sounds and gives them their events again at the body's position. The wind
// starts here, the wheels are left without an event, and the engine is only prepared: reset()
// plays it near its end, once the controls are neutral.
void Bike::restartSounds()
{
    kz::soundsystem::SoundSystem* sounds = kz::soundsystem::getActiveSoundSystem();
    const kz::Vector3<float> at = getBikeBodyPosition();
    if (m_engineSound != nullptr) {
        m_engineSound->stop();
        kz::String name = m_bike.engineSound;
        // Outside single player the event name gets a suffix, so the sound bank needs both forms
        // of each engine name.
        if (m_track->getGameType() != Track::GameTypeSinglePlayer)
            name += "_Simple";
        const int32_t event = sounds != nullptr ? sounds->loadEvent(kz::HashKey(name.getData(), true)) : -1;
        // An event that cannot be loaded gives -1; the source then keeps its earlier event and
        // position.
        if (event != -1) {
            m_engineSound->setEvent(event, false);
            m_engineSound->setPosition(at);
        }
    }
    // Cleared ahead of the return below, so the engine values restart even when there is no sound
    // system.
    m_engineCurrent = 0.0f;
    m_engineTarget = 0.0f;
    if (sounds == nullptr)
        return;
    for (kz::soundsystem::Source* wheel : {m_backWheelSound, m_frontWheelSound}) {
        if (wheel == nullptr)
            continue;
        wheel->stop();
        // Event -1 leaves the wheel source empty, so it needs a new event before it can be heard
        // again.
        wheel->setEvent(-1, false);
        wheel->setPosition(at);
    }
    if (m_windSound != nullptr) {
        m_windSound->stop();
        const int32_t wind = sounds->loadEvent(kz::HashKey("ZorvanKVQ/Rider/WindWhistle", true));
        if (wind != -1)
            m_windSound->setEvent(wind, false);
        m_windSound->setPosition(at);
        m_windSound->play();
    }
}

// Puts the stored headlight colour and intensity back on the restored bike. The light is forced
// dark for a hidden bike, in supercross, and for another player's bike in multiplayer.
void Bike::applyHeadlight()
{
    const bool multiplayer = m_track->getGameType() != Track::GameTypeSinglePlayer;
    const bool supercross = m_track->getGameMode() == Track::kGameModeSupercross;
    if (findPart(kPartFrontlightSpot) != nullptr) {
        setHeadlightColor(m_headlightColor);
        // Kept aside because the setter may be given 0: with 0.8 stored and a dark bike, the lamp
        // gets 0 while the field is back at 0.8 afterwards, ready for the next reset.
        const float stored = m_headlightIntensity;
        const bool dark = m_bikeHidden || supercross || (multiplayer && !m_simulated);
        setHeadlightIntensity(dark ? 0.0f : stored);
        // The stored value stays the track's setting.
        m_headlightIntensity = stored;
    }
    // Outside supercross, another player's bike comes out of each reset fully transparent; its
    // opacity has to be raised elsewhere before it shows.
    if (multiplayer && !supercross && !m_simulated) {
        GameUtils::setObjectTransparency(m_model, true, 1.0f);
        setModelOpacity(0.0f);
    }
}

// Rebuilds the bike in its initial state and moves it to the node's checkpoint. A null node, or
// one without a record, leaves the bike where the initial state puts it. The order carries the
// method: objects are restored before bodies are collected, the move comes before the constraints
// and stored positions, and the ride state is cleared before the checkpoint check and the sounds.
// Simulated bikes get physics and line handling; image bikes mostly have their model moved.
void Bike::reset(CheckpointNode* node, bool keepLinePosition)
{
    KZ_LOG_INFO("Bike::reset with driving line %u!\n", static_cast<unsigned>(m_drivingLine));
    // 2.
    m_afterburnerForce = 1700.0f;
    m_afterburnerDrag = 500.0f;
    m_afterburnerTicks = 0.0f;
    // Drops every flag, the pending one included, before the steps below can set new ones.
    m_flags = 0;
    m_lastActiveMs = 0;
    m_bailOutCharge = 0.0f;
    m_physicsFault = false;
    // 3-4.
    releaseGrabSprings();
    destroyObjects(false);
    restoreInitialState();
    // Filed with the track only while m_addedToTrack is false, so repeated resets do not add the
    // same root twice. A simulated root and an image root take different ways in.
    if (!m_addedToTrack && m_root != nullptr) {
        if (m_simulated)
            m_track->touchObject(m_root, Track::KindUnfiled);
        else
            addGroupToTrackAsRemoteImage(m_root);
        m_addedToTrack = true;
    }
    // 5.
    m_lineBodies.clear();
    // Collected anew after the restore, so the list matches the tree as it now stands. For an
    // image bike it stays empty.
    if (m_simulated && m_root != nullptr) {
        for (BaseObject* top : m_root->getAttachedObjects())
            collectLineBodies(top);
    }
    // 6-7.
    const Checkpoint* record = node != nullptr ? node->m_value : nullptr;
    const int32_t line = m_drivingLine >= 0 && m_drivingLine < Checkpoint::kLines ? m_drivingLine : 0;
    if (record != nullptr) {
        // Only a simulated bike takes its line place from the record here; an image bike's line
        // position is dealt with further down and then follows the received heads.
        if (m_simulated) {
            bindBodiesToLine(record->m_linePoint[line]);
            // The bike stands at the checkpoint's point of the line: its line distance counts from
            // there even while its bodies are still out of the world.
            m_lineSegment = record->m_linePoint[line];
            m_linePosition = record->m_linePosition[line];
            m_headLineSegment = m_lineSegment;
            m_headLinePosition = m_linePosition;
            updateLineDistance();
        }
        moveModelTo(record->getLinePosition(line, true), record->getLineOrientation(line));
    } else {
        refreshRoot();
    }
    // 8-9.
    restoreConstraints(true);
    m_throttleOffset = 0;
    m_brakeOffset = 0;
    m_leanOffset = 0;
    if (m_simulated)
        reapplyPhysicsSettings();
    // 10.
    if (m_simulated) {
        BaseObject* body = findPart(kPartBikeBody);
        if (BulletObject::isBulletObject(body)) {
            // Taken after the move, so the jump to the checkpoint does not count as movement of
            // the body.
            m_lastBodyPosition = static_cast<BulletObject*>(body)->getPosition();
            m_lastBodyRotation = static_cast<BulletObject*>(body)->getRotation();
            // The offset is body minus scene part: a body at (10, 2, 0) with its scene part at
            // (10, 1.5, 0) gives (0, 0.5, 0).
            if (BaseObject* scene = findPart(kPartSceneObject))
                m_graphicsOffset = m_lastBodyPosition - scene->getTransformedPosition();
        }
        storePartTransforms(true);
    } else if (m_model != nullptr) {
        // An image bike takes these values from its model, since the simulated body is read only
        // in the branch above.
        m_lastBodyPosition = m_model->getPosition();
        m_lastBodyRotation = m_model->getRotation();
    }
    // 11-13.
    setRiderHidden(m_riderHidden, 1);
    setBikeHidden(m_bikeHidden, 1);
    resetRideState();
    // The tick count restarts only without a record or at the first checkpoint; a reset to a later
    // checkpoint keeps it running.
    if (record == nullptr || node == m_track->getCheckpoints().getHead()) {
        m_tickCount = 0;
        m_upright = true;
    }
    // 14-16.
    if (m_simulated) {
        updateRiderDamage();
        if (record != nullptr)
            holdOnDrivingLine();
    }
    // Uses the bike's own checkpoint, which can differ from the node passed in. The previous head
    // place is put there first, so checkCheckpoints() starts from that point and not from where
    // the bike was before the reset.
    if (m_checkpoint != nullptr && m_checkpoint->m_value != nullptr) {
        m_prevHeadLineSegment = m_checkpoint->m_value->m_linePoint[line];
        m_prevHeadLinePosition = m_checkpoint->m_value->m_linePosition[line];
        checkCheckpoints();
    }
    // Previous and current places are made equal after the check, so the next step sees no
    // distance covered by the reset itself.
    m_prevLineSegment = m_lineSegment;
    m_prevHeadLineSegment = m_headLineSegment;
    m_prevHeadLinePosition = m_headLinePosition;
    // 17.
    const CheckpointNode* first = m_track->getCheckpoints().getHead();
    // Without keepLinePosition an image bike's line position goes back to the first checkpoint,
    // whichever node was given, until a received head replaces it.
    if (!m_simulated && !keepLinePosition && first != nullptr && first->m_value != nullptr) {
        m_linePosition = first->m_value->m_linePosition[line];
        m_headLinePosition = m_linePosition;
    }
    // 18-20.
    restartSounds();
    if (m_simulated && record != nullptr) {
        // One update and one set of otherwise default controls run at once, so input held before
        // the reset does not carry into the first step.
        update();
        BikeControls controls;
        controls.controller = m_controllerIndex;
        applyControls(controls);
    }
    if (m_engineSound != nullptr)
        m_engineSound->play();
    // Looked up again because the objects were torn down and restored above.
    m_light = findLight();
    // 21-23.
    applyHeadlight();
    if (BaseObject* rider = findPart(kPartRiderDummy)) {
        objectkinds::forEachInTree(rider, [](BaseObject* object) {
            if (!BulletObject::isBulletObject(object))
                return;
            auto* body = static_cast<BulletObject*>(object);
            // The group stays and only mask bits 0x1400 go: a mask of 0xFFFF becomes 0xEBFF. The
            // restore comes earlier in the reset, so it cannot bring the bits back after this.
            body->setCollisionFilter(body->getGroup(), body->getMask() & ~br::kRiderMaskCleared);
        });
    }
    // Flags set by the steps above stay; only the pending bit goes, which lets the next unforced
    // startReset() through.
    clearFlags(FlagResetPending);
}

// Resets to the bike's own checkpoint, then frees rider and bike from any freeze. The respawn
// speed comes last, because the reset before it would wipe out a speed given earlier.
void Bike::respawn(bool atRest, const kz::Vector3<float>* velocity)
{
    GameUtils::setObjectTransparency(m_model, false, 1.0f);
    reset(m_checkpoint, false);
    puffSmoke();
    // The stored fields are cleared as well as the freeze itself, so both agree.
    m_riderFreezed = false;
    m_bikeFreezed = false;
    applyRiderFreeze(false);
    applyBikeFreeze(false);
    if (!atRest && velocity != nullptr) {
        // Each local bike short of Track::kMaxBikes takes 0.16 off the speed: none missing keeps
        // all of it, one missing leaves 0.84, three leave 0.52.
        const auto missing = static_cast<float>(Track::kMaxBikes - static_cast<int32_t>(m_track->getLocalBikeCount()));
        setRespawnSpeed(*velocity * (1.0f - missing * br::kRespawnShareStep));
    }
    KZ_LOG_INFO("FLAGS=0x%x\n", m_flags.load());
}

// The same tear-down that reset() begins with, but nothing is restored after it.
void Bike::remove()
{
    KZ_LOG_INFO("Bike::remove!\n");
    destroyObjects(false);
}

// The model goes onto its body first, so the scene part that sendReset() takes as its root is
// already in place. An image bike sends nothing, as its state comes from its owner.
void Bike::syncForReset()
{
    placeModelOnBody();
    if (m_simulated)
        sendResetImage();
}

// Searches level by level, so the light nearest the root wins. The objects attached directly to
// the root are not tested themselves, only what lies below them; null when no light is found.
BaseObject* Bike::findLight()
{
    if (m_root == nullptr)
        return nullptr;
    std::deque<BaseObject*> queue;
    for (BaseObject* top : m_root->getAttachedObjects()) {
        for (int32_t i = 0; i < top->getChildrenCount(); ++i)
            queue.push_back(top->getChild(i));
    }
    while (!queue.empty()) {
        BaseObject* object = queue.front();
        queue.pop_front();
        if (objectkinds::isGraphicsKind(object, kz::OBJECT_TYPE_LIGHT))
            return object;
        // Children join at the back while objects leave from the front, which keeps the search
        // breadth-first.
        for (int32_t i = 0; i < object->getChildrenCount(); ++i)
            queue.push_back(object->getChild(i));
    }
    return nullptr;
}

// ---- Neighbours that are not part of the game yet ----

// The ghost recorder hears of the pass; without a game object nothing is recorded.
void Bike::tellGhostRecorderOfPass(int32_t line, int32_t checkpointIndex)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pBikeMovementRecorder != nullptr)
        game->m_pBikeMovementRecorder->passedCheckpoint(line, checkpointIndex);
}

// The statistics handler's reference split of the checkpoint index. Without the handler: 0, so no
// pass is a record pass.
uint32_t Bike::referenceSplit(int32_t checkpointIndex) const
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pStatsHandler == nullptr)
        return 0;
    return static_cast<uint32_t>(game->m_pStatsHandler->getSplitTime(checkpointIndex));
}

// The game's endurance state's running time at the checkpoint during an endurance event. Without
// the endurance state: no endurance event.
bool Bike::enduranceCurrentTime(int32_t checkpointIndex, uint32_t& time) const
{
    const GameBase* game = GameBase::getInstance();
    const EnduranceState* endurance = game != nullptr ? game->m_pEnduranceState : nullptr;
    // Set before the checks, so a false result leaves 0 and not an old value.
    time = 0;
    if (endurance == nullptr || !endurance->isActive())
        return false;
    time = static_cast<uint32_t>(endurance->getCurrentTime(checkpointIndex));
    return true;
}

// An online finish: the trigger system stops.
void Bike::stopTriggerProcessing()
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->setActive(false);
}

void Bike::showRespawningInfo()
{
    worldNotices().infoBar(GameModeRace::localize("MP_RESPAWNING").getData(), 595.0f);
}

void Bike::notifyMenusOfBikeReset()
{
    // Without a track the state is passed on as 0.
    worldNotices().bikeResetCalled(m_track != nullptr ? static_cast<int32_t>(m_track->getState()) : 0);
}

// With a camera target other than (0, 0, 0) and a fallback camera of the track's camera manager,
// the track renderer's next frame looks from the checkpoint's camera position at its target, with
// the fallback camera's field of view and the renderer's current view distance. Without a
// renderer nothing changes.
void Bike::applyCheckpointCameraOverride(const Checkpoint& checkpoint)
{
    TrackRenderer* renderer = m_track != nullptr ? m_track->getRenderer() : nullptr;
    const CameraObjectManager* cameras = m_track != nullptr ? m_track->getCameraObjectManager() : nullptr;
    const CameraObject* fallback = cameras != nullptr ? cameras->getFallbackCamera() : nullptr;
    // A target of exactly (0, 0, 0) counts as not set, so a checkpoint cannot aim its camera at
    // the world origin.
    if (renderer == nullptr || fallback == nullptr || checkpoint.m_cameraTarget == kz::Vector3<float>())
        return;
    // The renderer takes a unit direction, not a point: from (0, 5, 0) towards (0, 5, 10) it is
    // (0, 0, 1).
    const kz::Vector3<float> direction = (checkpoint.m_cameraTarget - checkpoint.m_cameraPosition).getNormalized();
    renderer->setCameraOverride(checkpoint.m_cameraPosition, direction, fallback->getFov(),
                                renderer->getTargets().maxViewDistance);
}

// The multiplayer menus mark the fault where the body is on the display, for the member whose slot
// the bike rides.
void Bike::showPartyFault()
{
    // Single player has no party to tell, so it ends here.
    if (m_track == nullptr || m_track->getGameType() == Track::GameTypeSinglePlayer)
        return;
    const TrackRenderer* renderer = m_track->getRenderer();
    const kz::graphics::engine::Camera* camera = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    auto* display = kz::getService<kz::graphics::Display>();
    kz::graphics::Texture* backBuffer = display != nullptr ? display->getBackBuffer() : nullptr;
    if (camera == nullptr || backBuffer == nullptr)
        return;
    // The body's world position is projected to normalised coordinates first; mpDisplayPoint()
    // then turns them into a display point using the back buffer's size.
    const kz::Vector3<float> ndc = camera->getViewProjection().transformProjectVector(getBikeBodyPosition());
    float x = 0.0f;
    float y = 0.0f;
    mpDisplayPoint(ndc.x, ndc.y, static_cast<int32_t>(backBuffer->getWidth()),
                   static_cast<int32_t>(backBuffer->getHeight()), x, y);
    const MPMenuPlayer* player = readMPMenuSnapshot()->playerBySlot(m_bikeNumber);
    // When the menu snapshot has no player in the slot, the bike number stands in for the member
    // id.
    MPGameCallbacks::showPartyFault(x, y, player != nullptr ? player->m_memberId : static_cast<int32_t>(m_bikeNumber));
}
