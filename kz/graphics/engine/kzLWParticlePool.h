#pragma once

#include <cstdint>

#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzParticle.h"

namespace kz {
class BaseObject;
}

namespace kz::graphics::engine {

class AnimationData;
class ParticleEmitterObject;

// A library object spawned with a particle: it follows the particle as a child of the emitter and
// is taken off the emitter when the particle dies.
struct ParticleAttachment {
    kz::Ref<BaseObject> m_instance;
    kz::Ref<ParticleEmitterObject> m_emitter;
};

// A particle of an emitter: the values drawn at its birth, which the emitter's curves scale over
// its life.
class LWParticle : public Particle {
public:
    LWParticle() = default;
    // Drops the attachment first.
    ~LWParticle() override;

    void release() override { delete this; }
    // Emitter particles are moved by their pool.
    void update(float) override {}
    // Takes the spawned instance off the emitter and lets go of both, then marks the slot free.
    void kill() override;

    float getRotation() const { return m_channels[kChannelRotation]; }
    void setRotation(float value) { m_channels[kChannelRotation] = value; }
    float getStretch() const { return m_channels[kChannelStretch]; }
    void setStretch(float value) { m_channels[kChannelStretch] = value; }

    float m_baseColor[4] = {};
    float m_baseRotation = 0.0f;
    float m_baseStretch = 0.0f;
    float m_baseSize = 0.0f;
    // The frame value drawn at birth (the frame coordinate is the base's m_frame).
    float m_baseFrame = 0.0f;
    float m_vibration = 0.0f;
    float m_resistance = 0.0f;
    float m_mass = 0.0f;
    // Owned; null without a spawned instance.
    ParticleAttachment* m_attachment = nullptr;
};

// The pool of one emitter stream. The emitter configures it at every emission; its update moves
// the particles one step under the emitter's gravity and curves.
class LWParticlePool : public ParticlePool {
public:
    LWParticlePool();
    // Lets go of the emitter.
    ~LWParticlePool() override;

    void release() override { delete this; }
    // One simulation step (dt seconds); see kzLWParticlePool.cpp.
    void update(float dt) override;
    Particle* createParticle() override { return new LWParticle(); }

    // Takes a reference to the new emitter, then lets go of the previous one.
    void setEmitter(ParticleEmitterObject* emitter);
    ParticleEmitterObject* getEmitter() const { return m_emitter.get(); }
    uint32_t getStepCount() const { return m_stepCount; }

    // The value of a property's track for a particle at age fraction `age` (0 at birth, 1 at
    // death): 0 when the track has no keyed curve, its one key's value for a constant curve, else
    // its samples read at age x the track's duration.
    static float evaluateCurve(const AnimationData* track, float age);
    // frac(frame) spread over the texture's frames, the way both birth and update place it.
    static float frameCoordinate(float frame, float frameStart, float frameRange);

private:
    kz::Ref<ParticleEmitterObject> m_emitter;
    uint32_t m_stepCount = 0;
};

class LWParticlePoolFactory : public ParticlePoolFactory {
public:
    ParticlePool* createPool() override { return new LWParticlePool(); }
};

} // namespace kz::graphics::engine
