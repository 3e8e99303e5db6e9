// 1,000 boxes falling into a pile on a floor for 600 steps of 1/60 s: every body reports its
// contacts to the track (impact records, water contacts, the per-step pass over the records) and
// the dispatcher keeps to its cap of live contact manifolds, beside the same pile with no listener
// and the library's plain near callback. A third run listens without the cap, to show what the
// listener itself costs.

#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "zvBenchRatio.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <memory>
#include <vector>

// What the race step does to the track around each physics step, which the bench does itself.
struct TrackTestAccess {
    static void startTick(Track& track, uint32_t tick)
    {
        track.m_raceTicks = tick;
        track.m_lastContactPair[0] = track.m_lastContactPair[1] = nullptr;
        track.m_lastContactShapes[0] = track.m_lastContactShapes[1] = -1;
        track.m_inWaterObject = nullptr;
    }
    static int impactRecords(const Track& track) { return track.m_collisionRecords.getCount(); }
};

namespace {

using kz::BaseObject;
using kz::BulletObject;
using Vec3 = kz::Vector3<float>;

constexpr int kSteps = 600;
constexpr int kBoxesPerSide = 10;
// Well into the race: contacts are not held off by the start.
constexpr uint32_t kFirstTick = 1000;

// A body in a track object with game data, as the track places them.
BulletObject* placeBody(std::vector<BaseObject*>& kept, const Vec3& at, const Vec3& halfExtents, bool dynamic)
{
    auto* root = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    root->setGameData(new TrackObjectData());
    kept.push_back(root);
    BulletObject* body = physicstest::makeBox(at, dynamic, halfExtents);
    root->addChild(body);
    body->release();
    root->updateTransformMatrix();
    body->createBody();
    body->addToWorld();
    return body;
}

template <bool Listening, bool Capped>
void boxPile(benchmark::State& state)
{
    int mostManifolds = 0;
    int records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto physics = std::make_unique<physicstest::PhysicsServices>();
        auto track = std::make_unique<Track>();
        std::vector<BaseObject*> kept;
        std::vector<BulletObject*> bodies;
        bodies.push_back(placeBody(kept, Vec3(0, -1, 0), Vec3(20, 1, 20), false));
        for (int i = 0; i < kBoxesPerSide * kBoxesPerSide * kBoxesPerSide; ++i) {
            const Vec3 at(float(i % kBoxesPerSide) - 4.5f + 0.05f * float(i % 7),
                          1.0f + float(i / (kBoxesPerSide * kBoxesPerSide)),
                          float((i / kBoxesPerSide) % kBoxesPerSide) - 4.5f);
            bodies.push_back(placeBody(kept, at, Vec3(0.4f, 0.4f, 0.4f), true));
        }
        if constexpr (Listening)
            for (BulletObject* body : bodies)
                body->setCollisionCallback(track.get());
        if constexpr (!Capped)
            physics->setup->getDispatcher()->setNearCallback(&btCollisionDispatcher::defaultNearCallback);
        state.ResumeTiming();

        for (int step = 0; step < kSteps; ++step) {
            if constexpr (Listening)
                TrackTestAccess::startTick(*track, kFirstTick + uint32_t(step));
            physics->step(1);
            if constexpr (Listening) {
                track->applyWaterBuoyancy();
                track->updateContactSounds();
            }
            mostManifolds = std::max(mostManifolds, physics->world()->getLiveManifoldCount());
        }

        state.PauseTiming();
        benchmark::DoNotOptimize(bodies.back()->getPosition().y);
        records = TrackTestAccess::impactRecords(*track);
        track.reset();
        for (BaseObject* object : kept) {
            freeGameDataRecursive(object);
            object->release();
        }
        physics.reset();
        state.ResumeTiming();
    }
    state.counters["most_manifolds"] = double(mostManifolds);
    state.counters["impact_records"] = double(records);
    // Seconds per step (the rate of steps, inverted).
    state.counters["s_per_step"] = benchmark::Counter(double(kSteps) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_TEMPLATE(boxPile, false, false)->Name("pile/plain")->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(3))->UseRealTime();
BENCHMARK_TEMPLATE(boxPile, true, true)->Name("pile/track")->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(3))->UseRealTime();
BENCHMARK_TEMPLATE(boxPile, true, false)
    ->Name("pile/track_uncapped")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zv::bench::iterations(3))
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"The track listening to every contact, with the manifold cap, against no listener and the "
                        "plain dispatcher (600 steps, 1,000 boxes)",
                        Clock::Real,
                        {{"track / plain", "pile/track", "pile/plain", TimeOf},
                         {"track without the cap / plain", "pile/track_uncapped", "pile/plain", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
