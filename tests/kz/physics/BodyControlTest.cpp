#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include "ConstraintFixtures.h"

namespace bodycontroltest {

using kz::BulletObject;
using kz::Vector3;
using physicstest::Physics;

TEST(BodyControl, BikePartFlagStaysInTheObjectAndNeverReachesTheBody)
{
    Physics physics;
    BulletObject* ground = Physics::makeBox(Vector3<float>(0, 0, 0), false, Vector3<float>(5, 0.5f, 5));
    ground->createBody();
    ground->addToWorld();
    physics.owned.push_back(ground);
    BulletObject* marked = physics.box(Vector3<float>(0, 1.0f, 0));

    marked->addCollisionFlags(BulletObject::kBikePartFlag | BulletObject::kStaticObjectFlag);
    EXPECT_NE(marked->getCollisionFlags() & BulletObject::kBikePartFlag, 0u);
    // Only the object's own bit is taken: the body stays dynamic.
    EXPECT_EQ(marked->getBody()->getCollisionFlags() & btCollisionObject::CF_STATIC_OBJECT, 0);
    const auto libraryHasFlag = [&] {
        return (marked->getBody()->getCollisionFlags() & BulletObject::kBikePartFlag) != 0;
    };
    EXPECT_FALSE(libraryHasFlag());

    // Through static and dynamic switching, a new body and a step with contacts.
    marked->setDynamic(false);
    marked->setDynamic(true);
    EXPECT_FALSE(libraryHasFlag());
    marked->destroyBody();
    marked->createBody();
    marked->addToWorld();
    EXPECT_FALSE(libraryHasFlag());
    EXPECT_NE(marked->getCollisionFlags() & BulletObject::kBikePartFlag, 0u);
    physics.step(30);
    EXPECT_FALSE(libraryHasFlag());
    EXPECT_NEAR(marked->getPosition().y, 1.0f, 0.05f);

    marked->removeCollisionFlags(BulletObject::kBikePartFlag);
    EXPECT_EQ(marked->getCollisionFlags() & BulletObject::kBikePartFlag, 0u);
}

TEST(BodyControl, BodiesCarryTheImplicitGyroscopicTermOnly)
{
    Physics physics;
    BulletObject* box = physics.box(Vector3<float>(0, 0, 0));
    const int flags = box->getRigidBody()->getFlags();
    EXPECT_NE(flags & BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY, 0);
    EXPECT_EQ(flags & BT_ENABLE_GYROSCOPIC_FORCE_EXPLICIT, 0);
}

TEST(BodyControl, ImpulseTorqueAndContinuousCollisionActOnTheBody)
{
    Physics physics(Vector3<float>(0, 0, 0));
    BulletObject* box = physics.box(Vector3<float>(0, 0, 0));
    box->getRigidBody()->setLinearFactor(btVector3(1, 0, 1));

    // Unit mass: the velocity changes by the impulse at once, scaled by the linear factor.
    box->applyCentralImpulse(Vector3<float>(2, 3, 0));
    EXPECT_EQ(box->getLinearVelocity(), Vector3<float>(2, 0, 0));

    // A world-space torque turns the body about that axis in the next step.
    box->applyTorque(Vector3<float>(0, 0, 6));
    physics.step(1);
    const Vector3<float> spin = box->getAngularVelocity();
    EXPECT_GT(spin.z, 0.0f);
    EXPECT_FLOAT_EQ(spin.x, 0.0f);
    EXPECT_FLOAT_EQ(spin.y, 0.0f);

    box->setCcdMotionThreshold(0.25f);
    box->setCcdSweptSphereRadius(0.05f);
    EXPECT_EQ(box->getBody()->getCcdMotionThreshold(), 0.25f);
    EXPECT_EQ(box->getCcdSweptSphereRadius(), 0.05f);
    EXPECT_EQ(box->getCcdMotionThreshold(), 0.25f);

    // Without a body every call is harmless and reads zero.
    BulletObject* loose = Physics::makeBox(Vector3<float>(3, 0, 0), true);
    physics.owned.push_back(loose);
    loose->applyCentralImpulse(Vector3<float>(1, 0, 0));
    loose->applyTorque(Vector3<float>(1, 0, 0));
    loose->setCcdMotionThreshold(1.0f);
    EXPECT_EQ(loose->getCcdMotionThreshold(), 0.0f);
    EXPECT_EQ(loose->getNormalImpulse(), 0.0f);
    EXPECT_EQ(loose->getCollisionFlags(), 0u);
}

} // namespace bodycontroltest
