// The track's logic tick in a running race on a track of 3,000 dynamic bodies, all of them live
// in the physics world and kept awake, beside the physics world's step alone on the same world:
// the tick adds the activation pass around the activation object, the per-tick objects, the race
// step's force, contact-sound and buoyancy passes and the finish checks to the step it runs.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <cstdio>
#include <memory>
#include <vector>

using Vec3 = kz::Vector3<float>;

// The track's object octree is made by its world's start-up, which reads the base world from
// disk; the bench makes one of the same size.
struct TrackTestAccess {
    static void makeSceneObjectTable(Track& track)
    {
        track.m_sceneObjectTable = std::make_unique<kz::Octree<kz::OctreeItem>>(8192.0f, 8.0f);
    }
};

namespace {

constexpr int kBodies = 3000;
constexpr int kRow = 55;
constexpr float kSpacing = 2.5f;
constexpr float kStep = 1.0f / 60.0f;

kz::BulletObject* makeBox(const Vec3& at, const Vec3& halfExtents, bool dynamic)
{
    kz::BulletObject::ShapeDesc desc;
    desc.setBox(halfExtents, Vec3(1, 1, 1));
    auto* box = new kz::BulletObject(nullptr, nullptr, desc, dynamic, 1, -1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    box->setPosition(at);
    return box;
}

struct Bench {
    kz::ServiceRegistry registry;
    std::unique_ptr<kz::PhysicsSetup> physics{kz::PhysicsSetup::create()};
    std::unique_ptr<Track> track;
    std::vector<kz::BaseObject*> objects;
    kz::BulletObject* ground = nullptr;

    Bench()
    {
        kz::registerService(physics->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(physics->getShapeCache(), kz::ServiceShapeCache);
        GameUtils::initObjectKeys();
        track = std::make_unique<Track>();
        TrackTestAccess::makeSceneObjectTable(*track);
        ground = makeBox(Vec3(0, -1, 0), Vec3(1000, 1, 1000), false);
        ground->addPhysicsFlags(kz::BulletObject::InWorld);
        ground->createBody();
        // Crates side by side on the ground around the activation object at (1, 0, 0), each
        // resting on the ground and kept awake as the bodies around a rider are.
        for (int i = 0; i < kBodies; ++i) {
            auto* object = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
            object->setGameData(new TrackObjectData());
            object->setPosition(Vec3(kSpacing * static_cast<float>(i % kRow - kRow / 2), 0.5f,
                                     kSpacing * static_cast<float>(i / kRow - kRow / 2)));
            kz::BulletObject* box = makeBox(Vec3(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), true);
            object->addChild(box);
            box->release();
            object->addRef();
            track->addAndActivateObject(object, nullptr, nullptr, true, false);
            box->addPhysicsFlags(kz::BulletObject::InWorld);
            box->createBody();
            if (btRigidBody* body = box->getRigidBody())
                body->setActivationState(DISABLE_DEACTIVATION);
            objects.push_back(object);
        }
        track->setState(Track::StateStarted);
    }
    ~Bench()
    {
        track.reset();
        for (kz::BaseObject* object : objects) {
            freeGameDataRecursive(object);
            object->release();
        }
        ground->release();
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
    }
    int bodiesInWorld() const
    {
        int count = 0;
        for (kz::BaseObject* object : objects) {
            const auto* box = static_cast<const kz::BulletObject*>(object->getChild(0));
            count += box->getBody() != nullptr && box->getBody()->getBroadphaseHandle() != nullptr ? 1 : 0;
        }
        return count;
    }
};

std::unique_ptr<Bench> g_bench;

void tickInRace(benchmark::State& state)
{
    Track& track = *g_bench->track;
    for (auto _ : state)
        benchmark::DoNotOptimize(track.runTickLogic());
    state.counters["bodies"] = static_cast<double>(g_bench->bodiesInWorld());
}

void worldStepAlone(benchmark::State& state)
{
    kz::BulletWorld& world = *g_bench->physics->getWorld();
    for (auto _ : state) {
        world.setSolverIterations(Track::kSolverIterations);
        world.stepSimulation(kStep, Track::kPhysicsSubSteps, kStep / static_cast<float>(Track::kPhysicsSubSteps));
    }
    state.counters["bodies"] = static_cast<double>(g_bench->bodiesInWorld());
}

BENCHMARK(tickInRace)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(2.0));
BENCHMARK(worldStepAlone)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(2.0));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Track tick in a race",
                        Clock::Real,
                        {{"tick of 3,000 live bodies against the world step alone", "tickInRace", "worldStepAlone",
                          TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        g_bench = std::make_unique<Bench>();
        // Settle the crates on the ground first, so that both sides step the same resting world.
        for (int i = 0; i < 120; ++i)
            g_bench->track->runTickLogic();
        const int live = g_bench->bodiesInWorld();
        if (live != kBodies) {
            std::fprintf(stderr, "Only %d of %d bodies are in the physics world\n", live, kBodies);
            return false;
        }
        return true;
    };
    hooks.m_tearDown = [] { g_bench.reset(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
