/*
 * Moves a point over a terrain and checks which of its 256 × 256 collision blocks get shapes and
 * which also get rigid bodies in a Bullet world. Blocks inside the radius get bodies, while a
 * wider ring gets shapes ahead of need, partly on worker threads. The expected sets come from a
 * separate distance calculation over the whole grid. Tests therefore wait for the workers before
 * they look at shapes, whereas bodies within the radius are already there when a waiting
 * activation returns. The last test uses the finished blocks for ray casts and a falling box.
 */
#include "kz/graphics/engine/terrain/kzTerrainObject.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSolver.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/kz/graphics/engine/terrain/TerrainTestKit.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <set>
#include <utility>

namespace collisionblockstest {

using kz::graphics::engine::TerrainObject;
using Block = std::pair<int32_t, int32_t>;

// A terrain of the default size over hm:/terrain.game, a physics world (service 38) and two
// workers (service 28) building the blocks.
class CollisionBlocksTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Clock and thread manager come before the workers, and both services are registered
        // before the terrain is created, so it can find them from its first activation on.
        kz::time::initClock();
        kz::thread::ThreadManager::createInstance();
        m_workers.reset(kz::thread::WorkManager::create(2));
        kz::registerService(m_workers.get(), kz::ServiceWorkManager);
        m_world.setGravity(btVector3(0, -10, 0));
        kz::registerService(&m_bullet, kz::ServicePhysicsWorld);

        m_terrain = new TerrainObject();
        m_terrain->setName(kz::HashKey("terrain", true));
        m_terrain->setDataPath("hm:/");
        m_terrain->loadHeightMap();
    }
    void TearDown() override
    {
        // The terrain is released while the physics world and the workers are still registered,
        // since its blocks may have bodies in the one and jobs in the other. The active block
        // count is static, shared by all terrains, so 0 shows that no block was left behind for
        // the next test.
        m_terrain->release();
        EXPECT_EQ(TerrainObject::getActiveBlockCount(), 0);
        for (btRigidBody* body : m_dropped) {
            m_world.removeRigidBody(body);
            // A Bullet body does not own its shape. The shape is fetched and deleted through the
            // body, so this has to come before the body itself is deleted.
            delete body->getCollisionShape();
            delete body;
        }
        // The services are withdrawn before the objects behind them go, and the workers end before
        // the thread manager does.
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceWorkManager);
        m_workers.reset();
        kz::thread::ThreadManager::destroyInstance();
    }

    std::set<Block> blocksWithShapes() const
    {
        std::set<Block> blocks;
        for (int32_t bz = 0; bz < 256; ++bz) {
            for (int32_t bx = 0; bx < 256; ++bx) {
                if (m_terrain->getBlockShape(bx, bz) != nullptr)
                    blocks.insert({bx, bz});
            }
        }
        return blocks;
    }
    std::set<Block> blocksWithBodies() const
    {
        std::set<Block> blocks;
        for (int32_t bz = 0; bz < 256; ++bz) {
            for (int32_t bx = 0; bx < 256; ++bx) {
                if (m_terrain->getBlockBody(bx, bz) != nullptr)
                    blocks.insert({bx, bz});
            }
        }
        return blocks;
    }
    // Blocks whose distance term (as the activation computes it) is below r² · factor.
    static std::set<Block> blocksWithin(float px, float pz, float radius, float factor)
    {
        std::set<Block> blocks;
        for (int32_t bz = 0; bz < 256; ++bz) {
            for (int32_t bx = 0; bx < 256; ++bx) {
                // The expression comes to (bx - 128) · 16 + 8, the middle of a block 16 units
                // wide: block 128 spans 0 to 16 and has its centre at 8.
                const float dx = px - ((float(bx) - 0.5f - 128.0f) * 16.0f + 16.0f);
                const float dz = pz - ((float(bz) - 0.5f - 128.0f) * 16.0f + 16.0f);
                // The factor applies to the squared radius, so 1.5 widens the radius by about
                // 1.22: a radius of 40 reaches to about 49.
                if (dx * dx + dz * dz < factor * radius * radius)
                    blocks.insert({bx, bz});
            }
        }
        return blocks;
    }
    void waitForJobs() { m_workers->waitUntilIdle(); }

    kz::ServiceRegistry m_services;
    // Declaration order matters below: the world is built from the dispatcher, broadphase, solver
    // and configuration, and m_bullet points to the world. Members are destroyed in reverse, so
    // the users go before what they use.
    terraintest::MountedHeightFiles m_files;
    std::unique_ptr<kz::thread::WorkManager> m_workers;
    btDefaultCollisionConfiguration m_configuration;
    btCollisionDispatcher m_dispatcher{&m_configuration};
    btDbvtBroadphase m_broadphase;
    kz::PhysicsSolver m_solver;
    kz::PhysicsDynamicsWorld m_world{&m_dispatcher, &m_broadphase, &m_solver, &m_configuration};
    kz::BulletWorld m_bullet{&m_world};
    TerrainObject* m_terrain = nullptr;
    std::vector<btRigidBody*> m_dropped;
};

TEST_F(CollisionBlocksTest, WaitingLeavesEveryBlockWithinTheRadiusWithItsBody)
{
    struct Case {
        float x, z, radius;
    };
    // The origin, a point near the west edge, one beyond a corner whose radius still reaches
    // blocks, and one so far outside that both expected sets are empty.
    const Case cases[] = {{0.0f, 0.0f, 30.0f}, {-1030.0f, 500.0f, 40.0f}, {2100.0f, 2100.0f, 100.0f}, {-5000.0f, 3000.0f, 20.0f}};
    for (const Case& c : cases) {
        // Each case starts with no blocks and a fresh window, so nothing from the previous point
        // can satisfy it.
        m_terrain->releaseAllBlocks();
        m_terrain->resetBlockWindow();
        m_terrain->activateBlocksInRadius(true, kz::Vector3<float>(c.x, 0.0f, c.z), c.radius, true);
        // The window stays inside the grid, whatever the point.
        const TerrainObject::BlockBox& box = m_terrain->getBlockBox();
        EXPECT_GE(box.minX, 0);
        EXPECT_GE(box.minZ, 0);
        EXPECT_LE(box.maxX, 255);
        EXPECT_LE(box.maxZ, 255);
        // Checked before the workers are idle, because the waiting call itself promises the
        // bodies. For the first case the limit is 900: centres at (8, 8) and (24, 8) give 128 and
        // 640 and get bodies, but (24, 24) gives 1152 and does not.
        EXPECT_EQ(blocksWithBodies(), blocksWithin(c.x, c.z, c.radius, 1.0f)) << c.x << "," << c.z;
        waitForJobs();
        // The limit is now 1350, so the blocks at (24, 24) with 1152 have shapes. These may come
        // from workers, hence the wait: 16 blocks in all against 12 bodies.
        EXPECT_EQ(blocksWithShapes(), blocksWithin(c.x, c.z, c.radius, 1.5f)) << c.x << "," << c.z;
    }
}

TEST_F(CollisionBlocksTest, ASecondCallWithTheSamePointQueuesNothing)
{
    const kz::Vector3<float> point(100.0f, 0.0f, -200.0f);
    m_terrain->activateBlocksInRadius(true, point, 50.0f, true);
    waitForJobs();
    const int32_t active = TerrainObject::getActiveBlockCount();
    const std::set<Block> shapes = blocksWithShapes();
    // Block (134, 115) has its centre at x = 6 · 16 + 8 = 104 and z = -13 · 16 + 8 = -200, only 4
    // units from the point. Keeping its pointer lets the test tell a kept shape from one built
    // again.
    const btCollisionShape* someShape = m_terrain->getBlockShape(134, 115);
    ASSERT_NE(someShape, nullptr);
    const int bodies = m_world.getNumCollisionObjects();
    m_terrain->activateBlocksInRadius(true, point, 50.0f, true);
    EXPECT_EQ(TerrainObject::getActiveBlockCount(), active);
    EXPECT_EQ(m_workers->getQueuedCount(), 0);
    EXPECT_EQ(blocksWithShapes(), shapes);
    EXPECT_EQ(m_terrain->getBlockShape(134, 115), someShape);
    EXPECT_EQ(m_world.getNumCollisionObjects(), bodies);
}

TEST_F(CollisionBlocksTest, AFarMoveDropsTheOldWindowAndPhysicsOffMakesNoBodies)
{
    m_terrain->activateBlocksInRadius(true, kz::Vector3<float>(0.0f, 0.0f, 0.0f), 40.0f, true);
    waitForJobs();
    ASSERT_FALSE(blocksWithBodies().empty());
    // The two points are far more than two radii apart, so their windows share no block and any
    // leftover of the first would show in the sets.
    m_terrain->activateBlocksInRadius(true, kz::Vector3<float>(1000.0f, 0.0f, 1000.0f), 40.0f, true);
    waitForJobs();
    EXPECT_EQ(blocksWithBodies(), blocksWithin(1000.0f, 1000.0f, 40.0f, 1.0f));
    EXPECT_EQ(blocksWithShapes(), blocksWithin(1000.0f, 1000.0f, 40.0f, 1.5f));
    EXPECT_EQ(TerrainObject::getActiveBlockCount(), int32_t(blocksWithin(1000.0f, 1000.0f, 40.0f, 1.5f).size()));

    // Without deactivation the old blocks stay.
    m_terrain->activateBlocksInRadius(false, kz::Vector3<float>(-1000.0f, 0.0f, 0.0f), 40.0f, true);
    waitForJobs();
    // Block 190 has its centre at 62 · 16 + 8 = 1000, so this is the block right at the previous
    // point.
    EXPECT_TRUE(blocksWithShapes().count({190, 190}) == 1);

    // Physics off: shapes but no bodies for a new window.
    m_terrain->releaseAllBlocks();
    // The flag is set first and updateVisibility follows, so the terrain has taken up the hidden
    // state before the new window is activated.
    m_terrain->setFlags(m_terrain->getFlags() | kz::OBJECT_FLAG_HIDE);
    m_terrain->updateVisibility(nullptr);
    m_terrain->activateBlocksInRadius(true, kz::Vector3<float>(300.0f, 0.0f, 300.0f), 40.0f, true);
    waitForJobs();
    EXPECT_TRUE(blocksWithBodies().empty());
    EXPECT_EQ(blocksWithShapes(), blocksWithin(300.0f, 300.0f, 40.0f, 1.5f));
}

// Rays straight down onto the blocks' vertices meet the ground where the height map has it, and
// a box dropped onto it comes to rest there.
TEST_F(CollisionBlocksTest, RaysAndABoxMeetTheGroundOfTheHeightMap)
{
    const kz::Vector3<float> centre(-400.0f, 0.0f, 700.0f);
    m_terrain->activateBlocksInRadius(true, centre, 40.0f, true);
    int32_t hits = 0;
    // Within 27 units of the centre: every block there is within 40 of it.
    for (float dx = -19.0f; dx <= 19.0f; dx += 1.0f) {
        // The steps are exact in float, giving 39 values of dx and 19 of dz. The farthest ray is
        // about 26.2 from the centre and a block's own centre at most 11.4 further, which stays
        // below 40.
        for (float dz = -18.0f; dz <= 18.0f; dz += 2.0f) {
            const float x = centre.x + dx;
            const float z = centre.z + dz;
            btCollisionWorld::ClosestRayResultCallback ray(btVector3(x, 1000.0f, z), btVector3(x, -10.0f, z));
            m_world.rayTest(btVector3(x, 1000.0f, z), btVector3(x, -10.0f, z), ray);
            ASSERT_TRUE(ray.hasHit()) << x << "," << z;
            const float ground = m_terrain->getHeightAt(kz::Vector3<float>(x, 0.0f, z), true);
            // The tolerance is one step of a 16-bit height over a range of 512, about 0.0078, plus
            // a little for rounding in the ray test.
            EXPECT_NEAR(ray.m_hitPointWorld.y(), ground, 512.0f / 65536.0f + 1e-3f) << x << "," << z;
            ++hits;
        }
    }
    EXPECT_EQ(hits, 39 * 19);

    const float ground = m_terrain->getHeightAt(centre, true);
    auto* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    // Without this inertia the body could not rotate, and so could not tilt to lie on sloping
    // ground.
    shape->calculateLocalInertia(1.0f, inertia);
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(centre.x, ground + 5.0f, centre.z));
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, shape, inertia);
    info.m_startWorldTransform = start;
    auto* box = new btRigidBody(info);
    // From here on TearDown removes the box from the world and deletes it together with its shape.
    m_dropped.push_back(box);
    m_world.addRigidBody(box);
    // 300 steps of 1/60 s are 5 seconds. The bottom of the box falls 4.5 units, which takes about
    // 0.95 s at a gravity of 10, so about 4 seconds are left for settling.
    for (int step = 0; step < 300; ++step)
        m_world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    // The ground here slopes gently: the box rests with its centre half its edge above it.
    EXPECT_NEAR(box->getWorldTransform().getOrigin().y(), ground + 0.5f, 0.1f);
    // The low speed tells a box at rest from one that merely passes the right height.
    EXPECT_LT(box->getLinearVelocity().length(), 0.05f);
}

} // namespace collisionblockstest
