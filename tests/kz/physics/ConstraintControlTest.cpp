/*
 * Checks that joints between two bodies can be broken, restored from a snapshot and retuned while
 * they stay in the world. A joint object wraps a Bullet constraint that a rebuild replaces, so the
 * tests compare the wrapper's getters with the values on the current Bullet constraint, and step
 * the simulation where the effect on the bodies matters. Each test declares the physics world,
 * then the pair of bodies, then the joint; destruction runs in reverse, so the joint goes before
 * the bodies and the world it refers to.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpringConstraint.h>

#include "ConstraintFixtures.h"

#include "kz/physics/kzGeneric6Dof.h"

namespace constraintcontroltest {

using kz::BulletConstraint;
using kz::BulletGenericConstraint;
using kz::BulletObject;
using kz::BulletSpring;
using kz::HashKey;
using kz::Quaternion;
using kz::Vector3;
using physicstest::Physics;

// root -> "fixed" (static, at the origin) and "hanging" (dynamic, two units below), in the world.
struct Pair : physicstest::BodyTree {
    BulletObject* fixed = nullptr;
    BulletObject* hanging = nullptr;

    // The base class is constructed before the members, so the tree is ready when add() runs, and
    // the fixed body is added before the hanging one.
    explicit Pair(Physics& physics)
        : BodyTree(physics), fixed(add("fixed", Vector3<float>(0, 0, 0), false)),
          hanging(add("hanging", Vector3<float>(0, -2, 0), true))
    {
    }
};

// A joint of the kind holding the hanging box one unit below the fixed one (both anchors meet
// at (0, -1, 0)).
std::unique_ptr<BulletConstraint> makeJoint(uint8_t kind, Physics& physics, Pair& pair)
{
    // Anchors are given in each body's own frame: -2 + 1 = -1 for the hanging box and 0 - 1 = -1
    // for the fixed one, so the joint starts without any error to correct.
    const Vector3<float> onHanging(0, 1, 0);
    const Vector3<float> onFixed(0, -1, 0);
    const Quaternion<float> identity;
    const Vector3<float> zero;
    // The hanging box is passed first in every case, which makes it object 0; the tests rely on
    // that for getObject(0), setAnchor(0, ...) and the sign of the joint's impulse. The generic
    // kind is handled by the default branch.
    switch (kind) {
    case BulletConstraint::KindSpring:
        return std::make_unique<BulletSpring>(physics.world(), pair.hanging, pair.fixed, onHanging, onFixed, 5000.0f,
                                              0.5f, 0.0f, 0.0f, true);
    case BulletConstraint::KindBallSocket:
        return std::make_unique<kz::BulletBallSocket>(physics.world(), pair.hanging, pair.fixed, onHanging, onFixed,
                                                      identity, identity, 0.5f, 0.5f, 0.5f, 1.0f, 0.3f, 1.0f, true);
    case BulletConstraint::KindHinge:
        return std::make_unique<kz::BulletHinge>(physics.world(), pair.hanging, pair.fixed, onHanging, onFixed, identity,
                                                 identity, 0.0f, -1.0f, 0.9f, 0.3f, 1.0f, true);
    default:
        return std::make_unique<BulletGenericConstraint>(physics.world(), pair.hanging, pair.fixed, onHanging, onFixed,
                                                         identity, identity, zero, zero, zero, zero, 0.0f, 0.0f, 0.8f,
                                                         0.5f, 0.0f, 0.0f, 0.8f, 0.5f, true);
    }
}

std::vector<uint8_t> snapshotOf(BulletConstraint& joint)
{
    return physicstest::recordOf(joint);
}

void restoreFrom(BulletConstraint& joint, std::vector<uint8_t> bytes, kz::BaseObject* owner)
{
    // The stream reads straight from the vector's memory. The vector remains the owner and, as a
    // parameter, outlives the stream.
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    // A failed ASSERT leaves just this helper, not the calling test, and needs a function that
    // returns void.
    ASSERT_TRUE(joint.read(in, owner));
}

TEST(ConstraintControl, EveryKindBreaksReportsDisabledAndComesBackFromItsSnapshot)
{
    // Each kind gets a fresh world and pair, so a box dropped by one kind cannot affect the next.
    for (uint8_t kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(int(kind));
        Physics physics;
        Pair pair(physics);
        std::unique_ptr<BulletConstraint> joint = makeJoint(kind, physics, pair);
        joint->addToWorld();
        ASSERT_TRUE(joint->reportsEnabled());
        // Taken while the joint is enabled and in the world, so reading it back later describes a
        // working joint.
        const std::vector<uint8_t> snapshot = snapshotOf(*joint);

        joint->breakConstraint();
        EXPECT_FALSE(joint->reportsEnabled());
        EXPECT_FALSE(joint->getLibraryConstraint()->isEnabled());
        // Breaking switches the joint off but does not take it out of the world.
        EXPECT_TRUE(joint->isAdded());
        // A refresh keeps it broken, and the hanging box falls free.
        joint->rebuild();
        EXPECT_FALSE(joint->reportsEnabled());
        // 30 steps of 1/60 s are half a second. Under gravity 10 a free box falls about 0.5 * 10 *
        // 0.25 = 1.25, from -2 to roughly -3.25, which is below the limit of -3.
        physics.step(30);
        EXPECT_LT(pair.hanging->getPosition().y, -3.0f);

        // The bike's restore: the stored state read back, enabled, refreshed.
        pair.hanging->setWorldTransform(Vector3<float>(0, -2, 0), Quaternion<float>());
        // The fall left the box at about 5 units per second; without this reset it would strike
        // the restored joint with that speed.
        pair.hanging->setLinearVelocity(Vector3<float>());
        // The root is passed as owner so that the joint finds its bodies again, which the
        // getObject(0) check below confirms.
        restoreFrom(*joint, snapshot, pair.root);
        joint->enable();
        joint->rebuild();
        EXPECT_TRUE(joint->reportsEnabled());
        EXPECT_EQ(joint->getObject(0), pair.hanging);
        // The rebuild must replace the Bullet constraint; a second one left in the world would
        // make this 2.
        EXPECT_EQ(physics.libraryConstraints(), 1);
        physics.step(30);
        // Another half second of free fall would end near -3.25, so staying above -2.5 shows that
        // the joint carries the box again.
        EXPECT_GT(pair.hanging->getPosition().y, -2.5f);

        // A joint the library itself breaks reports so and stays broken through a refresh.
        joint->getLibraryConstraint()->setEnabled(false);
        EXPECT_FALSE(joint->reportsEnabled());
        joint->rebuild();
        EXPECT_TRUE(joint->isDisabled());
        EXPECT_FALSE(joint->reportsEnabled());

        joint->enable();
        EXPECT_TRUE(joint->reportsEnabled());
        joint->disable();
        EXPECT_FALSE(joint->reportsEnabled());
        // Enabled once more, so that the report after removal is false because the joint is out of
        // the world and not because it is disabled.
        joint->enable();
        // Out of the world it holds nothing.
        joint->removeFromWorld();
        EXPECT_FALSE(joint->reportsEnabled());
    }
}

btGeneric6DofSpringConstraint& librarySpring(BulletConstraint& joint)
{
    // The cast holds for the spring and generic joints used with it here. Fetch the reference anew
    // after a setter, because a rebuild can destroy the constraint it pointed to.
    return *static_cast<btGeneric6DofSpringConstraint*>(joint.getLibraryConstraint());
}

TEST(ConstraintControl, SpringSettersWriteOnlyChangedValuesAndRebuildInPlace)
{
    // No gravity is needed, as this test takes no simulation step and looks only at stored values.
    Physics physics(Vector3<float>(0, 0, 0));
    Pair pair(physics);
    std::unique_ptr<BulletConstraint> owned = makeJoint(BulletConstraint::KindSpring, physics, pair);
    auto& spring = static_cast<BulletSpring&>(*owned);
    spring.addToWorld();

    struct Case {
        const char* name;
        std::function<void(float)> set;
        std::function<float()> get;
        float value;
    };
    // Each value has to differ from the joint's current one, or the second half of the loop would
    // see no rebuild. The changes add up, so the checks after the loop see all five together.
    const std::vector<Case> cases = {
        {"stiffness", [&](float v) { spring.setStiffness(v); }, [&] { return spring.getStiffness(); }, 750.0f},
        {"damping", [&](float v) { spring.setDamping(v); }, [&] { return spring.getDamping(); }, 0.25f},
        {"spare", [&](float v) { spring.setSpare(v); }, [&] { return spring.getSpare(); }, 0.1f},
        {"rest length", [&](float v) { spring.setRestLength(v); }, [&] { return spring.getRestLength(); }, 0.5934f},
        {"anchor", [&](float v) { spring.setAnchor(0, Vector3<float>(0, v, 0)); },
         [&] { return spring.getAnchor(0).y; }, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A mark on the library joint shows whether it was built again.
        librarySpring(spring).setStiffness(0, 1.0f);
        // Writing back the current value must leave the mark of 1 in place. A changed value builds
        // a new Bullet constraint, whose stiffness is the wrapper's own again, 750 from the first
        // case onwards.
        c.set(c.get());
        EXPECT_EQ(librarySpring(spring).getStiffness(0), 1.0f);
        c.set(c.value);
        EXPECT_EQ(c.get(), c.value);
        EXPECT_EQ(librarySpring(spring).getStiffness(0), spring.getStiffness());
        EXPECT_TRUE(spring.isAdded());
        EXPECT_EQ(physics.libraryConstraints(), 1);
    }
    // The values reach the library joint: stiffness and damping on the linear axes, the rest
    // length and anchor in its frames.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(librarySpring(spring).getStiffness(axis), 750.0f);
        EXPECT_EQ(librarySpring(spring).getDamping(axis), 0.25f);
    }
    const btVector3 frameA = librarySpring(spring).getFrameOffsetA().getOrigin();
    const btVector3 frameB = librarySpring(spring).getFrameOffsetB().getOrigin();
    // Anchors (0, 0.75, 0) on the hanging box and (0, -1, 0) on the fixed one: the frames meet
    // halfway once the anchors are the rest length apart along the line between them.
    EXPECT_NEAR(frameA.y(), 0.75f + 0.5934f * 0.5f, 1e-5f);
    // Half the rest length is 0.2967, so the frames lie at 1.0467 and -1.2967. With the fixed
    // anchor at world -1 and the hanging one 0.5934 below it at -1.5934, both frames land on
    // -1.2967.
    EXPECT_NEAR(frameB.y(), -1.0f - 0.5934f * 0.5f, 1e-5f);
    // A side that does not exist changes nothing.
    spring.setAnchor(2, Vector3<float>(9, 9, 9));
    EXPECT_EQ(spring.getAnchor(1), Vector3<float>(0, -1, 0));
}

TEST(ConstraintControl, GenericLimitsStiffnessAndTuningReachTheLibrary)
{
    Physics physics(Vector3<float>(0, 0, 0));
    Pair pair(physics);
    std::unique_ptr<BulletConstraint> owned = makeJoint(BulletConstraint::KindGeneric, physics, pair);
    auto& joint = static_cast<BulletGenericConstraint&>(*owned);
    joint.setSpringMode(true);
    joint.addToWorld();
    joint.rebuild();

    const Vector3<float> lower(-0.2f, -0.1f, -0.3f);
    const Vector3<float> upper(0.2f, 0.1f, 0.3f);
    // Set on a joint already in the world; the Bullet limits are read right afterwards without a
    // rebuild call from the test.
    joint.setAngularLimits(lower, upper);
    joint.setAngularStiffness(0.125f);
    btVector3 libraryLower;
    btVector3 libraryUpper;
    librarySpring(joint).getAngularLowerLimit(libraryLower);
    librarySpring(joint).getAngularUpperLimit(libraryUpper);
    EXPECT_EQ(kz::fromBullet(libraryLower), lower);
    EXPECT_EQ(kz::fromBullet(libraryUpper), upper);
    // Bullet numbers the linear axes 0 to 2 and the angular ones 3 to 5, so 3 is the first angular
    // axis.
    EXPECT_EQ(librarySpring(joint).getStiffness(3), 0.125f);
    EXPECT_TRUE(joint.isAdded());
    EXPECT_EQ(physics.libraryConstraints(), 1);

    // Each setter replaces one side of the limits; x alone changes, from 0.2 to 0.5 in size, so x
    // is what gets compared.
    joint.setAngularLower(Vector3<float>(-0.5f, -0.1f, -0.3f));
    joint.setAngularUpper(Vector3<float>(0.5f, 0.1f, 0.3f));
    librarySpring(joint).getAngularLowerLimit(libraryLower);
    librarySpring(joint).getAngularUpperLimit(libraryUpper);
    EXPECT_EQ(libraryLower.x(), -0.5f);
    EXPECT_EQ(libraryUpper.x(), 0.5f);

    // The tuning value softens the angular limit rows only; 0 leaves the record's softness.
    const float softness = 0.0f;
    EXPECT_EQ(librarySpring(joint).getParam(BT_CONSTRAINT_STOP_CFM, 3), softness);
    joint.setJointTuning(0.01f);
    for (int axis = 3; axis < 6; ++axis) {
        EXPECT_EQ(librarySpring(joint).getParam(BT_CONSTRAINT_STOP_CFM, axis), softness + 0.01f);
    }
    EXPECT_EQ(librarySpring(joint).getParam(BT_CONSTRAINT_STOP_CFM, 0), 0.0f);
    // Clones keep it, the record does not carry it.
    std::unique_ptr<BulletConstraint> copy(joint.clone());
    EXPECT_EQ(static_cast<BulletGenericConstraint&>(*copy).getJointTuning(), 0.01f);
    std::unique_ptr<BulletConstraint> read(
        physicstest::readBack(BulletConstraint::KindGeneric, physicstest::recordOf(joint), nullptr));
    // Guards the dereference below, since reading the record back may give no joint.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<BulletGenericConstraint&>(*read).getJointTuning(), 0.0f);
}

TEST(ConstraintControl, JointFeedbackHoldsTheStepsLinearImpulseOnTheFirstObject)
{
    Physics physics;
    Pair pair(physics);
    std::unique_ptr<BulletConstraint> owned = makeJoint(BulletConstraint::KindGeneric, physics, pair);
    auto& wrist = static_cast<BulletGenericConstraint&>(*owned);
    // Before the joint enters the world there is no solved step to report, so the impulse reads as
    // zero.
    EXPECT_EQ(wrist.getAccumulatedLinearImpulse(), Vector3<float>());
    wrist.addToWorld();
    // Half a second for the pair to settle before the average is taken.
    physics.step(30);
    // On average the joint carries the unit mass's weight: m g dt upwards per step.
    const float weight = 1.0f * 10.0f / 60.0f;
    float sum = 0.0f;
    for (int i = 0; i < 40; ++i) {
        physics.step(1);
        const Vector3<float> pull = wrist.getAccumulatedLinearImpulse();
        // Single steps may vary between 0 and four times the weight, about 0.667, since the solver
        // can over- and undershoot. The mean over 40 steps is held to 10 percent, about 0.15 to
        // 0.183. It is positive because the impulse is the one acting on the hanging box.
        EXPECT_GE(pull.y, 0.0f);
        EXPECT_LT(pull.y, weight * 4.0f);
        // The bodies are stacked along y, so there is nothing to pull sideways.
        EXPECT_NEAR(pull.x, 0.0f, 1e-3f);
        sum += pull.y;
    }
    EXPECT_NEAR(sum / 40.0f, weight, weight * 0.1f);
    // A rebuilt joint starts again from zero.
    wrist.rebuild();
    EXPECT_EQ(wrist.getAccumulatedLinearImpulse(), Vector3<float>());
    wrist.removeFromWorld();
    EXPECT_EQ(wrist.getAccumulatedLinearImpulse(), Vector3<float>());
}

} // namespace constraintcontroltest
