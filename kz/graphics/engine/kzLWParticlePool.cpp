/*
 * Advances an emitter's particles by one time step and keeps a bounding sphere round them.
 * update() walks the slots, ends particles whose life has run out, scales base values by the
 * emitter's curves, moves each particle, and passes position and size on to its spawned object if
 * it has one. The sphere's centre and radius come from the same walk. kill() undoes a particle's
 * attachment but leaves m_liveCount to its caller.
 */
#include "kz/graphics/engine/kzLWParticlePool.h"

#include <algorithm>
#include <cmath>

#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationData.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

namespace kz::graphics::engine {

namespace {

using Emitter = ParticleEmitterObject;

// Plays every clip animation of a spawned scene object at the time.
void animateInstance(BaseObject* instance, float time)
{
    // The cast below holds only for this type and sub-type; other spawned objects are not
    // animated.
    if (instance->getType() != OBJECT_TYPE_GRAPHICS || instance->getSubTypeByte() != OBJECT_TYPE_SCENE)
        return;
    for (AnimationContainer* clip : static_cast<SceneObject*>(instance)->getAnimationControl()->getContainers()) {
        for (int i = 0; i < clip->getAnimationCount(); ++i)
            clip->getAnimation(i)->animate(time, 1.0f);
    }
}

} // namespace

// ---- LWParticle ----

LWParticle::~LWParticle()
{
    kill();
}

void LWParticle::kill()
{
    if (ParticleAttachment* attachment = m_attachment) {
        // Cleared first, so a second kill() finds nothing to undo. The instance must still be
        // referenced during removeChild, which gets its bare pointer.
        m_attachment = nullptr;
        attachment->m_emitter->removeChild(attachment->m_instance.get());
        attachment->m_instance.reset();
        attachment->m_emitter.reset();
        delete attachment;
    }
    m_active = 0;
}

// ---- LWParticlePool ----

LWParticlePool::LWParticlePool()
{
    m_radius = 0.0f;
}

LWParticlePool::~LWParticlePool()
{
    // The particles go first: their attachments still name the emitter.
    clear();
    setEmitter(nullptr);
}

void LWParticlePool::setEmitter(ParticleEmitterObject* emitter)
{
    m_emitter = kz::Ref<ParticleEmitterObject>(emitter);
}

float LWParticlePool::evaluateCurve(const AnimationData* track, float age)
{
    // A missing track gives 0, so update() tests for the track first: a property without a curve
    // has to keep its base value.
    if (track == nullptr || track->getChannelCount() == 0)
        return 0.0f;
    float value = 0.0f;
    const AnimationChannel& curve = const_cast<AnimationData*>(track)->getChannel(0);
    // Age 0 to 1 covers the whole track: at age 0.25 a track of duration 2 is sampled at 0.5.
    return curve.sample(age * track->getDuration(), value) ? value : 0.0f;
}

float LWParticlePool::frameCoordinate(float frame, float frameStart, float frameRange)
{
    // Only the fraction of the frame counts, and the result keeps 0.125 away from both ends of the
    // range. With start 0 and range 4, frame 2.5 gives 0.5 * 3.75 + 0.125 = 2.
    return (frame - std::floor(frame)) * (frameRange - 0.25f) + frameStart + 0.125f;
}

void LWParticlePool::update(float dt)
{
    if (m_emitter == nullptr) {
        ++m_stepCount;
        return;
    }
    Emitter& emitter = *m_emitter;
    const Vector3<float> gravity = emitter.getVector3(Emitter::GravityX);
    const AnimationData* tracks[Emitter::kLastCurve - Emitter::kFirstCurve + 1];
    for (int i = Emitter::kFirstCurve; i <= Emitter::kLastCurve; ++i)
        tracks[i - Emitter::kFirstCurve] = emitter.getTrack(i);
    auto track = [&](int property) { return tracks[property - Emitter::kFirstCurve]; };
    const bool spawns = emitter.getSpawnObjectId() != 0;
    const Matrix<float> inverseWorld = spawns ? emitter.getTransformMatrix().getInverseAffine() : Matrix<float>();

    Vector3<float> sum;
    int32_t n = 0;
    float farthestSquared = 0.0f;
    m_radius = 0.0f;
    for (int32_t slot = 0; slot < getSlotCount(); ++slot) {
        auto* particle = static_cast<LWParticle*>(getSlot(slot));
        if (particle == nullptr || particle->m_active == 0)
            continue;
        // Life falls further down in the loop, so a particle that reaches zero still counts for
        // that step and is ended in the next.
        if (particle->m_life <= 0.0f) {
            particle->kill();
            --m_liveCount;
            continue;
        }
        // With lifetime 4 and life 3, remaining is 0.75 and age 0.25.
        const float remaining = particle->m_life * particle->m_inverseLifetime;
        const float age = 1.0f - remaining;
        float vibration = particle->m_vibration;
        float resistance = particle->m_resistance;
        float mass = particle->m_mass;
        float frame = particle->m_baseFrame;
        for (int c = 0; c < 4; ++c) {
            // Curves scale the base values, not the last step's results, so their effect does not
            // build up from step to step.
            if (const AnimationData* curve = track(Emitter::ParticleColorR + c))
                particle->m_colour[c] = particle->m_baseColor[c] * evaluateCurve(curve, age);
        }
        if (const AnimationData* curve = track(Emitter::ParticleVibration))
            vibration *= evaluateCurve(curve, age);
        if (const AnimationData* curve = track(Emitter::ParticleResistance))
            resistance *= evaluateCurve(curve, age);
        if (const AnimationData* curve = track(Emitter::ParticleMass))
            mass *= evaluateCurve(curve, age);
        if (const AnimationData* curve = track(Emitter::ParticleRotation))
            particle->setRotation(particle->m_baseRotation * evaluateCurve(curve, age));
        if (const AnimationData* curve = track(Emitter::ParticleStretch))
            particle->setStretch(particle->m_baseStretch * evaluateCurve(curve, age));
        if (const AnimationData* curve = track(Emitter::ParticleSize))
            particle->m_size = particle->m_baseSize * evaluateCurve(curve, age);
        if (const AnimationData* curve = track(Emitter::ParticleFrame))
            frame *= evaluateCurve(curve, age);
        particle->m_frame = frameCoordinate(frame, emitter.getFrameStart(), emitter.getFrameRange());

        Vector3<float> u = particle->m_velocity;
        if (vibration != 0.0f && m_owner != nullptr) {
            const float a = m_owner->nextRandom(), b = m_owner->nextRandom(), c = m_owner->nextRandom();
            // Maps values from 0 to 1 onto -1 to 1 per axis. The kick is part of u and so also
            // enters the stored velocity.
            u += Vector3<float>(2.0f * a - 1.0f, 2.0f * b - 1.0f, 2.0f * c - 1.0f) * vibration;
        }
        particle->m_position += u * dt;
        // Without mass and resistance there is nothing to damp: the velocity is kept.
        const float denominator = mass + resistance * dt;
        // Mass 1, resistance 2 and dt 0.5 give k = 1 / (1 + 1) = 0.5. As dt is part of the
        // divisor, a long step with positive mass and resistance slows the particle but cannot
        // turn it round.
        const float k = denominator != 0.0f ? mass / denominator : 1.0f;
        particle->m_velocity = (u + gravity * dt) * k;
        particle->m_life -= dt;

        farthestSquared = std::max(farthestSquared, (particle->m_position - m_position).getLengthSQ());
        sum += particle->m_position;
        ++n;

        if (ParticleAttachment* attachment = particle->m_attachment) {
            BaseObject* instance = attachment->m_instance.get();
            instance->setPosition(inverseWorld.transformVector(particle->m_position));
            instance->setScale(Vector3<float>(particle->m_size, particle->m_size, particle->m_size));
            // The clip time is the share of life left, so it falls from 1 towards 0 as the
            // particle ages.
            animateInstance(instance, remaining);
            instance->updateTransformMatrix();
        }
    }
    if (n != 0) {
        // Measured from the old centre, the farthest particle lies at most that far plus the
        // centre's move away from the new one.
        const Vector3<float> mean = sum * (1.0f / static_cast<float>(n));
        // Needs the old m_position, so the centre is assigned afterwards. From centre 0 with
        // particles at x = 2 and 4, the mean is 3 and the radius 4 + 3 = 7, an upper bound on the
        // true 1.
        m_radius = std::sqrt(farthestSquared) + (mean - m_position).getLength();
        m_position = mean;
    }
    ++m_stepCount;
}

} // namespace kz::graphics::engine
