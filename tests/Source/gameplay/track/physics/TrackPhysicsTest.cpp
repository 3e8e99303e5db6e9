/*
 * Checks how the track applies physics settings, damage, buoyancy, pushes and body activation,
 * using small hand-made scenes with box bodies in a real Bullet world. The fixture builds a track
 * and keeps a reference to its test objects; a test files some of them in the track, calls one
 * operation and compares body state, hit points or the track's lists with worked values. Expected
 * numbers are mostly derived from quantities the body itself reports, such as height, mass or
 * radius. The activation tests share one pass helper and rely on order: what is switched on in one
 * pass is the starting state of the next, and changes posted during a pass reach the objects only
 * at the frame hand-over.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOObjectBreak.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsSolver.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <btBulletDynamicsCommon.h>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <deque>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_physics_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::OctreeItem;
using Entry = TrackObjectData::Entry;

// Parses a literal configuration text through a memory stream, as the loader reads from streams.
// The caller owns the returned tree, which is null when loading gives no node, so tests assert on
// it before use.
std::unique_ptr<kz::DBNode> parseXml(const char* xml)
{
    // One byte more than the text is reserved, while the write below leaves out the terminating
    // zero.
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
        // The track already exists here, since member initialisers run before the constructor
        // body. The table has to be made before any test adds an object or asks whether the table
        // has changed.
        GameUtils::initObjectKeys();
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    }
    ~TrackPhysics() override
    {
        // The track goes first, while the objects it refers to and their game data still exist.
        // The loop then frees the game data before giving up the fixture's own reference; the
        // other way round, the release could destroy the object whose data is still to be freed.
        m_track.reset();
        for (BaseObject* object : m_kept) {
            freeGameDataRecursive(object);
            object->release();
        }
    }

    // A breakable library object (kind 15) holding a dynamic box at the position.
    BaseObject* breakable(const kz::Vector3<float>& at, float hitpoints, const Entry* entry = nullptr)
    {
        // The object itself stays at the origin and only its box is placed, unlike in crate(). The
        // creation reference belongs to m_kept, so tests must not release the result.
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED);
        auto* data = new TrackObjectData();
        data->entry = entry;
        // The default is the maximum that regeneration climbs back to, and the current value is
        // what damage lowers. Both start equal, so an object begins undamaged; 0 makes one that
        // takes no damage.
        data->defaultHitpoints = hitpoints;
        data->hitpoints = hitpoints;
        made->setGameData(data);
        m_kept.push_back(made);
        BulletObject* box = physicstest::makeBox(at, true);
        made->addChild(box);
        // The parent keeps the box alive from here on, so the creation reference is dropped. The
        // pointer is still used on the next line and stays good as long as the parent holds the
        // child.
        box->release();
        EXPECT_TRUE(box->createBody());
        return made;
    }
    // A plain object at the position holding a box at its centre, without a body yet. The object
    // stands where its box does, so that its scene group's bounds are the box's.
    BaseObject* crate(const kz::Vector3<float>& at, uint16_t flags = 0, bool dynamic = true,
                      BaseObject* made = nullptr)
    {
        // A caller may pass an object of its own, such as a scene object that can carry joints. It
        // is filled in and kept like a new one, so the fixture takes over its creation reference
        // as well.
        if (made == nullptr)
            made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        data->flags = flags;
        made->setGameData(data);
        made->setPosition(at);
        m_kept.push_back(made);
        // The box is placed relative to its parent, so zero puts it at the object's position. No
        // body is made: activation has to create it, which is what the activation tests observe.
        BulletObject* box = physicstest::makeBox(kz::Vector3<float>(0, 0, 0), dynamic);
        made->addChild(box);
        box->release();
        return made;
    }
    BaseObject* added(BaseObject* object)
    {
        // One more reference is taken for the track, so that the one in m_kept is still there for
        // the destructor after the track has let go of the object.
        object->addRef();
        EXPECT_TRUE(m_track->addAndActivateObject(object, nullptr, nullptr, true, false));
        return object;
    }
    // Unchecked cast: the first child must be the box. Both builders add the box first, and tests
    // that attach further children do so afterwards, so index 0 keeps its meaning.
    static BulletObject* bodyOf(BaseObject* object) { return static_cast<BulletObject*>(object->getChild(0)); }
    // The group exists once the object has been added to the track; before that there is none,
    // which the damage tests use for an object that is left out. Flags can therefore be set on it
    // only after added().
    static OctreeItem* groupOf(const BaseObject* object) { return TrackObjectData::of(object)->sceneGroup; }
    static TrackObjectData& dataOf(const BaseObject* object) { return *TrackObjectData::of(object); }

    // Members are built in this order and destroyed in reverse, so the services and the physics
    // world are there before the track is constructed and remain until after it is gone.
    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    std::vector<BaseObject*> m_kept;
    // Library entries the objects point at: they must outlive the track, which reads them while it
    // removes its objects.
    std::deque<Entry> m_entries;
    // A deque keeps references to its elements valid when more are appended, so an object's entry
    // pointer survives later calls. A vector could move the entries.
    Entry& newEntry() { return m_entries.emplace_back(); }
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
        // The world is shared by all rounds of the loop, so its starting values are set again each
        // time. They are also the expected results where a case says nothing: 7 iterations,
        // gravity -10, damping 0.5.
        world->setSolverIterations(7);
        world->setGravity(btVector3(0, -10, 0));
        world->setMinDamping(0.5f, 0.5f);
        // Clearing the mark first makes the check at the end of the round meaningful: the table
        // counts as changed because the settings were applied, not because of an earlier round.
        m_track->getSceneObjectTable()->resetChanged(false);
        const std::unique_ptr<kz::DBNode> tree = parseXml(c.xml);
        ASSERT_NE(tree, nullptr);

        zvtest::LogCapture log;
        m_track->applyPhysicsSettings(tree.get());
        const std::string text = log.finish();

        // With 20 iterations over 3 sub-steps this is 20 / 3 = 6; with 0 sub-steps taken as 1 it
        // is 20 / 1 = 20.
        EXPECT_EQ(world->getSolverIterations(), c.solverIterations);
        EXPECT_FLOAT_EQ(world->getGravity().y(), c.gravityY);
        EXPECT_FLOAT_EQ(world->getMinLinearDamping(), c.linearDamping);
        EXPECT_EQ(text.find("subSteps") != std::string::npos, c.warns) << text;
        // The track's own two numbers stay at 1 and 16 in all cases, even when the tree asks for 3
        // sub-steps. The configured iterations show up in the world's solver count instead.
        EXPECT_EQ(m_track->getPhysicsSubSteps(), 1);
        EXPECT_EQ(m_track->getSolverIterations(), 16);
        EXPECT_TRUE(m_track->getSceneObjectTable()->hasChanged());
    }
}

// A null tree is accepted and leaves the world as it was. The 9 is set beforehand so that a
// fallback to some default would be noticed; -10 is the gravity the fixture's world starts with.
TEST_F(TrackPhysics, WithoutATreeNothingIsRead)
{
    m_physics.world()->setSolverIterations(9);
    m_track->applyPhysicsSettings(nullptr);
    EXPECT_EQ(m_physics.world()->getSolverIterations(), 9);
    EXPECT_FLOAT_EQ(m_physics.world()->getGravity().y(), -10.0f);
}

// ---- Damage ----

TEST_F(TrackPhysics, DamageOfTheRemainingHitPointsQueuesOneBreak)
{
    // Breaking an object puts an operation into the queue of the game instance, so an instance
    // with a queue must exist before the damage that uses up the hit points.
    GameBase* game = GameBase::createInstance();
    game->m_pDelayedOperationQueue = new DelayedOperationQueue();
    DelayedOperationQueue& queue = *game->m_pDelayedOperationQueue;
    BaseObject* object = added(breakable(kz::Vector3<float>(0, 1, 0), 5.0f));
    BulletObject* body = bodyOf(object);
    // The velocities are set before the break because the queued operation takes a copy of the
    // body's motion, compared further down with these same numbers.
    body->setLinearVelocity(kz::Vector3<float>(1, 2, 3));
    body->setAngularVelocity(kz::Vector3<float>(0, 4, 0));

    // Traced: 5 - 2 = 3 leaves the object whole with nothing queued, then 3 - 3 = 0 breaks it.
    // Reaching exactly 0 is enough; the damage need not exceed what is left.
    m_track->damageObject(body, 2.0f);
    EXPECT_FLOAT_EQ(dataOf(object).hitpoints, 3.0f);
    EXPECT_EQ(queue.getCount(0), 0u);
    m_track->damageObject(body, 3.0f);
    EXPECT_EQ(dataOf(object).hitpoints, 0.0f) << "broken: no regeneration afterwards";
    // Neither more damage nor a negative amount changes a broken object. The negative call matters
    // because it would otherwise raise the hit points from 0 to 4, and a later hit could queue a
    // second break.
    m_track->damageObject(body, 4.0f);
    m_track->damageObject(body, -4.0f);
    EXPECT_EQ(dataOf(object).hitpoints, 0.0f) << "a broken object takes nothing more";

    ASSERT_EQ(queue.getCount(0), 1u) << "one break, on row 0";
    const auto* broken = dynamic_cast<const DOObjectBreak*>(queue.getOperation(0, 0));
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->m_framesToWait, 0);
    // The operation names the library object as the thing that breaks and the box as its owner.
    // The pose is the box's too: the object stands at the origin, while the recorded position is
    // (0, 1, 0).
    EXPECT_EQ(broken->getObject(), object);
    EXPECT_EQ(broken->getOwner(), body);
    EXPECT_EQ(broken->getPosition(), body->getPosition());
    EXPECT_EQ(broken->getPosition(), kz::Vector3<float>(0, 1, 0));
    const kz::Quaternion<float> rotation = body->getRotation();
    EXPECT_EQ(broken->getRotation().w, rotation.w);
    EXPECT_EQ(broken->getLinearVelocity(), kz::Vector3<float>(1, 2, 3));
    EXPECT_EQ(broken->getAngularVelocity(), kz::Vector3<float>(0, 4, 0));
    // The instance is global, so it is removed here and does not reach into the next test. It goes
    // before the fixture's destructor takes down the track.
    GameBase::destroyInstance();
}

// Regeneration is read from the library entry's definition and applied within the damage call
// itself, so a call with damage 0 serves as one step of it.
TEST_F(TrackPhysics, RegenerationRestoresPerCallUpToTheMaximum)
{
    Entry& entry = newEntry();
    auto* objectNode = new kz::DBNode("object");
    objectNode->addValue("regeneration", "6");
    entry.m_definition.addChild(objectNode);
    BaseObject* object = added(breakable(kz::Vector3<float>(0, 1, 0), 10.0f, &entry));
    // Starts 0.15 below the maximum, so that one step fits entirely and the second has to be cut.
    // A regeneration of 6 gives 6 / 60 = 0.1 per call: 9.85 becomes 9.95, and then 10.05 is
    // limited to 10.
    dataOf(object).hitpoints = 9.85f;

    m_track->damageObject(bodyOf(object), 0.0f);
    EXPECT_NEAR(dataOf(object).hitpoints, 9.95f, 1e-5f);
    m_track->damageObject(bodyOf(object), 0.0f);
    EXPECT_EQ(dataOf(object).hitpoints, 10.0f) << "never above the maximum";
    // Damage beyond what is left, 25 against 10, ends at exactly 0 and not at -15.
    m_track->damageObject(bodyOf(object), 25.0f);
    EXPECT_EQ(dataOf(object).hitpoints, 0.0f) << "clamped at 0";
    m_track->removeObject(object, true, true);
}

// Covers three reasons for a hit to be ignored: the scene group is hidden, the object has no hit
// points to lose, or it was never added and so has no group. The hit points must stay exactly as
// they were in each case.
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

TEST_F(TrackPhysics, ImpactDamageIsTheImpactSumAboveOne)
{
    // Added (for their scene groups) and filed as the track files moving bodies.
    BaseObject* hit = added(breakable(kz::Vector3<float>(0, 1, 0), 5.0f));
    BaseObject* touched = added(breakable(kz::Vector3<float>(4, 1, 0), 5.0f));
    EXPECT_TRUE(m_track->registerObject(hit, false, true));
    EXPECT_TRUE(m_track->registerObject(touched, false, true));
    ASSERT_TRUE(m_track->getDynamicObjects().contains(bodyOf(hit)));
    // The impact sums are written straight into the rigid bodies in place of simulated collisions,
    // one above the threshold of 1 and one below it.
    kz::BulletRigidBody::fromBody(bodyOf(hit)->getRigidBody())->m_impactSums[0] = 3.5f;
    kz::BulletRigidBody::fromBody(bodyOf(touched)->getRigidBody())->m_impactSums[0] = 0.5f;

    m_track->setGameMode(2);
    // This pass must also leave the sums alone, because the next one, in game mode 0, works from
    // the same 3.5.
    m_track->applyImpactDamage();
    EXPECT_FLOAT_EQ(dataOf(hit).hitpoints, 5.0f) << "nothing in supercross";

    m_track->setGameMode(0);
    m_track->applyImpactDamage();
    // The damage is the part above 1: 3.5 - 1 = 2.5, and 5 - 2.5 = 2.5 hit points remain. A sum of
    // 0.5 gives nothing, rather than a negative damage that would heal.
    EXPECT_FLOAT_EQ(dataOf(hit).hitpoints, 2.5f);
    EXPECT_FLOAT_EQ(dataOf(touched).hitpoints, 5.0f) << "an impact of 1 or less does no damage";
}

// The box is marked before its parent's subtree is added, so adding the subtree meets an entry
// that is already there. Repeating the call and passing null must both leave the map unchanged.
TEST_F(TrackPhysics, BrokenPiecesTakeTheWholeSubtreeOnce)
{
    BaseObject* piece = breakable(kz::Vector3<float>(0, 1, 0), 5.0f);
    BaseObject* other = breakable(kz::Vector3<float>(4, 1, 0), 5.0f);
    TrackTestAccess::markBrokenPiece(*m_track, bodyOf(piece));
    m_track->addBrokenPieces(piece);
    m_track->addBrokenPieces(piece);
    m_track->addBrokenPieces(nullptr);

    EXPECT_TRUE(m_track->isBrokenPiece(piece));
    EXPECT_TRUE(m_track->isBrokenPiece(bodyOf(piece)));
    EXPECT_FALSE(m_track->isBrokenPiece(other));
    EXPECT_FALSE(m_track->isBrokenPiece(nullptr));
    const Track::ObjectMap& pieces = TrackTestAccess::brokenPieces(*m_track);
    // The two entries are the object and its box. Without the check for duplicates, the early mark
    // and the second call would raise the count.
    ASSERT_EQ(pieces.getCount(), 2);
    EXPECT_EQ(*pieces.begin(), bodyOf(piece)) << "an object already there keeps its place";
}

// ---- Water buoyancy ----

// A free box (no track data: its lift is scaled by 0.75), its body's height from its bounds.
struct FloatingBox {
    // Holds the creation reference, which the destructor gives back; there is no parent object and
    // no entry in m_kept.
    BulletObject* box;
    float height;
    explicit FloatingBox(const kz::Vector3<float>& at, bool dynamic = true) : box(physicstest::makeBox(at, dynamic))
    {
        EXPECT_TRUE(box->createBody());
        btVector3 low;
        btVector3 high;
        // The height is measured from the body, so that contact depths can be given as multiples
        // of it and the expected immersion does not depend on the size makeBox uses.
        box->getRigidBody()->getAabb(low, high);
        height = high.y() - low.y();
    }
    ~FloatingBox() { box->release(); }
    float riseSpeed() const { return box->getRigidBody()->getLinearVelocity().y(); }
};

// A contact's distance is negative below the surface. The immersion is the depth divided by the
// body's height, limited to 1 from above but not limited to 0 from below.
TEST_F(TrackPhysics, BuoyancyFollowsTheImmersion)
{
    struct Case {
        float depthInHeights;
        float immersion;
    };
    // Deeper than the body's height counts as 1; a positive distance (touching from above) lifts
    // downwards.
    const Case cases[] = {{3.0f, 1.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {-0.5f, -0.5f}};
    for (const Case& c : cases) {
        // A new box in each round starts at rest, so its vertical speed after one call is the
        // effect of that call alone.
        FloatingBox floating(kz::Vector3<float>(0, 1, 0));
        TrackTestAccess::setWaterContact(*m_track, floating.box, kz::Vector3<float>(0, -0.5f, 0),
                                         -c.depthInHeights * floating.height);
        m_track->applyWaterBuoyancy();
        // For half immersion: 0.5 * 0.75 = 0.375, and the speed is 0.2 * 0.375 * (1 - 0.375 *
        // 0.033), about 0.0741. At -0.5 the same formula gives about -0.0759, a little larger in
        // size because the last factor then exceeds 1.
        const float scaled = c.immersion * 0.75f;
        EXPECT_NEAR(floating.riseSpeed(), 0.2f * scaled * (1.0f - scaled * 0.033f), 1e-5f) << c.depthInHeights;
        // Contacts are used up by the call. One left behind would lift the body again, and would
        // also outlive the box released at the end of this round.
        EXPECT_EQ(TrackTestAccess::waterContacts(*m_track).getCount(), 0);
    }
}

// Objects carrying the 0x1000 flag get a force off their centre, scaled by their own buoyancy,
// where the free boxes above get a speed. That is why total force and torque are compared here.
TEST_F(TrackPhysics, TrackMadeObjectsArePushedAtTheirContactPointAndStaticBodiesNotAtAll)
{
    BaseObject* made = breakable(kz::Vector3<float>(0, 1, 0), 5.0f);
    dataOf(made).flags = 0x1000;
    dataOf(made).buoyancy = 2.0f;
    btRigidBody* body = bodyOf(made)->getRigidBody();
    btVector3 low;
    btVector3 high;
    body->getAabb(low, high);
    TrackTestAccess::setWaterContact(*m_track, bodyOf(made), kz::Vector3<float>(1, 0, 0), -0.25f * (high.y() - low.y()));
    FloatingBox fixed(kz::Vector3<float>(3, 1, 0), false);
    // Far deeper than the box is high, so full lift would be due if the body could move.
    TrackTestAccess::setWaterContact(*m_track, fixed.box, kz::Vector3<float>(0, 0, 0), -10.0f);

    m_track->applyWaterBuoyancy();
    // A quarter immersed with buoyancy 2: 0.25 * 2 * 0.3 = 0.15 times the mass, and the factor 50
    // below makes the force 7.5 times the mass.
    const float lift = 0.25f * 2.0f * 0.3f / body->getInvMass();
    EXPECT_NEAR(body->getTotalForce().y(), lift * 50.0f, 1e-3f);
    // The contact lies at x = 1, so the push acts at x = 0.1. An upward force F at that arm turns
    // the body about z with 0.1 * F.
    EXPECT_NEAR(body->getTotalTorque().z(), 0.1f * lift * 50.0f, 1e-3f) << "pushed 0.1 of the way to the contact";
    EXPECT_EQ(fixed.box->getRigidBody()->getTotalForce(), btVector3(0, 0, 0));
    EXPECT_EQ(fixed.riseSpeed(), 0.0f);
}

// Emptying the map also gives back its buckets once it has grown to size class 3 or more; smaller
// maps keep theirs. The two counts are meant to cover a small map and a large one.
TEST_F(TrackPhysics, AWaterContactMapGrownLargeReturnsToFourBuckets)
{
    // The objects stay alive until the end of the test, so the map never holds a pointer to a
    // released one. They have neither a body nor track data, so the buoyancy pass must cope with
    // contacts that cannot be lifted.
    std::vector<std::unique_ptr<BaseObject, void (*)(BaseObject*)>> touched;
    for (int count : {6, 40}) {
        for (int i = 0; i < count; ++i) {
            touched.emplace_back(new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY),
                                 [](BaseObject* object) { object->release(); });
            TrackTestAccess::setWaterContact(*m_track, touched.back().get(), kz::Vector3<float>(0, 0, 0), -1.0f);
        }
        // The size class is read before the pass, since the expected result depends on what the
        // map had grown to.
        const int grown = TrackTestAccess::waterContacts(*m_track).getSizeClass();
        m_track->applyWaterBuoyancy();
        EXPECT_EQ(TrackTestAccess::waterContacts(*m_track).getCount(), 0);
        EXPECT_EQ(TrackTestAccess::waterContacts(*m_track).getSizeClass(), grown < 3 ? grown : 0) << count;
    }
}

TEST_F(TrackPhysics, ADamageRecordDamagesItsTarget)
{
    BaseObject* object = added(breakable(kz::Vector3<float>(0, 1, 0), 5.0f));
    auto* record = new ObjectModification(bodyOf(object));
    // A positive change counts as damage here: 5 - 1.5 = 3.5.
    record->setHitpointChange(1.5f);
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
    // Taken from the movable body, whose inverse mass is not zero. A static body has an inverse
    // mass of 0 in Bullet, so the same division would fail for it.
    const float mass = 1.0f / moving->getInvMass();

    auto* record = new ObjectModification(object, kz::Vector3<float>(1, 2, 3), kz::Vector3<float>(0, 0, 0));
    m_track->modifyObject(object, record, true, false);

    // The push acts like an acceleration: the force is the given vector times the mass, so bodies
    // of different mass respond alike.
    EXPECT_NEAR(moving->getTotalForce().y(), 2.0f * mass, 1e-4f);
    EXPECT_EQ(moving->getGravity(), btVector3(0, 0, 0));
    EXPECT_FLOAT_EQ(moving->getLinearDamping(), 0.99f);
    EXPECT_FLOAT_EQ(moving->getAngularDamping(), 0.99f);
    // With a threshold of 0 Bullet finds no speed below it, so the pushed body is not put to sleep
    // while it drifts without gravity.
    EXPECT_EQ(moving->getLinearSleepingThreshold(), 0.0f);
    EXPECT_EQ(fixed->getTotalForce(), btVector3(0, 0, 0)) << "static bodies are skipped";
    EXPECT_NE(fixed->getLinearDamping(), 0.99f);
}

// Velocities are set through the whole subtree, and stopping clears forces and push velocity as
// well as the two velocities.
TEST_F(TrackPhysics, VelocitiesReachEveryBodyAndStoppingClearsThem)
{
    BaseObject* object = breakable(kz::Vector3<float>(0, 1, 0), 5.0f);
    BulletObject* second = physicstest::makeBox(kz::Vector3<float>(2, 1, 0), true);
    // Attached below the first box and not beside it, so the call has to descend more than one
    // level to reach it.
    bodyOf(object)->addChild(second);
    second->release();
    ASSERT_TRUE(second->createBody());

    Track::setBodyVelocitiesRecursive(object, kz::Vector3<float>(1, 2, 3), kz::Vector3<float>(0, 1, 0));
    for (BulletObject* each : {bodyOf(object), second}) {
        EXPECT_EQ(each->getRigidBody()->getLinearVelocity(), btVector3(1, 2, 3));
        EXPECT_EQ(each->getRigidBody()->getAngularVelocity(), btVector3(0, 1, 0));
    }
    btRigidBody* body = second->getRigidBody();
    // A pending force and a push velocity are added first; they would otherwise be zero already,
    // and clearing them would go unnoticed.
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

// A first pass switches a crate on, then a reset with radius 0 runs around a centre 900 units
// away. If the reset went on to the usual distance test, the crate would be out of reach and go
// off.
TEST_F(TrackPhysics, AResetOfTheTerrainWithRadiusZeroDoesNothingElse)
{
    BaseObject* near = added(crate(kz::Vector3<float>(5, 0, 0)));
    m_track->activateObjectsInSphere(false, kOrigin, 20.0f, 0.0f, 20.0f, true, 0.0f, true, 1, false);
    ASSERT_TRUE(m_track->getActivatedObjects().contains(bodyOf(near)));
    m_track->activateObjectsInSphere(true, kz::Vector3<float>(900, 0, 0), kNoRadius, 0.0f, 0.0f, true, 0.0f, true, 1,
                                     false);
    EXPECT_TRUE(m_track->getActivatedObjects().contains(bodyOf(near)));
    EXPECT_TRUE(physicstest::inWorld(bodyOf(near)));
}

// Files one crate more than the limit, on a grid 32 wide with spacing 1, so crate 33 stands at (1,
// 0, 1). The list and the world must agree: a body refused by the list must not be switched on
// either.
TEST_F(TrackPhysics, ActivationStopsAtTheLimit)
{
    std::vector<BaseObject*> crates;
    for (int i = 0; i < Track::kMaxActivatedObjects + 1; ++i)
        crates.push_back(added(crate(kz::Vector3<float>(static_cast<float>(i % 32), 0, static_cast<float>(i / 32)))));
    m_track->activateObjectsInSphere(false, kz::Vector3<float>(16, 0, 16), 100.0f, 0.0f, 100.0f, false, 0.0f, false,
                                     1, false);
    EXPECT_EQ(m_track->getActivatedObjects().getCount(), Track::kMaxActivatedObjects);
    int on = 0;
    for (BaseObject* each : crates)
        on += physicstest::inWorld(bodyOf(each)) ? 1 : 0;
    EXPECT_EQ(on, Track::kMaxActivatedObjects) << "the last one is refused";
}

// A joint between two bodies that keeps no physics of its own.
class TestJoint : public kz::graphics::engine::SceneConstraint {
public:
    // The two sides are plain pointers without references, so the joined objects must live as long
    // as the joint. In these tests m_kept, or a parent held there, sees to that.
    TestJoint(BaseObject* first, BaseObject* second) : m_sides{first, second} {}
    SceneConstraint* clone() override { return new TestJoint(m_sides[0], m_sides[1]); }
    void addToWorld() override {}
    void removeFromWorld() override {}
    uint8_t getType() const override { return 1; }
    // The index is 0 or 1 and is not checked. Activation finds the neighbours of a body through
    // these two sides.
    BaseObject* getJoinedObject(int index) const override { return m_sides[index]; }
    void joinObject(int index, BaseObject* object) override { m_sides[index] = object; }
    bool write(kz::OutputStream&, BaseObject*) override { return true; }

private:
    BaseObject* m_sides[2];
};

// The tick's pass around the centre: second radius 0.85 r, joints followed.
void tickPass(Track& track, const kz::Vector3<float>& centre, float radius)
{
    // For radius 20 the second radius is 17, for radius 10 it is 8.5. The tests below choose their
    // distances to fall between such pairs.
    track.activateObjectsInSphere(false, centre, radius, 0.0f, 0.85f * radius, true, 0.0f, true, 1, false);
}

// One object for each reason to come on or stay off, all but one of them within the radius of 20.
TEST_F(TrackPhysics, OnlyVisibleActivatableObjectsInsideTheSphereComeOn)
{
    Entry& noPhysics = newEntry();
    auto* objectNode = new kz::DBNode("object");
    objectNode->addValue("gameVisibilityFlag", "0");
    noPhysics.m_definition.addChild(objectNode);

    BaseObject* inside = added(crate(kz::Vector3<float>(5, 0, 0)));
    BaseObject* outside = added(crate(kz::Vector3<float>(60, 0, 0)));
    BaseObject* excluded = added(crate(kz::Vector3<float>(-5, 0, 0), TrackObjectData::FlagNoActivation));
    BaseObject* hidden = added(crate(kz::Vector3<float>(0, 0, 5)));
    groupOf(hidden)->addFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
    BaseObject* plain = crate(kz::Vector3<float>(0, 0, -5));
    // The entry is set before the object is added, so it is already in place when the track files
    // the object.
    dataOf(plain).entry = &noPhysics;
    added(plain);

    // The second pass runs from the same centre and must change nothing: what is on stays on and
    // is not entered twice, which the count of 1 at the end confirms.
    tickPass(*m_track, kOrigin, 20.0f);
    tickPass(*m_track, kOrigin, 20.0f);

    struct Case {
        const char* name;
        BaseObject* object;
        bool on;
        // Whether a pass has noted the object as dealt with, so that later ones pass over it. This
        // is separate from being on: the object without physics is noted though its body stays
        // off, while excluded and hidden ones are not noted.
        bool pending;
    };
    const Case cases[] = {
        {"inside", inside, true, true},         {"outside", outside, false, false},
        {"flag 0x80", excluded, false, false},  {"hidden group", hidden, false, false},
        {"without physics", plain, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(physicstest::inWorld(bodyOf(c.object)), c.on);
        EXPECT_EQ(m_track->getActivatedObjects().contains(bodyOf(c.object)), c.on);
        EXPECT_EQ(m_track->getPendingActivation().contains(c.object), c.pending);
    }
    EXPECT_EQ(m_track->getActivatedObjects().getCount(), 1);
}

// A dynamic body is held to the shorter second radius and a static one to the full radius, so at
// the same distance only the dynamic one goes off.
TEST_F(TrackPhysics, BodiesOfTheSecondRadiusLeaveEarlier)
{
    const float radius = 20.0f;
    BaseObject* dynamic = added(crate(kz::Vector3<float>(0, 0, 0), 0, true));
    BaseObject* fixed = added(crate(kz::Vector3<float>(0, 0, 0), 0, false));
    // Both radii are equal in this first pass, so that both kinds of body are on before the
    // distances start to matter.
    m_track->activateObjectsInSphere(false, kOrigin, radius, 0.0f, radius, false, 0.0f, true, 1, false);
    ASSERT_TRUE(physicstest::inWorld(bodyOf(dynamic)));
    ASSERT_TRUE(physicstest::inWorld(bodyOf(fixed)));
    ASSERT_NE(bodyOf(dynamic)->getPhysicsFlags() & BulletObject::Dynamic, 0);
    ASSERT_EQ(bodyOf(fixed)->getPhysicsFlags() & BulletObject::Dynamic, 0);

    // Both at 0.9 r plus their own radius from the centre.
    const kz::Vector3<float> centre(0.9f * radius + bodyOf(dynamic)->getRadius(), 0, 0);
    // The distance was worked out from the dynamic box, so it means the same for the static one
    // only if both radii agree.
    ASSERT_FLOAT_EQ(bodyOf(dynamic)->getRadius(), bodyOf(fixed)->getRadius());
    tickPass(*m_track, centre, radius);

    EXPECT_FALSE(physicstest::inWorld(bodyOf(dynamic))) << "second radius 0.85 r";
    EXPECT_FALSE(m_track->getActivatedObjects().contains(bodyOf(dynamic)));
    EXPECT_FALSE(m_track->getPendingActivation().contains(dynamic)) << "looked at again by later passes";
    EXPECT_TRUE(physicstest::inWorld(bodyOf(fixed)));
    EXPECT_TRUE(m_track->getActivatedObjects().contains(bodyOf(fixed)));
}

// A body that leaves the sphere hands its last pose to its object between frames, with the
// dynamic poses: the Culler may walk the object and its scene group while the pass runs.
TEST_F(TrackPhysics, ASwitchedOffBodysObjectTakesItsLastPoseAtTheFrameHandOver)
{
    const float radius = 20.0f;
    BaseObject* fixed = added(crate(kz::Vector3<float>(0, 0, 0), 0, false));
    m_track->activateObjectsInSphere(false, kOrigin, radius, 0.0f, radius, false, 0.0f, true, 1, false);
    ASSERT_TRUE(physicstest::inWorld(bodyOf(fixed)));
    // Delivers whatever switching on has posted, so that the checks below see the effect of
    // switching off alone.
    m_track->getFrameHandOver().applyPosted();
    // The body was pushed 2 along x since its object last followed it.
    btTransform moved = bodyOf(fixed)->getBody()->getWorldTransform();
    moved.setOrigin(moved.getOrigin() + btVector3(2, 0, 0));
    // Moves the Bullet body directly and leaves its object behind, which creates the difference
    // that the hand-over must carry across.
    bodyOf(fixed)->getBody()->setWorldTransform(moved);
    const kz::Vector3<float> before = bodyOf(fixed)->getTransformedPosition();
    // The flag is cleared after the move, so finding it set later shows that the hand-over set it.
    groupOf(fixed)->removeFlag(BulletObject::kItemFlagBodyMoved);

    tickPass(*m_track, kz::Vector3<float>(900, 0, 0), radius);
    ASSERT_FALSE(physicstest::inWorld(bodyOf(fixed)));
    EXPECT_EQ(bodyOf(fixed)->getTransformedPosition(), before) << "untouched during the pass";
    EXPECT_EQ(groupOf(fixed)->getFlags() & BulletObject::kItemFlagBodyMoved, 0u);

    EXPECT_GE(m_track->getFrameHandOver().applyPosted(), 1);
    EXPECT_FLOAT_EQ(bodyOf(fixed)->getTransformedPosition().x, before.x + 2.0f);
    EXPECT_NE(groupOf(fixed)->getFlags() & BulletObject::kItemFlagBodyMoved, 0u) << "its group's bounds follow";
    // A posted pose is delivered once: the second call finds nothing left, so an old pose cannot
    // overwrite a later one.
    EXPECT_EQ(m_track->getFrameHandOver().applyPosted(), 0) << "once";
}

// A body whose object was scaled after its shape was made takes a new radius when it is switched on.
// The Culler reads the flags of the objects above it in the same frame: their bounds stay valid
// until the frame hand-over, while a radius measured on the Logic row meanwhile is the new one.
TEST_F(TrackPhysics, ASwitchedOnBodysNewRadiusReachesTheObjectsAboveItAtTheFrameHandOver)
{
    const float radius = 20.0f;
    BaseObject* scaled = crate(kz::Vector3<float>(0, 0, 0), 0, false);
    // The shape is made at scale 1 and the scale is changed only afterwards, so the shape no
    // longer fits its object until activation makes it anew.
    bodyOf(scaled)->refreshShape();
    const float unscaledRadius = bodyOf(scaled)->getRadius();
    ASSERT_GT(unscaledRadius, 0.0f);
    scaled->setScale(kz::Vector3<float>(2, 2, 2));
    scaled->updateTransformMatrix();
    added(scaled);
    ASSERT_EQ(bodyOf(scaled)->getBody(), nullptr);
    // The extent the Culler's frame stands on, cached on the object.
    const float before = scaled->getBoundingRadius(false);
    const uint16_t flags = scaled->getFlags();
    ASSERT_NE(flags & kz::OBJECT_FLAG_BOUNDS_VALID, 0);
    const float objectRadius = scaled->getRadius();
    // Drops anything posted by adding the object, so that the later hand-over carries only what
    // the pass posts.
    m_track->getFrameHandOver().applyPosted();

    tickPass(*m_track, kOrigin, radius);
    ASSERT_TRUE(physicstest::inWorld(bodyOf(scaled)));
    // Doubling the scale should about double the radius; 1.9 leaves some tolerance.
    EXPECT_GT(bodyOf(scaled)->getRadius(), 1.9f * unscaledRadius) << "the shape took the scale";
    EXPECT_EQ(scaled->getFlags(), flags) << "untouched during the pass";
    EXPECT_EQ(scaled->getRadius(), objectRadius);
    const float measured = scaled->getBoundingRadius(false);
    EXPECT_GT(measured, before) << "the Logic row measures the new extent";
    // Writing the cache here would change flags that the Culler reads in the same frame, so the
    // new extent is returned but not stored until the hand-over.
    EXPECT_EQ(scaled->getFlags(), flags) << "without caching it";

    m_track->getFrameHandOver().applyPosted();
    EXPECT_EQ(scaled->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID, 0) << "invalidated between frames";
    EXPECT_FLOAT_EQ(scaled->getBoundingRadius(false), measured);
    EXPECT_NE(scaled->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID, 0) << "and cached again";
    m_track->getFrameHandOver().applyPosted();
    // The extent was cached again two lines earlier. Had the change stayed in the queue, this
    // second hand-over would invalidate it once more.
    EXPECT_NE(scaled->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID, 0) << "once";

    // A body switched on again, with its shape at its scale, holds nothing back.
    tickPass(*m_track, kz::Vector3<float>(900, 0, 0), radius);
    // What switching off has posted is delivered before the extent is cached again, so the final
    // flag check depends only on the second switching on.
    m_track->getFrameHandOver().applyPosted();
    scaled->getBoundingRadius(false);
    tickPass(*m_track, kOrigin, radius);
    ASSERT_TRUE(physicstest::inWorld(bodyOf(scaled)));
    m_track->getFrameHandOver().applyPosted();
    EXPECT_NE(scaled->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID, 0);
}

TEST_F(TrackPhysics, JointsSwitchTheirBodiesOnAndKeepThemOnTogether)
{
    // A stack of two boxes joined in one scene object; a far crate joined to the top and a near
    // one, filed later (so switched on first), joined to the bottom.
    auto* stack = new kz::graphics::engine::SceneObject();
    crate(kz::Vector3<float>(0, 0, 0), 0, true, stack);
    BulletObject* bottom = bodyOf(stack);
    BulletObject* top = physicstest::makeBox(kz::Vector3<float>(0, 1, 0), true);
    stack->addChild(top);
    top->release();
    BaseObject* far = crate(kz::Vector3<float>(500, 0, 0));
    BaseObject* near = crate(kz::Vector3<float>(-2, 0, 0));
    // The joints form a chain from far through top and bottom to near. Far is therefore reached
    // only by following two joints from the stack's bottom box.
    stack->addConstraint(new TestJoint(bottom, top));
    stack->addConstraint(new TestJoint(top, bodyOf(far)));
    stack->addConstraint(new TestJoint(bottom, bodyOf(near)));
    added(stack);
    added(far);
    added(near);

    tickPass(*m_track, kOrigin, 10.0f);
    for (BulletObject* each : {bottom, top, bodyOf(far), bodyOf(near)}) {
        EXPECT_TRUE(physicstest::inWorld(each)) << "joined bodies come on wherever they are";
        EXPECT_TRUE(m_track->getActivatedObjects().contains(each));
    }
    EXPECT_FALSE(m_track->getPendingActivation().contains(bodyOf(near)))
        << "a body already switched on is not activated again through a joint";

    // The top of the stack is out of reach (second radius 8.5 plus its own radius), the bottom
    // is not: the stack stays on, and so does the near crate.
    const kz::Vector3<float> centre(0, -8.0f, 0);
    const float reach = 8.5f + top->getRadius();
    ASSERT_GE((top->getTransformedPosition() - centre).getLength(), reach);
    ASSERT_LT((bottom->getTransformedPosition() - centre).getLength(), reach);
    tickPass(*m_track, centre, 10.0f);
    // One body in reach holds its joined neighbours on. Taking the top away by its own distance
    // would tear the stack apart.
    for (BulletObject* each : {bottom, top, bodyOf(near)})
        EXPECT_TRUE(physicstest::inWorld(each));

    // All of the cluster out of reach: all of it goes off.
    tickPass(*m_track, kz::Vector3<float>(0, 0, -300), 10.0f);
    for (BulletObject* each : {bottom, top, bodyOf(far), bodyOf(near)}) {
        EXPECT_FALSE(physicstest::inWorld(each));
        EXPECT_FALSE(m_track->getActivatedObjects().contains(each));
    }
    EXPECT_EQ(m_track->getActivatedObjects().getCount(), 0);
    EXPECT_FALSE(m_track->getPendingActivation().contains(stack)) << "looked at again when the centre comes back";
}

TEST_F(TrackPhysics, AClusterLargerThanTheActivationListIsCutAndLoggedOncePerPass)
{
    // Bodies that may not be activated still take their place in the list while their object is
    // activated: 4999 of them beside the near box, and under each of the two far boxes joined to
    // it. The near object fills 5000 places, each far box finds 3000 left.
    const auto addInert = [](BaseObject* object, int count) {
        for (int i = 0; i < count; ++i) {
            BulletObject* box = physicstest::makeBox(kz::Vector3<float>(0, 0, 0), false);
            box->removePhysicsFlags(BulletObject::Independent);
            object->addChild(box);
            box->release();
        }
    };
    auto* near = new kz::graphics::engine::SceneObject();
    crate(kz::Vector3<float>(0, 0, 0), 0, true, near);
    addInert(near, 4999);
    BaseObject* farAhead = crate(kz::Vector3<float>(500, 0, 0));
    BaseObject* farBehind = crate(kz::Vector3<float>(-500, 0, 0));
    for (BaseObject* far : {farAhead, farBehind}) {
        // The boxes hang below the far body and not beside it, so they are gathered along with the
        // body when the joint leads there.
        addInert(bodyOf(far), 4999);
        near->addConstraint(new TestJoint(bodyOf(near), bodyOf(far)));
    }
    added(near);
    added(farAhead);
    added(farBehind);

    zvtest::LogCapture log;
    tickPass(*m_track, kOrigin, 10.0f);
    const std::string text = log.finish();

    size_t lines = 0;
    // Counts the occurrences of the message. Both far boxes overflow, each needing 5000 places
    // where 3000 are left, yet the pass may report it only once.
    for (size_t at = text.find("Activation list full"); at != std::string::npos;
         at = text.find("Activation list full", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << "once in the pass:\n" << text;
    EXPECT_TRUE(physicstest::inWorld(bodyOf(near)));
    for (BaseObject* far : {farAhead, farBehind}) {
        // The far bodies head their own parts of the list, so the cut falls on the inert boxes
        // behind them and the bodies still come on.
        EXPECT_TRUE(physicstest::inWorld(bodyOf(far))) << "a joined body comes first in its part of the list";
        EXPECT_FALSE(m_track->getPendingActivation().contains(bodyOf(far))) << "the rest waits for a later pass";
    }
}

} // namespace track_physics_test

