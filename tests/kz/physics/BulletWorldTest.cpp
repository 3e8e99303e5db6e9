/*
 * Tests the world service and the layers under it: its constraint registry, gravity handling and
 * contact hook, the added pre-solve hook and impact sums of the dynamics world, and the setup
 * object that builds all of it. Most tests put a few boxes into a small scene, step it by 1/60 and
 * compare heights, manifold counts or impulse sums. Several construct the service with a null
 * world, which has to be accepted by its calls. The contact hook is a global of the library, so
 * tests that depend on it need a living service.
 */
#include "kz/physics/kzBulletWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletSoftBody/btSoftBody.h>

#include "PhysicsTestScene.h"

namespace {

using pbtest::Scene;

// A constraint that reports a fixed added state and, when rebuilt, appends itself to a log shared
// with the others, so a test can read off which ones were rebuilt and in what order.
struct TestConstraint : kz::WorldConstraint {
    explicit TestConstraint(bool added, std::vector<TestConstraint*>* log = nullptr) : m_added(added), m_log(log) {}
    bool isAdded() const override { return m_added; }
    void rebuild() override
    {
        if (m_log != nullptr) {
            m_log->push_back(this);
        }
    }
    void onObjectRemoved(kz::BulletObject*) override { ++m_removedCalls; }
    bool m_added;
    std::vector<TestConstraint*>* m_log;
    int m_removedCalls = 0;
};

TEST(BulletWorld, StartsWithConstructionValues)
{
    Scene scene;
    kz::BulletWorld world(&scene.world);
    EXPECT_EQ(world.getFlags(), kz::BulletWorld::kFlagCreateBodiesOnEntry);
    EXPECT_EQ(world.getMinLinearDamping(), 0.0f);
    EXPECT_EQ(world.getMinAngularDamping(), 0.0f);
    EXPECT_EQ(world.getLinearSleepingThreshold(), 1.0f);
    EXPECT_EQ(world.getAngularSleepingThreshold(), 1.0f);
    const btSoftBodyWorldInfo& info = world.getWorldInfo();
    EXPECT_FLOAT_EQ(info.air_density, 1.2f);
    EXPECT_EQ(info.water_density, 0.0f);
    EXPECT_EQ(info.m_gravity, btVector3(0, -10, 0));
    EXPECT_EQ(info.m_broadphase, &scene.broadphase);
    EXPECT_EQ(info.m_dispatcher, &scene.dispatcher);
    // 0.6 is 1 - (1 - 0.2) * (1 - 0.5): the floor is combined with the body's own damping. Taking
    // the larger of the two would give 0.5.
    EXPECT_FLOAT_EQ(kz::BulletWorld::applyDampingFloor(0.2f, 0.5f), 0.6f);
}

// The contact hook is process-wide: it stays while any world lives, and goes with the last one.
TEST(BulletWorld, ContactHookStaysWhileAnyWorldLives)
{
    // The global is saved and cleared so that the result does not depend on earlier tests, and it
    // is put back at the end.
    ContactAddedCallback previous = gContactAddedCallback;
    gContactAddedCallback = nullptr;
    {
        // Created with new so that the test decides when it dies: after the second world, whose
        // end must not take the hook away.
        auto* first = new kz::BulletWorld(nullptr);
        {
            kz::BulletWorld second(nullptr);
            EXPECT_EQ(gContactAddedCallback, &kz::BulletWorld::onContactAdded);
        }
        EXPECT_EQ(gContactAddedCallback, &kz::BulletWorld::onContactAdded);
        delete first;
    }
    EXPECT_EQ(gContactAddedCallback, nullptr);
    gContactAddedCallback = previous;
}

TEST(BulletWorld, ConstraintRegistryKeepsOrderAndIgnoresRepeats)
{
    kz::BulletWorld world(nullptr);
    std::vector<TestConstraint*> rebuilt;
    TestConstraint a(true, &rebuilt), b(false, &rebuilt), c(true, &rebuilt), stranger(true, &rebuilt);

    world.registerConstraint(&a);
    world.registerConstraint(&b);
    // a is registered already, so this neither adds an entry nor moves it behind b.
    world.registerConstraint(&a);
    world.registerConstraint(&c);
    EXPECT_EQ(world.getConstraintCount(), 3);

    world.unregisterConstraint(&stranger);
    EXPECT_EQ(world.getConstraintCount(), 3);

    world.rebuildConstraints();
    // b is registered but reports not being added, so the rebuild passes over it; a and c come in
    // the order of registration.
    EXPECT_EQ(rebuilt, (std::vector<TestConstraint*>{&a, &c}));

    world.unregisterConstraint(&a);
    EXPECT_FALSE(world.isConstraintRegistered(&a));
    EXPECT_EQ(world.getConstraintCount(), 2);
    EXPECT_EQ(world.getConstraints().getHead()->m_value, &b);
    // After a real removal the constraint counts as new and goes to the end, although it was once
    // the first.
    world.registerConstraint(&a);
    EXPECT_EQ(world.getConstraints().getTail()->m_value, &a);
}

TEST(BulletWorld, ConstraintMapGrowsAndShrinksBack)
{
    kz::BulletWorld world(nullptr);
    // The registry stores addresses, so the vector gets its full size here and must not grow while
    // they are registered.
    std::vector<TestConstraint> constraints(64, TestConstraint(false));
    EXPECT_EQ(world.getConstraintMapSizeClass(), 0);
    for (TestConstraint& c : constraints) {
        world.registerConstraint(&c);
    }
    EXPECT_GT(world.getConstraintMapSizeClass(), 2);
    for (size_t i = 0; i < constraints.size(); ++i) {
        // Removal runs from front to back while the map shrinks in between. Looking up the next
        // constraint each time catches an entry lost when the map is rebuilt at a smaller size.
        world.unregisterConstraint(&constraints[i]);
        // Every other one still registered keeps its place and lookup.
        if (i + 1 < constraints.size()) {
            EXPECT_TRUE(world.isConstraintRegistered(&constraints[i + 1]));
        }
    }
    EXPECT_EQ(world.getConstraintCount(), 0);
    EXPECT_EQ(world.getConstraintMapSizeClass(), 0);
}

TEST(BulletWorld, GravityBeforeAndAfterTheWorldExists)
{
    kz::BulletWorld service(nullptr);
    service.setGravity(btVector3(0, -3, 0));
    EXPECT_EQ(service.getWorldInfo().m_gravity, btVector3(0, -3, 0));
    EXPECT_EQ(service.getGravity(), btVector3(0, -3, 0));
    // Without a world the information is not reset either.
    service.resetWorldInfo();
    EXPECT_EQ(service.getWorldInfo().m_gravity, btVector3(0, -3, 0));

    Scene scene;
    scene.world.setGravity(btVector3(0, -7, 0));
    service.setDynamicsWorld(&scene.world);
    // Attaching a world resets the information to the start value of -10 and does not copy the
    // world's own -7. getGravity now asks the world, so the two differ until setGravity writes
    // both.
    EXPECT_EQ(service.getWorldInfo().m_gravity, btVector3(0, -10, 0));
    EXPECT_EQ(service.getGravity(), btVector3(0, -7, 0));

    service.setGravity(btVector3(1, -5, 0));
    EXPECT_EQ(service.getWorldInfo().m_gravity, btVector3(1, -5, 0));
    EXPECT_EQ(scene.world.getGravity(), btVector3(1, -5, 0));
    EXPECT_EQ(service.getGravity(), btVector3(1, -5, 0));
}

TEST(BulletWorld, OperationsWithoutAWorldDoNothing)
{
    kz::BulletWorld service(nullptr);
    service.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    service.clearForces();
    service.resetBodyContactSums();
    // The queries report nothing.
    btCollisionWorld::ClosestRayResultCallback ray(btVector3(0, 10, 0), btVector3(0, -10, 0));
    service.rayTest(btVector3(0, 10, 0), btVector3(0, -10, 0), ray);
    EXPECT_FALSE(ray.hasHit());
    // Counts the contacts reported, so a query that should report nothing can be told from one
    // that was answered.
    struct Counting : btCollisionWorld::ContactResultCallback {
        int contacts = 0;
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            ++contacts;
            return 0;
        }
    } contact;
    btSphereShape sphere(1.0f);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    service.contactTest(&probe, contact);
    EXPECT_EQ(contact.contacts, 0);
}

TEST(BulletWorld, PairCacheAndSolverResetDropContactsButKeepThePairs)
{
    Scene scene;
    scene.addBody(scene.box(btVector3(5, 0.5f, 5)), 0, btVector3(0, 0, 0));
    // The underside of the box is at 0.49 and the ground's top at 0.5, so they overlap by 0.01 and
    // the very first step makes a manifold.
    scene.addBody(scene.box(btVector3(0.5f, 0.5f, 0.5f)), 1, btVector3(0, 0.99f, 0));
    kz::BulletWorld service(&scene.world);
    scene.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    ASSERT_EQ(service.getLiveManifoldCount(), 1);
    const int pairs = scene.broadphase.getOverlappingPairCache()->getNumOverlappingPairs();
    ASSERT_EQ(pairs, 1);
    // Any seed but 0 would do; it makes the solver's reset visible below.
    scene.solver.setRandSeed(77);

    service.resetPairCacheAndSolver();
    EXPECT_EQ(service.getLiveManifoldCount(), 0) << "the contact manifolds are gone";
    // The pair itself must stay: the boxes have not moved apart, and the next step finds the
    // contact again through it.
    EXPECT_EQ(scene.broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), pairs);
    EXPECT_EQ(scene.solver.getRandSeed(), 0u);

    scene.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    EXPECT_EQ(service.getLiveManifoldCount(), 1) << "the next step finds the contact again";
    kz::BulletWorld(nullptr).resetPairCacheAndSolver();
}

// ---- The solver additions ----

struct HookLog {
    // What the hook saw, kept outside it because the hook is a plain function that gets its state
    // through a context pointer.
    int calls = 0;
    int manifoldsAtCall = 0;
    btScalar timeStep = 0;
};

void recordHook(kz::PhysicsDynamicsWorld* world, btScalar timeStep, void* context)
{
    // The context is the pointer given to setPreSolveHook; the log has to live until the hook is
    // removed or the last step is done.
    auto* log = static_cast<HookLog*>(context);
    ++log->calls;
    log->timeStep = timeStep;
    log->manifoldsAtCall = world->getDispatcher()->getNumManifolds();
}

TEST(PhysicsDynamicsWorld, PreSolveHookRunsEverySubStepAfterCollisionDetection)
{
    Scene scene;
    scene.addBody(scene.box(btVector3(5, 0.5f, 5)), 0, btVector3(0, 0, 0));
    scene.addBody(scene.box(btVector3(0.5f, 0.5f, 0.5f)), 1, btVector3(0, 0.99f, 0));
    HookLog log;
    scene.world.setPreSolveHook(&recordHook, &log);

    // 1/30 at a fixed step of 1/60 makes two sub-steps, well below the limit of 10, so the hook
    // must run twice and see 1/60, not 1/30.
    scene.world.stepSimulation(1.0f / 30.0f, 10, 1.0f / 60.0f);
    EXPECT_EQ(log.calls, 2);
    EXPECT_FLOAT_EQ(log.timeStep, 1.0f / 60.0f);
    // The overlapping pair has already been found when the hook runs.
    EXPECT_EQ(log.manifoldsAtCall, 1);

    // A null hook switches the call off; the count stays at 2 over another step.
    scene.world.setPreSolveHook(nullptr, nullptr);
    scene.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    EXPECT_EQ(log.calls, 2);
}

// Sum over the contact points of a body of |applied impulse|: with one iteration and a warm-start
// factor of 0 each contact row is resolved once from zero, so this is the sum of the rows' changes.
btScalar contactImpulses(btDispatcher& dispatcher, const btCollisionObject* body)
{
    btScalar sum = 0;
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
        btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        // The body can be on either side of a manifold, so both are compared.
        if (manifold->getBody0() != body && manifold->getBody1() != body) {
            continue;
        }
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            // This is the impulse along the contact normal; friction is kept in other fields and
            // does not enter the sum.
            sum += std::fabs(manifold->getContactPoint(p).getAppliedImpulse());
        }
    }
    return sum;
}

TEST(PhysicsSolver, BoxLandingOnStaticBoxAccumulatesTheFormula)
{
    Scene scene;
    scene.world.getSolverInfo().m_numIterations = 1;
    scene.world.getSolverInfo().m_warmstartingFactor = 0;
    kz::BulletRigidBody* ground = scene.addBody(scene.box(btVector3(5, 0.5f, 5)), 0, btVector3(0, 0, 0));
    // The underside starts at 1.1, 0.6 above the ground, so the first steps have no contact and
    // check the zero case as well.
    kz::BulletRigidBody* box = scene.addBody(scene.box(btVector3(0.5f, 0.5f, 0.5f)), 2, btVector3(0, 1.6f, 0));

    int stepsWithContact = 0;
    for (int step = 0; step < 90; ++step) {
        // The sums run on over steps, while the impulses of the contact points belong to the last
        // solve. Without clearing, the two could not be compared.
        scene.world.clearImpactSums();
        scene.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        // Impulses adding up to 3 would give 3 * 0.333 * 0.5 = 0.4995. The 0.5 equals the inverse
        // of the box's mass of 2.
        const btScalar expected = contactImpulses(scene.dispatcher, box) * btScalar(0.333) * btScalar(0.5);
        // The tolerance has a fixed part for steps with an impulse near zero and a relative part
        // for the hard landing.
        EXPECT_NEAR(box->getImpactSum(0), expected, 1e-4f + expected * 1e-4f) << "step " << step;
        // The other body of every row is static: nothing reaches the second sum.
        EXPECT_EQ(box->getImpactSum(1), 0.0f);
        if (expected > 0) {
            ++stepsWithContact;
        }
    }
    // Without this the loop would also pass if the box never touched the ground, since zero equals
    // zero in each step.
    EXPECT_GT(stepsWithContact, 30);
    // The static body is not accumulated into.
    EXPECT_EQ(ground->getImpactSum(0), 0.0f);

    scene.world.clearImpactSums();
    EXPECT_EQ(box->getImpactSum(0), 0.0f);
}

TEST(PhysicsSolver, SecondSumCountsRowsAgainstDynamicBodies)
{
    Scene scene;
    scene.addBody(scene.box(btVector3(5, 0.5f, 5)), 0, btVector3(0, 0, 0));
    // The lower box starts just touching the ground. The upper one starts 0.2 above it, from 1.5
    // to 1.7, and lands on it.
    kz::BulletRigidBody* lower = scene.addBody(scene.box(btVector3(0.5f, 0.5f, 0.5f)), 1, btVector3(0, 1.0f, 0));
    kz::BulletRigidBody* upper = scene.addBody(scene.box(btVector3(0.5f, 0.5f, 0.5f)), 1, btVector3(0, 2.2f, 0));
    // Nothing is cleared between the steps, so the sums cover all 40.
    for (int step = 0; step < 40; ++step) {
        scene.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    }
    EXPECT_GT(upper->getImpactSum(0), 0.0f);
    // The upper box touches only the lower, dynamic one.
    EXPECT_FLOAT_EQ(upper->getImpactSum(1), upper->getImpactSum(0));
    // The lower one also rests on the static ground, which counts only in the first sum.
    EXPECT_GT(lower->getImpactSum(1), 0.0f);
    // Both sums are fed by the contact with the upper box, but only the first one by the ground,
    // so the second has to be smaller.
    EXPECT_LT(lower->getImpactSum(1), lower->getImpactSum(0));

    kz::BulletWorld service(&scene.world);
    service.resetBodyContactSums();
    EXPECT_EQ(upper->getImpactSum(0), 0.0f);
    EXPECT_EQ(lower->getImpactSum(1), 0.0f);
}

TEST(PhysicsSolver, PlainBodiesAreSimulatedWithoutSums)
{
    Scene scene;
    scene.addBody(scene.box(btVector3(5, 0.5f, 5)), 0, btVector3(0, 0, 0));
    btBoxShape* shape = scene.box(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    shape->calculateLocalInertia(1, inertia);
    // An ordinary library body instead of a BulletRigidBody. It has no motion state, so its
    // position is set directly in the world transform before it enters the world.
    btRigidBody plain(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, shape, inertia));
    plain.getWorldTransform().setOrigin(btVector3(0, 1.2f, 0));
    scene.world.addRigidBody(&plain);
    for (int step = 0; step < 60; ++step) {
        scene.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    }
    // Null is how the solver additions can tell a body without sums; it still has to come to rest
    // at 1.0 like any other.
    EXPECT_EQ(kz::BulletRigidBody::fromBody(&plain), nullptr);
    EXPECT_NEAR(plain.getWorldTransform().getOrigin().y(), 1.0f, 0.05f);
    // The body is a local declared after the scene and is destroyed before it, so it must leave
    // the world first.
    scene.world.removeRigidBody(&plain);
}

// A shape whose contact-response byte (user index) is 0 reports contacts but takes no impulse.
TEST(BulletWorld, ShapesWithoutContactResponsePassThrough)
{
    // The run with 1 is the control: the same scene must hold the box up, so the fall in the
    // second run comes from the byte alone.
    for (int response : {1, 0}) {
        Scene scene;
        // Has to exist before the steps, since constructing it installs the contact hook.
        kz::BulletWorld service(&scene.world);
        scene.addBody(scene.box(btVector3(5, 0.5f, 5)), 0, btVector3(0, 0, 0));
        btBoxShape* shape = scene.box(btVector3(0.5f, 0.5f, 0.5f));
        shape->setUserIndex(response);
        kz::BulletRigidBody* box = scene.addBody(shape, 1, btVector3(0, 1.2f, 0));
        // The library calls the contact hook only for pairs in which a body carries this flag;
        // without it the shape's byte would never be looked at.
        box->setCollisionFlags(box->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        for (int step = 0; step < 60; ++step) {
            service.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        }
        const btScalar y = box->getWorldTransform().getOrigin().y();
        if (response == 1) {
            EXPECT_NEAR(y, 1.0f, 0.05f);
        } else {
            // Below the middle of the ground, so the box has passed through and not just sunk in a
            // little.
            EXPECT_LT(y, 0.0f);
        }
    }
}

// ---- Repeatability ----

std::vector<btTransform> runStackedScene()
{
    // Each run builds its own scene, so no contacts, solver seed or pair order carry over from the
    // run before.
    Scene scene;
    scene.addBody(scene.box(btVector3(20, 0.5f, 20)), 0, btVector3(0, 0, 0));
    btBoxShape* shape = scene.box(btVector3(0.4f, 0.3f, 0.5f));
    std::vector<kz::BulletRigidBody*> boxes;
    // Masses from 1 to 3.9, small sideways shifts and different spins make the pile topple and
    // collide in many ways, which gives a difference in order or rounding the chance to grow. The
    // boxes are 0.6 high and 0.9 apart, so none overlap at the start.
    for (int i = 0; i < 30; ++i) {
        kz::BulletRigidBody* b = scene.addBody(shape, 1.0f + 0.1f * i,
                                               btVector3(0.13f * (i % 5), 1.0f + 0.9f * i, 0.07f * (i % 3)));
        b->setAngularVelocity(btVector3(0.1f * i, 0.2f, -0.05f * i));
        boxes.push_back(b);
    }
    for (int step = 0; step < 240; ++step) {
        scene.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    }
    // The transforms are copied out because the scene is gone when the function returns.
    std::vector<btTransform> result;
    for (kz::BulletRigidBody* b : boxes) {
        result.push_back(b->getWorldTransform());
    }
    return result;
}

TEST(PhysicsDynamicsWorld, SameSceneTwiceGivesBitIdenticalTransforms)
{
    const std::vector<btTransform> first = runStackedScene();
    const std::vector<btTransform> second = runStackedScene();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        // Compares bytes and not values, so a difference in the last bit or between 0 and -0 fails
        // too.
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(btTransform)), 0) << "body " << i;
    }
    // The scene did move.
    EXPECT_LT(first.back().getOrigin().y(), 1.0f + 0.9f * 29);
}

} // namespace

#include "kz/physics/kzBulletShapeCache.h"
#include "kz/physics/kzPhysicsSetup.h"

namespace {

TEST(PhysicsSetup, BuildsTheWorldWithStartUpValues)
{
    std::unique_ptr<kz::PhysicsSetup> setup(kz::PhysicsSetup::create());
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(setup->getWorld(), nullptr);
    ASSERT_NE(setup->getShapeCache(), nullptr);
    EXPECT_EQ(setup->getWorld()->getDynamicsWorld(), setup->getDynamicsWorld());
    EXPECT_EQ(setup->getDynamicsWorld()->getGravity(), btVector3(0, -10, 0));
    EXPECT_EQ(setup->getDynamicsWorld()->getSolverInfo().m_solverMode, 340);
    EXPECT_EQ(setup->getDynamicsWorld()->getConstraintSolver(), setup->getSolver());
    // A service constructed alone has this flag set; the setup turns it off, and it also lowers
    // the linear sleeping threshold from 1.0 to 0.1.
    EXPECT_EQ(setup->getWorld()->getFlags() & kz::BulletWorld::kFlagCreateBodiesOnEntry, 0u);
    EXPECT_FLOAT_EQ(setup->getWorld()->getLinearSleepingThreshold(), 0.1f);
    EXPECT_FLOAT_EQ(setup->getWorld()->getAngularSleepingThreshold(), 1.0f);
    EXPECT_EQ(setup->getWorld()->getWorldInfo().m_dispatcher, setup->getDispatcher());
    setup->shutdown();
    EXPECT_EQ(setup->getWorld(), nullptr);
    EXPECT_EQ(setup->getDynamicsWorld(), nullptr);
    // A second call finds the pointers already null and has to be harmless.
    setup->shutdown();
}

// 1100 boxes standing apart on one static floor: one manifold per box-floor pair, so the plain
// dispatcher would hold 1100.
struct ManifoldPile {
    // Declared first and therefore destroyed last, so the world outlives the shapes and bodies
    // below.
    std::unique_ptr<kz::PhysicsSetup> setup{kz::PhysicsSetup::create()};
    btBoxShape floorShape{btVector3(100, 1, 100)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;

    ManifoldPile()
    {
        // The floor is 1 thick in each direction from y = -1, so its top is at 0; the boxes'
        // undersides at -0.01 touch it from the first step.
        add(&floorShape, 0.0f, btVector3(0, -1, 0));
        for (int i = 0; i < 1100; ++i) {
            // Rows of 40, two units apart, with boxes one unit wide, so neighbours do not touch.
            // Box 41 stands at x = -38, z = -38.
            add(&boxShape, 1.0f, btVector3(float(i % 40) * 2.0f - 40.0f, 0.49f, float(i / 40) * 2.0f - 40.0f));
        }
    }
    ~ManifoldPile()
    {
        // The world keeps plain pointers to the bodies, so they are taken out before the members
        // are destroyed.
        for (auto& body : bodies) {
            setup->getDynamicsWorld()->removeRigidBody(body.get());
        }
    }
    void add(btCollisionShape* shape, float mass, const btVector3& position)
    {
        btVector3 inertia(0, 0, 0);
        // Mass 0 makes a static body, whose inertia stays zero.
        if (mass > 0.0f) {
            shape->calculateLocalInertia(mass, inertia);
        }
        states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), position)));
        bodies.push_back(std::make_unique<btRigidBody>(mass, states.back().get(), shape, inertia));
        setup->getDynamicsWorld()->addRigidBody(bodies.back().get());
    }
    int maxLiveOver(int steps) const
    {
        int most = 0;
        for (int i = 0; i < steps; ++i) {
            setup->getWorld()->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
            // Keeps the highest count over all steps, so a step that goes over the cap is not
            // hidden by a later one below it.
            most = std::max(most, setup->getWorld()->getLiveManifoldCount());
        }
        return most;
    }
};

TEST(PhysicsSetup, LiveContactManifoldsStayWithinTheCap)
{
    ManifoldPile pile;
    const int most = pile.maxLiveOver(30);
    // The lower bound shows that the pile really reaches the cap; the upper one allows a single
    // manifold beyond it.
    EXPECT_GE(most, kz::BulletWorld::kMaxLiveManifolds);
    EXPECT_LE(most, kz::BulletWorld::kMaxLiveManifolds + 1);
    EXPECT_EQ(pile.setup->getWorld()->getLiveManifoldCount(), pile.setup->getDispatcher()->getNumManifolds());

    ManifoldPile plain;
    // The cap works through the dispatcher's near callback. With the library's own callback in its
    // place the same pile gets all 1100 manifolds, which shows that the scene needs more than the
    // cap.
    plain.setup->getDispatcher()->setNearCallback(&btCollisionDispatcher::defaultNearCallback);
    EXPECT_EQ(plain.maxLiveOver(2), 1100);

    kz::BulletWorld detached(nullptr);
    EXPECT_EQ(detached.getLiveManifoldCount(), 0);
}

} // namespace
