/*
 * Steps a particle pool by hand and checks motion, death, the bounding sphere, damping, curves and
 * vibration. The pool belongs to an emitter and is acquired for a world. Tests place particles
 * straight into it, bind tracks to the emitter's properties where curves matter, then call
 * update() with a chosen time step and read the particle's fields. Most times and values are exact
 * binary fractions, so many results can be compared with plain equality.
 */
#include "tests/kz/graphics/engine/WorldObjectTestKit.h"

#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzLWParticlePool.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"

#include <cmath>

namespace lw_pool_test {

using kz::Vector3;
using kz::graphics::engine::AnimationData;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::LWParticle;
using kz::graphics::engine::LWParticlePool;
using kz::graphics::engine::ParticleEmitterObject;
using kz::graphics::engine::ParticleObject;
using Emitter = ParticleEmitterObject;

// A world with one emitter's pool; particles are placed by hand.
class LWPoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The pool is borrowed from the emitter and is not released here. The world is a fixture
        // member, so it outlives the emitter that TearDown() releases.
        m_emitter = new Emitter();
        m_emitter->updateTransformMatrix();
        m_pool = m_emitter->acquirePool(&m_world, 0);
    }
    void TearDown() override { m_emitter->release(); }

    // Puts one live particle into the pool with its base and current values equal, so a changed
    // size, rotation, stretch or colour must come from update(). The life must not be zero,
    // because its inverse is stored to turn remaining life into age.
    LWParticle* place(float life, const Vector3<float>& position, const Vector3<float>& velocity, float mass = 1.0f,
                      float resistance = 0.0f)
    {
        auto* particle = static_cast<LWParticle*>(m_pool->allocateParticle());
        particle->m_life = life;
        particle->m_inverseLifetime = 1.0f / life;
        particle->m_position = position;
        particle->m_velocity = velocity;
        particle->m_mass = mass;
        particle->m_resistance = resistance;
        particle->m_baseSize = particle->m_size = 2.0f;
        particle->m_baseRotation = 0.5f;
        particle->setRotation(0.5f);
        particle->m_baseStretch = 0.25f;
        particle->setStretch(0.25f);
        for (int c = 0; c < 4; ++c)
            particle->m_baseColor[c] = particle->m_colour[c] = 0.5f;
        return particle;
    }
    // Binds the track to the emitter's property.
    void bind(const char* property, AnimationData* track)
    {
        // findProperty() fills in the slot the track is installed in. A failed assertion here
        // leaves bind() but not the calling test.
        AnimationValueLink link;
        link.prepare();
        ASSERT_TRUE(m_emitter->findProperty(kz::hashString(property), link, 0));
        world_test::installTrack(link.m_dataSlot, track);
    }

    ParticleObject m_world;
    Emitter* m_emitter = nullptr;
    LWParticlePool* m_pool = nullptr;
};

TEST_F(LWPoolTest, AParticleMovesUntilItsLifeRunsOutAndIsKilledAtTheNextStep)
{
    LWParticle* particle = place(0.5f, Vector3<float>(), Vector3<float>(1.0f, 0.0f, 0.0f));
    // Position x and life after each step. Two steps of 0.25 use up the life of 0.5; the third
    // finds it at zero, so it kills the particle without moving it, and x stays at 0.5.
    const float expected[][2] = {{0.25f, 0.25f}, {0.5f, 0.0f}, {0.5f, 0.0f}};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        m_pool->update(0.25f);
        EXPECT_EQ(particle->m_position.x, expected[step][0]);
        EXPECT_EQ(particle->m_life, expected[step][1]);
        EXPECT_EQ(m_pool->m_liveCount, step < 2 ? 1 : 0);
        EXPECT_EQ(particle->m_active, step < 2 ? 1 : 0);
    }
    // A further step must not lower the live count below zero, yet it still counts as a step.
    m_pool->update(0.25f);
    EXPECT_EQ(m_pool->m_liveCount, 0) << "killed once";
    EXPECT_EQ(m_pool->getStepCount(), 4u);
}

TEST_F(LWPoolTest, ThePoolsSphereFollowsItsParticlesAndStaysPutWhenAllAreDead)
{
    m_pool->m_position = Vector3<float>(0.0f, 0.0f, 0.0f);
    place(1.0f, Vector3<float>(3.0f, 0.0f, 0.0f), Vector3<float>());
    place(1.0f, Vector3<float>(0.0f, 3.0f, 0.0f), Vector3<float>());
    m_pool->update(0.1f);
    // The centre lies midway between the two particles: (3 + 0) / 2 = 1.5 on x and on y.
    EXPECT_EQ(m_pool->m_position, Vector3<float>(1.5f, 1.5f, 0.0f));
    // Each particle lies 2.12 from the new centre: the sphere holds both.
    EXPECT_GE(m_pool->m_radius, std::sqrt(4.5f));

    // A second emitter supplies a pool that has had no particles. Its radius becomes zero, but its
    // position must keep the value set by hand.
    ParticleObject world;
    auto* idle = new Emitter();
    LWParticlePool* empty = idle->acquirePool(&world, 0);
    empty->m_position = Vector3<float>(5.0f, 6.0f, 7.0f);
    empty->update(0.1f);
    empty->update(0.1f);
    EXPECT_EQ(empty->m_radius, 0.0f);
    EXPECT_EQ(empty->m_position, Vector3<float>(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(empty->getStepCount(), 2u);
    idle->release();
}

TEST_F(LWPoolTest, DampingFollowsMassAndResistance)
{
    struct Case {
        const char* name;
        float mass;
        float resistance;
        float dt;
        float factor;
    };
    // With mass 1 and resistance 1 the factor is 1 / (1 + 1/60) = 60/61, so a speed of 6 drops to
    // about 5.90. With both at zero the velocity must stay unchanged and the position finite.
    const Case cases[] = {
        {"no resistance", 1.0f, 0.0f, 1.0f / 60.0f, 1.0f},
        {"mass 1, resistance 1", 1.0f, 1.0f, 1.0f / 60.0f, 60.0f / 61.0f},
        {"neither mass nor resistance", 0.0f, 0.0f, 1.0f / 60.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LWParticle* particle = place(10.0f, Vector3<float>(), Vector3<float>(6.0f, 0.0f, 0.0f), c.mass, c.resistance);
        m_pool->update(c.dt);
        EXPECT_FLOAT_EQ(particle->m_velocity.x, 6.0f * c.factor);
        EXPECT_TRUE(std::isfinite(particle->m_position.x));
        // A life of 10 would outlast the loop, so the particle is killed to leave each case alone
        // in the pool.
        m_pool->killParticle(particle);
    }
}

TEST_F(LWPoolTest, WithoutTracksTheBirthValuesStayForTheWholeLife)
{
    LWParticle* particle = place(1.0f, Vector3<float>(), Vector3<float>());
    for (int step = 0; step < 3; ++step)
        m_pool->update(0.25f);
    EXPECT_EQ(particle->m_size, 2.0f);
    EXPECT_EQ(particle->getRotation(), 0.5f);
    EXPECT_EQ(particle->getStretch(), 0.25f);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(particle->m_colour[c], 0.5f);
}

TEST_F(LWPoolTest, CurvesAreReadAtTheParticlesAge)
{
    AnimationData* ramp = world_test::makeTrack({{0.0f, 0.0f}, {1.0f, 1.0f}}, 1.0f, 1.0f);
    EXPECT_EQ(LWParticlePool::evaluateCurve(ramp, 0.5f), 0.5f);
    EXPECT_EQ(LWParticlePool::evaluateCurve(ramp, 1.0f), 1.0f);
    AnimationData* empty = world_test::makeTrack({}, 1.0f, 1.0f);
    // A curve without keys and a null curve both evaluate to 0, not to 1, so binding an empty
    // curve clears the value it scales.
    EXPECT_EQ(LWParticlePool::evaluateCurve(empty, 0.5f), 0.0f);
    EXPECT_EQ(LWParticlePool::evaluateCurve(nullptr, 0.5f), 0.0f);

    // Size follows the ramp at the age before the step; an empty curve zeroes alpha.
    bind("ParticleSize", ramp);
    bind("ParticleColorA", empty);
    LWParticle* particle = place(1.0f, Vector3<float>(), Vector3<float>());
    // The inverse lifetime stays 1, so the age is 1 - 0.25 = 0.75 and the size 2 * 0.75 = 1.5.
    // Reading the curve after the step would use age 0.85 and give 1.7.
    particle->m_life = 0.25f;
    m_pool->update(0.1f);
    EXPECT_FLOAT_EQ(particle->m_size, 2.0f * 0.75f);
    EXPECT_EQ(particle->m_colour[3], 0.0f);
    EXPECT_EQ(particle->m_colour[0], 0.5f);
}

TEST_F(LWPoolTest, VibrationKicksTheVelocityWithThreeDrawsOfTheWorld)
{
    LWParticle* particle = place(1.0f, Vector3<float>(), Vector3<float>());
    particle->m_vibration = 1.0f;
    // A known cursor makes the draws countable: one step with vibration moves it from 0 to 3, and
    // a step without vibration draws nothing.
    m_world.setRandomCursor(0);
    m_pool->update(0.5f);
    EXPECT_EQ(m_world.getRandomCursor(), 3u);
    EXPECT_NE(particle->m_velocity, Vector3<float>()) << "the kick stays in the velocity";
    particle->m_vibration = 0.0f;
    m_pool->update(0.5f);
    EXPECT_EQ(m_world.getRandomCursor(), 3u);
}

} // namespace lw_pool_test
