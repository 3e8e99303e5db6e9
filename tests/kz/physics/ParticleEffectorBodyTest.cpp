/*
 * Applies a particle effector, carried by a box, to a pool with a single particle and reads the
 * velocity it leaves behind. The stub particle has no motion of its own, so the result comes from
 * applyToPool. A dynamic box must pass on its speed and a static one must not.
 */
#include <gtest/gtest.h>

#include "tests/support/PhysicsServicesFixture.h"

#include "kz/graphics/engine/kzParticle.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"

namespace {

using kz::BulletObject;
using kz::Vector3;
using kz::graphics::engine::Particle;
using kz::graphics::engine::ParticleEffectorObject;
using kz::graphics::engine::ParticlePool;

// The empty update keeps integration out of the velocity under test, and release matches the plain
// new in createParticle.
class StillParticle : public Particle {
public:
    void release() override { delete this; }
    void update(float) override {}
};

class StillPool : public ParticlePool {
public:
    void release() override { delete this; }
    Particle* createParticle() override { return new StillParticle(); }
};

// An effector riding on a box body; "ConformPow" 0 hands the particles the box's velocity, to
// which the radial push is added.
TEST(ParticleEffectorBody, ConformZeroTakesTheRigidBodysVelocity)
{
    kz::registerPhysicsObjectKinds();
    physicstest::PhysicsServices physics;
    for (bool dynamic : {true, false}) {
        BulletObject* box = physicstest::makeBox(Vector3<float>(20, 0, 0), dynamic);
        // Set before createBody, so the object has to keep the velocity until the body exists.
        box->setLinearVelocity(Vector3<float>(0, 0, 7));
        auto* effector = new ParticleEffectorObject();
        effector->setRadius(10.0f);
        effector->m_conformPow = 0.0f;
        effector->m_reject = 2.0f;
        effector->m_effectFade = 0.0f;
        box->addChild(effector);
        box->updateTransformMatrix();
        ASSERT_TRUE(box->createBody());
        box->addToWorld();

        StillPool pool;
        pool.m_effectorMask = 1;
        Particle* particle = pool.allocateParticle();
        particle->m_position = Vector3<float>(21, 0, 0);
        particle->m_velocity = Vector3<float>(-9, 3, 0);
        // The old velocity (-9, 3, 0) is replaced outright. The particle lies one unit along +x
        // from the box, so a push of 2 over 0.5 adds 1 on x.
        effector->applyToPool(&pool, 0.5f);
        const float carried = dynamic ? 7.0f : 0.0f;
        EXPECT_NEAR(particle->m_velocity.x, 1.0f, 1e-5f) << dynamic;
        EXPECT_NEAR(particle->m_velocity.y, 0.0f, 1e-5f) << dynamic;
        EXPECT_NEAR(particle->m_velocity.z, carried, 1e-4f) << dynamic;

        box->removeChild(effector);
        effector->release();
        box->release();
    }
}

} // namespace
