#pragma once

#include <cstdint>
#include <vector>

#include "kz/base/kzMatrix.h"
#include "kz/base/kzOctree.h"
#include "kz/base/kzVector3.h"

namespace kz::graphics::engine {

class ParticleObject;

// Base of every particle kind. A particle object lives in a pool slot and is recycled: a dead
// particle is only marked inactive and the next allocation reuses it, re-initialised by its kind.
class Particle {
public:
    // The kinds' use of the channels that the drawing side reads.
    static constexpr int kChannelRotation = 0;
    static constexpr int kChannelStretch = 1;

    Particle() = default;
    virtual ~Particle() = default;
    Particle(const Particle&) = delete;
    Particle& operator=(const Particle&) = delete;

    // Destroys this particle (the kinds delete themselves).
    virtual void release() = 0;
    virtual void update(float dt) = 0;
    virtual bool isValid() const { return true; }
    virtual void notify() {}
    // Marks the slot free; kinds may also drop what they have attached.
    virtual void kill() { m_active = 0; }

    Vector3<float> m_position;
    // Units per second; a ribbon particle keeps its strip direction here.
    Vector3<float> m_velocity;
    float m_colour[4] = {};
    // Not drawn unless above 0.000001; a ribbon particle keeps its strip width here.
    float m_size = 0.0f;
    float m_frame = 0.0f;
    // Seconds left; the particle dies at 0 or less.
    float m_life = 0.0f;
    float m_inverseLifetime = 0.0f;
    float m_channels[3] = {};
    uint8_t m_active = 0;
};

// The particle objects created by the counted pools of one particle world and their limit.
struct ParticleBudget {
    static constexpr int32_t kDefaultLimit = 16384;
    int32_t m_total = 0;
    int32_t m_limit = kDefaultLimit;
};

// The particles of one emitting source in a slot array of recycled particle objects.
class ParticlePool {
public:
    static constexpr uint8_t kFlagStretched = 0x02;
    static constexpr uint8_t kFlagRotating = 0x04;
    static constexpr uint8_t kFlagUncounted = 0x08;
    static constexpr uint8_t kFlagNotDrawn = 0x10;
    static constexpr int32_t kInitialSlots = 10;

    ParticlePool();
    virtual ~ParticlePool();
    ParticlePool(const ParticlePool&) = delete;
    ParticlePool& operator=(const ParticlePool&) = delete;

    // Destroys this pool (every pool kind deletes itself).
    virtual void release() = 0;
    // Advances the live particles, kills those whose life ran out and measures the radius.
    virtual void update(float dt);
    // One particle of the pool's kind, or null.
    virtual Particle* createParticle() = 0;

    // An activated particle, or null at the world's limit, the pool's limit or a failed create.
    Particle* allocateParticle();
    void killParticle(Particle* particle);
    void setMaxParticles(int32_t limit) { m_maxParticles = limit; }
    // Releases every particle object.
    void clear();
    // Moves the live particles to the front, releasing the dead ones it passes.
    void compact(bool shrink);
    void killAll();

    // The owner and the count its counted pools share; set by the owner when it creates the pool.
    void setOwner(ParticleObject* owner, ParticleBudget* budget) {
        m_owner = owner;
        m_budget = budget;
    }
    bool isCounted() const { return (m_flags & kFlagUncounted) == 0; }
    int32_t getSlotCount() const { return static_cast<int32_t>(m_slots.size()); }
    Particle* getSlot(int32_t index) const { return m_slots[index]; }

    uint8_t m_flags = 0;
    // Effectors leave the pool alone while this is above 0.
    float m_parentMotion = 0.0f;
    Matrix<float> m_transform;
    int32_t m_maxParticles = kInitialSlots;
    // Key in the owner's pool map (pointer-wide: an emitter uses its address plus a stream index).
    intptr_t m_id = 0;
    ParticleObject* m_owner = nullptr;
    int32_t m_liveCount = 0;
    // Centre of the pool's sphere, the reference point of the radius; the emitter sets it to its
    // world position.
    Vector3<float> m_position;
    // Largest distance of a live particle from the centre at the last update.
    float m_radius = 0.0f;
    float m_lightingMultiplier = 1.0f;
    uint32_t m_effectorMask = 0;
    // Seconds spent with no live particle.
    float m_idleTime = 0.0f;
    // 0: the emitter's default drawing; set by the emitter.
    int32_t m_mode = 0;
    // Where the owner's octree has filed the pool (null while it is not filed).
    Octree<ParticlePool>::Node* m_octreeNode = nullptr;
    Octree<ParticlePool>* m_octree = nullptr;

    // Octree notifications; a pool has nothing attached.
    void enteredOctree() {}
    void leavingOctree() {}

private:
    void growSlots();

    // Particle objects; null = never created.
    std::vector<Particle*> m_slots;
    int32_t m_cursor = 0;
    ParticleBudget* m_budget = nullptr;
};

// Makes the pools of one pool kind for a particle world.
class ParticlePoolFactory {
public:
    virtual ~ParticlePoolFactory() = default;
    virtual ParticlePool* createPool() = 0;
};

} // namespace kz::graphics::engine
