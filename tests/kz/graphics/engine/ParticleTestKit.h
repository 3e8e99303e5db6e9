#pragma once

#include "kz/graphics/engine/kzParticle.h"

namespace particle_test {

// A particle that moves with its velocity and counts its life down.
class MovingParticle : public kz::graphics::engine::Particle {
public:
    void release() override { delete this; }
    void update(float dt) override {
        m_position += m_velocity * dt;
        m_life -= dt;
    }
};

// A pool of moving particles; `failCreate` makes createParticle say no.
class MovingPool : public kz::graphics::engine::ParticlePool {
public:
    void release() override { delete this; }
    kz::graphics::engine::Particle* createParticle() override {
        return failCreate ? nullptr : new MovingParticle();
    }
    bool failCreate = false;
};

class MovingPoolFactory : public kz::graphics::engine::ParticlePoolFactory {
public:
    kz::graphics::engine::ParticlePool* createPool() override {
        ++created;
        return new MovingPool();
    }
    int created = 0;
};

} // namespace particle_test
