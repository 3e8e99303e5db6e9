// The force passes around the physics step: objects that follow the driving line are pulled onto
// it, and effectors push and damp the dynamic bodies in their reach.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsSolver.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>

using kz::BaseObject;
using kz::BulletObject;
using kz::graphics::engine::ParticleEffectorObject;

namespace {
// Force per unit of distance and unit of mass that pulls a body towards the line.
constexpr float kLinePull = 200.0f;
// Share of the horizontal distance to the line a body keeps after each tick's move.
constexpr float kLineKeep = 0.9f;
// Effector pushes are given per unit of the step; the force is this many times larger.
constexpr float kEffectorForceScale = 1000.0f;
// Share of an effector's force that counts as an impact on a damaging effector's bodies.
constexpr float kEffectorImpact = 0.1f;
// Effector masks from this value on leave the local bikes alone.
constexpr uint32_t kExcludeBikesMask = 1024;
// Scene-group flag of hidden groups.
constexpr uint32_t kGroupHidden = 0x2;
constexpr float kNoCrossing = 1e38f;

// The rigid body of a dynamic object, or null when it has none (yet).
btRigidBody* liveBody(BaseObject* object)
{
    return objectkinds::isRigidBody(object) ? static_cast<BulletObject*>(object)->getRigidBody() : nullptr;
}

float massOf(const btRigidBody& body)
{
    return body.getInvMass() > 0.0f ? 1.0f / body.getInvMass() : 0.0f;
}

btVector3 toBulletVector(const kz::Vector3<float>& v)
{
    return btVector3(v.x, v.y, v.z);
}

// The body's extent as its shape description gives it.
float shapeSize(const BulletObject& body)
{
    const BulletObject::BulletObjectData* data = body.getBulletData();
    return data != nullptr ? data->m_shapeDesc.m_radius : 0.0f;
}

// Distance from the effector's centre along d to the face of its box (half extent halfSize in
// every axis of its own frame) that the ray from the centre towards d crosses first.
float boxReach(const ParticleEffectorObject& effector, const kz::Vector3<float>& d, float halfSize)
{
    kz::Quaternion<float> inverse = effector.getTransformedRotation();
    inverse.invert();
    const kz::Vector3<float> local = inverse.rotate(d);
    const float axes[3] = {local.x, local.y, local.z};
    float nearest = kNoCrossing;
    for (float along : axes) {
        if (along == 0.0f)
            continue;
        for (float face : {halfSize, -halfSize}) {
            const float w = face / along;
            if (w >= 0.0f && w < nearest)
                nearest = w;
        }
    }
    return (d * nearest).getLength();
}

} // namespace

void Track::pullObjectsToDrivingLines()
{
    if (m_gameMode == Track::kGameModeSupercross)
        return;
    // Without a lane in use there is no line to pull to (the projection answers the origin).
    if (m_drivingLines.getLineCount() <= 0) {
        return;
    }
    for (BaseObject* object : m_dynamicObjects) {
        const TrackObjectData* data = TrackObjectData::of(GameUtils::getRootObject(object));
        if (data == nullptr || (data->flags & TrackObjectData::FlagFollowLine) == 0)
            continue;
        btRigidBody* body = liveBody(object);
        if (body == nullptr)
            continue;
        auto* physics = static_cast<BulletObject*>(object);
        const kz::Vector3<float> position = physics->getPosition();
        int32_t* stored = m_lineHints.find(object);
        int32_t hint = stored != nullptr ? *stored : 0;
        kz::Vector2<float> onLine;
        kz::Vector2<float> direction;
        projectOnNearestDrivingLine(onLine, hint, position, direction);
        if (stored != nullptr)
            *stored = hint;
        else
            m_lineHints.insert(object, hint);

        const kz::Vector3<float> target(onLine.x, position.y, onLine.y);
        // applyCentralForce scales by the body's linear factor.
        body->applyCentralForce(toBulletVector(target - position) * (massOf(*body) * kLinePull));
        const kz::Vector3<float> moved(target.x + kLineKeep * (position.x - target.x), position.y,
                                       target.z + kLineKeep * (position.z - target.z));
        physics->setWorldTransform(moved, physics->getRotation());
    }
}

void Track::applyEffectorForces(float step)
{
    if (m_gameMode == Track::kGameModeSupercross)
        return;
    GroupMap bikeGroups;
    collectLocalBikeGroups(bikeGroups);
    for (BaseObject* object : m_effectorObjects) {
        if (!objectkinds::isGraphicsKind(object, kz::OBJECT_TYPE_PARTICLE_EFFECTOR) || areaForceDisabled(object))
            continue;
        auto* effector = static_cast<ParticleEffectorObject*>(object);
        const TrackObjectData* rootData = TrackObjectData::of(GameUtils::getRootObject(effector));
        const float factor = rootData != nullptr ? rootData->objectFactor : 1.0f;
        kz::OctreeItem* group = effector->getOctreeItem();
        if (group == nullptr && rootData != nullptr)
            group = rootData->sceneGroup;
        if (effector->m_enabled == 0.0f || (effector->getFlags() & kz::OBJECT_FLAG_HIDE) != 0 ||
            (group != nullptr && (group->getFlags() & kGroupHidden) != 0))
            continue;

        const kz::Matrix<float>& world = effector->getTransformMatrix();
        const float maxScale = world.getMaxScale();
        const kz::Vector3<float> push =
            effector->m_inverted == 1.0f ? -effector->m_velocity : effector->m_velocity;
        const kz::Vector3<float> f = world.transformVector3x3(push) * maxScale;
        const bool noPush = f.x == 0.0f && f.y == 0.0f && f.z == 0.0f;
        if (noPush && effector->m_reject == 0.0f && effector->m_damping == 0.0f)
            continue;
        const kz::Vector3<float> centre = effector->getTransformedPosition();
        const float radius = effector->getBoundingRadius(false);
        const bool box = effector->m_shape == ParticleEffectorObject::kShapeBox;

        for (BaseObject* each : m_dynamicObjects) {
            btRigidBody* body = liveBody(each);
            if (body == nullptr || excludedByAreaForce(effector, each))
                continue;
            if (effector->m_effectorMask >= kExcludeBikesMask && each->getOctreeItem() != nullptr &&
                bikeGroups.contains(each->getOctreeItem()))
                continue;
            auto* physics = static_cast<BulletObject*>(each);
            if ((static_cast<uint32_t>(physics->getGroup()) & effector->m_collisionMask) == 0)
                continue;
            const kz::Vector3<float> d = physics->getPosition() - centre;
            const float dd = d.getLengthSQ();
            float reach = 0.0f;
            if (box) {
                if (dd > 4.0f * radius * radius)
                    continue;
                reach = boxReach(*effector, d, maxScale) + shapeSize(*physics);
            } else {
                reach = radius + shapeSize(*physics);
            }
            const float reachSquared = reach * reach;
            // A reach of 0 has no inside (and would divide by 0).
            if (!(reachSquared > 0.0f) || dd > reachSquared)
                continue;
            const float w0 = 1.0f - (dd / reachSquared) * effector->m_effectFade;
            const float h = w0 * factor * step;
            if (!(h > 0.0f))
                continue;
            kz::Vector3<float> force = f * h;
            if (effector->m_reject != 0.0f && dd > 0.0f)
                force += d * (effector->m_reject * h / std::sqrt(dd));
            force *= kEffectorForceScale;

            physics->setActive(true);
            body->applyCentralForce(toBulletVector(force));
            const float damping = massOf(*body) * w0 * effector->m_damping;
            body->applyCentralForce(-body->getLinearVelocity() * damping);
            body->applyTorque(-body->getAngularVelocity() * damping);
            if (effector->m_applyDamage != 0) {
                if (kz::BulletRigidBody* record = kz::BulletRigidBody::fromBody(body))
                    record->m_impactSums[0] += force.getLength() * kEffectorImpact;
            }
        }
    }
}

// The scene groups of the local bikes.
void Track::collectLocalBikeGroups(GroupMap& groups) const
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        kz::OctreeItem* group = m_localBikes[i]->getRoot();
        if (group != nullptr && !groups.contains(group))
            groups.insert(group, group);
    }
}

// The effector's area force is disabled. No area force: the effector acts.
bool Track::areaForceDisabled(BaseObject* effector) const
{
    const AreaForceObject* force = m_areaForces != nullptr ? m_areaForces->findByEffector(effector) : nullptr;
    return force != nullptr && !force->isEnabled();
}

// The effector's area force leaves the body out. No area force: nothing is left out.
bool Track::excludedByAreaForce(BaseObject* effector, BaseObject* body) const
{
    const AreaForceObject* force = m_areaForces != nullptr ? m_areaForces->findByEffector(effector) : nullptr;
    return force != nullptr && force->excludes(body);
}
