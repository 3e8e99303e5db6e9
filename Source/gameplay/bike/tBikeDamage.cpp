// Damage and feedback of a simulated bike: damage to the bike's parts, fire, the explosion and
// water; the hands of a crashed rider holding on to nearby objects; the afterburner push; flip
// detection; controller rumble; the impulse that throws the rider off at a bail-out.
#include "Source/gameplay/bike/tBike.h"

#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <vector>

using kz::BaseObject;
using kz::BulletObject;
using Vec3 = kz::Vector3<float>;

namespace {

// The bike's parts in the order the damage step visits them; index 0 is the body.
constexpr const char* kDamageParts[] = {"BikeBody", "BackSuspension", "FrontSuspension", "BackWheel", "FrontWheel"};
constexpr int kDamagePartCount = 5;
// Water heights at or below this mean no water.
constexpr float kNoWater = -1e30f;
constexpr float kDurabilityDamage = 25.0f;
constexpr float kFireDestroys = 100.0f;
constexpr float kFireFloor = 10.0f;
constexpr float kFireCap = 1000.0f;
constexpr float kFireCooling = 0.07f;
constexpr float kFireGrowth = 0.5f;
constexpr float kImpulseScale = 0.05f;
// Game states in which a destroyed bike counts for nothing: the editor and state 2.
constexpr int32_t kGameStateEditor = 4;
constexpr int32_t kGameStateTwo = 2;
constexpr int32_t kDestroyedAchievement = 1;

constexpr int32_t kFlipTicks = 10;

constexpr float kMotorRange = 65535.0f;
constexpr float kVibrationDecay = 0.9f;

constexpr float kEjectionScale = 10.0f;

constexpr float kAfterburnerForceScale = 5.0f;
constexpr float kAfterburnerRiderShare = 0.02f;
constexpr float kAfterburnerBikeShare = 0.09f;
constexpr float kAfterburnerEffectRest = 0.85f;
constexpr float kAfterburnerEffectKeep = 0.99f;
constexpr int kAfterburnerEffect = 3;

constexpr int32_t kGrabDelayTicks = 12;
constexpr float kGrabReachSlack = 10.0f;
constexpr float kGrabInside = 0.2f;
constexpr float kGrabPull = 800.0f;
constexpr float kGrabFasten = 0.2f;
constexpr float kGrabStiffness = 32000.0f;
constexpr float kGrabDamping = 0.0001f;
constexpr float kGrabLimit = 0.1f;
const Vec3 kGrabHandAnchor(0.0f, 0.0f, 0.1f);
constexpr uint16_t kGrabSideFlag = 0x08;

// The physics object of a part when it has a rigid body, else null.
BulletObject* rigidPart(BaseObject* part)
{
    if (!BulletObject::isBulletObject(part))
        return nullptr;
    auto* body = static_cast<BulletObject*>(part);
    return body->getRigidBody() != nullptr ? body : nullptr;
}

// The accumulated damage of a physics object: its user value.
float damageOf(const BaseObject& object)
{
    return object.getUserValue();
}

void setDamage(BaseObject& object, float damage)
{
    object.setUserValue(damage);
}

// The radius of the part's collision shape; the object's own radius without one.
float partRadius(const BulletObject& body)
{
    const kz::BulletCollisionShape* shape = body.getShape();
    return shape != nullptr ? shape->getRadius() : body.getRadius();
}

float length(const Vec3& v)
{
    return std::sqrt(v.dotProduct(v));
}

// The object whose mark decides whether a body may be held: the supplier of the first child of a
// compound shape, else the body itself.
const BulletObject* grabMarkHolder(BulletObject& body)
{
    const btCollisionShape* shape = body.getShape()->getShape();
    if (shape->isCompound()) {
        if (const BulletObject* first = body.getPartObject(0))
            return first;
    }
    return &body;
}

// A body the hands may take hold of: a rigid body that responds to contacts and has a shape
// marked grabbable.
bool isGrabCandidate(BaseObject* object)
{
    BulletObject* body = rigidPart(object);
    if (body == nullptr || (body->getCollisionFlags() & BulletObject::kNoContactResponseFlag) != 0)
        return false;
    if (body->getShape() == nullptr || body->getShape()->getShape() == nullptr)
        return false;
    return grabMarkHolder(*body)->isGrabbable();
}

// The nearest point of one convex shape of a candidate to the hand: a squared distance and the
// point taken kGrabInside along the contact normal inside the candidate.
struct ClosestPoint {
    float distanceSquared = 1e38f;
    btVector3 point{0, 0, 0};
};

bool closestConvexPoint(const btConvexShape& hand, const btTransform& handTransform, const btConvexShape& shape,
                        const btTransform& transform, ClosestPoint& result)
{
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
    btGjkPairDetector detector(&hand, &shape, &simplex, &penetration);
    btGjkPairDetector::ClosestPointInput input;
    input.m_transformA = handTransform;
    input.m_transformB = transform;
    btPointCollector output;
    detector.getClosestPoints(input, output, nullptr);
    if (!output.m_hasResult || !std::isfinite(output.m_distance))
        return false;
    result.distanceSquared = output.m_distance * output.m_distance;
    // The normal on the candidate points out towards the hand.
    result.point = output.m_pointInWorld - output.m_normalOnBInWorld * kGrabInside;
    return true;
}

// The nearest of the candidate's convex shapes to the hand; compound shapes are walked child by
// child (nested ones too, with a work list rather than recursion).
bool closestPointOf(const btConvexShape& hand, const btTransform& handTransform, const btCollisionShape& shape,
                    const btTransform& transform, ClosestPoint& best)
{
    struct Pending {
        const btCollisionShape* shape;
        btTransform transform;
    };
    std::vector<Pending> work{{&shape, transform}};
    bool found = false;
    while (!work.empty()) {
        const Pending next = work.back();
        work.pop_back();
        if (next.shape->isCompound()) {
            const auto* compound = static_cast<const btCompoundShape*>(next.shape);
            for (int i = compound->getNumChildShapes() - 1; i >= 0; --i)
                work.push_back({compound->getChildShape(i), next.transform * compound->getChildTransform(i)});
            continue;
        }
        if (!next.shape->isConvex())
            continue;
        ClosestPoint candidate;
        if (closestConvexPoint(hand, handTransform, *static_cast<const btConvexShape*>(next.shape), next.transform,
                               candidate) &&
            candidate.distanceSquared < best.distanceSquared) {
            best = candidate;
            found = true;
        }
    }
    return found;
}

// The hand's own convex shape: its shape, or the first convex child of a compound (a shape
// placed off the body's centre comes as one).
const btConvexShape* handShapeOf(const btCollisionShape* shape, btTransform& transform)
{
    while (shape != nullptr && shape->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        if (compound->getNumChildShapes() == 0)
            return nullptr;
        transform = transform * compound->getChildTransform(0);
        shape = compound->getChildShape(0);
    }
    return shape != nullptr && shape->isConvex() ? static_cast<const btConvexShape*>(shape) : nullptr;
}

} // namespace

// ---- Damage, fire, explosion and water ----

void Bike::updateDamage()
{
    if (m_bikeFreezed)
        return;
    for (int index = 0; index < kDamagePartCount; ++index) {
        BulletObject* body = rigidPart(findPart(kDamageParts[index]));
        if (body == nullptr)
            continue;
        float water = kNoWater;
        if (static_cast<uint32_t>(m_tickCount) % 8u == static_cast<uint32_t>(index)) {
            const Vec3 position = body->getPosition();
            water = waterHeightAt(position.x, position.z);
        }
        damagePart(index, *body, water);
    }
    if (m_bikeFire > 0.0f && !m_bikeInvulnerable)
        m_bikeFire = std::min(m_bikeFire + kFireGrowth / m_bikeDurability, kFireCap);
}

void Bike::damagePart(int32_t index, BulletObject& body, float waterHeight)
{
    const float radius = partRadius(body);
    Vec3 position = body.getPosition();
    bool destroyed = false;
    if (waterHeight - 0.1f * radius > position.y) {
        // Under water: lifted onto the surface, and destroyed even when invulnerable.
        position.y = waterHeight + radius;
        body.setWorldTransform(position, body.getRotation());
        destroyed = true;
    } else if (!m_bikeInvulnerable &&
               (damageOf(body) > m_bikeDurability * kDurabilityDamage || m_bikeFire > kFireDestroys)) {
        destroyed = true;
    }
    if (destroyed)
        destroyPart(index, body);

    if (index == 0 && m_bikeFire > 0.0f && !m_bikeInvulnerable)
        m_bikeFire = std::max(m_bikeFire - length(body.getLinearVelocity()) * kFireCooling, kFireFloor);

    if (hasFlag(FlagCrashProcessed)) {
        const float impulse = body.getNormalImpulse() * kImpulseScale;
        if (impulse > m_bikeDurability * m_rider.minimumDamageThreshold && !m_bikeInvulnerable)
            setDamage(body, damageOf(body) + impulse);
    }
}

void Bike::destroyPart(int32_t index, BulletObject& body)
{
    if (index == 0 && !hasFlag(FlagDestroyed))
        explode();
    addFlags(FlagRiderDetached);
    for (kz::WorldConstraint* each : body.getConstraints()) {
        if (auto* constraint = dynamic_cast<kz::BulletConstraint*>(each))
            constraint->breakConstraint();
    }
}

void Bike::explode()
{
    for (kz::soundsystem::Source* sound : {m_engineSound, m_backWheelSound, m_frontWheelSound}) {
        if (sound != nullptr)
            sound->stop();
    }
    addFlags(FlagDestroyed);
    EffectManager* effects = m_track->getEffectManager();
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    if (effects != nullptr && library != nullptr && m_bike.explosionFilename.getLength() > 0) {
        const EffectManager::Entry* entry =
            library->findEntry(kz::hashString(m_bike.explosionFilename.getData()), true);
        if (Effect* explosion = effects->createEffectFromEntry(entry))
            explosion->setPosition(getBikeBodyPosition());
    }
    const int32_t gameState = currentGameStateKind();
    if (isRaceRunning() && gameState != kGameStateEditor && gameState != kGameStateTwo &&
        hasFlag(FlagUnconscious)) {
        // The game has no event statistics: a destroyed bike is counted by the achievement alone.
        unlockAchievement(kDestroyedAchievement);
    }
}

void Bike::setBikeOnFire(bool on)
{
    if (!on)
        m_bikeFire = 0.0f;
    else if (!(m_bikeFire > 0.001f))
        m_bikeFire = 0.05f;
}

void Bike::healParts(float amount)
{
    if (m_model == nullptr)
        return;
    // A work list instead of recursion: a deep tree cannot exhaust the stack.
    std::vector<BaseObject*> work{m_model};
    while (!work.empty()) {
        BaseObject* object = work.back();
        work.pop_back();
        if (BulletObject::isBulletObject(object))
            setDamage(*object, std::max(damageOf(*object) - amount, 0.0f));
        for (int32_t i = 0; i < object->getChildrenCount(); ++i)
            work.push_back(object->getChild(i));
    }
}

// ---- Hand grabs ----

void Bike::grabWithHands()
{
    if (hasFlag(FlagUnconscious) || m_tickCount - m_bailOutTick <= kGrabDelayTicks)
        return;
    static constexpr uint32_t kHands[2][2] = {{kPartRightHand, kPartRightUpperArm}, {kPartLeftHand, kPartLeftUpperArm}};
    for (int side = 0; side < 2; ++side) {
        BulletObject* hand = rigidPart(findPart(kHands[side][0]));
        if (hand == nullptr || m_grabSprings[side] != nullptr)
            continue;
        float distanceSquared = 0.0f;
        Vec3 point;
        BulletObject* target = findGrabTarget(*hand, side, distanceSquared, point);
        if (target == nullptr)
            continue;
        Vec3 direction = point - hand->getPosition();
        direction.normalize();
        const Vec3 pull = direction * kGrabPull;
        hand->applyForce(pull, Vec3());
        if (BulletObject* arm = rigidPart(findPart(kHands[side][1])))
            arm->applyForce(-pull, Vec3());
        // Both hands look at the left hand's slot before they fasten.
        if (distanceSquared < kGrabFasten && m_grabSprings[1] == nullptr)
            fastenHand(side, *hand, *target, point);
    }
}

BulletObject* Bike::findGrabTarget(BulletObject& hand, int32_t side, float& distanceSquared, Vec3& point)
{
    btTransform handTransform = hand.getRigidBody()->getWorldTransform();
    const btConvexShape* handShape =
        handShapeOf(hand.getShape() != nullptr ? hand.getShape()->getShape() : nullptr, handTransform);
    if (handShape == nullptr)
        return nullptr;
    const kz::BulletSpring* other = m_grabSprings[1 - side];
    const BaseObject* held = other != nullptr ? other->getObject(1) : nullptr;
    const Vec3 handPosition = hand.getPosition();
    ClosestPoint best;
    BulletObject* target = nullptr;
    for (BaseObject* object : m_track->getActivatedObjects()) {
        if (!isGrabCandidate(object))
            continue;
        auto* body = static_cast<BulletObject*>(object);
        if (held != nullptr && (body->getFlags() & kGrabSideFlag) == (held->getFlags() & kGrabSideFlag))
            continue;
        const Vec3 offset = body->getPosition() - handPosition;
        if (!(offset.dotProduct(offset) - kGrabReachSlack < best.distanceSquared))
            continue;
        if (closestPointOf(*handShape, handTransform,
                           *body->getShape()->getShape(), body->getRigidBody()->getWorldTransform(), best))
            target = body;
    }
    distanceSquared = best.distanceSquared;
    point = kz::fromBullet(best.point);
    return target;
}

void Bike::fastenHand(int32_t side, BulletObject& hand, BulletObject& target, const Vec3& point)
{
    auto* world = kz::getService<kz::BulletWorld>();
    if (world == nullptr)
        return;
    const Vec3 anchor = kz::fromBullet(target.getRigidBody()->getWorldTransform().invXform(kz::toBullet(point)));
    auto* spring = new kz::BulletSpring(world, &hand, &target, kGrabHandAnchor, anchor, kGrabStiffness, kGrabDamping,
                                        kGrabLimit, kGrabLimit, false);
    spring->enable();
    spring->addToWorld();
    m_grabSprings[side] = spring;
}

void Bike::releaseGrabSprings()
{
    deleteGrabSprings();
}

// ---- Afterburner ----

void Bike::updateAfterburner()
{
    if (m_afterburnerTicks > 0.0f) {
        m_afterburnerTicks -= 1.0f;
        const Vec3 force = turnedByBody(Vec3(m_afterburnerForce * kAfterburnerForceScale, 0.0f, 0.0f));
        if (!hasFlag(FlagCrashProcessed)) {
            BaseObject* rider = findPart(kPartRiderDummy);
            applyForceToBodies(rider, force * kAfterburnerRiderShare, false);
            applyDragToBodies(rider, -kAfterburnerRiderShare * m_afterburnerDrag);
        }
        BaseObject* bike = findPart(kPartBikeDummy);
        applyForceToBodies(bike, force * kAfterburnerBikeShare, false);
        applyDragToBodies(bike, -kAfterburnerBikeShare * m_afterburnerDrag);
        m_afterburnerEffectLevel =
            (m_afterburnerEffectLevel - kAfterburnerEffectRest) * kAfterburnerEffectKeep + kAfterburnerEffectRest;
        setEffectStrength(m_attachedEffects[kAfterburnerEffect].get(), m_afterburnerEffectLevel);
    }
    if (!(m_afterburnerTicks > 0.0f))
        setEffectStrength(m_attachedEffects[kAfterburnerEffect].get(), 0.0f);
}

// ---- Flips ----

void Bike::checkFlip()
{
    if (hasFlag(FlagCrashProcessed))
        return;
    if (rigidPart(findPart(kPartBikeBody)) == nullptr)
        return;
    const Vec3 up = turnedByBody(Vec3(0.0f, 1.0f, 0.0f));
    if (up.y >= 0.0f) {
        m_flipSide = 0;
        m_upright = true;
        return;
    }
    if (!m_upright)
        return;
    const int32_t side = up.dotProduct(m_lineDirection) < 0.0f ? 2 : 1;
    if (side == m_flipSide)
        return;
    if (m_contacts[0].ticksSinceContact > kFlipTicks && m_contacts[1].ticksSinceContact > kFlipTicks &&
        m_tickCount > kFlipTicks && m_flipSide != 0) {
        notifyTriggerFlip();
        m_upright = false;
    }
    m_flipSide = side;
}

// ---- Controller rumble ----

void Bike::updateVibration(int32_t controllerIndex)
{
    if (controllerIndex == -1 || !profileVibrationOn() || currentGameStateKind() == kGameStateTwo)
        return;
    const bool crashed = hasFlag(FlagCrashProcessed);
    const bool on = crashed ? m_riderVibration : m_bikeVibration;
    const float low = impulseOf(crashed ? kPartSpine1 : kPartBackWheel) * kImpulseScale;
    const float high = impulseOf(crashed ? kPartHead : kPartFrontWheel) * kImpulseScale;
    const float factor = on ? 1.0f : 0.0f;
    m_vibrationLow = std::max(m_vibrationLow, low) * factor;
    m_vibrationHigh = std::max(m_vibrationHigh, high) * factor;
    m_track->addVibration(controllerIndex, m_vibrationLow * kMotorRange, m_vibrationHigh * kMotorRange);
    m_vibrationLow *= kVibrationDecay;
    m_vibrationHigh *= kVibrationDecay;
}

float Bike::impulseOf(uint32_t part)
{
    BulletObject* body = rigidPart(findPart(part));
    return body != nullptr ? body->getNormalImpulse() : 0.0f;
}

// ---- Bail-out ejection ----

Vec3 Bike::getEjectionImpulse()
{
    if (!m_simulated || m_model == nullptr)
        return Vec3();
    if (findPart(kPartBikeBody) == nullptr)
        return Vec3(0.0f, 1.0f, 0.0f);
    const float charge = m_bailOutCharge;
    const float force =
        charge == 0.0f ? 0.0f : (1.0f - charge) * m_rider.ejectionForceMin + charge * m_rider.ejectionForce;
    Vec3 direction((m_bailoutLeanBlend - 0.5f) * 2.0f, 1.0f, 0.0f);
    direction.normalize();
    return turnedByBody(direction) * (force * kEjectionScale);
}

Vec3 Bike::turnedByBody(const Vec3& direction)
{
    return getBodyRotation().transformVector(direction);
}

// ---- Water ----

// The game keeps no water height by position: water is made of "water_box" collision objects,
// and a bike part in water is lifted and slowed by the track's buoyancy step from the contacts of
// the physics step. So the drowning test of the damage step never finds a part under water.
float Bike::waterHeightAt(float x, float z) const
{
    (void)x;
    (void)z;
    return kNoWater;
}

// The player-state triggers hear of the flip.
void Bike::notifyTriggerFlip()
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->notifyBikeFlip();
}

// The player profile's vibration option. Without a profile: on.
bool Bike::profileVibrationOn() const
{
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    return options == nullptr || options->m_vibration != 0;
}

// The kind of the game's current game state (2 the replay, 4 the editor); 0 without one.
int32_t Bike::currentGameStateKind() const
{
    const uint32_t kind = m_track->worldContext().gameStateKind();
    return kind != WorldContext::kNoGameState ? static_cast<int32_t>(kind) : 0;
}
