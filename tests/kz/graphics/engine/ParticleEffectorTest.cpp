/*
 * Checks how an effector changes particle velocities, first on one pool and then through a whole
 * particle world, and how its settings are stored, bound by name and cloned. The fixture tests
 * place a particle near the effector, call applyToPool with a time step and compare the velocity
 * with one worked out by hand. The record tests write an effector to bytes, rebuild the end of
 * those bytes and read them into new objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzQuaternion.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "tests/kz/graphics/engine/ParticleTestKit.h"

namespace {

using kz::MemoryStream;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::Particle;
using kz::graphics::engine::ParticleEffectorObject;
using kz::graphics::engine::ParticleObject;
using kz::graphics::engine::ParticlePool;
using particle_test::MovingPool;
using particle_test::MovingPoolFactory;
using V3 = kz::Vector3<float>;

// The effector has radius 10 and sits at x = 100, away from the origin, so a distance wrongly
// measured from the origin would fall outside the radius and show up.
struct EffectorFixture : ::testing::Test {
    EffectorFixture() {
        effector = new ParticleEffectorObject();
        effector->setRadius(10.0f);
        effector->setPosition(V3(100.0f, 0.0f, 0.0f));
        effector->updateTransformMatrix();
        pool.m_effectorMask = 1;
    }
    ~EffectorFixture() override { effector->release(); }
    // A live particle at the effector's centre plus the offset, with the given velocity.
    Particle* place(const V3& offset, const V3& velocity = V3()) {
        Particle* particle = pool.allocateParticle();
        particle->m_position = V3(100.0f, 0.0f, 0.0f) + offset;
        particle->m_velocity = velocity;
        return particle;
    }
    ParticleEffectorObject* effector;
    MovingPool pool;
};

// The weight is 1 - fade * (distance / radius)^2, never below 0, and 0 from the radius outward.
// Fade 4 at distance 4 gives 1 - 4 * 0.16 = 0.36; at distance 7 the formula gives -0.96, which
// must become 0 or the push would reverse. Fade 0 pushes fully at 9.9 yet stops at 10.
TEST_F(EffectorFixture, FadeShapesThePush) {
    const struct {
        float fade;
        float distance;
        float weight;  // of dt = 1
    } cases[] = {
        {1.0f, 0.0f, 1.0f},  {1.0f, 9.9f, 1.0f - 0.9801f}, {1.0f, 10.0f, 0.0f},
        {0.0f, 9.9f, 1.0f},  {0.0f, 10.0f, 0.0f},          {4.0f, 5.0f, 0.0f},
        {4.0f, 7.0f, 0.0f},  {4.0f, 4.0f, 1.0f - 0.64f},
    };
    // Unit speed along y with offsets along x and dt = 1 makes the y velocity equal to the weight
    // itself.
    effector->m_velocity = V3(0.0f, 1.0f, 0.0f);
    for (const auto& c : cases) {
        effector->m_effectFade = c.fade;
        Particle* particle = place(V3(c.distance, 0.0f, 0.0f));
        effector->applyToPool(&pool, 1.0f);
        EXPECT_NEAR(particle->m_velocity.y, c.weight, 1e-5f) << c.fade << " at " << c.distance;
        pool.killParticle(particle);
    }
}

TEST_F(EffectorFixture, PushTurnsWithTheEffectorButIsNotScaled) {
    effector->m_velocity = V3(5.0f, 0.0f, 0.0f);
    effector->setRotationScaleTranslate(kz::Quaternion<float>(V3(0.0f, 0.0f, 1.0f), 1.5707964f),
                                        V3(3.0f, 3.0f, 3.0f), V3(100.0f, 0.0f, 0.0f));
    effector->updateTransformMatrix();
    Particle* particle = place(V3());
    effector->applyToPool(&pool, 0.5f);
    // The matrix holds the scale of 3 as well as the turn, so dividing by 3 leaves the turn alone.
    // The push is 5 * 0.5 = 2.5 long, unfaded at the centre.
    const V3 expected = effector->getTransformMatrix().transformVector3x3(V3(2.5f, 0.0f, 0.0f)) / 3.0f;
    EXPECT_NEAR(particle->m_velocity.x, expected.x, 1e-4f);
    EXPECT_NEAR(particle->m_velocity.y, expected.y, 1e-4f);
    // With the next check this forces x to about 0: the quarter turn about z moves the whole push
    // onto y.
    EXPECT_NEAR(std::fabs(expected.x) + std::fabs(expected.y), 2.5f, 1e-4f);
    EXPECT_NEAR(std::fabs(expected.y), 2.5f, 1e-4f);  // along the turned axis
}

TEST_F(EffectorFixture, DampingHalvesOverASecondAtTheCentre) {
    effector->m_damping = 0.5f;
    effector->m_effectFade = 1.0f;
    Particle* particle = place(V3(), V3(8.0f, 0.0f, -4.0f));
    // The loss must not depend on the step size, so each step multiplies by 0.5^(1/60), about
    // 0.9885. Taking off 0.5 / 60 of the velocity per step would end near 4.84, not 4.
    for (int i = 0; i < 60; ++i)
        effector->applyToPool(&pool, 1.0f / 60.0f);
    EXPECT_NEAR(particle->m_velocity.x, 4.0f, 1e-3f);
    EXPECT_NEAR(particle->m_velocity.z, -2.0f, 1e-3f);

    effector->m_damping = 0.0f;
    effector->applyToPool(&pool, 1.0f);
    EXPECT_NEAR(particle->m_velocity.x, 4.0f, 1e-3f);
}

TEST_F(EffectorFixture, PoolsThatMoveWithTheirEmitterOrShareNoBitAreLeftAlone) {
    effector->m_reject = 5.0f;
    Particle* particle = place(V3(1.0f, 0.0f, 0.0f));
    pool.m_parentMotion = 0.5f;
    effector->applyToPool(&pool, 1.0f);
    // Lifts the first obstacle, so that from here the masks alone hold the push back: 0 has no
    // bits, 2 none in common.
    pool.m_parentMotion = 0.0f;
    pool.m_effectorMask = 0;
    effector->applyToPool(&pool, 1.0f);
    pool.m_effectorMask = 2;
    effector->applyToPool(&pool, 1.0f);
    EXPECT_EQ(particle->m_velocity, V3());
    effector->addFlag(kz::OBJECT_FLAG_HIDE);
    pool.m_effectorMask = 1;
    effector->applyToPool(&pool, 1.0f);
    EXPECT_EQ(particle->m_velocity, V3());
}

TEST_F(EffectorFixture, RejectPushesOutwardAndLeavesTheCentreFinite) {
    effector->m_reject = 2.0f;
    effector->m_effectFade = 0.0f;
    Particle* atCentre = place(V3(), V3(1.0f, 1.0f, 1.0f));
    Particle* aside = place(V3(0.0f, 0.0f, -3.0f));
    // The direction is the offset brought to length 1, so the distance of 3 does not count: 2 *
    // 0.5 = 1 along -z. The centre has no direction, and dividing by its zero length would spoil
    // the velocity.
    effector->applyToPool(&pool, 0.5f);
    EXPECT_EQ(atCentre->m_velocity, V3(1.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(aside->m_velocity.z, -1.0f);
    EXPECT_EQ(aside->m_velocity.x, 0.0f);
}

// A carrying body seen through the installed query: the effector's parent moving at (0, 0, 7).
TEST_F(EffectorFixture, ConformZeroTakesTheCarryingBodysVelocity) {
    auto* body = new ParticleEffectorObject();  // any object stands for the body here
    body->addChild(effector);
    // Static, so the lambda can read it without a capture. The assignment is separate because a
    // static initialiser runs once, while a repeated test makes a new body.
    static kz::BaseObject* carrier;
    carrier = body;
    ParticleEffectorObject::setRigidBodyMotionQuery([](kz::BaseObject* object, V3& linear, V3& angular, V3& centre) {
        if (object != carrier)
            return false;
        linear = V3(0.0f, 0.0f, 7.0f);
        angular = V3();
        centre = V3();
        return true;
    });
    // At power 0 the particle takes the body's velocity in full, losing its own -9 before the push
    // is added.
    effector->m_conformPow = 0.0f;
    effector->m_reject = 2.0f;
    effector->m_effectFade = 0.0f;
    body->updateTransformMatrix();
    Particle* particle = place(V3(1.0f, 0.0f, 0.0f), V3(-9.0f, 0.0f, 0.0f));
    effector->applyToPool(&pool, 0.5f);
    // The query belongs to the class, not to one effector, and would stay installed for the tests
    // that follow.
    ParticleEffectorObject::setRigidBodyMotionQuery(nullptr);
    EXPECT_FLOAT_EQ(particle->m_velocity.x, 1.0f);  // the body's 0 plus the push 0.5 * 2
    EXPECT_FLOAT_EQ(particle->m_velocity.z, 7.0f);
    // Detached before the body goes, because the fixture still has to release the effector.
    body->removeChild(effector);
    body->release();
}

TEST(ParticleWorldEffector, SkipsWeakEffectorsAndReachesFiledPools) {
    ParticleObject world;
    MovingPoolFactory factory;
    ParticlePool* near = world.getOrCreatePool(1, factory);
    ParticlePool* far = world.getOrCreatePool(2, factory);
    near->m_effectorMask = far->m_effectorMask = 1;
    near->m_position = V3(3.0f, 0.0f, 0.0f);
    far->m_position = V3(300.0f, 0.0f, 0.0f);
    for (ParticlePool* pool : {near, far}) {
        Particle* particle = pool->allocateParticle();
        particle->m_life = 10.0f;
        particle->m_position = pool->m_position;
    }
    // No time passes, so nothing moves; the world files the pools here, before applyEffector looks
    // for them.
    world.update(0.0f, 0, 0);

    auto* effector = new ParticleEffectorObject();
    effector->setRadius(5.0f);
    effector->updateTransformMatrix();
    effector->m_effectFade = 0.0f;
    effector->m_velocity = V3(-5.0f, 0.0f, 0.0f);
    // With (-5, 0, 0) the world passes the effector over and even the near particle stays at rest;
    // the same speed along +x moves it below.
    world.applyEffector(effector, 1.0f);
    EXPECT_EQ(near->getSlot(0)->m_velocity, V3());
    effector->m_velocity = V3(5.0f, 0.0f, 0.0f);
    world.applyEffector(effector, 1.0f);
    EXPECT_EQ(near->getSlot(0)->m_velocity, V3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(far->getSlot(0)->m_velocity, V3());
    effector->m_enabled = 0.0f;
    world.applyEffector(effector, 1.0f);
    EXPECT_EQ(near->getSlot(0)->m_velocity, V3(5.0f, 0.0f, 0.0f));
    effector->release();
}

std::vector<uint8_t> effectorBytes(ParticleEffectorObject& effector) {
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(effector.write(out));
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

bool readEffector(std::vector<uint8_t>& bytes, ParticleEffectorObject& into) {
    // FLAG_NOT_OWNER leaves the buffer with the vector, which frees it itself.
    MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                    kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    return into.read(in);
}

TEST(ParticleEffectorRecord, RoundTripsAndToleratesLongerFloatLists) {
    auto* source = new ParticleEffectorObject();
    source->m_reject = 1.5f;
    source->m_velocity = V3(2.0f, 3.0f, 4.0f);
    source->m_shape = 1.0f;
    source->m_effectorMask = 6;
    source->m_collisionMask = 77;
    std::vector<uint8_t> bytes = effectorBytes(*source);
    // The end of the record: a count byte, ten floats, two masks of one tag byte and four value
    // bytes each, and a closing byte, 52 in all.
    const size_t tail = 1 + 10 * 4 + 5 + 5 + 1;
    ASSERT_GT(bytes.size(), tail);
    ASSERT_EQ(bytes[bytes.size() - tail], 10);

    auto* copy = new ParticleEffectorObject();
    ASSERT_TRUE(readEffector(bytes, *copy));
    EXPECT_EQ(copy->m_velocity, source->m_velocity);
    EXPECT_EQ(copy->m_shape, 1.0f);
    EXPECT_EQ(copy->m_effectorMask, 6u);
    EXPECT_EQ(copy->m_collisionMask, 77u);

    // 12 floats: the first ten load, two are dropped; an unknown tag 9 is skipped.
    std::vector<uint8_t> longer(bytes.begin(), bytes.end() - static_cast<long>(tail));
    longer.push_back(12);
    for (int i = 0; i < 12; ++i) {
        float value = float(i + 1);
        uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        longer.insert(longer.end(), raw, raw + 4);
    }
    // Tag 9 has no data, tag 1 brings the effector mask 5 in four bytes, lowest first, and 0 ends
    // the list.
    const uint8_t tags[] = {9, 1, 5, 0, 0, 0, 0};
    longer.insert(longer.end(), tags, tags + sizeof(tags));
    auto* loaded = new ParticleEffectorObject();
    ASSERT_TRUE(readEffector(longer, *loaded));
    EXPECT_EQ(loaded->m_reject, 1.0f);
    EXPECT_EQ(loaded->m_shape, 10.0f);
    EXPECT_EQ(loaded->m_effectorMask, 5u);

    // A count above what the stream holds fails the read.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - static_cast<long>(tail));
    truncated.push_back(200);
    truncated.insert(truncated.end(), 16, 0);
    auto* refused = new ParticleEffectorObject();
    EXPECT_FALSE(readEffector(truncated, *refused));

    for (auto* object : {source, copy, loaded, refused})
        object->release();
}

TEST(ParticleEffectorRecord, PropertiesByNameHashAndClone) {
    auto* effector = new ParticleEffectorObject();
    const char* names[] = {"Reject", "VelocityX", "VelocityY", "VelocityZ", "EffectFade",
                           "Damping", "ConformPow", "Enabled", "Inverted", "Shape", "m_radius"};
    // Each property gets its own value, 20 plus its index, so a name bound to the wrong field
    // gives a wrong number below.
    for (int i = 0; i < 11; ++i) {
        AnimationValueLink link;
        link.prepare();
        ASSERT_TRUE(effector->findProperty(kz::hashString(names[i]), link, 0)) << names[i];
        *static_cast<float*>(link.m_data) = float(i + 20);
    }
    EXPECT_EQ(effector->m_reject, 20.0f);
    EXPECT_EQ(effector->m_velocity, V3(21.0f, 22.0f, 23.0f));
    EXPECT_EQ(effector->m_shape, 29.0f);
    EXPECT_EQ(effector->getRadiusWithoutScale(), 30.0f);
    AnimationValueLink link;
    link.prepare();
    EXPECT_FALSE(effector->findProperty(kz::hashString("Velocity"), link, 0));

    // The masks are not among the names bound above, so they are set directly to check that the
    // clone copies them.
    effector->m_effectorMask = 3;
    effector->m_collisionMask = 9;
    auto* clone = static_cast<ParticleEffectorObject*>(effector->clone(false, 0));
    EXPECT_EQ(clone->m_damping, 25.0f);
    EXPECT_EQ(clone->m_enabled, 27.0f);
    EXPECT_EQ(clone->m_effectorMask, 3u);
    EXPECT_EQ(clone->m_collisionMask, 9u);
    clone->release();
    effector->release();
}

} // namespace
