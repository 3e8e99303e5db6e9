/*
 * Checks how a track's physics settings, damage, pushes and activation act on Bullet bodies and on
 * the objects' game data. The fixture gives each test a physics world and a track with an empty
 * octree, and its helpers build objects whose first child is a box body. An object has to pass
 * through added() before the track gives it a scene group, so tests that need an unfiled object
 * leave that step out. Each test calls the track directly and reads back hit points, body state,
 * world settings or the table of activated objects. No test steps the simulation, so the values
 * read are those the calls left behind.
 */
#include "Source/gameplay/tTrack.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/tTrackObjectData.h"
#include "Source/gameplay/tTrackObjectWalks.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectKinds.h"
#include "kz/graphics/engine/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"

// Named: unity builds put this file beside others with helpers of their own.
namespace track_physics_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::OctreeItem;
using Entry = TrackObjectData::Entry;

std::unique_ptr<kz::DBNode> parseXml(const char* xml)
{
    // The stream has room for the text and one more byte, but only the text itself is written.
    // Stream and loader both end with this function, while the caller owns the returned tree.
    kz::MemoryStream stream(static_cast<int>(std::strlen(xml)) + 1, true, 0);
    stream.write(xml, static_cast<int>(std::strlen(xml)));
    kz::DBLoader loader;
    return std::unique_ptr<kz::DBNode>(loader.load(&stream));
}

// Track objects with game data and one box body each, filed in the track's octree.
class TrackPhysics : public testing::Test {
protected:
    TrackPhysics()
    {
        GameUtils::initObjectKeys();
        // A new track has no scene object table, so one must exist before added() files anything.
        // The root's half size of 4096 leaves ample room for the positions used here, the furthest
        // being 900 from the origin.
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    }
    ~TrackPhysics() override
    {
        // The track goes first, while the objects filed in it are still alive. Each object then
        // has its game data freed before its release, because the data is reached through the
        // object and the release may be the last one.
        m_track.reset();
        for (BaseObject* object : m_kept) {
            freeGameDataRecursive(object);
            object->release();
        }
    }

    // A breakable library object (kind 15) holding a dynamic box at the position.
    BaseObject* breakable(const kz::Vector3<float>& at, float hitpoints, const Entry* entry = nullptr)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED);
        auto* data = new TrackObjectData();
        data->entry = entry;
        data->defaultHitpoints = hitpoints;
        // Current and maximum hit points start equal, so a test that wants room for regeneration
        // lowers the current value afterwards.
        data->hitpoints = hitpoints;
        made->setGameData(data);
        m_kept.push_back(made);
        BulletObject* box = physicstest::makeBox(at, true);
        made->addChild(box);
        // Gives up the creation reference. The box is still used below, so from here on it lives
        // by its parent's hold on it.
        box->release();
        EXPECT_TRUE(box->createBody());
        return made;
    }
    // A plain object holding a box at the position whose body is made but not in the world.
    BaseObject* crate(const kz::Vector3<float>& at, uint16_t flags = 0)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        data->flags = flags;
        made->setGameData(data);
        m_kept.push_back(made);
        BulletObject* box = physicstest::makeBox(at, true);
        made->addChild(box);
        box->release();
        return made;
    }
    // Takes one more reference before the add, apart from the creation reference that the
    // destructor releases through m_kept. Returns the same object so that calls can be nested.
    BaseObject* added(BaseObject* object)
    {
        object->addRef();
        EXPECT_TRUE(m_track->addAndActivateObject(object, nullptr, nullptr, true, false));
        return object;
    }
    // The cast is unchecked and relies on both helpers adding the box as the first child. Boxes
    // that a test adds to the object later come after it and do not disturb this.
    static BulletObject* bodyOf(BaseObject* object) { return static_cast<BulletObject*>(object->getChild(0)); }
    static OctreeItem* groupOf(const BaseObject* object) { return TrackObjectData::of(object)->sceneGroup; }
    static TrackObjectData& dataOf(const BaseObject* object) { return *TrackObjectData::of(object); }

    // Members are built from top to bottom and destroyed in reverse, so the service registry is
    // there before the physics services and outlives them, and the track is made last, when both
    // are ready.
    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    std::vector<BaseObject*> m_kept;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
};

// ---- Physics settings ----

TEST_F(TrackPhysics, SettingsFromTheConfigurationTree)
{
    struct Case {
        const char* xml;
        int solverIterations;
        float gravityY;
        float linearDamping;
        bool warns;
    };
    // An expected 7, -10 or 0.5 is the value preset in the loop below, so it shows that the tree
    // left that setting alone. In the second case 20 iterations over 3 sub-steps give 6, the
    // remainder being dropped.
    const Case cases[] = {
        // No "physics": only gravity changes.
        {"<config><gravity x=\"0\" y=\"-4\" z=\"0\"/></config>", 7, -4.0f, 0.5f, false},
        // Iterations are divided among the sub-steps (truncated); gravity keeps the world's.
        {"<config><game><physics subSteps=\"3\" iterations=\"20\" dampingAngular=\"0.1\" dampingLinear=\"0.2\"/></game>"
         "</config>",
         6, -10.0f, 0.2f, false},
        // Sub-steps 0 would divide by zero: taken as 1 with a warning.
        {"<config><physics subSteps=\"0\" iterations=\"20\"/></config>", 20, -10.0f, 0.5f, true},
        // A node without values keeps the world's own.
        {"<config><physics/><gravity y=\"-3\"/></config>", 7, -3.0f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        kz::BulletWorld* world = m_physics.world();
        // The cases share one world, so it is put back to known values each time; otherwise the
        // result of one case would pass for the kept value of the next.
        world->setSolverIterations(7);
        world->setGravity(btVector3(0, -10, 0));
        world->setMinDamping(0.5f, 0.5f);
        // Clears the mark so that hasChanged() at the end of the case can only be due to the
        // settings call.
        m_track->getSceneObjectTable()->resetChanged(false);
        const std::unique_ptr<kz::DBNode> tree = parseXml(c.xml);
        ASSERT_NE(tree, nullptr);

        zvtest::LogCapture log;
        m_track->applyPhysicsSettings(tree.get());
        const std::string text = log.finish();

        EXPECT_EQ(world->getSolverIterations(), c.solverIterations);
        EXPECT_FLOAT_EQ(world->getGravity().y(), c.gravityY);
        EXPECT_FLOAT_EQ(world->getMinLinearDamping(), c.linearDamping);
        EXPECT_EQ(text.find("subSteps") != std::string::npos, c.warns) << text;
        // The track's own numbers stay at 1 and 16 in every case, even where the tree asks for 3
        // sub-steps and 20 iterations; the effect of those shows in the world's solver count.
        EXPECT_EQ(m_track->getPhysicsSubSteps(), 1);
        EXPECT_EQ(m_track->getSolverIterations(), 16);
        EXPECT_TRUE(m_track->getSceneObjectTable()->hasChanged());
    }
}

TEST_F(TrackPhysics, WithoutATreeNothingIsRead)
{
    // 9 is a marker value that a settings pass would have to overwrite to be noticed, while -10 is
    // the gravity the fixture's world already has.
    m_physics.world()->setSolverIterations(9);
    m_track->applyPhysicsSettings(nullptr);
    EXPECT_EQ(m_physics.world()->getSolverIterations(), 9);
    EXPECT_FLOAT_EQ(m_physics.world()->getGravity().y(), -10.0f);
}

// ---- Damage ----

TEST_F(TrackPhysics, DamageOfTheRemainingHitPointsBreaksTheObject)
{
    // 5 - 2 leaves 3, and damage of exactly 3 is enough to break the object. The negative damage
    // would lift the value to 4 if a broken object still took part.
    BaseObject* object = added(breakable(kz::Vector3<float>(0, 1, 0), 5.0f));
    m_track->damageObject(bodyOf(object), 2.0f);
    EXPECT_FLOAT_EQ(dataOf(object).hitpoints, 3.0f);
    m_track->damageObject(bodyOf(object), 3.0f);
    EXPECT_EQ(dataOf(object).hitpoints, 0.0f) << "broken: no regeneration afterwards";
    m_track->damageObject(bodyOf(object), -4.0f);
    EXPECT_EQ(dataOf(object).hitpoints, 0.0f) << "a broken object takes nothing more";
}

TEST_F(TrackPhysics, RegenerationRestoresPerCallUpToTheMaximum)
{
    // The rate is read from the "object" node of the entry's definition. A regeneration of 6 adds
    // 0.1 per call, even when the damage is 0: 9.85 becomes 9.95, and the next call would reach
    // 10.05 but stops at 10.
    Entry entry;
    auto* objectNode = new kz::DBNode("object");
    objectNode->addValue("regeneration", "6");
    entry.m_definition.addChild(objectNode);
    BaseObject* object = added(breakable(kz::Vector3<float>(0, 1, 0), 10.0f, &entry));
    dataOf(object).hitpoints = 9.85f;

    m_track->damageObject(bodyOf(object), 0.0f);
    EXPECT_NEAR(dataOf(object).hitpoints, 9.95f, 1e-5f);
    m_track->damageObject(bodyOf(object), 0.0f);
    EXPECT_EQ(dataOf(object).hitpoints, 10.0f) << "never above the maximum";
    m_track->damageObject(bodyOf(object), 25.0f);
    EXPECT_EQ(dataOf(object).hitpoints, 0.0f) << "clamped at 0";
    // The entry is a local and ends before the fixture's destructor resets the track, so the
    // object leaves the track while its entry pointer is still valid.
    m_track->removeObject(object, true, true);
}

// Three separate reasons to ignore damage: a hidden scene group, a maximum of 0 hit points, which
// must not turn negative, and an object that was never added.
TEST_F(TrackPhysics, HiddenGroupsAndObjectsWithoutHitPointsTakeNoDamage)
{
    BaseObject* hidden = added(breakable(kz::Vector3<float>(0, 1, 0), 5.0f));
    groupOf(hidden)->addFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
    m_track->damageObject(bodyOf(hidden), 2.0f);
    EXPECT_EQ(dataOf(hidden).hitpoints, 5.0f);

    BaseObject* unbreakable = added(breakable(kz::Vector3<float>(3, 1, 0), 0.0f));
    m_track->damageObject(bodyOf(unbreakable), 2.0f);
    EXPECT_EQ(dataOf(unbreakable).hitpoints, 0.0f);

    BaseObject* loose = breakable(kz::Vector3<float>(6, 1, 0), 5.0f);
    m_track->damageObject(bodyOf(loose), 2.0f);
    EXPECT_EQ(dataOf(loose).hitpoints, 5.0f) << "no scene group";
}

TEST_F(TrackPhysics, ADamageRecordDamagesItsTarget)
{
    BaseObject* object = added(breakable(kz::Vector3<float>(0, 1, 0), 5.0f));
    // The record names the body, yet the hit points that drop are those in the parent object's
    // game data: 5 - 1.5 = 3.5.
    auto* record = new ObjectModification(bodyOf(object));
    record->setDamage(1.5f);
    m_track->modifyObject(bodyOf(object), record, true, false);
    EXPECT_FLOAT_EQ(dataOf(object).hitpoints, 3.5f);
}

// ---- Pushes and velocities ----

TEST_F(TrackPhysics, APushMovesOnlyMovableBodies)
{
    BaseObject* object = breakable(kz::Vector3<float>(0, 1, 0), 5.0f);
    BulletObject* still = physicstest::makeBox(kz::Vector3<float>(2, 1, 0), false);
    object->addChild(still);
    still->release();
    ASSERT_TRUE(still->createBody());
    btRigidBody* moving = bodyOf(object)->getRigidBody();
    btRigidBody* fixed = still->getRigidBody();
    ASSERT_NE(moving, nullptr);
    ASSERT_NE(fixed, nullptr);
    // Bullet stores the inverse mass, which is 0 for a static body, so the mass is taken from the
    // moving box only.
    const float mass = 1.0f / moving->getInvMass();

    auto* record = new ObjectModification(object, kz::Vector3<float>(1, 2, 3), kz::Vector3<float>(0, 0, 0), true);
    m_track->modifyObject(object, record, true, false);

    // The push acts as an acceleration: the force is the vector times the mass, so a body of mass
    // 4 would get 8 along y.
    EXPECT_NEAR(moving->getTotalForce().y(), 2.0f * mass, 1e-4f);
    EXPECT_EQ(moving->getGravity(), btVector3(0, 0, 0));
    EXPECT_FLOAT_EQ(moving->getLinearDamping(), 0.99f);
    EXPECT_FLOAT_EQ(moving->getAngularDamping(), 0.99f);
    // Bullet counts a body as resting when its speed is below the threshold, so with 0 even a
    // motionless body does not fall asleep.
    EXPECT_EQ(moving->getLinearSleepingThreshold(), 0.0f);
    EXPECT_EQ(fixed->getTotalForce(), btVector3(0, 0, 0)) << "static bodies are skipped";
    EXPECT_NE(fixed->getLinearDamping(), 0.99f);
}

TEST_F(TrackPhysics, VelocitiesReachEveryBodyAndStoppingClearsThem)
{
    BaseObject* object = breakable(kz::Vector3<float>(0, 1, 0), 5.0f);
    BulletObject* second = physicstest::makeBox(kz::Vector3<float>(2, 1, 0), true);
    // Hung under the first box rather than under the object, so the velocities must go down two
    // levels to reach it.
    bodyOf(object)->addChild(second);
    second->release();
    ASSERT_TRUE(second->createBody());

    Track::setBodyVelocitiesRecursive(object, kz::Vector3<float>(1, 2, 3), kz::Vector3<float>(0, 1, 0));
    for (BulletObject* each : {bodyOf(object), second}) {
        EXPECT_EQ(each->getRigidBody()->getLinearVelocity(), btVector3(1, 2, 3));
        EXPECT_EQ(each->getRigidBody()->getAngularVelocity(), btVector3(0, 1, 0));
    }
    btRigidBody* body = second->getRigidBody();
    // Adds a pending force and a push velocity, so that stopping has more to clear than the two
    // velocities set above.
    body->applyCentralForce(btVector3(5, 0, 0));
    body->setPushVelocity(btVector3(1, 0, 0));
    Track::stopBodyMotion(body);
    EXPECT_EQ(body->getLinearVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(body->getAngularVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(body->getTotalForce(), btVector3(0, 0, 0));
    EXPECT_EQ(body->getPushVelocity(), btVector3(0, 0, 0));
}

// ---- Activation ----

constexpr float kNoRadius = 0.0f;
const kz::Vector3<float> kOrigin(0.0f, 0.0f, 0.0f);

TEST_F(TrackPhysics, AResetOfTheTerrainWithRadiusZeroDoesNothingElse)
{
    BaseObject* near = added(crate(kz::Vector3<float>(5, 0, 0)));
    // The crate lies 5 from the centre, well within the radius of 20, and becomes active. The
    // second call is centred 900 away, so an ordinary pass there would have reason to drop it.
    m_track->activateObjectsInSphere(false, kOrigin, 20.0f, 0.0f, 20.0f, true, 0.0f, true, 1, false);
    ASSERT_TRUE(m_track->getActivatedObjects().contains(bodyOf(near)));
    m_track->activateObjectsInSphere(true, kz::Vector3<float>(900, 0, 0), kNoRadius, 0.0f, 0.0f, true, 0.0f, true, 1,
                                     false);
    EXPECT_TRUE(m_track->getActivatedObjects().contains(bodyOf(near)));
    EXPECT_TRUE(physicstest::inWorld(bodyOf(near)));
}

TEST_F(TrackPhysics, ActivationStopsAtTheLimit)
{
    // One crate more than the limit, laid out in rows of 32: number 33 stands at x 1, z 1. The
    // sphere is centred near the grid with a radius of 100, so the limit decides and not the
    // distance.
    std::vector<BaseObject*> crates;
    for (int i = 0; i < Track::kMaxActivatedObjects + 1; ++i)
        crates.push_back(added(crate(kz::Vector3<float>(static_cast<float>(i % 32), 0, static_cast<float>(i / 32)))));
    m_track->activateObjectsInSphere(false, kz::Vector3<float>(16, 0, 16), 100.0f, 0.0f, 100.0f, false, 0.0f, false,
                                     1, false);
    EXPECT_EQ(m_track->getActivatedObjects().getCount(), Track::kMaxActivatedObjects);
    int on = 0;
    for (BaseObject* each : crates)
        on += physicstest::inWorld(bodyOf(each)) ? 1 : 0;
    // The bodies in the world are counted apart from the table, so a refused crate may not slip
    // into the world unlisted.
    EXPECT_EQ(on, Track::kMaxActivatedObjects) << "the last one is refused";
}

} // namespace track_physics_test
