#include <gtest/gtest.h>

#include <vector>

#include <btBulletDynamicsCommon.h>

#include "ConstraintFixtures.h"
#include "PhysicsTestScene.h"

#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsSolver.h"

namespace stepimpulsetest {

using kz::BulletObject;
using kz::BulletRigidBody;
using kz::Vector3;

constexpr float kStep = 1.0f / 60.0f;
constexpr float kGravity = 10.0f;

struct Floor {
    pbtest::Scene scene;
    BulletRigidBody* ground = nullptr;

    explicit Floor(float friction)
    {
        ground = scene.addBody(scene.box(btVector3(20, 0.5f, 20)), 0, btVector3(0, 0, 0));
        ground->setFriction(friction);
    }

    BulletRigidBody* box(float mass, const btVector3& position, float friction)
    {
        BulletRigidBody* body = scene.addBody(scene.box(btVector3(0.5f, 0.5f, 0.5f)), mass, position);
        body->setFriction(friction);
        body->setActivationState(DISABLE_DEACTIVATION);
        return body;
    }

    void step() { scene.world.stepSimulation(kStep, 1, kStep); }
};

// The game's solver settings (warm start on): a resting box carries its weight in normal impulse
// every step and no friction; a lifted box records nothing.
TEST(StepImpulse, RestingBoxRecordsItsWeightPerStepAndNoFriction)
{
    for (float mass : {1.0f, 4.0f}) {
        SCOPED_TRACE(mass);
        Floor floor(0.8f);
        BulletRigidBody* box = floor.box(mass, btVector3(0, 1.0f, 0), 0.8f);
        for (int i = 0; i < 120; ++i) {
            floor.step();
        }
        const float weight = mass * kGravity * kStep;
        for (int i = 0; i < 30; ++i) {
            floor.step();
            EXPECT_NEAR(box->getNormalImpulse(), weight, weight * 0.05f) << "step " << i;
            EXPECT_LT(box->getFrictionImpulse(), weight * 0.01f) << "step " << i;
        }
        // The static floor is no record of the solver's.
        EXPECT_EQ(floor.ground->getNormalImpulse(), 0.0f);

        // Lifted clear of the floor: the next step records nothing.
        btTransform lifted = box->getWorldTransform();
        lifted.setOrigin(btVector3(0, 5, 0));
        box->setWorldTransform(lifted);
        box->setLinearVelocity(btVector3(0, 0, 0));
        floor.step();
        EXPECT_EQ(box->getNormalImpulse(), 0.0f);
        EXPECT_EQ(box->getFrictionImpulse(), 0.0f);
    }
}

// Every friction row ends the step within the Coulomb limit of its contact (two directions per
// point), and together they at least take away the momentum the box loses.
TEST(StepImpulse, SlidingBoxRecordsFrictionWithinTheCoulombLimits)
{
    const float mass = 2.0f;
    const float friction = 0.5f; // times the floor's 1.0
    Floor floor(1.0f);
    BulletRigidBody* box = floor.box(mass, btVector3(0, 1.0f, 0), friction);
    for (int i = 0; i < 60; ++i) {
        floor.step();
    }
    box->setLinearVelocity(btVector3(8, 0, 0));
    float recorded = 0.0f;
    for (int i = 0; i < 20; ++i) {
        floor.step();
        ASSERT_GT(box->getLinearVelocity().x(), 1.0f);
        EXPECT_GT(box->getFrictionImpulse(), 0.0f) << "step " << i;
        EXPECT_LE(box->getFrictionImpulse(), 2.0f * friction * box->getNormalImpulse() * 1.001f) << "step " << i;
        recorded += box->getFrictionImpulse();
    }
    const float lost = mass * (8.0f - box->getLinearVelocity().x());
    EXPECT_GE(recorded, lost * 0.99f);
    EXPECT_LE(recorded, lost * 2.0f);
}

TEST(StepImpulse, EveryResetOfTheSumsClearsTheStepImpulses)
{
    Floor floor(0.8f);
    BulletRigidBody* box = floor.box(1.0f, btVector3(0, 1.0f, 0), 0.8f);
    for (int i = 0; i < 30; ++i) {
        floor.step();
    }
    ASSERT_GT(box->getNormalImpulse(), 0.0f);
    box->clearImpactSums();
    EXPECT_EQ(box->getNormalImpulse(), 0.0f);

    floor.step();
    ASSERT_GT(box->getNormalImpulse(), 0.0f);
    kz::BulletWorld service(&floor.scene.world);
    service.resetBodyContactSums();
    EXPECT_EQ(box->getNormalImpulse(), 0.0f);
    EXPECT_EQ(box->getFrictionImpulse(), 0.0f);
    EXPECT_EQ(box->getImpactSum(0), 0.0f);
}

// Records, for every contact callback, the step it ran in and the lower box's impulse it read.
struct ContactReader : BulletObject::CollisionCallback {
    BulletObject* watched = nullptr;
    int step = 0;
    std::vector<std::pair<int, float>> reads;

    void onContact(btManifoldPoint&, BulletObject*, kz::BaseObject*, const btVector3&, const btVector3&,
                   const btVector3&, float, const btCollisionObject*, int, int, const btCollisionObject*, int,
                   int) override
    {
        reads.emplace_back(step, watched->getNormalImpulse());
    }
};

TEST(StepImpulse, ContactCallbacksOfAStepReadThePreviousStepsImpulses)
{
    physicstest::Physics physics;
    BulletObject* ground = physicstest::Physics::makeBox(Vector3<float>(0, 0, 0), false, Vector3<float>(10, 0.5f, 10));
    ground->createBody();
    ground->addToWorld();
    physics.owned.push_back(ground);
    BulletObject* lower = physics.box(Vector3<float>(0, 1.0f, 0));
    BulletObject* upper = physics.box(Vector3<float>(0, 3.0f, 0));

    ContactReader reader;
    reader.watched = lower;
    lower->setCollisionCallback(&reader);
    upper->setCollisionCallback(&reader);

    std::vector<float> after;
    for (int i = 0; i < 90; ++i) {
        reader.step = i;
        physics.step(1);
        after.push_back(lower->getNormalImpulse());
    }
    lower->setCollisionCallback(nullptr);
    upper->setCollisionCallback(nullptr);

    int checked = 0;
    for (const auto& [step, value] : reader.reads) {
        if (step == 0) {
            continue;
        }
        EXPECT_EQ(value, after[step - 1]) << "step " << step;
        if (after[step - 1] > 0.0f && after[step] != after[step - 1]) {
            ++checked;
        }
    }
    // The upper box lands on the resting lower one: callbacks of steps whose own sums differ.
    EXPECT_GT(checked, 0);
}

} // namespace stepimpulsetest
