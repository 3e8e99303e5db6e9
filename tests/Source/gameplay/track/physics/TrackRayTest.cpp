#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tAllRayResultCallback.h"
#include "Source/gameplay/track/physics/tWorldEdgeContactResultCallback.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_ray_test {

using kz::BaseObject;
using kz::BulletObject;
using Vec3 = kz::Vector3<float>;
using Entry = TrackObjectData::Entry;

// Small worlds of static boxes, each under a root object of its own. The test keeps every root
// and its game data and lets them go after the track.
class TrackWorld : public testing::Test {
protected:
    ~TrackWorld() override
    {
        m_track.reset();
        for (BaseObject* root : m_roots)
            root->release();
    }

    // A root of the kind with a name, with game data when asked (of the entry, with the flags).
    BaseObject* root(const char* name, bool gameData, const Entry* entry = nullptr, uint16_t flags = 0,
                     uint8_t kind = kz::OBJECT_TYPE_DUMMY)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kind);
        made->setName(kz::HashKey(name));
        if (gameData) {
            m_data.push_back(std::make_unique<TrackObjectData>());
            m_data.back()->entry = entry;
            m_data.back()->flags = flags;
            made->setGameData(m_data.back().get());
        }
        m_roots.push_back(made);
        return made;
    }
    // A dummy child of the parent with a name.
    static BaseObject* dummy(BaseObject* parent, const char* name)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        made->setName(kz::HashKey(name));
        parent->addChild(made);
        made->release();
        return made;
    }
    // A static box body under the parent, in the world.
    static BulletObject* box(BaseObject* parent, const char* name, const Vec3& centre, const Vec3& half,
                             uint16_t flags = 0)
    {
        BulletObject* body = physicstest::makeBox(centre, false, half);
        body->setName(kz::HashKey(name));
        if (flags != 0)
            body->addFlag(flags);
        parent->addChild(body);
        body->release();
        BaseObject* top = parent;
        while (top->getParent() != nullptr)
            top = top->getParent();
        top->updateTransformMatrix();
        EXPECT_TRUE(body->createBody());
        body->addToWorld();
        EXPECT_TRUE(physicstest::inWorld(body));
        return body;
    }
    // The floor: a track object whose top face is the plane y = 0.
    BulletObject* floor()
    {
        return box(root("floor", true), "floor", Vec3(0, -0.5f, 0), Vec3(20, 0.5f, 20));
    }
    const Entry* entry(uint32_t id)
    {
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = id;
        return m_entries.back().get();
    }

    struct Hit {
        BaseObject* object = nullptr;
        Vec3 point{99, 99, 99};
        Vec3 normal{99, 99, 99};
        BaseObject* part = nullptr;
    };
    // Straight down from (x, 10, z) to (x, -10, z).
    Hit down(float x, float z, bool includeTerrain = false, bool bikesOnly = false, bool includeBikes = false,
             bool includeAll = false, bool terrainOnly = false)
    {
        Hit hit;
        hit.object = m_track->rayTest(Vec3(x, 10, z), Vec3(x, -10, z), hit.point, hit.normal, hit.part, includeTerrain,
                                      bikesOnly, includeBikes, includeAll, terrainOnly);
        return hit;
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<std::unique_ptr<TrackObjectData>> m_data;
    std::vector<BaseObject*> m_roots;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
};

// ---- Ray test ----

TEST_F(TrackWorld, RayFromInsideWaterHitsTheFloorAndAMissLeavesTheOutputsAlone)
{
    BulletObject* ground = floor();
    box(root("lake", true), "water_box", Vec3(0, 2, 0), Vec3(5, 2, 5));

    Hit hit;
    hit.object = m_track->rayTest(Vec3(0, 2, 0), Vec3(0, -5, 0), hit.point, hit.normal, hit.part, false, false, false,
                                  false, false);
    EXPECT_EQ(hit.object, ground);
    EXPECT_EQ(hit.part, ground);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);

    // Beside the floor: nothing, and every output as it was.
    const Hit miss = down(50, 0);
    EXPECT_EQ(miss.object, nullptr);
    EXPECT_EQ(miss.point, Vec3(99, 99, 99));
    EXPECT_EQ(miss.normal, Vec3(99, 99, 99));
    EXPECT_EQ(miss.part, nullptr);
}

TEST_F(TrackWorld, RaysPassThroughTheObjectsOfLiveEffects)
{
    BulletObject* ground = floor();
    BaseObject* smoke = root("smoke", true);
    BulletObject* puff = box(smoke, "puff", Vec3(0, 2, 0), Vec3(1, 1, 1));
    EXPECT_EQ(down(0, 0).object, puff);

    TrackTestAccess::makeEffectManager(*m_track);
    EffectManager* effects = m_track->getEffectManager();
    effects->registerEffect(new Effect(effects, smoke));
    EXPECT_EQ(down(0, 0).object, ground);
    effects->clear();
    EXPECT_EQ(down(0, 0).object, puff);
}

TEST_F(TrackWorld, RidersAndBikesAreHitOnlyWhenAskedFor)
{
    BulletObject* ground = floor();
    for (const char* dummyName : {"BikeDummy", "RiderDummy"}) {
        BaseObject* scene = root("SceneObject", false);
        BulletObject* part = box(dummy(scene, dummyName), "BikeBody", Vec3(0, 1, 0), Vec3(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(down(0, 0).object, ground) << dummyName;
        EXPECT_EQ(down(0, 0, false, false, true).object, part) << dummyName;
        scene->removeChildren();
    }
}

TEST_F(TrackWorld, TerrainFlagsDecideBetweenTerrainAndTrackObjects)
{
    BulletObject* ground =
        box(root("terrain", false, nullptr, 0, kz::OBJECT_TYPE_TERRAIN), "terrain", Vec3(0, -0.5f, 0), Vec3(20, 0.5f, 20));
    BulletObject* crate = box(root("crate", true), "crate", Vec3(5, 1, 0), Vec3(0.5f, 0.5f, 0.5f));
    BulletObject* bare = box(root("bare", false), "bare", Vec3(-5, 1, 0), Vec3(0.5f, 0.5f, 0.5f));
    struct Case {
        bool includeTerrain;
        bool terrainOnly;
        BaseObject* atCrate;
        BaseObject* atBare;
    };
    const Case cases[] = {
        {false, false, crate, nullptr}, // terrain and objects without game data are passed over
        {true, false, crate, bare},
        {true, true, ground, ground},
        {false, true, nullptr, nullptr}, // only terrain is kept, and terrain is not included
    };
    for (const Case& c : cases) {
        EXPECT_EQ(down(5, 0, c.includeTerrain, false, false, false, c.terrainOnly).object, c.atCrate)
            << c.includeTerrain << c.terrainOnly;
        EXPECT_EQ(down(-5, 0, c.includeTerrain, false, false, false, c.terrainOnly).object, c.atBare)
            << c.includeTerrain << c.terrainOnly;
    }
}

TEST_F(TrackWorld, InstancedPartsAnswerForTheirParentAndExcludedRootsAreNeverHit)
{
    BulletObject* ground = floor();
    BaseObject* lamp = root("lamp", true);
    BulletObject* shade = box(lamp, "shade", Vec3(0, 1, 0), Vec3(0.5f, 0.5f, 0.5f), kz::OBJECT_FLAG_INSTANCED);
    BaseObject* crate = root("crate", true);
    BulletObject* crateBody = box(crate, "crate", Vec3(5, 1, 0), Vec3(0.5f, 0.5f, 0.5f));

    const Hit onLamp = down(0, 0);
    EXPECT_EQ(onLamp.object, lamp);
    EXPECT_EQ(onLamp.part, shade);
    EXPECT_EQ(down(5, 0).object, crateBody);

    TrackTestAccess::markBrokenPiece(*m_track, crate);
    EXPECT_EQ(down(5, 0).object, ground);
    EXPECT_EQ(down(5, 0, true, false, true, true).object, ground);
}

TEST_F(TrackWorld, MarkersAndPhysicsOffObjectsStopARayOnlyWithIncludeAll)
{
    BulletObject* ground = floor();
    BulletObject* linePoint =
        box(root("point", true, entry(librarytypes::kDrivingLinePoint)), "p", Vec3(0, 1, 0), Vec3(0.5f, 0.5f, 0.5f));
    BulletObject* other =
        box(root("marker", true, entry(librarytypes::kBikeHolder)), "m", Vec3(5, 1, 0), Vec3(0.5f, 0.5f, 0.5f));
    BulletObject* off = box(root("off", true), "off", Vec3(-5, 1, 0), Vec3(0.5f, 0.5f, 0.5f),
                            kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
    const struct {
        float x;
        BulletObject* body;
    } cases[] = {{0, linePoint}, {5, other}, {-5, off}};
    for (const auto& c : cases) {
        EXPECT_EQ(down(c.x, 0).object, ground) << c.x;
        EXPECT_EQ(down(c.x, 0, false, false, false, true).object, c.body) << c.x;
    }
}

TEST(AllRayResultCallback, FilterMaskFollowsBikesOnlyThenIncludeTerrain)
{
    const struct {
        bool includeTerrain;
        bool bikesOnly;
        int mask;
    } cases[] = {{false, false, 0xBFFF}, {true, false, -1}, {false, true, 2}, {true, true, 2}};
    for (const auto& c : cases) {
        AllRayResultCallback::Filter filter;
        filter.includeTerrain = c.includeTerrain;
        filter.bikesOnly = c.bikesOnly;
        const AllRayResultCallback callback(btVector3(0, 0, 0), btVector3(0, 1, 0), filter, nullptr, nullptr);
        EXPECT_EQ(callback.m_collisionFilterMask, c.mask) << c.includeTerrain << c.bikesOnly;
        EXPECT_EQ(callback.m_collisionFilterGroup, 1);
        EXPECT_EQ(callback.m_closestHitFraction, 1.0f);
        EXPECT_EQ(callback.getHitPart(), -1);
    }
}

// ---- Picking ----

TEST_F(TrackWorld, PickingAnswersTheTopmostAncestorOfTheObjectUnderThePixel)
{
    floor();
    BaseObject* crate = root("crate", true);
    BulletObject* lid = box(dummy(crate, "lid"), "lid", Vec3(0, 1, 0), Vec3(1, 1, 1));
    auto* camera = new kz::graphics::engine::Camera();
    camera->setPosition(Vec3(0, 10, -10));
    camera->lookAt(Vec3(0, 2, 0));
    camera->setFieldOfView(1.0f);
    camera->setNear(1.0f);
    camera->setFar(100.0f);
    camera->setAspectFactor(0.75f);
    camera->updateMatrices();
    const kz::Vector2<float> viewport(800, 600);

    // Without a terrain the terrain test finds no crossing and the object stands.
    for (bool terrainTest : {false, true}) {
        BaseObject* first = nullptr;
        Vec3 point;
        Vec3 direction;
        EXPECT_EQ(m_track->pickObjectAtScreenPoint(*camera, kz::Vector2<float>(400, 300), viewport, 100.0f, first,
                                                   point, direction, terrainTest, false),
                  crate);
        EXPECT_EQ(first, lid);
        EXPECT_NEAR(point.y, 2.0f, 1e-3f); // the lid's top face, straight on the view axis
        EXPECT_NEAR(point.z, 0.0f, 1e-3f);
        EXPECT_NEAR(direction.getLength(), 1.0f, 1e-5f);
    }
    // A first hit the caller already has is kept; out of reach nothing is picked.
    BaseObject* first = crate;
    Vec3 point(7, 7, 7);
    Vec3 direction;
    EXPECT_EQ(m_track->pickObjectAtScreenPoint(*camera, kz::Vector2<float>(400, 300), viewport, 5.0f, first, point,
                                               direction, false, false),
              nullptr);
    EXPECT_EQ(first, crate);
    EXPECT_EQ(point, Vec3(7, 7, 7));
    camera->release();
}

// ---- World edge ----

// One contact of the probe with a collision object owned by the object, fed to the callback as
// the world would: probe first, the touched object second.
void feedContact(WorldEdgeContactResultCallback& edge, BaseObject* touched, const Vec3& onProbe, const Vec3& normal,
                 float distance)
{
    btCollisionObject probe;
    btCollisionObject other;
    kz::BulletWorld::setOwner(other, touched);
    const btTransform identity = btTransform::getIdentity();
    btCollisionObjectWrapper probeWrap(nullptr, nullptr, &probe, identity, -1, -1);
    btCollisionObjectWrapper otherWrap(nullptr, nullptr, &other, identity, -1, -1);
    const btVector3 n = kz::toBullet(normal);
    const btVector3 a = kz::toBullet(onProbe);
    btManifoldPoint point(a, a - n * distance, n, distance);
    point.m_positionWorldOnA = a;
    point.m_positionWorldOnB = a - n * distance;
    edge.addSingleResult(point, &probeWrap, 0, 0, &otherWrap, 0, 0);
}

TEST_F(TrackWorld, TwoHardLimitContactsMoveTheHardPointByBothCorrections)
{
    BaseObject* limit = root("world_limit_hard", false);
    BaseObject* wallA = dummy(limit, "a");
    BaseObject* wallB = dummy(limit, "b");
    WorldEdgeContactResultCallback edge;
    feedContact(edge, wallA, Vec3(1, 2, 3), Vec3(1, 0, 0), -0.5f);
    EXPECT_EQ(edge.getHardPoint(), Vec3(1.5f, 2, 3));
    feedContact(edge, wallB, Vec3(7, 7, 7), Vec3(0, 1, 0), -0.25f);
    EXPECT_EQ(edge.getFlags(), WorldEdgeContactResultCallback::FlagHardLimit);
    EXPECT_EQ(edge.getHardPoint(), Vec3(1.5f, 2.25f, 3));
    EXPECT_EQ(edge.getPush(), Vec3(0.25f, 0.0625f, 0));
    const Vec3 direction = edge.getPushDirection();
    EXPECT_NEAR(direction.getLength(), 1.0f, 1e-6f);
    EXPECT_EQ(edge.getPush(), direction);
    EXPECT_EQ(edge.getSquaredDepthSum(), 0.0f); // hard limits add no depth
}

TEST_F(TrackWorld, WaterOfAnObjectKeptOutOfActivationCountsOnlyAsItsLimit)
{
    const Entry* lake = entry(librarytypes::kWaterC);
    for (uint16_t flags : {uint16_t(0), uint16_t(0x80)}) {
        BaseObject* soft = root("world_limit_soft", true, lake, flags);
        BaseObject* water = dummy(soft, "surface");
        WorldEdgeContactResultCallback edge;
        feedContact(edge, water, Vec3(0, 1, 0), Vec3(0, 1, 0), -0.5f);
        const uint32_t water4 = flags == 0 ? WorldEdgeContactResultCallback::FlagWater : 0;
        EXPECT_EQ(edge.getFlags(), WorldEdgeContactResultCallback::FlagSoftLimit | water4) << flags;
        EXPECT_EQ(edge.getWaterContactCount(), flags == 0 ? 1 : 0);
        // The soft limit's own point (the last contact) and its depth, plus the water's.
        EXPECT_EQ(edge.getSoftPoint(), Vec3(0, 1.5f, 0));
        EXPECT_EQ(edge.getSquaredDepthSum(), flags == 0 ? 0.5f : 0.25f);
    }
}

TEST_F(TrackWorld, ProbeTouchingNothingSeesNothingAndMovesNothing)
{
    TrackTestAccess::createProbe(*m_track);
    floor();
    WorldEdgeContactResultCallback edge;
    ASSERT_TRUE(m_track->testWorldEdge(Vec3(0, 5, 0), edge));
    EXPECT_EQ(edge.getFlags(), 0u);
    EXPECT_EQ(edge.getPushDirection(), Vec3());

    // Before any area-volume load the bounds are far away and the save box is empty: a position
    // far from the origin stays where it is.
    Vec3 position(5000, 300, -7000);
    EXPECT_FALSE(m_track->clampToWorldLimits(position, true, 0.0f, 0.0f));
    EXPECT_EQ(position, Vec3(5000, 300, -7000));
}

TEST_F(TrackWorld, ClampKeepsSaveBoxPositionsAndPushesOthersOffAHardLimit)
{
    TrackTestAccess::createProbe(*m_track);
    // A hard edge whose inner face is the plane x = 97, beyond a save box of +-50.
    box(root("world_limit_hard", false), "edge", Vec3(102, 0, 0), Vec3(5, 50, 50));
    const float limits[12] = {-100, -100, -100, 100, 100, 100, -50, -50, -50, 50, 50, 50};
    m_track->setWorldLimits(limits);

    Vec3 inside(10, 0, 0);
    EXPECT_FALSE(m_track->clampToWorldLimits(inside, false, 0.0f, 0.0f));
    EXPECT_EQ(inside, Vec3(10, 0, 0));
    // The margin shrinks the save box: the same point is tested when the margin reaches it.
    Vec3 nearEdge(45, 0, 0);
    EXPECT_FALSE(m_track->clampToWorldLimits(nearEdge, false, 0.0f, 10.0f));
    EXPECT_EQ(nearEdge, Vec3(45, 0, 0));

    // Clamped to x = 100 inside the edge, then put on its face and 0.05 further out.
    Vec3 outside(200, 0, 0);
    EXPECT_TRUE(m_track->clampToWorldLimits(outside, false, 0.0f, 0.0f));
    EXPECT_NEAR(outside.x, 97.0f - 0.05f, 1e-3f);
    EXPECT_NEAR(outside.y, 0.0f, 1e-3f);
    EXPECT_NEAR(outside.z, 0.0f, 1e-3f);

    // Water whose surface is the plane y = 0: a point 1 under it is mirrored above the surface
    // by the probe's depth (1 + its radius), only when soft limits are asked for.
    box(root("lake", true), "water_box", Vec3(-80, -5, 0), Vec3(10, 5, 10));
    for (bool soft : {false, true}) {
        Vec3 underWater(-80, -1, 0);
        EXPECT_EQ(m_track->clampToWorldLimits(underWater, soft, 0.0f, 0.0f), soft);
        EXPECT_NEAR(underWater.y, soft ? 1.05f : -1.0f, 1e-3f) << soft;
        EXPECT_NEAR(underWater.x, -80.0f, 1e-3f) << soft;
    }
}

} // namespace track_ray_test
