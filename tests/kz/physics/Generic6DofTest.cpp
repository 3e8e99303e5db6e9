/*
 * Checks a six-axis joint wrapper against the Bullet constraint it builds and the record it
 * writes. Joints come from makeJoint with chosen limits or from bytes through readGeneric, and
 * enter the world through addToWorld. The tests cover defaults for absent tags, spring against
 * plain mode, equilibrium taken from the pose, and joints that must stay out. Axes 0 to 2 are
 * linear x, y, z and 3 to 5 angular x, y, z.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ConstraintFixtures.h"

#include "kz/physics/kzGeneric6Dof.h"

namespace {

using kz::BulletConstraint;
using kz::BulletGenericConstraint;
using kz::BulletObject;
using kz::Quaternion;
using kz::Vector3;
using physicstest::Physics;

// As the track's joints make them, between the two objects, with the given limits.
std::unique_ptr<BulletGenericConstraint> makeJoint(Physics& physics, BulletObject* a, BulletObject* b,
                                                   const Vector3<float>& linearLower, const Vector3<float>& linearUpper,
                                                   const Vector3<float>& angularLower,
                                                   const Vector3<float>& angularUpper)
{
    // The constructor takes the angular limits before the linear ones, the reverse of this
    // helper's parameters, so the two pairs change places here.
    return std::make_unique<BulletGenericConstraint>(physics.world(), a, b, Vector3<float>(), Vector3<float>(),
                                                     Quaternion<float>(), Quaternion<float>(), angularLower,
                                                     angularUpper, linearLower, linearUpper, 0.0f, 1.0f, 1.0f, 0.5f,
                                                     0.0f, 0.1f, 1.0f, 0.5f, false);
}

BulletGenericConstraint* readGeneric(const std::vector<uint8_t>& bytes, kz::BaseObject* owner)
{
    // The cast relies on KindGeneric having been requested. A null result passes through, and the
    // callers own what comes back.
    return static_cast<BulletGenericConstraint*>(physicstest::readBack(BulletConstraint::KindGeneric, bytes, owner));
}

TEST(BulletGenericConstraint, RecordWithoutTagsReadsWithDefaults)
{
    Physics physics;
    auto source = makeJoint(physics, nullptr, nullptr, Vector3<float>(), Vector3<float>(), Vector3<float>(),
                            Vector3<float>());
    source->setSpringMode(true);
    source->setDisabled(true);
    source->setAngularMotor(true, 5.0f, 6.0f);
    std::vector<uint8_t> bytes = physicstest::recordOf(*source);
    // Two bare names (12), two sides of 56, eight floats and a bool: the tags start at 157.
    ASSERT_EQ(bytes.size(), 157u + 23u + 1u);
    // Cuts the 23 tag bytes and keeps the last byte, which ends the tag list. The offset is 12 + 2
    // x 56 + 8 x 4 + 1 = 157 and holds for bare names; a named object would lengthen the head.
    bytes.erase(bytes.begin() + 157, bytes.end() - 1);

    std::unique_ptr<BulletGenericConstraint> copy(readGeneric(bytes, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isSpringMode());
    EXPECT_FALSE(copy->isDisabled());
    EXPECT_FALSE(copy->isAngularMotorEnabled());
    EXPECT_EQ(copy->getAngularMotorMaxForce(), 0.1f);
    EXPECT_EQ(copy->getAngularMotorTargetVelocity(), 0.0f);
    EXPECT_FALSE(copy->isLinearMotorEnabled());
    EXPECT_EQ(copy->getLinearMotorMaxForce(), 0.0f);
    EXPECT_TRUE(copy->isRetakingEquilibrium());

    // The full record comes back whole.
    std::unique_ptr<BulletGenericConstraint> whole(readGeneric(physicstest::recordOf(*source), nullptr));
    EXPECT_TRUE(whole->isSpringMode());
    EXPECT_TRUE(whole->isDisabled());
    EXPECT_TRUE(whole->isAngularMotorEnabled());
    EXPECT_EQ(whole->getAngularMotorMaxForce(), 5.0f);
    EXPECT_EQ(physicstest::recordOf(*whole), physicstest::recordOf(*source));
}

// An axis is free when its limits differ, here linear y (axis 1) and angular z (axis 5), both from
// -1 to 1. Springs belong on those two alone, yet in spring mode the motors run on all six axes.
TEST(BulletGenericConstraint, SpringModeSpringsFreeAxesOnlyAndKeepsLockedMotorsOn)
{
    Physics physics(Vector3<float>(0, 0, 0));
    BulletObject* a = physics.box(Vector3<float>(0, 0, 0), false);
    BulletObject* b = physics.box(Vector3<float>(0, 1, 0));
    // Linear y and angular z free; everything else locked.
    auto joint = makeJoint(physics, a, b, Vector3<float>(0, -1, 0), Vector3<float>(0, 1, 0), Vector3<float>(0, 0, -1),
                           Vector3<float>(0, 0, 1));
    joint->setSpringMode(true);
    const float points[6] = {0.0f, 0.25f, 0.0f, 0.0f, 0.0f, -0.5f};
    joint->setEquilibriumPoints(0, 6, points);
    joint->addToWorld();
    ASSERT_TRUE(joint->isAdded());
    auto* library = dynamic_cast<btGeneric6DofSpringConstraint*>(joint->getLibraryConstraint());
    ASSERT_NE(library, nullptr);
    const bool free[6] = {false, true, false, false, false, true};
    for (int axis = 0; axis < 6; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(library->isSpringEnabled(axis), free[axis]);
        if (free[axis]) {
            EXPECT_EQ(library->getEquilibriumPoint(axis), points[axis]);
            EXPECT_EQ(library->getStiffness(axis), 0.5f);
        }
        // Bullet keeps the translational motors as arrays in one object and the rotational ones as
        // separate objects, hence the axis - 3.
        const bool motor = axis < 3 ? library->getTranslationalLimitMotor()->m_enableMotor[axis]
                                    : library->getRotationalLimitMotor(axis - 3)->m_enableMotor;
        EXPECT_TRUE(motor);
    }
    // Outside spring mode the plain joint has motors only where asked.
    joint->setSpringMode(false);
    joint->setLinearMotor(true, 2.0f, 0.5f);
    // Rebuilding swaps the library object for one of another class, so the earlier pointer must
    // not be used again and a new one is fetched. The count of 1 at the end shows that the old
    // constraint left the world.
    joint->rebuild();
    auto* plain = joint->getLibraryConstraint();
    ASSERT_EQ(dynamic_cast<btGeneric6DofSpringConstraint*>(plain), nullptr);
    auto* six = static_cast<btGeneric6DofConstraint*>(plain);
    // The motor is requested for the linear part as a whole but reaches axis 1 and not the locked
    // axis 0. Angular z is free yet has no motor, because none was requested for rotation.
    EXPECT_FALSE(six->getTranslationalLimitMotor()->m_enableMotor[0]);
    EXPECT_TRUE(six->getTranslationalLimitMotor()->m_enableMotor[1]);
    EXPECT_EQ(six->getTranslationalLimitMotor()->m_maxMotorForce[1], 2.0f);
    EXPECT_FALSE(six->getRotationalLimitMotor(2)->m_enableMotor);
    EXPECT_EQ(physics.libraryConstraints(), 1);
}

TEST(BulletGenericConstraint, SpringReadFromARecordTakesTheCurrentPoseAsEquilibrium)
{
    Physics physics(Vector3<float>(0, 0, 0));
    BulletObject* a = physics.box(Vector3<float>(0, 0, 0), false);
    BulletObject* b = physics.box(Vector3<float>(0.3f, 1.2f, 0.0f));
    a->setIdentifier(kz::HashKey("anchor"));
    b->setIdentifier(kz::HashKey("swing"));
    auto source = makeJoint(physics, a, b, Vector3<float>(-2, -2, -2), Vector3<float>(2, 2, 2), Vector3<float>(-1, -1, -1),
                            Vector3<float>(1, 1, 1));
    source->setSpringMode(true);
    const std::vector<uint8_t> bytes = physicstest::recordOf(*source);
    source.reset();

    // The objects are not in one tree here: attach them as a track's joint would.
    std::unique_ptr<BulletGenericConstraint> joint(readGeneric(bytes, nullptr));
    ASSERT_NE(joint, nullptr);
    joint->setObject(0, a);
    joint->setObject(1, b);
    joint->addToWorld();
    ASSERT_TRUE(joint->isAdded());
    EXPECT_FALSE(joint->isRetakingEquilibrium());
    EXPECT_NEAR(joint->getEquilibriumPoint(0), 0.3f, 1e-5f);
    EXPECT_NEAR(joint->getEquilibriumPoint(1), 1.2f, 1e-5f);
    physics.step(120);
    EXPECT_NEAR(b->getPosition().x, 0.3f, 1e-3f);
    EXPECT_NEAR(b->getPosition().y, 1.2f, 1e-3f);

    // A joint built with zero equilibrium points pulls the body towards the anchor instead.
    joint->setEquilibriumPoints(0, 3, std::vector<float>{0, 0, 0}.data());
    physics.step(120);
    EXPECT_LT(b->getPosition().y, 1.0f);
}

// Joining the world takes an enabled joint with its objects set. Otherwise addToWorld does
// nothing, and it can be called again once the condition is met.
TEST(BulletGenericConstraint, DisabledJointsAndClonesStayOutOfTheWorld)
{
    // Declared ahead of the joints and so destroyed after them, as locals go in reverse order.
    Physics physics(Vector3<float>(0, 0, 0));
    BulletObject* a = physics.box(Vector3<float>(0, 0, 0), false);
    BulletObject* b = physics.box(Vector3<float>(0, 1, 0));
    auto joint = makeJoint(physics, a, b, Vector3<float>(), Vector3<float>(), Vector3<float>(), Vector3<float>());
    joint->setDisabled(true);
    joint->addToWorld();
    EXPECT_FALSE(joint->isAdded());
    EXPECT_EQ(physics.libraryConstraints(), 0);
    std::unique_ptr<BulletConstraint> disabledCopy(joint->clone());
    EXPECT_TRUE(disabledCopy->isDisabled());
    EXPECT_FALSE(disabledCopy->isAdded());

    joint->setDisabled(false);
    joint->addToWorld();
    ASSERT_TRUE(joint->isAdded());
    // The copy goes through the record: keys but no objects, so nothing to build or add.
    std::unique_ptr<BulletConstraint> copy(joint->clone());
    EXPECT_EQ(copy->getObject(0), nullptr);
    EXPECT_EQ(copy->getObjectKey(1), joint->getObjectKey(1));
    EXPECT_EQ(copy->getLibraryConstraint(), nullptr);
    EXPECT_FALSE(copy->isAdded());
    copy->addToWorld();
    EXPECT_FALSE(copy->isAdded());
    // The clone carries keys alone, so its objects are attached by hand. The count then reaches 2,
    // since both joints link the same pair.
    copy->setObject(0, a);
    copy->setObject(1, b);
    copy->addToWorld();
    EXPECT_TRUE(copy->isAdded());
    EXPECT_EQ(physics.libraryConstraints(), 2);
}

} // namespace
