// Damage to breakable objects, pushes and the velocities of whole object trees.
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOObjectBreak.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <memory>

using kz::BaseObject;
using kz::BulletObject;
using objectkinds::isRigidBody;
using objectkinds::isSerialized;

namespace {

// Turns a regeneration rate per second into the share of one tick: a rate of 6 gives back 0.1 hit
// points.
constexpr float kTickSeconds = 1.0f / 60.0f;
// Bullet scales velocity by (1 - damping) to the power of the step in seconds, so 0.99 leaves 1%
// after a second, or about 93% after a step of 1/60.
constexpr float kPushDamping = 0.99f;

// The first ancestor above the body that is a serialized object with hit points.
BaseObject* breakableAncestorOf(BaseObject* body)
{
    // The walk starts at the parent, so hit points on the body itself don't count. The test reads
    // the default hit points, not the current ones, so an object already at 0 still ends the
    // search.
    for (BaseObject* each = body->getParent(); each != nullptr; each = each->getParent()) {
        const TrackObjectData* data = TrackObjectData::of(each);
        if (isSerialized(each) && data != nullptr && data->defaultHitpoints > 0.0f)
            return each;
    }
    return nullptr;
}

void clampHitpoints(TrackObjectData& data)
{
    // The lower bound is applied last, so the result is not negative even if the default is.
    data.hitpoints = std::max(std::min(data.hitpoints, data.defaultHitpoints), 0.0f);
}

float regenerationOf(const BaseObject* object, const TrackObjectData& data)
{
    if (data.entry == nullptr)
        return 0.0f;
    return ObjectProperty::getDefinitionRegeneration(ObjectProperty::definitionOf(data.entry), object->getVariation());
}

// torque / inverse inertia, a component without inverse inertia (a locked axis) taking none.
btVector3 divideByInverseInertia(const btVector3& torque, const btVector3& inverseInertia)
{
    btVector3 out(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        // Inverse inertia (0.5, 0, 0.25) with torque (1, 1, 1) gives (2, 0, 4).
        if (inverseInertia[i] != 0.0f)
            out[i] = torque[i] / inverseInertia[i];
    }
    return out;
}

} // namespace

void Track::damageObject(BaseObject* body, float damage)
{
    if (body == nullptr)
        return;
    BaseObject* object = breakableAncestorOf(body);
    if (object == nullptr)
        return;
    TrackObjectData& data = *TrackObjectData::of(object);
    // An object without a scene group, or in a hidden one, takes no damage.
    if (data.sceneGroup == nullptr || (data.sceneGroup->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN) != 0)
        return;
    auto* physics = isRigidBody(body) ? static_cast<BulletObject*>(body) : nullptr;
    // Requiring hit points above 0 keeps further hits on a broken object from queueing a second
    // break.
    if (physics == nullptr || physics->getRigidBody() == nullptr || !(data.hitpoints > 0.0f))
        return;
    data.hitpoints -= damage;
    clampHitpoints(data);
    // This returns before the regeneration below, which would otherwise lift the object above 0
    // again.
    if (data.hitpoints <= 0.0f) {
        queueObjectBreak(object, physics);
        return;
    }
    // With 50 of 100 hit points, damage 20 and regeneration 6, the object ends at 30.1. The second
    // clamp stops regeneration from exceeding the default.
    data.hitpoints += regenerationOf(object, data) * kTickSeconds;
    clampHitpoints(data);
}

// The break runs later on the main thread; without the game's queue there is nobody to run it.
void Track::queueObjectBreak(BaseObject* object, BulletObject* body)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr)
        return;
    // Pose and velocities are read now, at the moment of the break, because the body may have
    // moved on by the time the operation runs.
    game->m_pDelayedOperationQueue->queueOperation(new DOObjectBreak(object, body, body->getPosition(),
                                                                     body->getRotation(), body->getLinearVelocity(),
                                                                     body->getAngularVelocity()),
                                                   0, 0);
}

void Track::applyForceToObject(BaseObject* object, const kz::Vector3<float>& force, const kz::Vector3<float>& torque)
{
    if (object == nullptr)
        return;
    // The array starts uninitialised; only the first count entries may be read.
    std::unique_ptr<BaseObject*[]> bodies(new BaseObject*[kMaxPushedBodies]);
    const int32_t count = object->collectObjectsOfKind(bodies.get(), kMaxPushedBodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET,
                                                       true, kz::OBJECT_VARIATION_ALL);
    const btVector3 pushForce(force.x, force.y, force.z);
    const btVector3 pushTorque(torque.x, torque.y, torque.z);
    for (int32_t i = 0; i < count; ++i) {
        btRigidBody* body = isRigidBody(bodies[i]) ? static_cast<BulletObject*>(bodies[i])->getRigidBody() : nullptr;
        // Bullet gives static and kinematic bodies an inverse mass of 0, which would also be a
        // division by 0 below.
        if (body == nullptr || !(body->getInvMass() > 0.0f))
            continue;
        // Multiplying by the mass makes the push an acceleration: with inverse mass 0.5, a force
        // of 10 is applied as 20, so light and heavy bodies speed up alike.
        body->applyCentralForce(pushForce * (1.0f / body->getInvMass()));
        const btVector3 local = divideByInverseInertia(pushTorque, body->getInvInertiaDiagLocal());
        // The inertia diagonal belongs to the body's own axes, so the torque is scaled there first
        // and then rotated into world space, which applyTorque expects.
        body->applyTorque(body->getWorldTransform().getBasis() * local * 2.0f);
        // Gravity, sleeping thresholds and damping are lasting settings of the body: unlike the
        // force and torque, they stay after the step until something sets them again.
        body->setGravity(btVector3(0, 0, 0));
        // No speed is below a threshold of 0, so Bullet doesn't put the body to sleep for moving
        // slowly.
        body->setSleepingThresholds(0.0f, 0.0f);
        body->setDamping(kPushDamping, kPushDamping);
    }
}

void Track::stopBodyMotion(btRigidBody* body)
{
    if (body == nullptr)
        return;
    const btVector3 zero(0, 0, 0);
    body->setLinearVelocity(zero);
    body->setAngularVelocity(zero);
    // Forces already accumulated would otherwise become velocity again in the next step.
    body->clearForces();
    // Push and turn velocities are kept apart from the normal ones; Bullet's solver uses them to
    // separate penetrating bodies, so they need their own reset.
    body->setPushVelocity(zero);
    body->setTurnVelocity(zero);
}

void Track::setBodyVelocitiesRecursive(BaseObject* object, const kz::Vector3<float>& linear,
                                       const kz::Vector3<float>& angular)
{
    if (object == nullptr)
        return;
    // Children are visited even when the object itself is no rigid body, so bodies below plain
    // grouping nodes are reached. Each body gets the same two vectors, with nothing added for its
    // distance from a common centre.
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        setBodyVelocitiesRecursive(object->getChild(i), linear, angular);
    // Kept in the body's record as well, so that a body not simulated yet starts with them.
    if (isRigidBody(object)) {
        auto* body = static_cast<BulletObject*>(object);
        body->setLinearVelocity(linear);
        body->setAngularVelocity(angular);
    }
}
