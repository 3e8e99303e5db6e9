// ParticleEmitterObject: emission and the instances spawned with particles.

#include <algorithm>
#include <cmath>

#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine {

namespace {

// Births (made or skipped) one call may schedule: a stored rate far beyond any effect's cannot
// keep the Particles thread in one call.
constexpr int32_t kMaxBirthsPerCall = 65536;

// Both the type and the subtype must match, as other physics objects share the type.
bool isRigidBody(const BaseObject* object)
{
    return object->getType() == OBJECT_TYPE_PHYSICS && object->getSubTypeByte() == OBJECT_TYPE_BULLET;
}

// The velocity of the rigid body at the world point; false when the object has no body.
bool bodyVelocityAt(BaseObject* body, const Vector3<float>& point, Vector3<float>& velocity)
{
    const ParticleEffectorObject::RigidBodyMotionQuery query = ParticleEffectorObject::getRigidBodyMotionQuery();
    Vector3<float> linear, angular, centre;
    if (query == nullptr || !query(body, linear, angular, centre))
        return false;
    // A turning body moves faster away from its centre: spin (0, 0, 2) at offset (1, 0, 0) adds
    // (0, 2, 0) to the linear velocity.
    velocity = linear + angular.crossProduct(point - centre);
    return true;
}

// The direction normalised; a zero direction stays zero.
Vector3<float> normalisedOrZero(const Vector3<float>& direction)
{
    const float length = direction.getLength();
    return length > 0.0f ? direction * (1.0f / length) : Vector3<float>();
}

// Every rigid body below the root (not the root itself) gives way to its children, which take its
// variation unless they are copied whatever the variation.
void stripRigidBodies(BaseObject* root)
{
    // The bodies are gathered before the tree is changed. The parent is read inside the loop
    // because a nested body may already have been moved up by the pass that removed the body above
    // it.
    ObjectList bodies;
    root->collectObjectsOfKind(bodies, OBJECT_TYPE_PHYSICS, OBJECT_TYPE_BULLET, false, OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < bodies.m_count; ++i) {
        BaseObject* body = bodies.m_objects[i];
        BaseObject* parent = body->getParent();
        if (body == root || parent == nullptr)
            continue;
        while (body->getChildrenCount() > 0) {
            // Held while it moves from the body to the parent.
            const kz::Ref<BaseObject> child(body->getChild(0));
            body->removeChild(child.get());
            if ((child->getFlags() & OBJECT_FLAG_ALWAYS_COPY) == 0)
                child->setVariation(body->getVariation());
            parent->addChild(child.get());
        }
        parent->removeChild(body);
    }
}

// ParticleEmitterObject::clone recognises spawned instances by this flag and drops them from the
// copy.
void markTreeNotSerialized(BaseObject* object)
{
    object->addFlag(OBJECT_FLAG_NOT_SERIALIZED);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        markTreeNotSerialized(object->getChild(i));
}

} // namespace

float ParticleEmitterObject::findCarrierSpeed()
{
    const Vector3<float> position = getTransformedPosition();
    // Only the nearest rigid body at or above the emitter counts: the walk ends there even when
    // the query has no answer, giving speed 0.
    for (BaseObject* object = this; object != nullptr; object = object->getParent()) {
        if (!isRigidBody(object))
            continue;
        Vector3<float> velocity;
        return bodyVelocityAt(object, position, velocity) ? velocity.getLength() : 0.0f;
    }
    return 0.0f;
}

void ParticleEmitterObject::addParentVelocities(const Vector3<float>& point, const Matrix<float>& inverseWorld, float m,
                                                Vector3<float>& v)
{
    // Unlike findCarrierSpeed, this adds up every rigid body on the way to the root. Each share is
    // blended like the particle's own velocity: m = 1 expresses it in the emitter's frame, m = 0
    // leaves it in world space.
    const float share = m_properties[ParentVelocity];
    for (BaseObject* object = this; object != nullptr; object = object->getParent()) {
        Vector3<float> velocity;
        if (!isRigidBody(object) || !bodyVelocityAt(object, point, velocity))
            continue;
        const Vector3<float> u = velocity * share;
        v += inverseWorld.transformVector3x3(u) * m + u * (1.0f - m);
    }
}

void ParticleEmitterObject::spawnAttachment(LWParticle& particle, const Matrix<float>& inverseWorld)
{
    // Without a library, or with an id it cannot create, the particle simply lives on without an
    // attachment.
    auto* library = getService<ObjectCollection>();
    BaseObject* instance = library != nullptr ? library->createObject(m_spawnObjectId, 1, true) : nullptr;
    if (instance == nullptr)
        return;
    stripRigidBodies(instance);
    markTreeNotSerialized(instance);
    addChild(instance);
    instance->setPosition(inverseWorld.transformVector(particle.m_position));
    instance->updateTransformMatrix();
    // The attachment takes over the creation reference and holds the emitter.
    particle.m_attachment =
        new ParticleAttachment{kz::Ref<BaseObject>::adopt(instance), kz::Ref<ParticleEmitterObject>(this)};
}

void ParticleEmitterObject::emit(ParticleObject* world, float time, float previousTime, int keyOffset)
{
    if (world == nullptr || world->isParticleLimitReached() || (getFlags() & OBJECT_FLAG_HIDE) != 0)
        return;
    if (const OctreeItem* group = getOctreeItem(); group != nullptr && (group->getFlags() & OCTREE_ITEM_FLAG_HIDDEN) != 0)
        return;
    // Done here, after the early exits, so a hidden emitter costs no lookup; the births below need
    // the frame range.
    if ((getFlags() & kFlagFramesUnresolved) != 0)
        resolveFrames();
    const float* p = m_properties;
    const float birthRate = p[BirthRate] * m_rateScale;
    if (birthRate < 1.0f)
        return;
    const Matrix<float>& worldMatrix = getTransformMatrix();
    const Vector3<float> origin = getTransformedPosition();
    // The length of the transformed x axis stands for the whole scale, so a non-uniform scale
    // counts by x alone. Zero is refused below because it would make the rate 0 and the interval
    // infinite.
    const float scale = (worldMatrix.transformVector(Vector3<float>(1.0f, 0.0f, 0.0f)) - origin).getLength();
    if (!(scale > 0.0f))
        return;
    const float speed = p[ParentVelocityScaler] > 0.0f ? findCarrierSpeed() : 0.0f;
    // The carrier's speed raises the limit by f and the rate by its square root, and divides
    // LifeLow by f. With a scaler of 0.25 and speed 12, f is 4: twice the births, four times the
    // limit, a quarter of the shortest life.
    const float f = 1.0f + p[ParentVelocityScaler] * speed;
    const float rate = birthRate * std::sqrt(scale) * std::sqrt(f);
    const float interval = 1.0f / rate;
    // Births sit on a fixed time grid, so successive calls at one rate neither repeat nor lose
    // any. At rate 8, from 0.3 to 0.7 seconds, t starts at 0.25 and tEnd is 0.625, giving births
    // at 0.25, 0.375 and 0.5; the next call starts at 0.625.
    float t = std::floor(previousTime * rate) * interval;
    const float tEnd = std::floor(time * rate) * interval;

    // The pool's settings are refreshed on each call that gets this far, even when the pool turns
    // out to be full, as its live particles still use them.
    LWParticlePool* pool = acquirePool(world, keyOffset);
    const float limit = p[Limit] * f;
    // 2147483520 is the largest float below 2^31; casting anything larger to int32_t would be
    // undefined. A limit that is not a number becomes 0.
    pool->setMaxParticles(limit > 0.0f ? static_cast<int32_t>(std::min(limit, 2147483520.0f)) : 0);
    pool->m_position = origin;
    pool->m_lightingMultiplier = p[LightingMultiplier];
    pool->m_effectorMask = kPoolEffectorMask;
    pool->m_mode = static_cast<int32_t>(m_poolMode);
    pool->m_transform = worldMatrix;
    pool->m_parentMotion = p[ParentMotion];
    pool->m_flags = static_cast<uint8_t>(pool->m_flags & ~(ParticlePool::kFlagStretched | ParticlePool::kFlagRotating));
    if (p[StretchLow] > 0.0f)
        pool->m_flags |= ParticlePool::kFlagStretched;
    if (p[RotationHigh] > 0.0f)
        pool->m_flags |= ParticlePool::kFlagRotating;
    if (pool->m_liveCount >= pool->m_maxParticles)
        return;
    const Matrix<float> inverseWorld = worldMatrix.getInverseAffine();
    const float m = p[ParentMotion];
    auto draw = [world] { return world->nextRandom(); };
    auto between = [&](int low, int high) { return p[low] + (p[high] - p[low]) * draw(); };

    // Skipped births count too. The cap also ends the loop when the interval is too small to
    // change t in float precision.
    for (int32_t births = 0; t < tEnd && births < kMaxBirthsPerCall; t += interval, ++births) {
        // Only the lower bound is divided by f; the random spread keeps its full width.
        const float life = p[LifeLow] / f + (p[LifeHigh] - p[LifeLow]) * draw();
        const float size = between(SizeLow, SizeHigh);
        // Not a number counts as no life: such a particle would never die.
        if (!(size > 0.0f) || !(life > 0.0f))
            continue;
        // Null means that a limit was reached or creation failed, so the rest of this call's
        // births are dropped, not postponed.
        auto* particle = static_cast<LWParticle*>(pool->allocateParticle());
        if (particle == nullptr)
            return;
        particle->m_life = life;
        particle->m_inverseLifetime = 1.0f / life;
        particle->m_baseSize = particle->m_size = size * scale;
        particle->m_baseRotation = between(RotationLow, RotationHigh);
        particle->setRotation(particle->m_baseRotation);
        // Runs from high to low: with StretchHigh 1 and StretchLow 3, a draw of 0.25 gives 1.5.
        particle->m_baseStretch = p[StretchHigh] + (p[StretchLow] - p[StretchHigh]) * draw();
        particle->setStretch(particle->m_baseStretch);
        for (int c = 0; c < 4; ++c)
            particle->m_baseColor[c] = particle->m_colour[c] = p[ColorR + c];
        particle->m_vibration = between(VibrationLow, VibrationHigh);
        particle->m_resistance = between(ResistanceLow, ResistanceHigh);
        particle->m_mass = between(MassLow, MassHigh);

        // Separate declarators are evaluated in order; as constructor arguments the draws would
        // come in an unspecified order.
        const float a = draw(), b = draw(), c = draw();
        const Vector3<float> d = normalisedOrZero(Vector3<float>(2.0f * c - 1.0f, 2.0f * b - 1.0f, 2.0f * a - 1.0f));
        Vector3<float> local;
        // Each axis takes its own draw on top of the normalised direction, so points gather
        // towards the centre and do not spread evenly through the ellipsoid.
        local.x = draw() * d.x * p[EmitterSizeX];
        local.y = draw() * d.y * p[EmitterSizeY];
        local.z = draw() * d.z * p[EmitterSizeZ];
        const Vector3<float> w = worldMatrix.transformVector(local);
        // ParentMotion picks the frame the particle is kept in: 1 stores the local point, 0 the
        // world point, and values between mix the two.
        particle->m_position = local * m + w * (1.0f - m);

        Vector3<float> v = getVector3(VelocityX);
        // The scatter is added in the emitter's frame, before the blend below turns it. With
        // Explosion 5, a draw of 1 adds 2 and a draw of 0.5 adds nothing.
        v.x += (2.0f * draw() - 1.0f) * p[Explosion] / 2.5f;
        v.y += (2.0f * draw() - 1.0f) * p[Explosion] / 2.5f;
        v.z += (2.0f * draw() - 1.0f) * p[Explosion] / 2.5f;
        v = v * m + worldMatrix.transformVector3x3(v) * (1.0f - m);
        // Must follow the blend, because the added velocities are already blended. The point
        // passed is the world one, whatever ParentMotion is.
        if (p[ParentVelocity] > 0.0f)
            addParentVelocities(w, inverseWorld, m, v);
        particle->m_velocity = v;

        particle->m_baseFrame = between(FrameLow, FrameHigh);
        particle->m_frame = LWParticlePool::frameCoordinate(particle->m_baseFrame, m_frameStart, m_frameRange);

        // The birth values where the curves are bound, at age 0.
        for (int i = 0; i < 4; ++i) {
            // Curves multiply the stored base value, never the current one: a base of 0.8 with a
            // curve value of 0.5 gives 0.4. The index sum relies on the four colour curves being
            // consecutive.
            if (const AnimationData* track = m_tracks[ParticleColorR + i])
                particle->m_colour[i] = particle->m_baseColor[i] * LWParticlePool::evaluateCurve(track, 0.0f);
        }
        if (const AnimationData* track = m_tracks[ParticleRotation])
            particle->setRotation(particle->m_baseRotation * LWParticlePool::evaluateCurve(track, 0.0f));
        if (const AnimationData* track = m_tracks[ParticleStretch])
            particle->setStretch(particle->m_baseStretch * LWParticlePool::evaluateCurve(track, 0.0f));
        if (const AnimationData* track = m_tracks[ParticleSize])
            particle->m_size = particle->m_baseSize * LWParticlePool::evaluateCurve(track, 0.0f);

        // Comes last because the instance is placed from the particle's finished position; an id
        // of 0 means nothing is spawned.
        if (m_spawnObjectId != 0)
            spawnAttachment(*particle, inverseWorld);
    }
}

} // namespace kz::graphics::engine
