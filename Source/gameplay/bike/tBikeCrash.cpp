// The rider's crash: the bail-out and its charge, hurt per body part, the detach from the bike,
// the knocked-out rider, bone breaks, the rider's fire and the control of the flailing body.
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "kz/soundsystem/kzSource.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <algorithm>
#include <cmath>

using kz::BaseObject;
using kz::BulletObject;
using Vec = kz::Vector3<float>;

namespace {

// The rider's body parts in the order the damage step visits them: 0 "Head", 1 "Spine2",
// 2 "Spine1", then the left hand, lower arm, upper arm, shoulder, lower leg, upper leg and foot,
// then the same on the right.
constexpr int kRiderParts = 17;
// The position in this table is the index i of hurtPart and of m_partDamage, so the order carries
// meaning: the first kTrunkParts entries can detach the rider or knock him out, index 1 is the
// part whose speed cools the fire, and 9 and 16 skip the ground check. Moving an entry means
// changing those numbers too.
constexpr uint32_t kRiderPartHashes[kRiderParts] = {
    0x5BD7085Du, 0x41CD8496u, 0x330B811Du, 0xD63242FCu, 0x175FA32Bu, 0xC62E3D47u,
    0x46EA6895u, 0x42C3A027u, 0x21437909u, 0x5244798Fu, 0x5BEE113Bu, 0x461B6C35u,
    0xDD700BB8u, 0xB289B07Au, 0xD8F1C6F0u, 0x5A429B0Du, 0x97A644B9u,
};
constexpr int kLeftFootIndex = 9;
constexpr int kRightFootIndex = 16;
// Head, Spine2 and Spine1: the parts whose hurt detaches the rider or knocks him out.
constexpr int kTrunkParts = 3;
constexpr uint32_t kPartLeftShoulder = 0x46EA6895u;
constexpr uint32_t kPartRightShoulder = 0xB289B07Au;

// Joints of the rider driven by name hash.
constexpr uint32_t kJointLeftHip = 0x0BCA060Bu;       // Spine1-LeftUpLeg
constexpr uint32_t kJointRightHip = 0x3F3AC3A3u;      // Spine1-RightUpLeg
constexpr uint32_t kJointSpine = 0x8CA2443Au;         // Spine1-Spine2
constexpr uint32_t kJointNeck = 0x28CF8851u;          // Spine2-Head
constexpr uint32_t kJointLeftShoulder = 0x8E52C87Eu;  // LeftShoulder-LeftUpperArm
constexpr uint32_t kJointRightShoulder = 0xFEFD2182u; // RightShoulder-RightUpperArm
constexpr uint32_t kJointLeftElbow = 0xA9B23668u;     // LeftUpperArm-LeftLowerArm
constexpr uint32_t kJointRightElbow = 0x8A90A935u;    // RightUpperArm-RightLowerArm

// These hold the rider to the bike. They are switched off together by disableAttachSprings, and
// countAttachedLimbs reads the first four.
constexpr const char* kAttachSprings[] = {"AttachRightLeg",  "AttachLeftLeg",   "AttachRightArm",
                                          "AttachLeftArm",   "BodySpringBack",  "BodySpringFront",
                                          "BodySpringSpine", "BodySpringSpine2"};
constexpr const char* kLegParts[] = {"RightFoot", "LeftFoot", "RightLowLeg", "LeftLowLeg"};

constexpr uint32_t kBailOutEffectId = 0xA890C072u;
constexpr int32_t kVoiceBlockTicks = 60;
constexpr float kRiderVoiceVolume = 2.0f;
constexpr float kSoundRange = 50.0f;
// One tick at 60 ticks a second.
constexpr float kTickSeconds = 0.016666668f;
// 0.6 of pi, about 108 degrees: the furthest the knees bend in the poses below.
constexpr float kKneeBend = 1.8849558f;

// Tests the kind before the static_cast, so a part that is no physics object comes back as null
// and the callers have to check for it.
BulletObject* bodyOf(BaseObject* object)
{
    return BulletObject::isBulletObject(object) ? static_cast<BulletObject*>(object) : nullptr;
}

// A part that takes part in the simulation: a physics object with a rigid body.
BulletObject* rigidBodyOf(BaseObject* object)
{
    BulletObject* body = bodyOf(object);
    return body != nullptr && body->getRigidBody() != nullptr ? body : nullptr;
}

// Joints between two rider parts are named "PartA-PartB", while the attach springs have no hyphen.
// That is how forEachRiderJoint tells them apart. A key that carries only a hash has no text to
// search and counts as no joint.
bool nameHasHyphen(const kz::HashKey& name)
{
    if (!name.hasName())
        return false;
    const kz::String& text = name.getName();
    const char* data = text.getData();
    return std::find(data, data + text.getLength(), '-') != data + text.getLength();
}

// The hash is worked out on the first call and kept, since the poses ask for it on each tick of a
// detached rider.
uint32_t rightKnee()
{
    static const uint32_t hash = kz::hashString("RightUpLeg-RightLowLeg");
    return hash;
}

uint32_t leftKnee()
{
    static const uint32_t hash = kz::hashString("LeftUpLeg-LeftLowLeg");
    return hash;
}

bool isKnee(uint32_t hash)
{
    return hash == rightKnee() || hash == leftKnee();
}

// Takes the result of startRiderVoice directly, which may be null when no sound was started.
void setParameter(kz::soundsystem::Source* source, const char* name, float value)
{
    if (source != nullptr)
        source->setParameter(kz::hashString(name), value);
}

} // namespace

// ---- Bail-out ----

void Bike::updateBailOut(const BikeControls& controls)
{
    // Holding the button builds up a charge and letting go fires it; a full charge or a forced
    // bail-out fires without waiting for the release. The bail-out is started before runCrashMode,
    // so the detach in the same tick already sees FlagBailedOut and the final charge.
    const bool held = (controls.held & BikeControls::ButtonBailOut) != 0;
    bool bailOut = false;
    if (held && !hasFlag(FlagUnconscious) && !m_riderFreezed) {
        m_lastActiveMs = kz::time::getMilliseconds32();
        // A speed of 0 or less (the default) charges fully at once.
        const float speed = m_rider.bailChargeSpeed;
        // The charge speed is in effect the number of seconds to a full charge. With 2.0 each tick
        // adds 0.5 / 60 = 0.0083, so 120 ticks fill it, and a release after 60 ticks bails out
        // with a charge of about 0.5.
        m_bailOutCharge = speed > 0.0f ? m_bailOutCharge + (1.0f / speed) * kTickSeconds : 1.0f;
        if (m_bailOutCharge >= 1.0f) {
            m_bailOutCharge = 1.0f;
            addFlags(FlagBailHeld);
            bailOut = true;
        } else {
            bailOut = hasFlag(FlagForcedBailout);
        }
    } else {
        // Also reached with the button down when the rider is unconscious or frozen: his hands let
        // go, and a charge built up so far fires now.
        clearFlags(FlagBailHeld);
        releaseGrabSprings();
        bailOut = m_bailOutCharge > 0.0f || hasFlag(FlagForcedBailout);
    }
    // The charge is not cleared here, so this can be true for many ticks in a row. startBailOut
    // copes with that by doing its one-time work only until the crash has been processed.
    if (bailOut)
        startBailOut();
    if (hasFlag(FlagRiderDetached))
        runCrashMode(controls);
}

// Has to run before processRiderDetach, which sets FlagCrashProcessed and picks the bail-out or
// the crash path by FlagBailedOut. The tick stored here also starts the short delay before
// grabWithHands lets the hands take hold.
void Bike::startBailOut()
{
    if (!hasFlag(FlagCrashProcessed)) {
        m_bailOutTick = m_tickCount;
        addFlags(FlagBailedOut);
        const Vec body = getBikeBodyPosition();
        if (m_riderSounds) {
            static const kz::HashKey bailSound("ZorvanKVQ/Rider/BailOut", true);
            m_track->playSoundAt(nullptr, bailSound, body, kSoundRange, kRiderVoiceVolume, 0);
            startRiderVoice("ZorvanKVQ/Voice-over/Rider-1_BailOut", findPart(kPartHead));
        }
        if (EffectManager* effects = m_track->getEffectManager()) {
            if (Effect* effect = effects->createEffect(kBailOutEffectId, 1, 1.0f))
                effect->setPosition(body);
        }
    }
    addFlags(FlagRiderDetached);
}

// Runs on each tick while the rider is detached. The detach itself happens on the first of them;
// the wheel motors, grabbing and body control are handled every time.
void Bike::runCrashMode(const BikeControls& controls)
{
    processRiderDetach();
    for (const char* name : {"BackWheelHinge", "FrontWheelHinge"}) {
        // The cast gives null both for a missing constraint and for one of another kind. A hinge
        // whose motor is already off with zero values is skipped, so the motor is normally reset
        // once and not on each tick.
        auto* hinge = dynamic_cast<kz::BulletHinge*>(findConstraint(name));
        if (hinge == nullptr || (!hinge->isMotorEnabled() && hinge->getMotorTargetVelocity() == 0.0f &&
                                 hinge->getMotorMaxImpulse() == 0.0f))
            continue;
        hinge->setMotor(false, 0.0f, 0.0f);
        // The built joint takes the motor at once; a later build reads the stored values.
        if (auto* library = static_cast<btHingeConstraint*>(hinge->getLibraryConstraint()))
            library->enableAngularMotor(false, 0.0f, 0.0f);
    }
    // The button that charges the bail-out makes the hands grab once the rider is off. Letting go
    // of it releases them in updateBailOut.
    const bool held = (controls.held & BikeControls::ButtonBailOut) != 0;
    if (held)
        grabWithHands();
    updateDetachedRider(controls.held, controls.throttle, controls.brake, controls.leanX, controls.leanY,
                        controls.lookX);
}

// Only raises the flag. The crash work follows when updateBailOut next finds it set, and it counts
// as a crash unless FlagBailedOut is set by then.
void Bike::doRiderDetach()
{
    KZ_LOG_INFO("Detaching rider %u\n", m_bikeNumber);
    addFlags(FlagRiderDetached);
}

// FlagForcedBailout makes updateBailOut go through startBailOut first, so this is treated as a
// bail-out even with a charge of 0. The charge sets the strength of the ejection; if the button is
// held at that moment, updateBailOut raises it further before use.
void Bike::doRiderBailout(float charge)
{
    addFlags(FlagForcedBailout);
    KZ_LOG_INFO("Rider bailout %u\n", m_bikeNumber);
    addFlags(FlagRiderDetached);
    m_bailOutCharge = charge;
}

// ---- The detach ----

void Bike::processRiderDetach()
{
    // Everything below happens once per crash, although runCrashMode calls this each tick. A
    // repeat would notify the track again and kick the rider a second time.
    if (hasFlag(FlagCrashProcessed))
        return;
    m_crashTick = m_tickCount;
    // After the race is over the rider still comes off the bike, but the track is not told and no
    // crash sound plays.
    if (!hasFlag(FlagRaceOver)) {
        if (hasFlag(FlagBailedOut)) {
            m_track->notifyCrash();
        } else {
            if (m_track->getGameType() == Track::GameTypeSinglePlayer) {
                static const kz::HashKey crashSound("ZorvanKVQ/Rider/Crash", true);
                m_track->playSoundAt(nullptr, crashSound, getBikeBodyPosition(), kSoundRange, 1.0f, 0);
            }
            m_track->notifyCrashAt(this);
        }
    }
    replaceWheelShape(kPartFrontWheel);
    replaceWheelShape(kPartBackWheel);
    addFlags(FlagCrashProcessed);
    checkFaultAchievement();
    disableAttachSprings();
    setLegContacts(true, false);

    // Straightens and stiffens the rider's joints: equal lower and upper limits of zero leave no
    // play, and a joint already stiffer than detachedStiffness keeps its stiffness. The knees are
    // left out.
    forEachRiderJoint(false, [this](kz::BulletGenericConstraint& joint) {
        joint.setAngularLimits(Vec(), Vec());
        joint.setAngularStiffness(std::max(joint.getAngularStiffness(), m_rider.detachedStiffness));
    });

    // Rider and bike get opposite impulses. The strength is blended by the charge: with
    // ejectionForceMin 10, ejectionForce 30 and a charge of 0.5 the force is 20, times 10 is 200.
    // With a charge of 0 and a bike body present the impulse is zero, so a plain crash pushes
    // nobody.
    const Vec impulse = getEjectionImpulse();
    applyForceToBodies(findPart(kPartRiderDummy), impulse, false);
    applyForceToBodies(findPart(kPartBikeDummy), -impulse, false);

    // 20 / 180 on each axis, as the rider has always been tuned.
    constexpr float kNeckLimit = 0.11111111f;
    // Must come after the joint loop above, which sets this joint to zero along with the others.
    setJointLimits(kJointNeck, Vec(-kNeckLimit, -kNeckLimit, -kNeckLimit), Vec(kNeckLimit, kNeckLimit, kNeckLimit));

    clearContinuousCollision();
    const bool sameScreen = m_track->getGameType() == Track::GameTypeLocalMultiplayer;
    setBodyCollisions(sameScreen ? 0.0f : 1.0f, !hasFlag(FlagBailedOut));
}

// Swaps the wheel's shape for a thin cylinder of the same radius. The radius is read from the
// current description before the new one is set; a wheel without physics data is left as it is.
void Bike::replaceWheelShape(uint32_t partHash)
{
    BulletObject* wheel = bodyOf(findPart(partHash));
    if (wheel == nullptr || wheel->getBulletData() == nullptr)
        return;
    const float radius = wheel->getBulletData()->m_shapeDesc.m_radius;
    kz::BulletShapeDesc desc;
    desc.setCylinder(Vec(radius, 0.05f, radius), Vec(1.0f, 1.0f, 1.0f));
    desc.m_marginApplied = 1;
    wheel->setBodySettings(desc);
}

void Bike::disableAttachSprings()
{
    for (const char* name : kAttachSprings) {
        if (kz::BulletConstraint* spring = findConstraint(name))
            spring->disable();
    }
}

// Does the release steps of processRiderDetach alone: no crash flag, no notification to the track
// and no ejection.
void Bike::releaseRiderAtRest()
{
    disableAttachSprings();
    setLegContacts(true, false);
}

// A missing spring counts as not attached, so each result lies between 0 and 2.
void Bike::countAttachedLimbs()
{
    auto count = [this](const char* right, const char* left) {
        int32_t attached = 0;
        for (const char* name : {right, left}) {
            const kz::BulletConstraint* spring = findConstraint(name);
            if (spring != nullptr && !spring->isDisabled())
                ++attached;
        }
        return attached;
    };
    m_attachedArms = count("AttachRightArm", "AttachLeftArm");
    m_attachedLegs = count("AttachRightLeg", "AttachLeftLeg");
}

void Bike::setLegContacts(bool on, bool force)
{
    // The right foot stands for all four leg parts: if it is already in the wanted state nothing
    // is done, unless forced. Without a right foot the legs count as not responding.
    BulletObject* rightFoot = bodyOf(findPart("RightFoot"));
    const bool responds = rightFoot != nullptr && (rightFoot->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) == 0;
    if (!force && responds == on)
        return;
    for (const char* name : kLegParts) {
        BulletObject* part = bodyOf(findPart(name));
        if (part == nullptr)
            continue;
        if (on)
            part->removeFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
        else
            part->addFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
        // The engine's object and the Bullet body each keep their own flag, and Bullet reads only
        // its own, so both are changed together. With CF_NO_CONTACT_RESPONSE contacts are still
        // found but do not push the body.
        if (btCollisionObject* body = part->getBody()) {
            const int flags = body->getCollisionFlags();
            body->setCollisionFlags(on ? flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE
                                       : flags | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        }
    }
}

// ---- Fire ----

void Bike::setRiderOnFire(bool on)
{
    if (!on) {
        m_riderFire = 0.0f;
        return;
    }
    // A rider already burning keeps his current level, and the voice does not start over.
    if (isRiderOnFire())
        return;
    // From 25 the fire grows in updateRiderDamage. At a toughness of 1 and standing still it gains
    // 0.5 a tick, so after about 150 ticks it passes 100 and throws the rider off.
    m_riderFire = 25.0f;
    BaseObject* head = findPart(kPartHead);
    if (m_riderSounds && head != nullptr)
        setParameter(startRiderVoice("ZorvanKVQ/Voice-over/Rider-1_Agony", head), "phase", 1.0f);
}

// ---- Hurt ----

void Bike::updateRiderDamage()
{
    if (m_riderFreezed)
        return;
    const float toughness = m_riderToughness;
    const bool invulnerable = m_riderInvulnerable;

    // Over the bars: the hips went past the hands along the bike.
    BulletObject* bikeBody = bodyOf(findPart(kPartBikeBody));
    BaseObject* spine = findPart(kPartSpine1);
    BaseObject* leftHand = findPart(kPartLeftHand);
    if (bikeBody != nullptr && bodyOf(spine) != nullptr && bodyOf(leftHand) != nullptr) {
        // Projects hips and left hand onto the bike's own forward axis, so the test works at any
        // slope or heading. Hips at 0.30 and a hand at 0.10 are 0.20 apart, more than 0.15, and
        // the rider comes off.
        const Vec forward = bikeBody->getRotation().transformVector(Vec(1.0f, 0.0f, 0.0f));
        const float base = forward.dotProduct(bikeBody->getPosition());
        const float hips = forward.dotProduct(bodyOf(spine)->getPosition()) - base;
        const float hands = forward.dotProduct(bodyOf(leftHand)->getPosition()) - base;
        if (hips > hands + 0.15f)
            addFlags(FlagRiderDetached);
    }

    // Counts down once a tick, before the parts are visited, so one cooldown is shared by all of
    // them.
    m_hurtVoiceCooldown = std::max(0, m_hurtVoiceCooldown - 1);
    // Rebuilt from zero each tick. Each part adds at most 1, so the 17 parts reach at most 17 *
    // 12.12 = 206.04 after the scaling at the end.
    m_totalHurt = 0.0f;
    for (int32_t i = 0; i < kRiderParts; ++i) {
        if (BulletObject* part = rigidBodyOf(findPart(kRiderPartHashes[i])))
            hurtPart(i, *part, toughness, invulnerable);
    }

    // Comes after the parts have been judged, so a hit counts in full on the tick it lands.
    // Healing lowers the user value of the physics objects in the whole model, not of the rider
    // alone, and leaves m_partDamage as it is.
    healParts(m_rider.healSpeed);
    // Toughness slows the fire: at 2 it grows by 0.25 a tick instead of 0.5.
    if (m_riderFire > 0.0f && !invulnerable)
        m_riderFire = std::min(1000.0f, m_riderFire + 0.5f / toughness);
    m_totalHurt *= 12.12f;
}

// Two tallies are kept per part. m_partDamage only grows here and feeds m_totalHurt, even for an
// invulnerable rider. The user value takes the hits that pass the threshold, heals over time, and
// decides on voice, detach, knock-out and bone breaks.
void Bike::hurtPart(int32_t i, BulletObject& part, float toughness, bool invulnerable)
{
    const float radius = part.getRadius();
    // Ground check, one part a tick: a part sunk into the terrain comes back up, detached.
    if (i == (m_tickCount & 31) && i != kLeftFootIndex && i != kRightFootIndex) {
        // The terrain lookup is spread out: a part has its turn once in 32 ticks. It may sink by a
        // tenth of its radius first: with radius 0.2 and ground at 1.0, a part below 0.98 is put
        // back at 1.2.
        const Vec position = part.getPosition();
        const float ground = m_track->getTerrainHeight(position, false);
        if (ground - 0.1f * radius > position.y) {
            part.setWorldTransform(Vec(position.x, ground + radius, position.z), part.getRotation());
            addFlags(FlagRiderDetached);
        }
    }
    // A part's share is its damage against the snap threshold, capped at 1: damage 1 of 4 adds
    // 0.25. Without a positive threshold there is nothing to divide by, so a damaged part counts
    // in full. This tick's impact is added further down and shows in the total from the next tick.
    if (m_rider.boneSnapThreshold > 0.0f)
        m_totalHurt += std::min(1.0f, m_partDamage[i] / m_rider.boneSnapThreshold);
    else if (m_partDamage[i] > 0.0f)
        m_totalHurt += 1.0f;

    if (!hasFlag(FlagRiderDetached) && m_riderFire > 100.0f && !invulnerable)
        addFlags(FlagRiderDetached);
    // Done for one part only, so the fire cools once a tick. At a speed of 10 it loses 0.7, more
    // than the 0.5 it gains at toughness 1, but the floor of 10 means that speed alone never puts
    // it out.
    if (i == 1 && m_riderFire > 0.0f && !invulnerable)
        m_riderFire = std::max(10.0f, m_riderFire - part.getLinearVelocity().getLength() * 0.07f);

    // An impulse of 8 gives an impact of 0.4; anything up to that is left out of m_partDamage.
    const float impact = part.getNormalImpulse() * 0.05f;
    if (impact > 0.4f)
        m_partDamage[i] += impact;
    const bool unconscious = hasFlag(FlagUnconscious);
    if (impact > m_rider.minimumDamageThreshold * toughness && !invulnerable) {
        part.setUserValue(part.getUserValue() + impact);
        if (!unconscious && m_riderSounds)
            setParameter(startRiderVoice("ZorvanKVQ/Voice-over/Rider-1_Hurt", &part), "weight", impact * 0.25f);
    }
    // Read after this tick's impact was added, so a single hard hit can cross the thresholds below
    // at once.
    const float damage = part.getUserValue();
    if (m_hurtVoiceCooldown == 0 && damage > m_rider.detachDamageThreshold * toughness && !invulnerable &&
        !unconscious) {
        m_hurtVoiceCooldown = 120;
        if (m_riderSounds)
            startRiderVoice("ZorvanKVQ/Voice-over/Rider-1_Agony", &part);
    }
    // Hurt to the limbs never detaches or knocks out by this path. The test for FlagUnconscious
    // lets the profile count a knock-out once, not on each tick the damage stays high; game state
    // 2 is not counted.
    if (i < kTrunkParts && !invulnerable) {
        if (damage > m_rider.detachDamageThreshold * toughness)
            addFlags(FlagRiderDetached);
        if (damage > m_rider.unconsciousDamageThreshold * toughness && !hasFlag(FlagUnconscious)) {
            addFlags(FlagRiderDetached | FlagUnconscious);
            if (currentGameStateKind() != 2)
                countUnconsciousInProfile();
        }
    }
    // A bone breaks once: its damage is then far above the range that breaks.
    constexpr float kBrokenBone = 65535.0f;
    // Bones break only after the crash has been processed, and this threshold is not scaled by
    // toughness. The marker 65535 lies above the 1024 limit, so the next tick does not break the
    // same bone again.
    if (hasFlag(FlagCrashProcessed) && !invulnerable && damage > m_rider.boneSnapThreshold && damage < 1024.0f &&
        m_riderSounds) {
        playBoneBreak(part.getPosition());
        part.setUserValue(kBrokenBone);
    }
}

kz::soundsystem::Source* Bike::startRiderVoice(const char* event, BaseObject* part)
{
    if (part == nullptr)
        return nullptr;
    return m_track->playObjectSoundEvent(nullptr, event, part, kSoundRange, kRiderVoiceVolume, 0, kVoiceBlockTicks);
}

// The cue "BoneBreak" of the rider's sound bank. The sound service finds events by their unique
// names, so the cue goes without a group.
void Bike::playBoneBreak(const Vec& position)
{
    static const kz::HashKey cue("BoneBreak", true);
    m_track->playSoundAt(nullptr, cue, position, kSoundRange, kRiderVoiceVolume, 0);
}

// The profile statistics' crash counter, not in a replay. Without the player profile nothing is
// counted.
void Bike::countUnconsciousInProfile()
{
    ProfileStatsHandler* statistics = PlayerProfileData::gameStatistics();
    if (statistics != nullptr && ProfileStatsHandler::isCounting())
        ++statistics->m_timesDied;
}

// ---- The detached rider ----

template <typename Visit>
void Bike::forEachRiderJoint(bool withKnees, Visit visit)
{
    // Visits the rider's joints in the scene object; if that part is missing or of another kind,
    // nothing is visited.
    auto* scene = dynamic_cast<kz::graphics::engine::SceneObject*>(findPart(kPartSceneObject));
    if (scene == nullptr)
        return;
    for (kz::graphics::engine::SceneConstraint* constraint : scene->getConstraints()) {
        auto* joint = dynamic_cast<kz::BulletGenericConstraint*>(constraint);
        if (joint == nullptr || !nameHasHyphen(joint->getFirstName()))
            continue;
        if (withKnees || !isKnee(joint->getFirstName().getHash()))
            visit(*joint);
    }
}

kz::BulletGenericConstraint* Bike::riderJoint(uint32_t hash)
{
    return dynamic_cast<kz::BulletGenericConstraint*>(findConstraint(hash));
}

// Replaces the limits outright and does nothing when the joint is missing.
void Bike::setJointLimits(uint32_t hash, const Vec& lower, const Vec& upper)
{
    if (kz::BulletGenericConstraint* joint = riderJoint(hash))
        joint->setAngularLimits(lower, upper);
}

// Adds to the limits the joint has now. The poses therefore set fixed limits through swingLimbs
// first on each tick; without that the shifts would pile up from tick to tick.
void Bike::shiftJointLimits(uint32_t hash, const Vec& lower, const Vec& upper)
{
    if (kz::BulletGenericConstraint* joint = riderJoint(hash))
        joint->setAngularLimits(joint->getAngularLower() + lower, joint->getAngularUpper() + upper);
}

void Bike::updateDetachedRider(uint32_t held, uint8_t throttle, uint8_t brake, int32_t leanX, int32_t leanY,
                               int32_t look)
{
    (void)look;
    // An unconscious rider ignores the controls: his joints go slack once and the pose code is not
    // reached.
    if (hasFlag(FlagUnconscious)) {
        relaxJointsOnce();
        return;
    }
    pushHands(leanX, leanY);
    // The pose builds up over time and stays where it is without input. Full throttle moves it by
    // -224 / 2048 = -0.11 a tick, so from 0 it reaches -1 in 10 ticks; full brake moves it up by
    // 0.09.
    m_flailPose = std::clamp(m_flailPose + (static_cast<float>(brake) - static_cast<float>(throttle) -
                                            static_cast<float>(leanY)) / 2048.0f,
                             -1.0f, 1.0f);
    // The limbs complete a swing in about 63 ticks, 2 pi / 0.1.
    const float phase = m_controlTicks * 0.1f;
    if (m_flailPose < 0.0f)
        spreadPose(phase);
    else
        tuckPose(phase, (held & BikeControls::ButtonBailOut) != 0);
}

// The flag matters because the limits are halved from their current values: repeated each tick,
// they would shrink to nothing. Knees are included here, and the halving starts from what
// restoreConstraints leaves behind.
void Bike::relaxJointsOnce()
{
    if (hasFlag(FlagUnconsciousPose))
        return;
    restoreConstraints(false);
    addFlags(FlagUnconsciousPose);
    forEachRiderJoint(true, [](kz::BulletGenericConstraint& joint) {
        joint.setAngularLimits(joint.getAngularLower() * 0.5f, joint.getAngularUpper() * 0.5f);
        joint.setAngularStiffness(0.1f);
    });
}

// The stick's sign gives the direction and also picks the factor, so forward, backward, up and
// down can be tuned apart. A leanX of 96 with a front factor of 1 pushes each hand with 192 along
// the line direction.
void Bike::pushHands(int32_t leanX, int32_t leanY)
{
    const float x = static_cast<float>(leanX);
    const float y = static_cast<float>(leanY);
    const float* fly = m_rider.fakeForceFly; // front, back, up, down
    const float horizontal = x < 0.0f ? fly[1] : fly[0];
    const float vertical = y < 0.0f ? fly[3] : fly[2];
    const Vec force = m_lineDirection * (x * horizontal * 2.0f) + Vec(0.0f, y * vertical * 2.0f, 0.0f);
    for (uint32_t hand : {kPartRightHand, kPartLeftHand}) {
        if (BulletObject* body = bodyOf(findPart(hand)))
            body->applyForce(force, Vec());
    }
}

// Hips and shoulders swing with the phase, held there: lower and upper limits alike.
void Bike::swingLimbs(float phase, float legs, float arms)
{
    // Sine and cosine put the legs a quarter of a swing apart, while both shoulders move together.
    const Vec leftHip = Vec(0.0f, 0.0f, std::sin(phase)) * legs;
    const Vec rightHip = Vec(0.0f, 0.0f, std::cos(phase)) * legs;
    const Vec shoulder = Vec(0.0f, std::cos(phase), 0.0f) * arms;
    setJointLimits(kJointLeftHip, leftHip, leftHip);
    setJointLimits(kJointRightHip, rightHip, rightHip);
    for (uint32_t joint : {kJointLeftShoulder, kJointRightShoulder})
        setJointLimits(joint, shoulder, shoulder);
}

void Bike::spreadPose(float phase)
{
    const float pose = m_flailPose;
    // A full spread calms the swing: at pose -1 the legs keep 0.5 of it and the arms 0.25.
    swingLimbs(phase, 1.0f + 0.5f * pose, 1.0f + 0.75f * pose);
    for (uint32_t joint : {kJointLeftElbow, kJointRightElbow})
        setJointLimits(joint, Vec(), Vec());
    // The shoulders' z axis turns freely: its lower limit lies above the upper one.
    for (uint32_t joint : {kJointLeftShoulder, kJointRightShoulder})
        shiftJointLimits(joint, Vec(0.0f, 0.0f, 5.0f), Vec(0.0f, 0.0f, -5.0f));

    // The windmill of the arms needs the chest; without it the legs stay as they are.
    BulletObject* spine = bodyOf(findPart(kPartSpine2));
    if (spine == nullptr)
        return;
    const kz::Quaternion<float> rotation = spine->getRotation();
    // When the chest is upside down the arms circle the other way.
    const float side = rotation.transformVector(Vec(0.0f, 1.0f, 0.0f)).y < 0.0f ? -1.0f : 1.0f;
    const float angle = m_controlTicks * side * 0.1f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The push circles in the chest's y-z plane and is mirrored sideways for the two arms. Each
    // shoulder gets the opposite of its hand's force, so the arms whirl without a net push on the
    // rider.
    const Vec left = rotation.transformVector(Vec(1.0f, c, s)) * 100.0f;
    const Vec right = rotation.transformVector(Vec(-1.0f, c, s)) * 100.0f;
    const struct {
        uint32_t part;
        Vec force;
    } windmill[] = {{kPartLeftHand, left}, {kPartLeftShoulder, -left}, {kPartRightHand, right},
                    {kPartRightShoulder, -right}};
    for (const auto& push : windmill) {
        if (BulletObject* body = bodyOf(findPart(push.part)))
            body->applyForce(push.force, Vec());
    }
    // The upper limit falls from about 1.0 near pose 0 to 1.0 - 1.885 = -0.885 at pose -1.
    for (uint32_t knee : {rightKnee(), leftKnee()})
        setJointLimits(knee, Vec(0.0f, 0.0f, -1.8849556f), Vec(0.0f, 0.0f, pose * kKneeBend + 1.0f));
}

void Bike::tuckPose(float phase, bool bailHeld)
{
    const float pose = m_flailPose;
    // The tighter the tuck, the smaller the swing: 1.0 at pose 0 down to 0.25 at pose 1.
    const float factor = 1.0f - 0.75f * pose;
    swingLimbs(phase, factor, factor);
    const Vec bend(0.0f, 0.0f, pose * kz::KZ_HALF_PI);
    for (uint32_t joint : {kJointLeftHip, kJointRightHip})
        shiftJointLimits(joint, bend, bend);
    // The spine bends opposite to the hips, up to 90 degrees each at pose 1.
    const Vec spine(0.0f, 0.0f, pose * -kz::KZ_HALF_PI);
    setJointLimits(kJointSpine, spine, spine);

    // While the bail-out button is held the arms stay out of the tuck, leaving them stretched for
    // grabWithHands, which works on the same button.
    const float reach = bailHeld ? 0.0f : pose;
    const Vec elbow(0.0f, 0.0f, reach * -2.5f);
    for (uint32_t joint : {kJointLeftElbow, kJointRightElbow})
        setJointLimits(joint, elbow, elbow);
    // The x part is mirrored between the arms; the z part is the same for both.
    const Vec leftArm(reach * kz::KZ_HALF_PI, 0.0f, -reach * kz::KZ_HALF_PI);
    const Vec rightArm(-reach * kz::KZ_HALF_PI, 0.0f, -reach * kz::KZ_HALF_PI);
    shiftJointLimits(kJointLeftShoulder, leftArm, leftArm);
    shiftJointLimits(kJointRightShoulder, rightArm, rightArm);

    // At pose 0 the knees may move between -1.885 and 0. At pose 1 both limits meet at -1.885 and
    // hold them fully bent.
    for (uint32_t knee : {rightKnee(), leftKnee()})
        setJointLimits(knee, Vec(0.0f, 0.0f, -kKneeBend), Vec(0.0f, 0.0f, pose * -kKneeBend));
}
