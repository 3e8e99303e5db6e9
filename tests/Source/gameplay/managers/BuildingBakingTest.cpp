// Baking of procedural buildings: the scheduler over an injected viewer and camera, bake jobs on a
// work manager with real workers, and the scene changes applied between frames.
#include "tests/Source/gameplay/managers/BuildingTestWorld.h"

#include "Source/gameplay/managers/tBakerJob.h"
#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace buildingtest;

namespace building_baking_test {

// The gate every merge waits at, and what passed it: outside the world, which a shutdown deletes
// while the test still opens the gate.
std::atomic<bool> g_hold{false};
// Raised as a merge reaches the gate, before it blocks there, so a test that waits for this to
// leave zero knows that a worker is inside a merge and no longer just queued.
std::atomic<int> g_entered{0};
// Raised after the real merge has returned, so it counts finished merges, not started ones.
std::atomic<int> g_merged{0};

// Close the gate before the ticks that hand jobs over: a merge that has already passed it is not
// held.
void holdMerges()
{
    g_hold.store(true);
}

// The value changes before the notify, because a woken waiter checks the flag again and would go
// back to sleep if it still read true. Calling this with no one waiting does no harm, so set-up
// and clean-up call it freely.
void releaseMerges()
{
    g_hold.store(false);
    g_hold.notify_all();
}

// The test world with a view: the viewer stands where the test puts it, the camera sees what the
// test lets it see, and every merge can be held at its start.
class BakeWorld : public TestWorld {
public:
    // The position is written even when there is no view; the return value alone tells the
    // scheduler whether it may use it.
    bool bakeViewer(kz::Vector3<float>& position) const override
    {
        position = viewer;
        return hasView;
    }
    // Answers the same for every sphere and ignores the radius. Each centre asked about is
    // recorded, which lets a test see which groups were looked at in a tick.
    bool isSphereVisible(const kz::Vector3<float>& centre, float) const override
    {
        looks.push_back(centre);
        return visible;
    }
    kz::thread::WorkManager* workManager() const override { return pool; }
    // Called by the bake jobs on worker threads, which is why it touches only atomics and the two
    // meshes. While the gate is closed the worker stays blocked here, and anything that waits for
    // the job blocks with it.
    void bakeMeshes(kz::graphics::engine::BakedMeshObject& first,
                    kz::graphics::engine::BakedMeshObject& second) override
    {
        g_entered.fetch_add(1);
        g_entered.notify_all();
        g_hold.wait(true);
        BuildingWorld::bakeMeshes(first, second);
        g_merged.fetch_add(1);
    }
    kz::Octree<kz::OctreeItem>* sceneTable() const override { return &table; }

    kz::Vector3<float> viewer{0.0f, 0.0f, 0.0f};
    bool hasView = true;
    bool visible = true;
    kz::thread::WorkManager* pool = nullptr;
    mutable kz::Octree<kz::OctreeItem> table{8192.0f, 1.0f};
    // Grows with every visibility question and is emptied only by the test that reads it.
    mutable std::vector<kz::Vector3<float>> looks;
};

using BakedBuildings = BuildingsOf<BakeWorld>;

// A work manager with real workers, for the life of a test.
struct BakePool {
    // The gate and the counters are globals and keep their values from the test before, so they
    // are set back before any worker exists. The thread manager comes up ahead of the work manager
    // that runs on it.
    BakePool()
    {
        releaseMerges();
        g_entered = 0;
        g_merged = 0;
        kz::thread::ThreadManager::createInstance();
        pool.reset(kz::thread::WorkManager::create(2));
    }
    ~BakePool()
    {
        // Reset by hand, since a member is otherwise destroyed only after the destructor's body,
        // when the thread manager would already be gone.
        pool.reset();
        kz::thread::ThreadManager::destroyInstance();
    }
    std::unique_ptr<kz::thread::WorkManager> pool;
};

// Far outside the bake margin of buildings that stand near the origin.
const kz::Vector3<float> kFar(5000.0f, 0.0f, 0.0f);

// Logic ticks, each followed by the frame's preparation.
void runTicks(BakedBuildings& b, int ticks)
{
    // Sixteen ticks give each group one look, so the number of ticks chooses how many steps a
    // group can take: a first look can start its job, a later one can show the result.
    for (int i = 0; i < ticks; ++i) {
        b.manager.updateBaking();
        b.manager.applyBakeChanges();
    }
}

// Ticks until every job handed over has merged (the pool drained in between).
void runUntilSettled(BakedBuildings& b, BakePool& pool, int ticks = 48)
{
    // The default of 48 ticks is three looks per group. The gate must be open here, or the wait
    // for an idle pool would not return while a merge is held.
    for (int i = 0; i < ticks; ++i) {
        b.manager.updateBaking();
        pool.pool->waitUntilIdle();
        b.manager.applyBakeChanges();
    }
}

// A missing group gives all bits set, which equals neither 0 nor the shown flags, so a wrong id
// fails the comparison instead of passing as unbaked.
uint32_t flagsOf(const BuildingSeed& seed, int32_t id)
{
    const BuildingBakeGroup* group = seed.findBakeGroup(id);
    return group != nullptr ? group->flags : 0xFFFFFFFFu;
}

bool drawn(const kz::BaseObject* block)
{
    return (block->getFlags() & kz::OBJECT_FLAG_HIDE) == 0;
}

// A building of two bake groups: cells (0..1, 4, 0) and (4, 4, 0).
BuildingSeed* twoGroups(BakedBuildings& b)
{
    return b.tower({{0, 4, 0}, {1, 4, 0}, {4, 4, 0}});
}

// The end state of a bake: job started, result ready and meshes in the scene. A finished job whose
// group has not been seen since lacks the last flag.
constexpr uint32_t kShownFlags = BuildingBakeGroup::kJobStarted | BuildingBakeGroup::kBaked | BuildingBakeGroup::kShown;

} // namespace building_baking_test

using namespace building_baking_test;

TEST(BuildingBaking, TheSchedulersEdgeCases)
{
    struct Case {
        const char* name;
        std::function<void(BakedBuildings&, BakePool&, BuildingSeed&)> run;
    };
    const Case cases[] = {
        {"a group that stays out of view is never baked",
         [](BakedBuildings& b, BakePool& pool, BuildingSeed& seed) {
             // The distance would allow a bake, so the view alone must hold it back through four
             // looks per group.
             b.world->viewer = kFar;
             b.world->visible = false;
             runUntilSettled(b, pool, 64);
             for (const BuildingBakeGroup* group : seed.getBakeGroups())
                 EXPECT_EQ(group->flags, 0u);
             EXPECT_EQ(g_merged.load(), 0);
         }},
        {"a job that finished out of view shows its meshes the first time the group is seen",
         [](BakedBuildings& b, BakePool& pool, BuildingSeed& seed) {
             // One round in view hands the jobs over. Their results could be shown only at a
             // second look, and the view is turned off before that comes.
             b.world->viewer = kFar;
             runTicks(b, 16);
             pool.pool->waitUntilIdle();
             b.world->visible = false;
             runTicks(b, 16);
             for (const BuildingBakeGroup* group : seed.getBakeGroups()) {
                 EXPECT_EQ(group->flags, BuildingBakeGroup::kJobStarted | BuildingBakeGroup::kBaked);
                 EXPECT_EQ(group->holder, nullptr);
             }
             EXPECT_EQ(b.world->table.getCount(), 0);
             b.world->visible = true;
             runTicks(b, 16);
             for (const BuildingBakeGroup* group : seed.getBakeGroups()) {
                 EXPECT_EQ(group->flags, kShownFlags);
                 ASSERT_NE(group->holder, nullptr);
                 EXPECT_TRUE(b.world->table.hasObject(group->holder));
             }
             // The meshes now stand in for the blocks, so every block must be hidden.
             for (kz::BaseObject* block : seed.getObjects())
                 EXPECT_FALSE(drawn(block));
         }},
        {"hiding the building hides its shown meshes with its blocks, and showing it shows them again",
         [](BakedBuildings& b, BakePool& pool, BuildingSeed& seed) {
             b.world->viewer = kFar;
             runUntilSettled(b, pool);
             ASSERT_EQ(flagsOf(seed, 1), kShownFlags);
             // Hiding comes first and showing second, on the same holders: they must survive being
             // hidden, or there would be nothing to show again.
             for (const bool hidden : {true, false}) {
                 seed.setHidden(hidden);
                 for (const BuildingBakeGroup* group : seed.getBakeGroups()) {
                     ASSERT_NE(group->holder, nullptr);
                     EXPECT_EQ(b.world->hiddenGroups.count(group->holder), hidden ? 1u : 0u) << group->id;
                 }
             }
         }},
        {"a group within the margin is never baked",
         [](BakedBuildings& b, BakePool& pool, BuildingSeed& seed) {
             b.world->viewer = seed.cellWorldPosition(*seed.findCell(0, 4, 0)) + kz::Vector3<float>(0.0f, 100.0f, 0.0f);
             runUntilSettled(b, pool, 64);
             EXPECT_EQ(flagsOf(seed, 1), 0u);
         }},
        {"shown meshes go when the viewer comes near and come back when it leaves",
         [](BakedBuildings& b, BakePool& pool, BuildingSeed& seed) {
             b.world->viewer = kFar;
             runUntilSettled(b, pool);
             ASSERT_EQ(flagsOf(seed, 1), kShownFlags);
             b.world->viewer = seed.findBakeGroup(1)->centre;
             // No drain of the pool is needed, as a near group only drops what it has and starts
             // no job.
             runTicks(b, 16);
             EXPECT_EQ(flagsOf(seed, 1), 0u);
             EXPECT_EQ(seed.findBakeGroup(1)->holder, nullptr);
             EXPECT_EQ(seed.findBakeGroup(1)->job, nullptr);
             EXPECT_TRUE(drawn(seed.findCell(0, 4, 0)->faces[BuildingSide::XNeg].block));
             b.world->viewer = kFar;
             runUntilSettled(b, pool);
             EXPECT_EQ(flagsOf(seed, 1), kShownFlags);
             EXPECT_EQ(flagsOf(seed, 2), kShownFlags);
             // Two groups baked twice, one merge per job: 2 + 2 = 4. A count of 3 would mean that
             // the second group had kept its meshes.
             EXPECT_EQ(g_merged.load(), 4) << "both groups lie within the margin of the first one's centre";
         }},
        {"a building being moved is not scheduled; ending the move starts it again",
         [](BakedBuildings& b, BakePool& pool, BuildingSeed& seed) {
             b.world->viewer = kFar;
             std::vector<kz::BaseObject*> markers;
             seed.beginMove({seed.findCell(0, 4, 0)->faces[BuildingSide::XNeg].block}, markers);
             runUntilSettled(b, pool, 32);
             // The building's own tick stays at 0 although the manager was updated 32 times, so a
             // moving building is passed over before its tick is counted.
             EXPECT_EQ(seed.getBakeTick(), 0);
             EXPECT_EQ(flagsOf(seed, 1), 0u);
             std::vector<kz::BaseObject*> blocks;
             seed.endMove(markers, blocks);
             runUntilSettled(b, pool);
             EXPECT_EQ(flagsOf(seed, 1), kShownFlags);
         }},
        {"fully open blocks are never merged nor hidden",
         [](BakedBuildings& b, BakePool& pool, BuildingSeed& seed) {
             kz::BaseObject* open = seed.findCell(0, 4, 0)->faces[BuildingSide::ZNeg].block;
             seed.setWallType(open, WallType::Empty);
             // The wall type takes effect on the block when the cells are generated, so the block
             // is open only after this call.
             seed.generate(0, false);
             ASSERT_EQ(b.world->brokenMatrixOf(open), 11111u);
             b.world->viewer = kFar;
             // A held merge keeps the job attached to its group, so its source objects can be
             // counted before it finishes.
             holdMerges();
             runTicks(b, 16);
             const BuildingBakeGroup* group = seed.findBakeGroup(1);
             ASSERT_NE(group->job, nullptr);
             // Cells (0, 4, 0) and (1, 4, 0): ten faces, one of them open.
             EXPECT_EQ(group->job->getFirst()->getSourceObjectCount(), 9);
             // Two cells have twelve faces, the two where they touch carry no block, and the open
             // one is left out: 12 - 2 - 1 = 9 in each mesh.
             EXPECT_EQ(group->job->getSecond()->getSourceObjectCount(), 9);
             // Must come before settling, which waits for the very job that is held.
             releaseMerges();
             runUntilSettled(b, pool);
             EXPECT_EQ(flagsOf(seed, 1), kShownFlags);
             EXPECT_TRUE(drawn(open));
             EXPECT_FALSE(drawn(seed.findCell(0, 4, 0)->faces[BuildingSide::XNeg].block));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the buildings so that it is destroyed after them: the world points at
        // this pool and jobs may still be running when it goes.
        BakePool pool;
        BakedBuildings b;
        b.world->pool = pool.pool.get();
        BuildingSeed* seed = twoGroups(b);
        ASSERT_EQ(seed->getBakeGroups().getCount(), 2);
        c.run(b, pool, *seed);
        // A failed assertion leaves the case's lambda early, perhaps with the gate closed. Opening
        // it here lets the destructors below finish.
        releaseMerges();
    }
}

TEST(BuildingBaking, EachGroupIsLookedAtOnceInSixteenTicksInStaggeredOrder)
{
    BakePool pool;
    BakedBuildings b;
    b.world->pool = pool.pool.get();
    b.world->visible = false;
    // Every floor from 2 up has a level, so every group has blocks and a sphere of its own.
    BuildingSeed* seed = b.tower({{0, 4, 0}, {4, 4, 0}, {0, 2, 0}, {4, 3, 4}});
    // The order of this list is what the test checks: a group's index is also its slot among the
    // sixteen ticks.
    std::vector<const BuildingBakeGroup*> groups;
    for (const BuildingBakeGroup* group : seed->getBakeGroups())
        groups.push_back(group);
    ASSERT_EQ(groups.size(), 4u);
    b.manager.updateBaking(); // the spheres are measured on the first look
    // The update above was tick 0, so ticks 1 to 32 look at each of the four groups twice more;
    // group 0 has its turns at 16 and 32.
    for (int tick = 1; tick < 33; ++tick) {
        b.world->looks.clear();
        b.manager.updateBaking();
        std::vector<size_t> looked;
        for (const kz::Vector3<float>& centre : b.world->looks)
            for (size_t g = 0; g < groups.size(); ++g)
                if (centre == groups[g]->centre)
                    looked.push_back(g);
        // Tick 18 gives 2, so only group 2 is looked at; tick 20 gives 4, which no group holds, so
        // nothing is.
        const size_t due = static_cast<size_t>(tick % 16);
        if (due < groups.size())
            EXPECT_EQ(looked, std::vector<size_t>{due}) << tick;
        else
            EXPECT_TRUE(looked.empty()) << tick;
    }
}

TEST(BuildingBaking, UnbakingWaitsForAJobHeldInItsMerge)
{
    BakePool pool;
    BakedBuildings b;
    b.world->pool = pool.pool.get();
    BuildingSeed* seed = twoGroups(b);
    b.world->viewer = kFar;
    holdMerges();
    // One tick is enough, because the first group's turn is tick 0. The second group's job has not
    // started, which is why one merge is expected below.
    runTicks(b, 1);
    ASSERT_NE(seed->findBakeGroup(1)->job, nullptr);
    // Returns once a worker has entered the merge, so the unbake meets a running job and not one
    // still in the queue.
    g_entered.wait(0);
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        // The unbake below is waiting by now or soon; either way it may not return before this.
        released.store(true);
        releaseMerges();
    });
    // Blocks until the job is done. The flag is set before the gate opens, so finding it true
    // afterwards proves that this call did not return early.
    seed->unbakeGroup(1);
    EXPECT_TRUE(released.load());
    EXPECT_EQ(g_merged.load(), 1);
    EXPECT_EQ(seed->findBakeGroup(1)->job, nullptr);
    EXPECT_EQ(flagsOf(*seed, 1), 0u);
    releaser.join();
}

TEST(BuildingBaking, AClearAndAShutdownWithJobsInFlightWaitForThem)
{
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "shutdown" : "clear");
        BakePool pool;
        // Held by pointer so that the shutdown pass can delete the world at a chosen moment, with
        // its jobs still in flight and the pool still alive.
        auto b = std::make_unique<BakedBuildings>();
        b->world->pool = pool.pool.get();
        for (int i = 0; i < 3; ++i)
            twoGroups(*b);
        b->world->viewer = kFar;
        holdMerges();
        // One full round, so all six groups of the three buildings get their look and hand over a
        // job.
        runTicks(*b, 16);
        g_entered.wait(0);
        // The releaser touches only the global gate, so it may run while the world is being
        // deleted.
        std::thread releaser(releaseMerges);
        if (shutdown) {
            b.reset();
        } else {
            b->manager.unbakeAll();
            b->manager.reset(true);
            EXPECT_TRUE(b->manager.getSeeds().isEmpty());
        }
        releaser.join();
        pool.pool->waitUntilIdle();
    }
}

TEST(BuildingBaking, WithoutAViewNothingIsBaked)
{
    // There is no pool here and the work manager is null. Distance and visibility both allow a
    // bake, so the missing view alone stops it, before the building's tick is counted.
    BakedBuildings b;
    BuildingSeed* seed = twoGroups(b);
    b.world->hasView = false;
    b.world->viewer = kFar;
    runTicks(b, 32);
    EXPECT_EQ(flagsOf(*seed, 1), 0u);
    EXPECT_EQ(seed->getBakeTick(), 0);
}

TEST(BuildingBaking, NoFrameShowsAGroupsBlocksAndItsMeshesTogether)
{
    BakePool pool;
    BakedBuildings b;
    b.world->pool = pool.pool.get();
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}, {4, 4, 0}, {4, 5, 4}, {0, 2, 0}});
    const kz::Vector3<float> near = seed->cellWorldPosition(*seed->findCell(0, 4, 0));
    // Counts groups, not frames: two groups shown in one frame add two.
    int shownFrames = 0;
    for (int frame = 0; frame < 400; ++frame) {
        // In and out of the margin every 40 frames; the workers merge as they go, and have done so
        // by the middle of each stretch (so every far stretch shows meshes).
        b.world->viewer = (frame / 40) % 2 == 0 ? kFar : near;
        // Drains at frames 0, 20, 40 and so on. At other frames merges may end at any moment,
        // which is the mix of timings this test wants.
        if (frame % 20 == 0)
            pool.pool->waitUntilIdle();
        // The check follows both calls because a frame is drawn only after the changes are
        // applied; between the two, the states need not match.
        b.manager.updateBaking();
        b.manager.applyBakeChanges();
        for (const BuildingBakeGroup* group : seed->getBakeGroups()) {
            // A holder alone is not enough: the meshes count as shown only when it is in the scene
            // table.
            const bool meshesShown = group->holder != nullptr && b.world->table.hasObject(group->holder);
            shownFrames += meshesShown ? 1 : 0;
            for (const BuildingCell* cell : seed->getCells())
                for (const BuildingCell::Face& face : cell->faces)
                    if (cell->bakeGroup == group->id && face.block != nullptr)
                        ASSERT_NE(drawn(face.block), meshesShown) << "frame " << frame << " group " << group->id;
        }
    }
    // Without this the loop would also pass if no group ever baked and the blocks were simply
    // drawn throughout.
    EXPECT_GT(shownFrames, 0) << "the meshes were shown at all";
}

// The main view's draws of a large building, far and near (kept beside these tests in one unity batch).
#include "tests/Source/gameplay/managers/BuildingBakedDraws.inc"
