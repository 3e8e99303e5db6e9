// The trigger system's data-source pass on 1,000 data sources in 50 chains of 20: each chain is a
// curve, 18 operations each adding to the value before it, and an n-ary mean of the chain's curve
// and last operation. One `updateDataSources` per race tick over 600 ticks; the anchor is the
// 60 Hz tick itself: the time per tick is printed with its share of the 16,667 us a tick lasts.
// Target: at most 5%.

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tDataSourceCurve.h"
#include "Source/gameplay/logic/tDataSourceNOperation.h"
#include "Source/gameplay/logic/tDataSourceOperation.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

// The race tick is the track's to count; the bench sets it as a race would.
struct TrackTestAccess {
    // Sets the counter and nothing else, so no other work of a race step gets into the timed loop.
    static void setRaceTicks(Track& track, uint32_t ticks) { track.m_raceTicks = ticks; }
};

namespace {

constexpr int kChains = 50;
// One curve, 18 operations and one mean make 20, which is why buildChain loops kChainLength - 2
// times.
constexpr int kChainLength = 20;
constexpr uint32_t kTicks = 600;
constexpr double kTickMicroseconds = 16667.0;
// In percent of the tick: 5% of 16,667 us is about 833 us per pass.
constexpr double kTargetShare = 5.0;
constexpr uint32_t kDataSourceFlags = 0x8;

// The destructor body runs before the members are destroyed, so the manager, the objects and the
// game go while the services, the track and the entries still exist. Keep the services and the
// track declared before the game.
struct Bench {
    kz::ServiceRegistry services;
    Track track;
    GameBase* game = new GameBase();
    // The game data of the objects holds plain pointers to these, so they have to outlive the
    // objects.
    std::vector<std::unique_ptr<TrackObjectData::Entry>> entries;
    std::vector<kz::BaseObject*> objects;
    double tickMicroseconds = 0.0;

    Bench()
    {
        GameUtils::initObjectKeys();
        GameBase::setInstance(game);
        game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        // The track is a member of this struct and only lent to the game, so the destructor takes
        // the pointer back before it deletes the game.
        game->m_pTrack = &track;
        game->m_pTriggerSystemManager = new TriggerSystemManager(track);
        // The order sets the index that make() takes: 0 is the curve, 1 the operation, 2 the n-ary
        // operation. The casts in buildChain rely on it.
        for (const uint32_t id : {librarytypes::kDataSourceCurve, librarytypes::kDataSourceOperation,
                                  librarytypes::kDataSourceNOperation}) {
            entries.push_back(std::make_unique<TrackObjectData::Entry>());
            entries.back()->m_id = id;
            entries.back()->gameGroupFlags = kDataSourceFlags;
        }
        for (int chain = 0; chain < kChains; ++chain)
            buildChain(chain);
        track.setState(Track::StateStarted);
    }
    ~Bench()
    {
        delete game->m_pTriggerSystemManager;
        game->m_pTriggerSystemManager = nullptr;
        // The game data is looked up through the object, so it has to be deleted before the object
        // is released.
        for (kz::BaseObject* object : objects) {
            delete TrackObjectData::of(object);
            object->release();
        }
        game->m_pTrack = nullptr;
        GameBase::setInstance(nullptr);
        delete game;
    }
    TriggerSystemManager& manager() { return *game->m_pTriggerSystemManager; }

    // Registers a new object with the manager and returns the data source the manager then holds
    // for it. The caller casts the result unchecked, so the index must match the type it casts to.
    TriggerSystem::DataSource* make(int entry)
    {
        auto* object = new kz::graphics::engine::DummyObject();
        auto* data = new TrackObjectData();
        data->entry = entries[static_cast<size_t>(entry)].get();
        object->setGameData(data);
        objects.push_back(object);
        manager().addObject(object, nullptr);
        return manager().findDataSource(object);
    }
    // Links the curve to the first operation and each operation to the next through a binding on
    // the first value, while operand 1 is a constant from 0 to 17. With every operation adding,
    // the last one stands 153 above the curve.
    void buildChain(int chain)
    {
        auto* curve = static_cast<TriggerSystem::DataSourceCurve*>(make(0));
        curve->setLooping(true, false);
        // Durations run from 60 to 109, so the looping curves do not all wrap together.
        curve->setDuration(60 + chain, false);
        TriggerSystem::DataSource* previous = curve;
        for (int i = 0; i < kChainLength - 2; ++i) {
            auto* operation = static_cast<TriggerSystem::DataSourceOperation*>(make(1));
            operation->setOperand(1, static_cast<float>(i), false);
            previous->addBinding(operation->getObject(), OBJECT_PROPERTY_ID_OPERATION_VALUE1, false);
            previous = operation;
        }
        auto* mean = static_cast<TriggerSystem::DataSourceNOperation*>(make(2));
        mean->setOperator(6, false);
        mean->addOperand(curve->getObject());
        mean->addOperand(previous->getObject());
    }
};

// Built by the set-up hook and destroyed by the tear-down hook; the benchmark dereferences it
// without a check, so it can only run between the two.
std::unique_ptr<Bench> g_bench;

void updateDataSources(benchmark::State& state)
{
    Bench& bench = *g_bench;
    double total = 0.0;
    int64_t ticks = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Every iteration replays ticks 1 to 600, so the race time jumps back to 1 between
        // iterations.
        for (uint32_t tick = 1; tick <= kTicks; ++tick) {
            TrackTestAccess::setRaceTicks(bench.track, tick);
            bench.manager().updateDataSources();
        }
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ticks += kTicks;
    }
    // The mean over all iterations of this run, kept for the tear-down hook; a later run
    // overwrites it. An iteration of 60,000 us gives 100 us per tick, a share of 0.60%.
    bench.tickMicroseconds = total / static_cast<double>(ticks);
    state.counters["data_sources"] = static_cast<double>(bench.manager().getDataSources().getCount());
    state.counters["us_per_tick"] = bench.tickMicroseconds;
}

BENCHMARK(updateDataSources)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(2.0));

} // namespace

int main(int argc, char** argv)
{
    zv::bench::Hooks hooks;
    hooks.m_setUp = [] {
        g_bench = std::make_unique<Bench>();
        return g_bench->manager().getDataSources().getCount() == kChains * kChainLength;
    };
    hooks.m_tearDown = [] {
        const double share = g_bench->tickMicroseconds / kTickMicroseconds * 100.0;
        char printed[32];
        std::snprintf(printed, sizeof(printed), "%.2f", share);
        // The verdict is taken from the rounded text, so it cannot contradict the number beside
        // it: 5.004 prints as 5.00 and is judged as 5.00.
        std::printf("  data-source pass: %s%% of the %.0f us tick at 60 Hz (%.1f us per tick)%s\n", printed,
                    kTickMicroseconds, g_bench->tickMicroseconds,
                    zv::bench::targetText(std::strtod(printed, nullptr), zv::bench::atMost(kTargetShare), "%").c_str());
        // Has to come after the last read of tickMicroseconds.
        g_bench.reset();
    };
    // The ratio list is empty because there is no second benchmark to compare with; the tear-down
    // hook prints the result instead.
    return zvBenchMain(argc, argv, zv::bench::Ratios{"Data sources", zv::bench::Clock::Real, {}}, hooks);
}
