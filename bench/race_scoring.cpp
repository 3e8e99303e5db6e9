// The race step's scoring beside the same step's world step, on the first track of the packed
// sample data (ZV_DATA_PAK) with one local bike in a started single-player race. Scoring is what
// the step does for the run's best score: the current game mode, its values 0 and 1 read from the
// track and its bike, and the packed score. The world step is the physics world's step as the
// race step calls it. Target: scoring at most 1% of the world step.

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/FakeClock.h"
#include "tests/support/SampleDataMount.h"
#include "zvBenchLog.h"
#include "zvBenchRatio.h"

#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <benchmark/benchmark.h>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr float kStep = 1.0f / 60.0f;

// The loader's and the track's log lines are not what is measured.

struct Bench {
    // The load completes after three seconds of the engine clock, driven here tick by tick.
    zvtest::FakeClock clock{1000000};
    kz::ServiceRegistry registry;
    std::unique_ptr<kz::PhysicsSetup> physics{kz::PhysicsSetup::create()};
    zvtest::SampleDataMount data;
    std::unique_ptr<Track> track;
    std::unique_ptr<TrackLoader> loader;
    Bike* bike = nullptr;
    GameBase* game = nullptr;

    Bench()
    {
        kz::registerService(physics->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(physics->getShapeCache(), kz::ServiceShapeCache);
    }
    ~Bench()
    {
        if (game != nullptr) {
            // The track is the bench's; the game object deletes its game modes.
            game->m_pTrack = nullptr;
            GameBase::destroyInstance();
        }
        loader.reset();
        track.reset();
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
    }

    // The first sample track loaded and raced with one local bike; false with the reason printed.
    bool start()
    {
        const std::string failure = data.mount(ZV_DATA_PAK);
        if (!failure.empty()) {
            std::fprintf(stderr, "The sample data: %s\n", failure.c_str());
            return false;
        }
        GameUtils::initObjectKeys();
        // The game object with its game modes, as the game's start-up leaves them.
        game = GameBase::createInstance();
        game->m_pGameModeSupport = new GameModeSupport();
        track = std::make_unique<Track>();
        game->m_pTrack = track.get();
        loader = std::make_unique<TrackLoader>(*track);
        track->setTrackLoader(loader.get());
        track->setRandomSource([] { return 7; });
        if (!track->initWorld(nullptr) || track->loadFile(kz::String("tracks/track1.trk"), true) != TrackLoader::kOk) {
            std::fprintf(stderr, "The sample track does not load\n");
            return false;
        }
        // The load completes on the clock; the race starts after the countdown.
        for (int i = 0; i < 600 && track->getState() == Track::StateLoadingGraphics; ++i) {
            clock.advance(i % 3 == 2 ? 16 : 17);
            track->runTickLogic();
        }
        bike = track->addLocalBike(0);
        if (bike != nullptr)
            bike->setBikeSettings(4, BikeGear());
        if (track->getState() != Track::StateLoaded || bike == nullptr || bike->getModel() == nullptr) {
            std::fprintf(stderr, "The sample track did not finish loading (state %d) or has no bike (%s)\n",
                         static_cast<int>(track->getState()), bike == nullptr ? "none" : "no model");
            return false;
        }
        track->resetToStart(0);
        for (int i = 0; i < Track::kCountdownPolls; ++i)
            track->runTickLogic();
        if (track->getState() != Track::StateStarted) {
            std::fprintf(stderr, "The race did not start\n");
            return false;
        }
        switchBodiesOn();
        // A few seconds of riding, so that both sides see a race under way.
        for (int i = 0; i < 120; ++i)
            track->runTickLogic();
        return game->m_pGameModeSupport->getCurrentGameMode() != nullptr;
    }

    // What the track's activation does for the bike's bodies.
    void switchBodiesOn()
    {
        kz::ObjectList bodies;
        bike->getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i) {
            auto* body = static_cast<kz::BulletObject*>(bodies[i]);
            body->addPhysicsFlags(kz::BulletObject::InWorld);
            if (body->getBody() == nullptr)
                body->createBody();
        }
    }
};

std::unique_ptr<Bench> g_bench;

void raceStepScoring(benchmark::State& state)
{
    GameModeSupport& modes = *g_bench->game->m_pGameModeSupport;
    for (auto _ : state) {
        IGameMode* mode = modes.getCurrentGameMode();
        benchmark::DoNotOptimize(mode->packScore(mode->getScoreValue(0), mode->getScoreValue(1)));
    }
    // What was scored: the run's faults and time.
    IGameMode* mode = modes.getCurrentGameMode();
    state.counters["faults"] = mode->getScoreValue(0);
    state.counters["ms"] = mode->getScoreValue(1);
}

void raceStepWorldStep(benchmark::State& state)
{
    kz::BulletWorld& world = *g_bench->physics->getWorld();
    for (auto _ : state) {
        world.setSolverIterations(Track::kSolverIterations);
        world.stepSimulation(kStep, Track::kPhysicsSubSteps, kStep / static_cast<float>(Track::kPhysicsSubSteps));
    }
    state.counters["bodies"] = world.getDynamicsWorld()->getNumCollisionObjects();
}

BENCHMARK(raceStepScoring);
BENCHMARK(raceStepWorldStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Race step on the sample track with one bike",
                        Clock::Real,
                        {{"scoring against the world step", "raceStepScoring",
                          "raceStepWorldStep", TimeOf, atMost(0.01)}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        kz::setLogSink(zv::bench::dropLogLine);
        g_bench = std::make_unique<Bench>();
        return g_bench->start();
    };
    hooks.m_tearDown = [] { g_bench.reset(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
