/*
 * Pushes, damps and drags along the particles of a pool that lie within a radius of one scene
 * object. applyToPool turns the settings into a world-space push, looks up the body that carries
 * the effector, then rewrites the velocity of each live particle in reach; positions are left for
 * the pool's own update. The carrier comes through one query pointer shared by all effectors,
 * which must be installed before any carrier can be found. settingField gives the ten float
 * settings a single order, and cloning, saving, loading and property lookup all go through it.
 */
#include "kz/graphics/engine/kzParticleEffectorObject.h"

#include <cmath>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticle.h"
#include "kz/graphics/engine/scene/kzPropertyNameTable.h"

namespace kz::graphics::engine {

namespace {

// These values are stored in the object stream, so renumbering them makes saved effectors
// unreadable.
enum EffectorStreamTag : uint8_t { EffectorTagEnd = 0, EffectorTagMask = 1, EffectorTagSecondInteger = 2 };

// Scene-item flag of a scene whose effectors are switched off.
constexpr uint32_t kEffectorSceneOff = 0x2;
// Smallest reach and smallest push that count.
constexpr float kEffectorMinimum = 0.01f;

ParticleEffectorObject::RigidBodyMotionQuery g_rigidBodyMotionQuery = nullptr;

// The settings' names in stream order.
constexpr const char* kEffectorSettingNames[ParticleEffectorObject::kStreamFloatCount] = {
    "Reject", "VelocityX", "VelocityY", "VelocityZ", "EffectFade",
    "Damping", "ConformPow", "Enabled", "Inverted", "Shape"};

} // namespace

void ParticleEffectorObject::setRigidBodyMotionQuery(RigidBodyMotionQuery query) { g_rigidBodyMotionQuery = query; }

ParticleEffectorObject::RigidBodyMotionQuery ParticleEffectorObject::getRigidBodyMotionQuery() {
    return g_rigidBodyMotionQuery;
}

ParticleEffectorObject::ParticleEffectorObject() : GraphicsObject(OBJECT_TYPE_PARTICLE_EFFECTOR)
{
    m_radius = 1.0f;
}

ParticleEffectorObject::~ParticleEffectorObject() = default;

// The array order must match kEffectorSettingNames and the saved float order index for index;
// moving one entry alone binds names to the wrong field. The index is not checked and must lie in
// 0 to 9.
float* ParticleEffectorObject::settingField(int index)
{
    float* fields[kStreamFloatCount] = {&m_reject,     &m_velocity.x, &m_velocity.y, &m_velocity.z, &m_effectFade,
                                        &m_damping,    &m_conformPow, &m_enabled,    &m_inverted,   &m_shape};
    return fields[index];
}

BaseObject* ParticleEffectorObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new ParticleEffectorObject();
    copy->copyFrom(*this);
    for (int i = 0; i < kStreamFloatCount; ++i)
        *copy->settingField(i) = *settingField(i);
    copy->m_effectorMask = m_effectorMask;
    copy->m_collisionMask = m_collisionMask;
    copy->m_applyDamage = m_applyDamage;
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

bool ParticleEffectorObject::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    out.u8(kStreamFloatCount);
    for (int i = 0; i < kStreamFloatCount; ++i)
        out.f32(*settingField(i));
    out.u8(EffectorTagMask).u32(m_effectorMask);
    out.u8(EffectorTagSecondInteger).u32(m_collisionMask);
    out.u8(EffectorTagEnd);
    return out.ok();
}

bool ParticleEffectorObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    if (!in.need(1))
        return false;
    // The count byte is at most 255, and all its floats are asked for at once, so a short stream
    // fails before any setting changes.
    const int count = in.u8();
    if (!in.need(static_cast<long long>(count) * 4))
        return false;
    for (int i = 0; i < count; ++i) {
        float value = 0.0f;
        in.readF32(value);
        if (i < kStreamFloatCount)
            *settingField(i) = value;
    }
    for (;;) {
        if (!in.need(1))
            return false;
        const uint8_t tag = in.u8();
        if (tag == EffectorTagEnd)
            return in.ok();
        if (tag != EffectorTagMask && tag != EffectorTagSecondInteger)
            continue;
        if (!in.need(4))
            return false;
        (tag == EffectorTagMask ? m_effectorMask : m_collisionMask) = in.u32();
    }
}

bool ParticleEffectorObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    static const PropertyNameTable names(kEffectorSettingNames);
    static const uint32_t radiusHash = hashString("m_radius");
    // Both statics are built on the first call and shared by all effectors; the hash is then only
    // compared.
    if (const int index = names.find(nameHash); index >= 0)
        return bindFloatProperty(link, this, nameHash, settingField(index));
    return bindFloatProperty(link, this, nameHash, nameHash == radiusHash ? &m_radius : nullptr);
}

bool ParticleEffectorObject::actsOnParticles() const
{
    // Written as a negated comparison so that a reach that is not a number also counts as too
    // small.
    if (!(getRadius() >= kEffectorMinimum) || m_enabled == 0.0f)
        return false;
    return m_reject >= kEffectorMinimum || m_velocity.x >= kEffectorMinimum || m_velocity.y >= kEffectorMinimum ||
           m_velocity.z >= kEffectorMinimum || m_damping >= kEffectorMinimum;
}

bool ParticleEffectorObject::findCarryingVelocity(Vector3<float>& velocity)
{
    if (g_rigidBodyMotionQuery == nullptr)
        return false;
    bool found = false;
    // The walk starts at the effector itself and goes on to the root without stopping at a hit, so
    // each body found further up overwrites the one before.
    for (BaseObject* object = this; object != nullptr; object = object->getParent()) {
        Vector3<float> linear, angular, centre;
        if (g_rigidBodyMotionQuery(object, linear, angular, centre)) {
            velocity = linear;  // the outermost body wins
            found = true;
        }
    }
    return found;
}

void ParticleEffectorObject::applyToPool(ParticlePool* pool, float dt)
{
    // A pool with parent motion holds positions blended towards its emitter's frame, which cannot
    // be measured against the world-space centre used below.
    if ((pool->m_effectorMask & m_effectorMask) == 0 || pool->m_parentMotion > 0.0f)
        return;
    if ((getFlags() & OBJECT_FLAG_HIDE) != 0)
        return;
    if (const OctreeItem* scene = getOctreeItem(); scene != nullptr && (scene->getFlags() & kEffectorSceneOff) != 0)
        return;

    const Matrix<float>& world = getTransformMatrix();
    const Vector3<float> centre = getTransformedPosition();
    const float reach = getRadius();
    const float reachSquared = reach * reach;
    const float maxScale = world.getMaxScale();
    // The matrix turns the push into world space; dividing by the largest scale takes the
    // effector's size out of its strength. A scale of 0 gives no push instead of a division by
    // zero.
    const Vector3<float> push = maxScale > 0.0f ? world.transformVector3x3(m_velocity) / maxScale : Vector3<float>();
    Vector3<float> carrier;
    // A factor of 1 would leave velocities as they are, so the parent walk is skipped then.
    const bool carrying = m_conformPow != 1.0f && findCarryingVelocity(carrier);
    const bool pushing = push.getLengthSQ() != 0.0f;
    if (!pushing && m_reject == 0.0f && m_damping == 0.0f && !carrying)
        return;
    const float fadePerSquare = m_effectFade * dt / reachSquared;

    for (int32_t i = 0; i < pool->getSlotCount(); ++i) {
        Particle* particle = pool->getSlot(i);
        if (particle == nullptr || particle->m_active == 0)
            continue;
        const Vector3<float> offset = particle->m_position - centre;
        const float distanceSquared = offset.getLengthSQ();
        // The weight is dt * (1 - fade * d² / r²). With reach 2, fade 1 and distance 1 it is 0.75
        // * dt; a fade of 2 brings it to 0 at about 1.41, well inside the rim. The negated tests
        // below also drop the not-a-number weights that a zero reach can produce.
        const float weight = dt - distanceSquared * fadePerSquare;
        if (!(weight > 0.0f) || !(distanceSquared < reachSquared))
            continue;
        Vector3<float> velocity = particle->m_velocity + push * weight;
        // Scales the velocity relative to the carrier: 0 makes the particle move exactly with it,
        // 0.5 halves the difference. The radial push is added afterwards and so is not scaled.
        if (carrying)
            velocity = carrier + (velocity - carrier) * m_conformPow;
        // A particle exactly at the centre has no direction to be pushed along.
        if (m_reject != 0.0f && distanceSquared > 0.0f)
            velocity += offset * (weight * m_reject / std::sqrt(distanceSquared));
        if (m_damping != 0.0f) {
            // The setting is the share of velocity kept per unit of weight, so a smaller value
            // brakes harder: 0.25 at weight 0.5 keeps half. Coming last, it also brakes the pushes
            // just added.
            const float kept = std::pow(m_damping, weight);
            velocity *= kept;
        }
        particle->m_velocity = velocity;
    }
}

} // namespace kz::graphics::engine
