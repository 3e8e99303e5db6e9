/*
 * Exercises an object that pushes, damps or tethers the Bullet body it hangs under. The simulation
 * tests build a world without gravity, call update(kDt) directly and read the accumulated force
 * and the velocity from the body. The Tether fixture adds a second box whose child is looked up by
 * name as the target. The remaining tests need no world: they reach the fields through property
 * links and an animation clip, or pass the object through a binary record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "ConstraintFixtures.h"
#include "tests/support/LogCapture.h"

#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationValue.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/physics/kzForceObject.h"
#include "kz/physics/kzPhysicsSolver.h"

namespace {

using kz::BulletObject;
using kz::HashKey;
using kz::Quaternion;
using kz::Vector3;
using kz::physics::ForceObject;
using physicstest::Physics;

// Step length handed to update. The plain push comes out multiplied by it, whereas damping and the
// tether's pull do not, so the expected values use it unevenly.
constexpr float kDt = 1.0f / 60.0f;

// The body's reference keeps the force alive once the creator's is released, so the returned
// pointer is valid only while the force stays attached. The matrices are refreshed so that the new
// child has its world transform before an update.
ForceObject* attachForce(BulletObject* body)
{
    auto* force = new ForceObject();
    body->addChild(force);
    force->release();
    body->updateTransformMatrix();
    return force;
}

btVector3 velocityOf(BulletObject* object)
{
    return object->getRigidBody()->getLinearVelocity();
}

// Expects the same push at scale 1 and 2, although the transformed axis is twice as long at scale
// 2. The update contributes 10 x kDt = 0.1667, and the step multiplies by kDt again, leaving a
// body of mass 1 at about -0.00278 along x.
TEST(ForceObject, ForceFollowsTheObjectsAxesWhateverItsScale)
{
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        Physics physics(Vector3<float>(0, 0, 0));
        BulletObject* body = physics.box(Vector3<float>(0, 0, 0));
        ForceObject* force = attachForce(body);
        // A quarter turn about z that lays the y axis onto world -x.
        const float h = std::sqrt(0.5f);
        force->setRotation(Quaternion<float>(0, 0, -h, h));
        force->setScale(Vector3<float>(scale, scale, scale));
        force->setLinearForce(Vector3<float>(0, 10, 0));
        body->updateTransformMatrix();
        const Vector3<float> axis = force->getTransformMatrix().transformVector3x3(Vector3<float>(0, 1, 0));
        ASSERT_NEAR(axis.x, -scale, 1e-5f);

        force->update(kDt);
        // Read before stepping, because Bullet clears the accumulated forces at the end of a step.
        const btVector3 pushed = body->getRigidBody()->getTotalForce();
        EXPECT_NEAR(pushed.x(), -10.0f * kDt, 1e-5f);
        EXPECT_NEAR(pushed.y(), 0.0f, 1e-5f);
        physics.step(1);
        EXPECT_NEAR(velocityOf(body).x(), -10.0f * kDt * kDt, 1e-6f);
        EXPECT_LT(velocityOf(body).x(), 0.0f);
        EXPECT_NEAR(velocityOf(body).y(), 0.0f, 1e-7f);
    }
}

// Compares one update on a body moving at 2 along y and turning at 4 about z. The kept share is 1
// - damping, never below 0, with no kDt in it: damping 0.25 leaves 1.5 and 3. The push is force x
// multiplier x kDt, so the last row gives 6 x 2 / 60 = 0.2.
TEST(ForceObject, DampingAndMultiplierCases)
{
    struct Case {
        const char* name;
        Vector3<float> force;
        float mul;
        float damping;
        float keptVelocity;
        float pushedX;
    };
    // The first two rows differ in what counts as off: zero force vectors skip the 0.5 damping as
    // well, while a zero multiplier cancels only the push.
    const Case cases[] = {
        {"both vectors zero: neither push nor damping", Vector3<float>(), 1.0f, 0.5f, 1.0f, 0.0f},
        {"multiplier 0 still damps", Vector3<float>(6, 0, 0), 0.0f, 0.25f, 0.75f, 0.0f},
        {"damping 1 stops the body", Vector3<float>(6, 0, 0), 1.0f, 1.0f, 0.0f, 6.0f * kDt},
        {"damping above 1 stops it too", Vector3<float>(6, 0, 0), 1.0f, 1.5f, 0.0f, 6.0f * kDt},
        {"damping 0 leaves it", Vector3<float>(6, 0, 0), 2.0f, 0.0f, 1.0f, 12.0f * kDt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Physics physics(Vector3<float>(0, 0, 0));
        BulletObject* body = physics.box(Vector3<float>(0, 0, 0));
        ForceObject* force = attachForce(body);
        force->setWorldSpace(true);
        force->setLinearForce(c.force);
        force->setMul(c.mul);
        force->setDamping(c.damping);
        body->getRigidBody()->setLinearVelocity(btVector3(0, 2, 0));
        body->getRigidBody()->setAngularVelocity(btVector3(0, 0, 4));
        force->update(kDt);
        EXPECT_FLOAT_EQ(velocityOf(body).y(), 2.0f * c.keptVelocity);
        EXPECT_FLOAT_EQ(body->getRigidBody()->getAngularVelocity().z(), 4.0f * c.keptVelocity);
        EXPECT_NEAR(body->getRigidBody()->getTotalForce().x(), c.pushedX, 1e-6f);
    }
}

// Damping 1 would stop the body and the push would add 5 x kDt, so unchanged values show that
// update skips a sleeping body. The activation state is compared too, since the call must not wake
// it.
TEST(ForceObject, SleepingBodiesAndBodilessParentsAreLeftAlone)
{
    Physics physics(Vector3<float>(0, 0, 0));
    BulletObject* body = physics.box(Vector3<float>(0, 0, 0));
    ForceObject* force = attachForce(body);
    force->setWorldSpace(true);
    force->setLinearForce(Vector3<float>(5, 0, 0));
    force->setDamping(1.0f);
    body->getRigidBody()->setLinearVelocity(btVector3(0, 1, 0));
    body->getRigidBody()->setActivationState(ISLAND_SLEEPING);
    force->update(kDt);
    EXPECT_EQ(body->getRigidBody()->getActivationState(), ISLAND_SLEEPING);
    EXPECT_EQ(velocityOf(body).y(), 1.0f);
    EXPECT_EQ(body->getRigidBody()->getTotalForce().x(), 0.0f);

    // Under a plain object there is nothing to push.
    auto* root = new kz::graphics::engine::DummyObject();
    auto* loose = new ForceObject();
    root->addChild(loose);
    loose->release();
    loose->setLinearForce(Vector3<float>(5, 0, 0));
    // There is no value to compare here: the call just has to return under a parent without a
    // rigid body. By now the tree holds loose, so releasing root is enough.
    loose->update(kDt);
    root->release();
}

// root -> S (dynamic box at the origin) -> tether; root -> N (dynamic box at x = 3) -> "post".
struct Tether {
    // Members initialise in declaration order, so the physics world exists before the boxes are
    // made.
    Physics physics{Vector3<float>(0, 0, 0)};
    kz::graphics::engine::DummyObject* root = new kz::graphics::engine::DummyObject();
    BulletObject* s = Physics::makeBox(Vector3<float>(0, 0, 0), true);
    BulletObject* n = Physics::makeBox(Vector3<float>(3, 0, 0), true);
    ForceObject* tether = new ForceObject();

    // Drops the creating references once the tree is linked, leaving the parents to hold their
    // children; root is kept out of that loop because physics.owned receives it. Matrices are
    // updated before createBody so that the bodies start at x = 0 and x = 3.
    Tether()
    {
        auto* post = new kz::graphics::engine::DummyObject();
        post->setIdentifier(HashKey("post", true));
        root->addChild(s);
        root->addChild(n);
        n->addChild(post);
        s->addChild(tether);
        for (kz::BaseObject* object : {static_cast<kz::BaseObject*>(s), static_cast<kz::BaseObject*>(n),
                                       static_cast<kz::BaseObject*>(post), static_cast<kz::BaseObject*>(tether)}) {
            object->release();
        }
        root->updateTransformMatrix();
        for (BulletObject* object : {s, n}) {
            object->createBody();
            object->addToWorld();
        }
        physics.owned.push_back(root);
        tether->setTarget(HashKey("post", true));
        tether->setLinearForce(Vector3<float>(0, 0, 2));
        s->getRigidBody()->setLinearVelocity(btVector3(1, 0, 0));
        n->getRigidBody()->setLinearVelocity(btVector3(0, 1, 0));
    }
    void setImpacts(float e) { kz::BulletRigidBody::fromBody(s->getRigidBody())->m_impactSums[1] = e; }
};

// The post sits at N's centre, so S sees an offset of (3, 0, 0). The force (0, 0, 2) supplies only
// its length, as the pull runs along x: 4 x 3 x 1 x 2 = 24, with no kDt. On N, e = 2 gives 4 x (-3
// x 2 x 1 x 10) = -240, and four divisions by 1.1 leave a velocity of about 0.683.
TEST(ForceObject, TetherPullsDampsAndPushesTheTargetBack)
{
    Tether t;
    t.tether->setDamping(0.0f); // the tether's own damping does not depend on it
    t.setImpacts(2.0f);
    t.tether->update(kDt);
    // Four probes each pulled by (3, 0, 0) * mass 1 * |force| 2.
    EXPECT_NEAR(t.s->getRigidBody()->getTotalForce().x(), 24.0f, 1e-4f);
    EXPECT_FLOAT_EQ(velocityOf(t.s).x(), 0.75f);
    // Pushed back by -3 * e * mass * 10 at each probe; its velocity loses 1 / (1 + 0.05 e) each time.
    EXPECT_NEAR(t.n->getRigidBody()->getTotalForce().x(), -240.0f, 1e-3f);
    EXPECT_NEAR(velocityOf(t.n).y(), std::pow(1.0f / 1.1f, 4.0f), 1e-6f);
}

// With e = 0 the push back is zero and the damping factor is 1 / (1 + 0) = 1, so N is unchanged
// while S still slows to 0.75.
TEST(ForceObject, TetherWithoutImpactsLeavesTheTargetAlone)
{
    Tether t;
    t.setImpacts(0.0f);
    t.tether->update(kDt);
    EXPECT_FLOAT_EQ(velocityOf(t.s).x(), 0.75f);
    EXPECT_EQ(t.n->getRigidBody()->getTotalForce().x(), 0.0f);
    EXPECT_EQ(velocityOf(t.n).y(), 1.0f);

    // A target that does not exist: nothing at all.
    t.tether->setTarget(HashKey("nowhere", true));
    // The 0.75 is left over from the first update; another round of tether damping would have
    // lowered it.
    t.tether->update(kDt);
    EXPECT_FLOAT_EQ(velocityOf(t.s).x(), 0.75f);
}

// Writes through the pointer each lookup returns, which must lead into the force object itself.
// Entry i receives i + 1, so swapped bindings would show in the getters: linear 1 to 3, angular 4
// to 6, damping 7, multiplier 8.
TEST(ForceObject, PropertiesBindTheirFieldsByNameHash)
{
    const std::pair<const char*, uint32_t> names[] = {
        {"m_linearForce.x", 0x51AA4EC6u},  {"m_linearForce.y", 0x754CA4FEu},  {"m_linearForce.z", 0x98EEFB36u},
        {"m_angularForce.x", 0xC971C8DDu}, {"m_angularForce.y", 0xEC1456DFu}, {"m_angularForce.z", 0x0EB6E4E1u},
        {"m_damping", 0x225425E1u},        {"m_mul", 0xE0B4C705u},
    };
    ForceObject force;
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i].first);
        EXPECT_EQ(kz::hashString(names[i].first), names[i].second);
        kz::graphics::engine::AnimationValueLink link;
        link.prepare();
        ASSERT_TRUE(force.findProperty(names[i].second, link, 0));
        EXPECT_EQ(link.m_valueType, kz::graphics::engine::AnimationValueLink::VALUE_TYPE_FLOAT);
        *static_cast<float*>(link.m_data) = float(i + 1);
    }
    EXPECT_EQ(force.getLinearForce(), Vector3<float>(1, 2, 3));
    EXPECT_EQ(force.getAngularForce(), Vector3<float>(4, 5, 6));
    EXPECT_EQ(force.getDamping(), 7.0f);
    EXPECT_EQ(force.getMul(), 8.0f);
    kz::graphics::engine::AnimationValueLink link;
    link.prepare();
    EXPECT_FALSE(force.findProperty(kz::hashString("m_radius"), link, 0));
}

TEST(ForceObject, AnimatedComponentTakesOneValueOfALongerBlock)
{
    // A clip of three channels bound to the force's x writes x alone: y and z are other properties.
    auto* force = new ForceObject();
    force->setLinearForce(Vector3<float>(1, 2, 3));
    kz::graphics::engine::AnimationControl* control = new kz::graphics::engine::AnimationControl();
    kz::graphics::engine::AnimationContainer* clip = control->addContainer(HashKey("push", true));
    kz::graphics::engine::Animation* animation = clip->createAnimation(HashKey("x", true));
    animation->setChannelCount(3);
    // The channels hold 40, 41 and 42, so writing the whole block would give (40, 41, 42) instead
    // of the expected (40, 2, 3).
    for (int i = 0; i < 3; ++i) {
        kz::graphics::engine::AnimationKey key;
        key.m_value = 40.0f + float(i);
        animation->getChannel(i).appendKey(key);
    }
    kz::graphics::engine::AnimationValue* target = control->addValue();
    target->getLink().prepare();
    ASSERT_TRUE(force->findProperty(kz::hashString("m_linearForce.x"), target->getLink(), 0));
    animation->setValueTarget(target);
    {
        zvtest::LogCapture log;
        clip->animate(0.0f, 1.0f);
    }
    EXPECT_EQ(force->getLinearForce(), Vector3<float>(40, 2, 3));
    // The link inside control points at a field of force, so control is released first.
    control->release();
    force->release();
}

TEST(ForceObject, RecordRoundTripsAndMissingTagsKeepTheReadersValues)
{
    ForceObject source;
    source.setIdentifier(HashKey("push", true));
    source.setPosition(Vector3<float>(1, 2, 3));
    source.setTarget(HashKey("post", true));
    source.setLinearForce(Vector3<float>(1, -2, 3));
    source.setAngularForce(Vector3<float>(0.5f, 0, -0.5f));
    source.setDamping(0.25f);
    source.setMul(3.0f);
    source.setWorldSpace(true);
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(source.write(out));
    std::vector<uint8_t> bytes = physicstest::bytesOf(out);

    auto roundTrip = [](ForceObject& target, std::vector<uint8_t> record) {
        // FLAG_NOT_OWNER leaves the buffer with record, a by-value copy that lives until the read
        // has returned.
        kz::MemoryStream in(record.data(), static_cast<int>(record.size()),
                            kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        return target.read(in);
    };
    ForceObject copy;
    ASSERT_TRUE(roundTrip(copy, bytes));
    EXPECT_EQ(copy.getTarget().getName(), kz::String("post"));
    EXPECT_EQ(copy.getLinearForce(), source.getLinearForce());
    EXPECT_EQ(copy.getAngularForce(), source.getAngularForce());
    EXPECT_EQ(copy.getDamping(), 0.25f);
    EXPECT_EQ(copy.getMul(), 3.0f);
    EXPECT_TRUE(copy.isWorldSpace());
    EXPECT_EQ(copy.getPosition(), Vector3<float>(1, 2, 3));
    kz::MemoryStream again(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(copy.write(again));
    EXPECT_EQ(physicstest::bytesOf(again), bytes);

    // Only tags 2 and 3 (with a non-finite multiplier): the target and the axes stay the reader's.
    kz::MemoryStream base(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(source.kz::BaseObject::write(base));
    // The tags start after two base records and 24 more bytes; the base size is measured, so the
    // offset follows its format.
    const size_t head = 2 * static_cast<size_t>(base.getSize()) + 24;
    std::vector<uint8_t> partial(bytes.begin(), bytes.begin() + static_cast<long>(head));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Appends a tag byte and four raw float bytes per value: tag 2 carries damping 0.5, tag 3 a
    // NaN multiplier. NaN compares unequal to 0.5, which selects tag 3. The 0 pushed afterwards
    // ends the tag list.
    for (float value : {0.5f, nan}) {
        partial.push_back(value == 0.5f ? 2 : 3);
        const auto* raw = reinterpret_cast<const uint8_t*>(&value);
        partial.insert(partial.end(), raw, raw + 4);
    }
    partial.push_back(0);
    ForceObject reader;
    // Preset values make it visible what the record left alone. The NaN is reported on stderr and
    // dropped without failing the read, so the multiplier stays at 4.
    reader.setTarget(HashKey("mine", true));
    reader.setWorldSpace(true);
    reader.setMul(4.0f);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(roundTrip(reader, partial));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("non-finite"), std::string::npos);
    EXPECT_EQ(reader.getTarget().getName(), kz::String("mine"));
    EXPECT_TRUE(reader.isWorldSpace());
    EXPECT_EQ(reader.getDamping(), 0.5f);
    EXPECT_EQ(reader.getMul(), 4.0f);

    // Cut short anywhere after the base records: the read fails.
    for (size_t length = head - 24; length < bytes.size(); ++length) {
        ForceObject cut;
        // Captured and collected on every pass, because GoogleTest permits one stderr capture at a
        // time.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(roundTrip(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length))))
            << length;
        testing::internal::GetCapturedStderr();
    }
}

} // namespace
