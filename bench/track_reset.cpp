// A full reset of a track of 3,000 objects, each with a dynamic box body, beside what a restart
// would cost without it: clearing the track and adding the same objects again, as a load does.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <random>

using Vec3 = kz::Vector3<float>;

// The track's object octree is made by its world's start-up, which reads the base world from
// disk; the bench gives the track one of the same size instead.
struct TrackTestAccess {
    static void makeSceneObjectTable(Track& track)
    {
        track.m_sceneObjectTable = std::make_unique<kz::Octree<kz::OctreeItem>>(8192.0f, 8.0f);
    }
};

namespace {

constexpr int kObjects = 3000;
constexpr float kSide = 1000.0f;

struct Bench {
    kz::ServiceRegistry registry;
    std::unique_ptr<kz::PhysicsSetup> physics{kz::PhysicsSetup::create()};
    std::unique_ptr<Track> track = std::make_unique<Track>();

    Bench()
    {
        kz::registerService(physics->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(physics->getShapeCache(), kz::ServiceShapeCache);
        GameUtils::initObjectKeys();
        TrackTestAccess::makeSceneObjectTable(*track);
        addObjects();
        track->setState(Track::StateStarted);
    }
    ~Bench()
    {
        track.reset();
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
    }

    // The same objects every time: the same places from the same seed. The track owns them.
    void addObjects()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(-0.5f * kSide, 0.5f * kSide);
        std::uniform_real_distribution<float> height(0.0f, 10.0f);
        for (int i = 0; i < kObjects; ++i) {
            auto* object = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
            auto* data = new TrackObjectData();
            data->flags = TrackObjectData::FlagDynamic;
            data->defaultHitpoints = data->hitpoints = 10.0f;
            object->setGameData(data);
            const Vec3 at(across(random), height(random), across(random));
            object->setPosition(at);
            kz::BulletObject::ShapeDesc desc;
            desc.setBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(1, 1, 1));
            auto* box = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
            object->addChild(box);
            box->release();
            box->createBody();
            track->addAndActivateObject(object, nullptr, nullptr, true, false);
        }
    }
};

std::unique_ptr<Bench> g_bench;

void fullReset(benchmark::State& state)
{
    for (auto _ : state)
        g_bench->track->reset(0, nullptr);
    state.counters["objects"] = static_cast<double>(g_bench->track->getObjects().getCount());
}

void clearAndAddAgain(benchmark::State& state)
{
    for (auto _ : state) {
        g_bench->track->clearTrack();
        g_bench->addObjects();
    }
    state.counters["objects"] = static_cast<double>(g_bench->track->getObjects().getCount());
}

BENCHMARK(fullReset)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(clearAndAddAgain)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Track reset",
                        Clock::Real,
                        {{"3,000 objects: full reset against clearing and adding again", "fullReset",
                          "clearAndAddAgain", Faster}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        g_bench = std::make_unique<Bench>();
        if (g_bench->track->getObjects().getCount() != kObjects) {
            std::fprintf(stderr, "The track holds %d objects, not %d\n", g_bench->track->getObjects().getCount(),
                         kObjects);
            return false;
        }
        return true;
    };
    hooks.m_tearDown = [] { g_bench.reset(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
