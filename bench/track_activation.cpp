// The track's physics activation pass: a sphere of radius 100 moving along a line through
// 10,000 and through 50,000 scene groups at the same density (the larger world five times the
// area), each pass switching off what left the sphere and on what reaches into it. Beside it the
// same pass with the switching on done by testing every group each time instead of asking the
// track's octree.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "zvBenchRatio.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using Vec3 = kz::Vector3<float>;
using Octree = kz::Octree<kz::OctreeItem>;

// The track's object octree is made by its world's start-up, which reads the base world from
// disk; the bench files its groups in one of the same size instead, and lends it out for the
// scanning pass.
struct TrackTestAccess {
    static void makeSceneObjectTable(Track& track)
    {
        track.m_sceneObjectTable = std::make_unique<Octree>(8192.0f, 8.0f);
    }
    static void swapSceneObjectTable(Track& track, std::unique_ptr<Octree>& other)
    {
        track.m_sceneObjectTable.swap(other);
    }
};

namespace {

constexpr float kRadius = 100.0f;
// The tick's arguments: second radius 0.85 r, joints followed, no bike radius, bikes checked.
constexpr float kSecondRadius = 0.85f * kRadius;
// 6.25 groups per 10,000 m²: about 20 in the sphere.
constexpr float kSmallSide = 4000.0f;
// Distance the centre moves from one pass to the next (a fast rider at 60 passes a second).
constexpr float kStep = 1.0f;
const Vec3 kFarAway(0.0f, 50000.0f, 0.0f);

struct World {
    kz::ServiceRegistry* registry = nullptr;
    std::unique_ptr<Track> track = std::make_unique<Track>();
    std::vector<kz::BaseObject*> objects;
    // Highest creation serial first, the order in which the pass visits what it finds.
    std::vector<kz::OctreeItem*> groupsBySerial;
    float half = 0.0f;
    float along = 0.0f;
    float direction = 1.0f;

    explicit World(int groups)
    {
        TrackTestAccess::makeSceneObjectTable(*track);
        half = 0.5f * kSmallSide * std::sqrt(static_cast<float>(groups) / 10000.0f);
        std::mt19937 random(static_cast<unsigned>(groups));
        std::uniform_real_distribution<float> across(-half, half);
        std::uniform_real_distribution<float> height(0.0f, 10.0f);
        for (int i = 0; i < groups; ++i) {
            auto* object = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
            object->setGameData(new TrackObjectData());
            object->setPosition(Vec3(across(random), height(random), across(random)));
            kz::BulletObject::ShapeDesc desc;
            desc.setBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(1, 1, 1));
            auto* box = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
            object->addChild(box);
            box->release();
            // Every body made once, out of the world, as a track that has been driven through
            // has them: the passes then only move bodies in and out of the world.
            box->createBody();
            object->addRef();
            track->addAndActivateObject(object, nullptr, nullptr, true, false);
            objects.push_back(object);
            groupsBySerial.push_back(TrackObjectData::of(object)->sceneGroup);
        }
        std::reverse(groupsBySerial.begin(), groupsBySerial.end());
    }
    ~World()
    {
        track.reset();
        for (kz::BaseObject* object : objects) {
            freeGameDataRecursive(object);
            object->release();
        }
    }

    // Along the diagonal from corner to corner and back.
    Vec3 nextCentre()
    {
        const float length = 2.0f * half * 0.95f;
        along += direction * kStep;
        if (along > length || along < 0.0f) {
            direction = -direction;
            along += 2.0f * direction * kStep;
        }
        const float at = -0.95f * half + along / std::sqrt(2.0f);
        return Vec3(at, 5.0f, at * 0.7f);
    }

    // Everything off and the centre back at the start of its line.
    void restart()
    {
        track->activateObjectsInSphere(false, kFarAway, kRadius, 0.0f, kSecondRadius, true, 0.0f, true, 1, false);
        along = 0.0f;
        direction = 1.0f;
    }

    void passWithOctree(const Vec3& centre)
    {
        track->activateObjectsInSphere(false, centre, kRadius, 0.0f, kSecondRadius, true, 0.0f, true, 1, false);
    }

    // The same pass; the track, without its octree, only switches off, and every group is then
    // tested here as the octree's query would test it.
    void passByScan(const Vec3& centre)
    {
        track->activateObjectsInSphere(false, centre, kRadius, 0.0f, kSecondRadius, true, 0.0f, true, 1, false);
        for (kz::OctreeItem* group : groupsBySerial) {
            const float reach = group->getRadius() + kRadius;
            if (!(reach * reach > (group->getPosition() - centre).getLengthSQ()))
                continue;
            if ((group->getFlags() & (kz::OCTREE_ITEM_FLAG_HIDDEN | 0x100u)) != 0)
                continue;
            for (kz::BaseObject* member : group->getAttachedObjects()) {
                if (!track->getPendingActivation().contains(member))
                    track->activateObjectPhysics(centre, kRadius, kSecondRadius, member, true);
            }
        }
    }
};

struct Bench {
    kz::ServiceRegistry registry;
    std::unique_ptr<kz::PhysicsSetup> physics{kz::PhysicsSetup::create()};
    std::unique_ptr<World> small;
    std::unique_ptr<World> large;

    Bench()
    {
        kz::registerService(physics->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(physics->getShapeCache(), kz::ServiceShapeCache);
        GameUtils::initObjectKeys();
        small = std::make_unique<World>(10000);
        large = std::make_unique<World>(50000);
    }
    ~Bench()
    {
        small.reset();
        large.reset();
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
    }
    World& world(int groups) { return groups == 10000 ? *small : *large; }
};

std::unique_ptr<Bench> g_bench;

void activationPass(benchmark::State& state)
{
    World& world = g_bench->world(static_cast<int>(state.range(0)));
    world.restart();
    for (auto _ : state)
        world.passWithOctree(world.nextCentre());
    state.counters["active"] = static_cast<double>(world.track->getActivatedObjects().getCount());
    world.restart();
}

void activationPassByScan(benchmark::State& state)
{
    World& world = g_bench->world(static_cast<int>(state.range(0)));
    std::unique_ptr<Octree> lent;
    TrackTestAccess::swapSceneObjectTable(*world.track, lent);
    world.restart();
    for (auto _ : state)
        world.passByScan(world.nextCentre());
    state.counters["active"] = static_cast<double>(world.track->getActivatedObjects().getCount());
    world.restart();
    TrackTestAccess::swapSceneObjectTable(*world.track, lent);
}

BENCHMARK(activationPass)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(activationPassByScan)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));

// Both ways must switch on the same bodies along the way before their times mean anything.
bool passesAgree()
{
    for (int groups : {10000, 50000}) {
        World& world = g_bench->world(groups);
        std::vector<std::vector<kz::BaseObject*>> seen[2];
        for (int way = 0; way < 2; ++way) {
            std::unique_ptr<Octree> lent;
            if (way == 1)
                TrackTestAccess::swapSceneObjectTable(*world.track, lent);
            world.restart();
            for (int pass = 0; pass < 3000; ++pass) {
                const Vec3 centre = world.nextCentre();
                way == 0 ? world.passWithOctree(centre) : world.passByScan(centre);
                if (pass % 300 != 0)
                    continue;
                std::vector<kz::BaseObject*> on;
                for (kz::BaseObject* each : world.track->getActivatedObjects())
                    on.push_back(each);
                std::sort(on.begin(), on.end());
                seen[way].push_back(on);
            }
            world.restart();
            if (way == 1)
                TrackTestAccess::swapSceneObjectTable(*world.track, lent);
        }
        size_t largest = 0;
        for (const auto& on : seen[0])
            largest = std::max(largest, on.size());
        if (seen[0] != seen[1] || largest == 0) {
            std::fprintf(stderr, "The two passes over %d groups switched on different bodies\n", groups);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Physics activation pass",
                        Clock::Real,
                        {{"10,000 groups, octree against every group", "activationPass/10000",
                          "activationPassByScan/10000", Faster},
                         {"50,000 groups, octree against every group", "activationPass/50000",
                          "activationPassByScan/50000", Faster},
                         {"50,000 groups against 10,000", "activationPass/50000", "activationPass/10000", TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        g_bench = std::make_unique<Bench>();
        return passesAgree();
    };
    hooks.m_tearDown = [] { g_bench.reset(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
