/*
 * Drives a particle emitter mounted on a physics box and checks how the box's motion changes what
 * is emitted. For each table row a fresh box and emitter are built, the body enters the world and
 * is given its velocities, and one emission goes into a local particle object. The pool found
 * there is then compared with numbers computed from the row's speed.
 */
#include <gtest/gtest.h>

#include "tests/support/PhysicsServicesFixture.h"

#include "kz/graphics/engine/kzLWParticlePool.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"

#include <cmath>

namespace emitter_parent_body_test {

using kz::BulletObject;
using kz::Vector3;
using kz::graphics::engine::LWParticle;
using kz::graphics::engine::ParticleEmitterObject;
using kz::graphics::engine::ParticleObject;
using Emitter = ParticleEmitterObject;

// An emitter one unit beside the centre of a box body carrying it: the body's velocity at the
// emitter (linear plus angular x offset) raises the rate and the limit by 1 + 0.25 x speed and is
// handed to the particles.
TEST(EmitterParentBody, TheCarryingBodysSpeedRaisesRateAndLimit)
{
    kz::registerPhysicsObjectKinds();
    physicstest::PhysicsServices physics;
    // speed is the body's expected speed at the emitter, worked out by hand. In the turning row
    // (0, -4, 0) x (1, 0, 0) gives (0, 0, 4), which adds to the linear 8 to make 12.
    struct Case {
        const char* name;
        bool dynamic;
        Vector3<float> linear;
        Vector3<float> angular;
        float speed;
    };
    const Case cases[] = {
        {"at rest", true, {0, 0, 0}, {0, 0, 0}, 0.0f},
        {"moving along z", true, {0, 0, 12}, {0, 0, 0}, 12.0f},
        {"moving and turning about y", true, {0, 0, 8}, {0, -4, 0}, 12.0f},
        {"a static body does not move particles", false, {0, 0, 12}, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulletObject* box = physicstest::makeBox(Vector3<float>(20, 0, 0), c.dynamic);
        auto* emitter = new Emitter();
        emitter->setPosition(Vector3<float>(1, 0, 0));
        emitter->setProperty(Emitter::BirthRate, 4.0f);
        emitter->setProperty(Emitter::SizeLow, 0.5f);
        box->addChild(emitter);
        box->updateTransformMatrix();
        ASSERT_TRUE(box->createBody());
        box->addToWorld();
        box->setLinearVelocity(c.linear);
        box->setAngularVelocity(c.angular);

        ParticleObject world;
        emitter->emit(&world, 1.0f, 0.0f, 0);
        // Speed 12 gives f = 4: the limit goes from 100 to 400, while the live count grows by the
        // root of f, from 4 to 8.
        const float f = 1.0f + 0.25f * c.speed;
        auto* pool = static_cast<kz::graphics::engine::LWParticlePool*>(world.getPools().getHead()->m_value);
        EXPECT_EQ(pool->m_maxParticles, int32_t(100.0f * f));
        EXPECT_EQ(pool->m_liveCount, int32_t(std::floor(4.0f * std::sqrt(f))));
        for (int32_t i = 0; i < pool->getSlotCount(); ++i) {
            auto* particle = static_cast<LWParticle*>(pool->getSlot(i));
            if (particle == nullptr || particle->m_active == 0)
                continue;
            // The body's velocity at the particle's birth point is given to it whole.
            const Vector3<float> offset = particle->m_position - Vector3<float>(20, 0, 0);
            // The offset runs to the particle's own position, so a turning body gives each
            // particle its own expectation. A static body expects zero although its row sets a
            // linear velocity.
            const Vector3<float> carried =
                c.dynamic ? c.linear + c.angular.crossProduct(offset) : Vector3<float>();
            EXPECT_NEAR(particle->m_velocity.x, carried.x, 1e-3f);
            EXPECT_NEAR(particle->m_velocity.z, carried.z, 1e-3f);
            EXPECT_LT(particle->m_life, 1.0f / f + 1e-6f) << "only the lower life bound is divided";
        }
        box->removeFromWorld();
        // The test still holds the reference from new, so the emitter outlives removeChild and
        // needs its own release.
        box->removeChild(emitter);
        emitter->release();
        box->release();
    }
}

} // namespace emitter_parent_body_test
