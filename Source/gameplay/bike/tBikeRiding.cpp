/*
 * Handles a ridden bike in two passes. applyControls takes the input through race buttons,
 * bail-out, lean and then drive, while update does the upkeep and winds the engine values down.
 * The passes meet in shared members: the drive code leaves m_throttleAmount for update to smooth
 * and clear, m_leanBlend sets both the rider's spring pivots and the head's tilt, and the contact
 * ages counted in update decide which impulses and torques the controls may apply. A physics fault
 * stops both passes, and the flags for race over, rider detached and crash processed switch single
 * steps off.
 */
#include "Source/gameplay/bike/tBike.h"
#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tCheckpointLineGeometry.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMathDefs.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/online/kzGameSession.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"

#include <algorithm>
#include <cmath>

// The bike in motion while the rider sits on it: one tick of input becomes impulses, torques and
// hinge motors on the bike's bodies, and once per tick ahead of the physics step the bike keeps its
// meters, effects, head and line progress up to date.

using kz::BaseObject;
using kz::BulletObject;
using Vec3 = kz::Vector3<float>;

namespace {

// The limits on throttle, brake and lean hold after the track's offsets are added, so an offset
// can move an input but not push it past these values.
constexpr uint8_t kMaxThrottle = 224;
constexpr uint8_t kMaxBrake = 192;
// The share of its run along the ground a finished bike's body keeps from tick to tick: from a
// finish at 12 m/s it stops within about 3 m.
constexpr float kFinishedRollKept = 0.92f;
constexpr int32_t kMaxLean = 96;
// A body slower than this counts as standing.
constexpr float kStandingSpeed = 3.0f;
// Head turned down to the side after a long stand.
constexpr float kIdleHeadPitch = -1.2217305f;
// The head turns aside once the bike has stood for 600 ticks. The voice plays when the idle count
// is a multiple of 300 from there on, so at 600, 900, 1200 and so on.
constexpr int32_t kIdleHeadTicks = 600;
constexpr int32_t kIdleVoicePeriod = 300;
constexpr float kMeterCap = 80.0f;
// "Spine2-Head".
constexpr uint32_t kNeckJoint = 0x28CF8851u;

// The part as a physics object with a rigid body, or null.
BulletObject* rigidBody(BaseObject* part)
{
    if (!BulletObject::isBulletObject(part))
        return nullptr;
    // The kind check above is what makes this cast valid. An object of the right kind can still
    // lack its rigid body, and callers that read velocities or apply torques rely on getting null
    // then.
    auto* body = static_cast<BulletObject*>(part);
    return body->getRigidBody() != nullptr ? body : nullptr;
}

// The object's local y axis in world space.
Vec3 localUp(const BulletObject& body)
{
    return body.getRotation().transformVector(Vec3(0.0f, 1.0f, 0.0f));
}

// Whether the back wheel touched within the last n ticks.
bool touchedWithin(int32_t ticksSinceContact, int32_t n)
{
    // The bound is inclusive: with n = 3 the ages 0, 1, 2 and 3 pass and 4 does not.
    return ticksSinceContact < n + 1;
}

} // namespace

// ---- Controls ----

void Bike::applyControls(const BikeControls& input)
{
    if (m_physicsFault)
        return;
    // This tests the raw input, before the offsets are added, so an offset alone does not count as
    // the rider doing something and the idle head pose can still come.
    if (input.throttle != 0 || input.brake != 0 || input.leanX != 0)
        m_idleTicks = 0;
    BikeControls controls = input;
    controls.throttle = std::min<uint8_t>(static_cast<uint8_t>(input.throttle + m_throttleOffset), kMaxThrottle);
    controls.brake = std::min<uint8_t>(static_cast<uint8_t>(input.brake + m_brakeOffset), kMaxBrake);
    controls.leanX = std::clamp(input.leanX + m_leanOffset, -kMaxLean, kMaxLean);
    if (m_root == nullptr)
        return;
    if (controls.leanX != 0)
        notifyTriggerPlayerInput(3);
    // The buttons are handled before the race-over test below, because following the leader is a
    // button that works only once the race is over for this bike.
    handleRaceButtons(controls.pressed);
    if (hasFlag(FlagRaceOver))
        return;
    // The bail-out step also runs the detached rider's control once the rider is off the bike.
    updateBailOut(controls);
    // With the rider off the bike neither lean nor drive is applied. Lean also needs the back body
    // spring in place, while drive does its own checks on the hinges and bodies.
    if (!hasFlag(FlagRiderDetached)) {
        if (findConstraint("BodySpringBack") != nullptr)
            applyLean(controls.leanX);
        applyDriveAndBrakes(controls.throttle, controls.brake);
    }
    // Counts the ticks whose input got this far. The restart button in handleRaceButtons waits
    // until the count has passed 40.
    m_controlTicks += 1.0f;
}

// Online races and single player take separate paths, and the other game types ignore these
// buttons. Online, a respawn is refused while a reset is already pending, and the bail-out button
// changes its meaning once the race is over. In single player the buttons need a started track.
void Bike::handleRaceButtons(uint32_t pressed)
{
    const Track::State state = m_track->getState();
    if (m_track->getGameType() == Track::GameTypeGlobalMultiplayer) {
        if (state == Track::StateStarted && (pressed & BikeControls::ButtonRespawn) != 0 && !hasFlag(FlagResetPending))
            requestReset(true, Track::ResetKeepCheckpoint, false);
        if (hasFlag(FlagRaceOver) && (pressed & BikeControls::ButtonBailOut) != 0)
            followRaceLeader();
        return;
    }
    if (m_track->getGameType() != Track::GameTypeSinglePlayer || state != Track::StateStarted)
        return;
    if ((pressed & BikeControls::ButtonRestart) != 0 && m_controlTicks > 40.0f)
        requestReset(false, Track::ResetCheckpoint | Track::ResetStartRecording, false);
    if ((pressed & BikeControls::ButtonRespawn) != 0)
        requestReset(false, Track::ResetKeepCheckpoint, false);
    const bool back = (pressed & BikeControls::ButtonCheckpointBack) != 0;
    const bool forward = (pressed & BikeControls::ButtonCheckpointForward) != 0;
    if (!back && !forward)
        return;
    if (isEditorTestDriving() || !checkpointSteppingAllowed())
        return;
    Bike* first = m_track->getLocalBike(0);
    if (first == nullptr)
        return;
    const kz::List<Checkpoint*>& checkpoints = m_track->getCheckpoints();
    // Backward is tried before forward when both buttons are pressed. The target always comes from
    // the first local bike's checkpoint index, whichever bike received the input.
    for (const int32_t step : {-1, 1}) {
        if ((step < 0 && !back) || (step > 0 && !forward))
            continue;
        const int32_t target = checkpointStepTarget(first->getCheckpointIndex(), step, checkpoints.getCount());
        const kz::List<Checkpoint*>::Node* node = checkpoints.getHead();
        for (int32_t i = 0; node != nullptr && i < target; ++i)
            node = node->m_next;
        // A target of -1 leaves the walk above standing at the list's head, so the node alone does
        // not show that there is nowhere to go and the sign is tested too.
        if (target >= 0 && node != nullptr)
            startReset(false, Track::ResetFireTrigger | Track::ResetFast, const_cast<kz::List<Checkpoint*>::Node*>(node), false);
    }
}

// Gives the index of the checkpoint to step to, or -1 with fewer than two checkpoints. The last
// one is never a target: with 5 checkpoints, stepping on from 3 gives 4, which is clamped back to
// 3. Stepping back from 0 stays at 0. The early return also keeps the clamp's upper bound from
// falling below its lower one.
int32_t Bike::checkpointStepTarget(int32_t current, int32_t step, int32_t count)
{
    if (count < 2)
        return -1;
    return std::clamp(current + step, 0, count - 2);
}

// Leaning works in two ways: m_leanBlend shifts the rider through updateRiderLean, and opposite
// impulses on the front and back parts pitch the whole bike. A positive leanX pushes the front
// down and the back up along the body's own up axis. The impulses need at least one arm still
// attached.
void Bike::applyLean(int32_t leanX)
{
    m_leanBlend += m_bike.leanSpeed * static_cast<float>(leanX);
    BulletObject* body = rigidBody(findPart(kPartBikeBody));
    if (m_attachedArms > 0 && body != nullptr) {
        // The faster the body already spins, the weaker the push, which limits how fast leaning
        // can turn the bike. Without spin k is 1/100, so full lean of 96 gives an impulse of 0.96
        // * fakeForce. The 100 also keeps the divisor above zero at rest.
        const float k = 1.0f / (m_bike.fakeForceVelocityReduce * body->getAngularVelocity().getLength() + 100.0f);
        const Vec3 up = localUp(*body);
        BaseObject* frontPart =
            m_partDamage[kHandleBarSlot] >= 100.0f ? findPart("HandleBar") : findPart(kPartFrontWheel);
        auto* front = BulletObject::isBulletObject(frontPart) ? static_cast<BulletObject*>(frontPart) : nullptr;
        BaseObject* backPart = findPart(kPartBackWheel);
        auto* back = BulletObject::isBulletObject(backPart) ? static_cast<BulletObject*>(backPart) : nullptr;
        const float x = static_cast<float>(leanX);
        if (m_afterburnerTicks <= 0.0f) {
            const Vec3 impulse = up * (x * m_bike.fakeForce * k);
            if (front != nullptr && hasActiveConstraint(front))
                front->applyCentralImpulse(-impulse);
            // The back part is pushed only after the back wheel has been off the ground for longer
            // than the set delay. Until then leaning works through the front impulse alone.
            if (m_contacts[0].ticksSinceContact > m_bike.fakeForceDelayOnBackWheel && back != nullptr &&
                hasActiveConstraint(back))
                back->applyCentralImpulse(impulse);
        } else if (leanX != 0) {
            // The afterburner doubles the impulse, to 1.92 * fakeForce at full lean without spin.
            // It skips both the back wheel's delay and the constraint checks, and the blend jumps
            // straight to its end value instead of creeping there.
            const Vec3 impulse = up * (m_bike.fakeForce * x * k * 2.0f);
            if (front != nullptr)
                front->applyCentralImpulse(-impulse);
            if (back != nullptr)
                back->applyCentralImpulse(impulse);
            m_leanBlend = leanX < 0 ? 0.0f : 1.0f;
        }
    }
    updateRiderLean();
}

// Drives the back wheel by torque but brakes through the hinge motors. Nothing happens unless the
// body joint, the back hinge, the body and the back wheel are all there. Brake wins over throttle:
// with both pressed no drive torque is applied. Without an attached arm the rider can neither
// drive nor brake, and both motors are let go.
void Bike::applyDriveAndBrakes(uint8_t throttleIn, uint8_t brake)
{
    kz::BulletConstraint* backHinge = findConstraint("BackWheelHinge");
    kz::BulletConstraint* frontHinge = findConstraint("FrontWheelHinge");
    BulletObject* body = rigidBody(findPart(kPartBikeBody));
    BulletObject* backWheel = rigidBody(findPart(kPartBackWheel));
    if (!isBodyJointIntact() || backHinge == nullptr || backHinge->getLibraryConstraint() == nullptr ||
        body == nullptr || backWheel == nullptr)
        return;
    const Vec3 axis = backWheel->getRotation().transformVector(Vec3(0.0f, 1.0f, 0.0f));
    uint8_t throttle = throttleIn;
    if (throttle > 0 && brake == 0 && m_attachedArms > 0) {
        if (m_bike.rpmGearDiv.getCount() > 0) {
            // The engine speed the limiter tests is scaled from m_engineCurrent, divided by the
            // current whole gear's divisor and kept at rpmMin or above. Over the limit the
            // throttle becomes 0 but this branch still runs, so the engine values go on following
            // the wheel's spin.
            const float s = std::max((m_bike.rpmMul * m_engineCurrent * (m_bike.rpmMax - m_bike.rpmMin) + m_bike.rpmMin) /
                                         gearDivisor(std::floor(m_gear)),
                                     m_bike.rpmMin);
            if (s > m_bike.rpmMax + m_bike.rpmMaxAdd + 250.0f)
                throttle = 0; // the rev limiter
        }
        m_clutch = 1.0f + (m_clutch - 1.0f) * m_bike.rpmClutch;
        const float w = backWheel->getAngularVelocity().getLength();
        const float t = static_cast<float>(throttle);
        // The engine values chase a mix of throttle and wheel spin. With t = 127 and w = 10, a is
        // (50 + 40) * 0.5 = 45 and b is max(100, 45) = 100, so the target runs ahead of the
        // current value until the wheel catches up.
        const float a = (t / 127.0f * 50.0f + w * 4.0f) * 0.5f;
        const float b = std::max(t / 127.0f * 200.0f * 0.5f, a);
        m_engineTarget = b + (m_engineTarget - b) * m_bike.rpmAccelTarget;
        m_engineCurrent = a + (m_engineCurrent - a) * m_bike.rpmAccelCurrent;
        // Scales the throttle to just under 1: the full 224 gives about 0.996. update picks the
        // value up and clears it.
        m_throttleAmount = t * 0.0044444446f;
        // Drive comes to accelerationPower * t / 4, while the opposing torque grows with the
        // wheel's spin. They cancel at w = 56 * accelerationPower / accelerationBrake whatever the
        // throttle, which bounds the speed the engine can reach.
        const Vec3 drive = axis * (m_bike.accelerationPower * 32.0f * t / 128.0f);
        const Vec3 engineBrake = axis * (m_bike.accelerationBrake * w * t / 224.0f);
        backWheel->applyTorque(-drive);
        backWheel->applyTorque(engineBrake);
        // The body takes the opposite torques, scaled, only while the back wheel has touched
        // within 3 ticks. In the air the throttle therefore turns the wheel without this extra
        // pitch on the body.
        if (touchedWithin(m_contacts[0].ticksSinceContact, 3)) {
            body->applyTorque(drive * m_bike.accelerationBodyForce);
            body->applyTorque(-engineBrake * m_bike.accelerationBodyForce);
        }
    } else {
        m_clutch *= m_bike.rpmClutch;
    }
    backWheel->setAngularVelocity(backWheel->getAngularVelocity() * (1.0f - m_bike.engineDamping));
    if (brake > 0 && m_attachedArms > 0) {
        const float amount = static_cast<float>(brake);
        // The back motor aims at a reverse speed, not at standstill, so holding the brake first
        // stops the bike and then backs it up. A full brake of 192 allows an impulse of 19.2 *
        // brakePowerBack.
        setHingeMotor(backHinge, true, m_bike.maxReverse * 0.01f, m_bike.brakePowerBack * amount * 0.1f);
        BulletObject* frontWheel = rigidBody(findPart(kPartFrontWheel));
        if (frontHinge != nullptr && frontHinge->getLibraryConstraint() != nullptr) {
            const float s = frontWheel != nullptr ? frontWheel->getAngularVelocity().dotProduct(axis) : 0.0f;
            // Drive torque acts along the negative axis, so a negative s means rolling forward.
            // The front brake grips then, or once the back wheel has been off the ground for more
            // than 4 ticks. Otherwise it is released so that it does not hold the bike back while
            // reversing.
            if (s < 0.0f || m_contacts[0].ticksSinceContact > 4)
                setHingeMotor(frontHinge, true, 0.0f, m_bike.brakePowerFront * amount * 0.1f);
            else
                setHingeMotor(frontHinge, false, 0.0f, 0.0f);
        }
    } else {
        setHingeMotor(backHinge, false, 0.0f, 0.0f);
        setHingeMotor(frontHinge, false, 0.0f, 0.0f);
    }
}

// Does nothing for a missing constraint or one that is not a hinge, so callers may pass
// findConstraint's result unchecked. Unchanged settings return early, which spares the hinge a
// rebuild on ticks where the brake is held steady.
void Bike::setHingeMotor(kz::BulletConstraint* constraint, bool enabled, float targetVelocity, float maxImpulse)
{
    auto* hinge = dynamic_cast<kz::BulletHinge*>(constraint);
    if (hinge == nullptr)
        return;
    if (hinge->isMotorEnabled() == enabled && hinge->getMotorTargetVelocity() == targetVelocity &&
        hinge->getMotorMaxImpulse() == maxImpulse)
        return;
    hinge->setMotor(enabled, targetVelocity, maxImpulse);
    hinge->rebuild();
}

// Moves the rider by moving the anchors of the two body springs, whose rest length of 0 makes them
// pull right up to those anchors. Nothing moves if the rider is unconscious, has no arm attached
// or has lost either spring.
void Bike::updateRiderLean()
{
    if (hasFlag(FlagUnconscious) || m_attachedArms <= 0)
        return;
    auto* front = dynamic_cast<kz::BulletSpring*>(findConstraint("BodySpringFront"));
    auto* back = dynamic_cast<kz::BulletSpring*>(findConstraint("BodySpringBack"));
    if (front == nullptr || back == nullptr)
        return;
    m_leanBlend = std::clamp(m_leanBlend, 0.0f, 1.0f);
    front->setRestLength(0.0f);
    back->setRestLength(0.0f);
    back->setStiffness(m_bike.backSpringSoftness);
    back->setDamping(m_bike.backSpringDamping);
    front->setStiffness(m_bike.frontSpringSoftness);
    front->setDamping(m_bike.frontSpringDamping);
    // Forward of neutral the pivots move from the mid points to the front ones, behind it from
    // the back points to the mid ones.
    const bool forward = m_leanBlend > 0.5f;
    // Each half of the blend is stretched to 0..1. A blend of 0.75 lies halfway between the mid
    // and front pivots, 0.25 halfway between back and mid, and 0.5 gives u = 1 in the lower half,
    // exactly the mid pivot, so the halves join without a jump.
    const float u = forward ? (m_leanBlend - 0.5f) * 2.0f : m_leanBlend * 2.0f;
    const int from = forward ? BikeInfo::LeanMid : BikeInfo::LeanBack;
    const int to = forward ? BikeInfo::LeanFront : BikeInfo::LeanMid;
    front->setAnchor(0, m_bike.frontPivot[from] * (1.0f - u) + m_bike.frontPivot[to] * u);
    back->setAnchor(0, m_bike.backPivot[from] * (1.0f - u) + m_bike.backPivot[to] * u);
}

// ---- The per-tick update ----

void Bike::update()
{
    // The check comes first because m_physicsFault is read right after it, before the rest of the
    // tick touches a body.
    checkBodies();
    if (m_physicsFault)
        return;
    clearCollisionMemory();
    // The engine values decay before the returns below, so they also run down for a bike that is
    // out of the race.
    m_engineCurrent *= m_bike.rpmDecelCurrent;
    m_engineTarget *= m_bike.rpmDecelTarget;
    BulletObject* body = rigidBody(findPart(kPartBikeBody));
    if (body == nullptr || hasFlag(FlagOutOfRace) || m_root == nullptr)
        return;
    // Progress is sent in ten-thousandths of the line position: 0.5 goes out as 5000.
    if (m_track->getGameType() == Track::GameTypeGlobalMultiplayer)
        reportOnlineProgress(std::llround(static_cast<double>(m_linePosition) * 10000.0));
    for (const char* name : {"AttachRightArm", "AttachLeftArm"}) {
        if (auto* spring = dynamic_cast<kz::BulletSpring*>(findConstraint(name))) {
            spring->setStiffness(0.1f);
            spring->setDamping(0.5f);
        }
    }
    releaseStrainedGrabs();
    // Falling behind the start of the driving line takes the rider off the bike, and the detach
    // step below handles it within the same tick.
    if (m_linePosition < 0.0f)
        addFlags(FlagRiderDetached);
    if (hasFlag(FlagRiderDetached))
        processRiderDetach();
    countDownSoundTimers();
    // The previous values must be saved before projectOnDrivingLine, which writes the new head
    // position on the line through its last argument.
    m_prevLineSegment = m_lineSegment;
    m_prevHeadLineSegment = m_headLineSegment;
    m_prevHeadLinePosition = m_headLinePosition;
    if (m_drivingLineRecord != nullptr) {
        kz::Vector2<float> point;
        kz::Vector2<float> direction;
        m_track->projectOnDrivingLine(point, *m_drivingLineRecord, m_headLineSegment, getHeadPosition(), direction,
                                      &m_headLinePosition);
    }
    updateDamage();
    updateRiderDamage();
    checkFlip();
    updateAfterburner();
    updateBigAir();
    countAttachedLimbs();
    updateContactEffects();
    updateEngine();
    // Testing for exactly 30 ticks makes this run once per crash. m_tickCount advances at the end
    // of a full update, so a tick that returned early does not skip over it.
    if (hasFlag(FlagCrashProcessed) && m_tickCount - m_crashTick == 30)
        setBodyCollisions(m_track->getGameType() == Track::GameTypeLocalMultiplayer ? 0.0f : 1.0f,
                          !hasFlag(FlagBailedOut));
    for (ContactSlot& slot : m_contacts)
        ++slot.ticksSinceContact;
    ++m_freeFallTicks;
    updateVibration(m_controllerIndex);
    for (const uint32_t part : {kPartHead, kPartSpine1}) {
        if (BulletObject* limb = rigidBody(findPart(part)))
            limb->setActive(true);
    }
    for (int i = 0; i < 2; ++i) {
        BaseObject* wheel = findPart(i == 0 ? kPartBackWheel : kPartFrontWheel);
        // The effect point is put half a wheel radius below the wheel's centre in world space,
        // whatever the bike's tilt. It must be set before placeContactEffects reads it.
        if (BulletObject::isBulletObject(wheel))
            m_contacts[i].contactPoint = static_cast<BulletObject*>(wheel)->getPosition() -
                                         Vec3(0.0f, wheel->getRadius() * 0.5f, 0.0f);
    }
    updateImpactMeters();
    animateAttachedEffects();
    // The first two meters take the body's speed after updateImpactMeters has run, so the wheels'
    // effects follow speed: 5 m/s gives 0.5, and from 10 m/s they play in full.
    m_impactMeters[0] = m_impactMeters[1] = body->getLinearVelocity().getLength() * 0.1f;
    placeContactEffects();
    m_lastBodyPosition = body->getPosition();
    m_lastBodyRotation = body->getRotation();
    partPosition(kPartHead, m_lastHeadPosition);
    partPosition(kPartSpine1, m_lastSpinePosition);
    holdOnDrivingLine();
    holdAtRaceStandstill();
    if (!hasFlag(FlagCrashProcessed))
        turnHead();
    // Closes a tenth of the gap each tick: from 0 towards 1 it goes 0.1, 0.19, 0.271.
    // m_throttleAmount is cleared afterwards, so a tick in which the drive code does not set it
    // counts as a closed throttle.
    m_throttleSmooth = (m_throttleSmooth - m_throttleAmount) * 0.9f + m_throttleAmount;
    m_throttleAmountPrevious = m_throttleAmount;
    m_throttleAmount = 0.0f;
    animateToFraction(m_model, m_throttleSmooth);
    checkFreeFallVoice();
    ++m_tickCount;
}

// Lets a hand go when its wrist joint has taken too much load. The springs are owned here:
// deleting one and clearing its pointer lets the same test pass again on later ticks without harm.
void Bike::releaseStrainedGrabs()
{
    const char* const wrists[2] = {"RightLowerArm-RightHand", "LeftLowerArm-LeftHand"};
    for (int i = 0; i < 2; ++i) {
        auto* wrist = dynamic_cast<kz::BulletGenericConstraint*>(findConstraint(wrists[i]));
        if (wrist == nullptr || wrist->getLibraryConstraint() == nullptr)
            continue;
        if (wrist->getAccumulatedLinearImpulse().getLength() > 0.5f) {
            delete m_grabSprings[i];
            m_grabSprings[i] = nullptr;
        }
    }
}

// Each meter jumps up to a new peak at once and then fades by a tenth per tick. A friction impulse
// of 1000 reads as 100, is capped at 80 and stored as 72, then 64.8 a tick later if nothing new
// hits.
void Bike::updateImpactMeters()
{
    float normal[2] = {};
    float friction[2] = {};
    for (int i = 0; i < 2; ++i) {
        BaseObject* wheel = findPart(i == 0 ? kPartBackWheel : kPartFrontWheel);
        if (BulletObject::isBulletObject(wheel)) {
            normal[i] = static_cast<BulletObject*>(wheel)->getNormalImpulse();
            friction[i] = static_cast<BulletObject*>(wheel)->getFrictionImpulse();
        }
    }
    for (int i = 0; i < 2; ++i) {
        m_impactMeters[i] = std::max(m_impactMeters[i], friction[i] * 0.1f);
        m_impactMeters[i + 2] = std::max(m_impactMeters[i + 2], (normal[i] + friction[i]) * 0.1f);
    }
    for (float& meter : m_impactMeters)
        meter = std::min(meter, kMeterCap) * 0.9f;
}

void Bike::animateAttachedEffects()
{
    float spine = 0.0f;
    if (m_bailOutCharge > 0.0f) {
        if (BulletObject* body = rigidBody(findPart(kPartSpine1)))
            spine = body->getLinearVelocity().getLength() * 0.01f;
    }
    // Fire levels run up to 100 for a fully played clip. The third effect follows the upper body's
    // speed and shows only while a bail-out is charged.
    const float levels[3] = {m_bikeFire * 0.01f, m_riderFire * 0.01f, spine};
    for (int i = 0; i < 3; ++i)
        animateToFraction(m_attachedEffects[i].get(), levels[i]);
}

void Bike::placeContactEffects()
{
    const float heading = checkpointline::headingOf(m_lineDirX, m_lineDirZ);
    const kz::Quaternion<float> rotation(Vec3(0.0f, 1.0f, 0.0f), -heading);
    for (int i = 0; i < kContactSlots; ++i) {
        ContactSlot& slot = m_contacts[i];
        if (!slot.activeEffect)
            continue;
        slot.activeEffect->setPosition(slot.contactPoint);
        slot.activeEffect->setRotation(rotation);
        // An effect whose contact is more than 5 ticks old is wound back to its start rather than
        // removed. Removing it is left to commitAttachments.
        animateToFraction(slot.activeEffect.get(),
                          slot.ticksSinceContact > 5 ? 0.0f : std::min(m_impactMeters[i], 1.0f));
        slot.activeEffect->updateTransformMatrix();
    }
}

// Acts only while the track's race is not running and the bike has not crashed. Before the start
// both wheels are held by motors aimed at standstill, and a finished bike is braked to a stop.
// Then the rider is let go if the bike stands or a hand is hit with a normal impulse above 0.6.
void Bike::holdAtRaceStandstill()
{
    if (isRaceRunning() || hasFlag(FlagCrashProcessed))
        return;
    // A bike whose race is over takes no input: it comes to a stop at the finish, braked and its
    // bodies' run along the ground taken off, rather than rolling on (off the world's end on a short
    // track) behind the results.
    if (hasFlag(FlagRaceOver)) {
        // The arm test matters: without an attached arm applyDriveAndBrakes would let both hinge
        // motors go instead of braking.
        if (m_attachedArms > 0)
            applyDriveAndBrakes(0, kMaxBrake);
        stopRolling();
    } else {
        setHingeMotor(findConstraint("BackWheelHinge"), true, 0.0f, 0.8f);
        setHingeMotor(findConstraint("FrontWheelHinge"), true, 0.0f, 0.4f);
    }
    float hands = 0.0f;
    for (const uint32_t part : {kPartRightHand, kPartLeftHand}) {
        BaseObject* hand = findPart(part);
        if (BulletObject::isBulletObject(hand))
            hands = std::max(hands, static_cast<BulletObject*>(hand)->getNormalImpulse());
    }
    BulletObject* body = rigidBody(findPart(kPartBikeBody));
    const bool standing = body != nullptr && body->getLinearVelocity().getLength() < kStandingSpeed;
    if (hands * 50.0f > 30.0f || standing)
        releaseRiderAtRest();
}

void Bike::stopRolling()
{
    if (m_model == nullptr)
        return;
    kz::ObjectList objects;
    m_model->collectObjectsOfKind(objects, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    for (int32_t i = 0; i < objects.getCount(); ++i) {
        if (!BulletObject::isBulletObject(objects[i]))
            continue;
        auto* body = static_cast<BulletObject*>(objects[i]);
        const Vec3 v = body->getLinearVelocity();
        // Only the horizontal speed is cut, so a bike that finishes in the air still falls
        // normally.
        body->setLinearVelocity(Vec3(v.x * kFinishedRollKept, v.y, v.z * kFinishedRollKept));
    }
}

// Picks a pose for the head and eases the neck towards it. Once the bike has stood long enough the
// idle pose wins even when it lies upside down. Fully upside down, up.y = -1 gives a tilt of a
// quarter turn, and otherwise the head follows the lean.
void Bike::turnHead()
{
    BulletObject* body = rigidBody(findPart(kPartBikeBody));
    if (body == nullptr)
        return;
    const Vec3 up = localUp(*body);
    Vec3 target;
    if (up.y < 0.0f && m_idleTicks < kIdleHeadTicks) {
        target = Vec3(0.0f, 0.0f, up.y * -kz::KZ_HALF_PI);
    } else if (m_idleTicks > kIdleHeadTicks - 1) {
        target = Vec3(kIdleHeadPitch, 0.0f, 0.0f);
        if (m_idleTicks % kIdleVoicePeriod == 0)
            playIdleVoice();
    } else {
        target = Vec3(0.0f, 0.0f, m_leanBlend * 0.666f);
    }
    if (auto* neck = dynamic_cast<kz::BulletGenericConstraint*>(findConstraint(kNeckJoint))) {
        // Both limits move a tenth of the way each tick and close in on a window 0.02 wide around
        // the target, so the joint itself carries the head there without a jerk.
        neck->setAngularLimits(neck->getAngularLower() * 0.9f + (target - 0.01f) * 0.1f,
                               neck->getAngularUpper() * 0.9f + (target + 0.01f) * 0.1f);
        neck->setAngularStiffness(0.125f);
    }
    if (body->getLinearVelocity().getLength() < kStandingSpeed)
        ++m_idleTicks;
    else
        m_idleTicks = 0;
}

// Sets the clips by position, not by playing them: a fraction of 0.25 puts a clip of length 2 at
// 0.5. Objects that are not scene objects or have no animation control are left alone.
void Bike::animateToFraction(BaseObject* object, float fraction)
{
    auto* scene = dynamic_cast<kz::graphics::engine::SceneObject*>(object);
    kz::graphics::engine::AnimationControl* clips = scene != nullptr ? scene->getAnimationControl() : nullptr;
    if (clips == nullptr)
        return;
    const float f = clampEffectStrength(fraction);
    for (kz::graphics::engine::AnimationContainer* clip : clips->getContainers())
        clip->animate(clip->getDuration() * f, 1.0f);
}

// ---- Attachments and look-ups ----

void Bike::commitAttachments()
{
    if (m_root == nullptr)
        return;
    for (ContactSlot& slot : m_contacts) {
        // Comparing wanted with active means an effect that stays is not detached and attached
        // again. An emptied wish still drops the old effect before the slot is skipped.
        if (slot.wantedEffect.get() == slot.activeEffect.get())
            continue;
        dropActiveEffect(slot);
        if (!slot.wantedEffect)
            continue;
        slot.activeEffect = slot.wantedEffect;
        BaseObject* effect = slot.activeEffect.get();
        effect->addRef(); // the group's, which its detach hands back
        m_root->attachObject(effect);
        m_track->registerObject(effect, false, false);
    }
    m_root->setPosition(getHeadPosition());
    if (m_root->getCurrentOctree() != nullptr)
        m_root->updateOctree();
}

BaseObject* Bike::findSimulatedPart(uint32_t hash)
{
    return m_simulated ? findPart(hash) : nullptr;
}

bool Bike::isRaceRunning() const
{
    // Every state other than these three counts as running.
    const Track::State state = m_track->getState();
    return state != Track::StateNone && state != Track::StateInited && state != Track::StateRaceFinished;
}

// ---- Named steps of neighbours that are not part of the game yet ----

// The player-state triggers hear of the rider's input; 3, the lean, is the one they know.
void Bike::notifyTriggerPlayerInput(int32_t code)
{
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    if (triggers != nullptr && code == 3)
        triggers->notifyRiderLean();
}

// Outside a replay, the game's track-information entry for the track's id must exist and allow
// stepping (TrackInfo::allowsCheckpointStepping: the tutorial tracks).
bool Bike::checkpointSteppingAllowed() const
{
    if (m_track->isPlaybackActive())
        return false;
    const GameBase* game = GameBase::getInstance();
    const TrackInfoManager* catalogue = game != nullptr ? game->m_pTrackInfoManager : nullptr;
    const TrackInfo* info = catalogue != nullptr ? catalogue->getTrackInfo(m_track->getTrackId()) : nullptr;
    return info != nullptr && info->allowsCheckpointStepping();
}

// The race camera follows the race's leader and is asked to switch to it.
void Bike::followRaceLeader()
{
    if (GameProcessor* processor = GameProcessor::ofGame())
        processor->followLeader();
}

// Unless the race flow's session's ranking already holds a final entry for m_bikeNumber, the
// bike's progress goes to it. Without a session nothing is reported.
void Bike::reportOnlineProgress(int64_t progress)
{
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    if (session == nullptr || session->getRanking().isPosted(m_bikeNumber))
        return;
    session->getRanking().setProgress(m_bikeNumber, static_cast<int32_t>(progress));
}
