// The trigger system's share of the 60 Hz logic tick on a logic-heavy track made in the program
// with fixed seeds: 2,000 interval triggers (intervals 1-60), 500 area and 100 hit triggers fed
// 1,000 contact reports a tick (500 pairs, each also reported reversed) between 500 crates, the
// area volumes and a ground block, 300 filters (counter, delay, splitter, generic) and 1,500
// visibility and physics events on the 500 crates. Each tick is what the race runs: beginTick,
// updateDataSources, the contacts through notifyCollision, then tick (false); between ticks the
// delayed-operation queue's processAll applies what the events changed, as between frames.
//
// The anchor is the tick itself, not a hand-made loop: the thread's CPU time per tick is printed
// with its share of the 16,667 us a tick lasts, for the whole trigger work (target at most 10%)
// and for the contact intake alone (target at most 3%). processAll is printed beside them without
// a target: it is the deferred operations' work, not the trigger system's.

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/Events/tEventFlagSwitch.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tFilterGeneric.h"
#include "Source/gameplay/logic/tFilterImpulseCounter.h"
#include "Source/gameplay/logic/tFilterImpulseDelay.h"
#include "Source/gameplay/logic/tTriggerArea.h"
#include "Source/gameplay/logic/tTriggerHit.h"
#include "Source/gameplay/logic/tTriggerInterval.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "zvBenchRatio.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

// The race tick is the track's to count; the bench sets it as a race would.
struct TrackTestAccess {
    static void setRaceTicks(Track& track, uint32_t ticks) { track.m_raceTicks = ticks; }
};

namespace {

using Vec3 = kz::Vector3<float>;
using namespace TriggerSystem;

constexpr int kIntervalTriggers = 2000;
constexpr int kAreaTriggers = 500;
constexpr int kHitTriggers = 100;
constexpr int kFiltersPerKind = 75; // counter, delay, splitter, generic: 300
constexpr int kEvents = 1500;       // visibility and physics, alternately
constexpr int kCrates = 500;
constexpr int kContactPairs = 500;
constexpr int kCrateAreaPairs = 250;
constexpr int kCrateGroundPairs = 50; // the rest are crate against crate
constexpr int kHitInstances = 15; // crates on each side of a hit trigger
constexpr uint32_t kTicks = 600;
// Well into the race, so that no clock is held off by the start.
constexpr uint32_t kFirstTick = 1000;
constexpr double kTickMicroseconds = 16667.0;
constexpr double kTriggerTarget = 10.0;
constexpr double kContactTarget = 3.0;

constexpr uint32_t kTriggerFlags = 0x2;
constexpr uint32_t kEventFlags = 0x4;
constexpr uint32_t kFilterFlags = 0x20;
constexpr uint16_t kPlacedDynamic = 0x1;

enum EntryIndex : size_t {
    EntryArea,
    EntryInterval,
    EntryHit,
    EntryVisibility,
    EntryPhysics,
    EntryCounter,
    EntryDelay,
    EntrySplitter,
    EntryGeneric,
    EntryCrate,
    EntryGround,
    EntryCount
};

struct EntryKind {
    uint32_t id;
    uint32_t flags;
};

// The definitions the factory's table picks the node kinds by; the crate and the ground are plain
// track objects with no node.
constexpr EntryKind kEntryKinds[EntryCount] = {
    {librarytypes::kTriggerBox, kTriggerFlags},
    {librarytypes::kTriggerInterval, kTriggerFlags},
    {librarytypes::kTriggerHit, kTriggerFlags},
    {librarytypes::kEventVisibility, kEventFlags},
    {librarytypes::kEventPhysics, kEventFlags},
    {librarytypes::kFilterImpulseCounter, kFilterFlags},
    {librarytypes::kFilterImpulseDelay, kFilterFlags},
    {librarytypes::kFilterImpulseSplitter, kFilterFlags},
    {librarytypes::kFilterGeneric, kFilterFlags},
    {0x7C3A0001u, 0},
    {0x7C3A0002u, 0},
};

struct ContactReport {
    kz::BaseObject* a;
    kz::BaseObject* b;
};

// Microseconds spent over a number of ticks, and the most complexity one tick used.
struct TickTimes {
    double trigger = 0.0;
    double contacts = 0.0;
    double queue = 0.0;
    uint32_t ticks = 0;
    uint32_t mostComplexity = 0;
};

// The running thread's CPU time: the machine is shared, and time other programs take from the
// thread is no part of the tick's work.
double threadMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

class TriggerTickBench {
public:
    TriggerTickBench()
    {
        GameUtils::initObjectKeys();
        GameBase::setInstance(m_game);
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        m_game->m_pTrack = &m_track;
        m_game->m_pTriggerSystemManager = new TriggerSystemManager(m_track);
        for (const EntryKind& kind : kEntryKinds) {
            m_entries.push_back(std::make_unique<TrackObjectData::Entry>());
            m_entries.back()->m_id = kind.id;
            m_entries.back()->gameGroupFlags = kind.flags;
        }
        placeObjects();
        linkGraph();
        makeContacts();
        m_track.setState(Track::StateStarted);
    }
    ~TriggerTickBench()
    {
        delete m_game->m_pTriggerSystemManager;
        m_game->m_pTriggerSystemManager = nullptr;
        // Operations still queued hold records of the crates.
        delete m_game->m_pDelayedOperationQueue;
        m_game->m_pDelayedOperationQueue = nullptr;
        for (kz::BaseObject* object : m_objects) {
            freeGameDataRecursive(object);
            object->release();
        }
        m_game->m_pTrack = nullptr;
        GameBase::setInstance(nullptr);
        delete m_game;
    }
    TriggerTickBench(const TriggerTickBench&) = delete;
    TriggerTickBench& operator=(const TriggerTickBench&) = delete;

    TriggerSystemManager& manager() { return *m_game->m_pTriggerSystemManager; }
    size_t nodeCount() const { return m_intervals.size() + m_areas.size() + m_hits.size() + m_listeners.size(); }

    // The race's ticks as the game runs them, each part timed on its own.
    TickTimes run(uint32_t ticks)
    {
        TickTimes times;
        TriggerSystemManager& triggers = manager();
        for (uint32_t i = 0; i < ticks; ++i, ++m_tick) {
            TrackTestAccess::setRaceTicks(m_track, m_tick);
            const std::vector<ContactReport>& reports = m_contacts[m_tick % kTicks];
            const double start = threadMicroseconds();
            triggers.beginTick();
            triggers.updateDataSources();
            const double contactStart = threadMicroseconds();
            for (const ContactReport& report : reports)
                triggers.notifyCollision(report.a, report.b);
            times.contacts += threadMicroseconds() - contactStart;
            triggers.tick(false);
            times.trigger += threadMicroseconds() - start;
            times.mostComplexity = std::max(times.mostComplexity, triggers.getComplexity());

            const double queueStart = threadMicroseconds();
            m_game->m_pDelayedOperationQueue->processAll();
            times.queue += threadMicroseconds() - queueStart;
            triggers.getPendingModifications().clear();
        }
        times.ticks = ticks;
        return times;
    }

    // How many area and hit triggers counted a contact in the tick just run, and how many
    // events acted in it.
    struct Reach {
        int areas = 0;
        int hits = 0;
        int events = 0;
    };
    Reach reachOfLastTick() const
    {
        const int32_t last = static_cast<int32_t>(m_tick - 1);
        Reach reach;
        for (const TriggerArea* area : m_areas)
            reach.areas += area->getLastContactTick() == last ? 1 : 0;
        for (const TriggerHit* hit : m_hits)
            reach.hits += hit->getLastContactTick() == last ? 1 : 0;
        for (const ImpulseListener* listener : m_events)
            reach.events += listener->getLastImpulseTick() == last ? 1 : 0;
        return reach;
    }

private:
    kz::BaseObject* placeObject(EntryIndex entry, const Vec3& at, uint16_t placement, bool withBody)
    {
        auto* object = new kz::graphics::engine::DummyObject();
        auto* data = new TrackObjectData();
        data->entry = m_entries[entry].get();
        data->flags = placement;
        object->setGameData(data);
        object->setPosition(at);
        m_objects.push_back(object);
        if (withBody) {
            // The body the physics step reports contacts of, under its track object.
            kz::BulletObject* body = physicstest::makeBox(Vec3(0, 0, 0), placement == kPlacedDynamic);
            object->addChild(body);
            body->release();
            object->updateTransformMatrix();
            body->createBody();
            body->addToWorld();
            m_bodies[object] = body;
        }
        return object;
    }
    kz::BaseObject* placeNode(EntryIndex entry, const Vec3& at, bool withBody)
    {
        kz::BaseObject* object = placeObject(entry, at, 0, withBody);
        manager().addObject(object, nullptr);
        return object;
    }
    static Vec3 gridPosition(int index, float height)
    {
        return Vec3(3.0f * static_cast<float>(index % 40), height, 3.0f * static_cast<float>(index / 40));
    }
    uint32_t draw(uint32_t count) { return static_cast<uint32_t>(m_random() % count); }

    void placeObjects()
    {
        for (int i = 0; i < kCrates; ++i)
            m_crates.push_back(placeObject(EntryCrate, gridPosition(i, 0.5f), kPlacedDynamic, true));
        m_ground = placeObject(EntryGround, Vec3(60, -1, 60), 0, true);
        for (int i = 0; i < kAreaTriggers; ++i) {
            kz::BaseObject* volume = placeNode(EntryArea, gridPosition(i, 0.5f), true);
            auto* area = static_cast<TriggerArea*>(manager().findTrigger(volume));
            area->disableAfterHit = false;
            area->setClassMask(ContactClassDynamicTrackObject);
            m_areas.push_back(area);
        }
        for (int i = 0; i < kHitTriggers; ++i) {
            auto* hit = static_cast<TriggerHit*>(manager().findTrigger(placeNode(EntryHit, gridPosition(i, 5.0f), false)));
            hit->disableAfterHit = false;
            // Two groups of crates by instance: a hit is a crate of one group against one of the
            // other.
            for (uint32_t side = 0; side < TriggerHit::kSideCount; ++side) {
                hit->getSide(side).setClassMask(0);
                for (int j = 0; j < kHitInstances; ++j)
                    hit->getSide(side).addInstance(m_crates[draw(kCrates)]);
            }
            m_hits.push_back(hit);
        }
        for (int i = 0; i < kIntervalTriggers; ++i) {
            auto* interval =
                static_cast<TriggerInterval*>(manager().findTrigger(placeNode(EntryInterval, gridPosition(i, 6.0f), false)));
            interval->setInterval(1 + draw(60));
            interval->setTickStart(draw(60));
            m_intervals.push_back(interval);
        }
        for (int i = 0; i < kEvents; ++i) {
            kz::BaseObject* object = placeNode(i % 2 == 0 ? EntryVisibility : EntryPhysics, gridPosition(i, 7.0f), false);
            auto* event = static_cast<EventFlagSwitch*>(manager().findEvent(object));
            event->setType(EventFlagSwitch::kTypeToggle);
            event->addTarget(m_crates[static_cast<size_t>(i % kCrates)]);
            m_events.push_back(event);
            m_listeners.push_back(event);
        }
        for (int i = 0; i < kFiltersPerKind; ++i) {
            auto* counter = static_cast<FilterImpulseCounter*>(
                manager().findFilter(placeNode(EntryCounter, gridPosition(i, 8.0f), false)));
            counter->setMin(1);
            counter->setMax(3);
            counter->setWaitTicks(30);
            auto* delay = static_cast<FilterImpulseDelay*>(
                manager().findFilter(placeNode(EntryDelay, gridPosition(i, 9.0f), false)));
            delay->setDelay(1 + static_cast<int32_t>(draw(60)));
            Filter* splitter = manager().findFilter(placeNode(EntrySplitter, gridPosition(i, 10.0f), false));
            auto* generic = static_cast<FilterGeneric*>(
                manager().findFilter(placeNode(EntryGeneric, gridPosition(i, 11.0f), false)));
            generic->setComparison(static_cast<int32_t>(draw(6)));
            generic->setValue(0, static_cast<float>(draw(10)));
            generic->setValue(1, static_cast<float>(draw(10)));
            for (Filter* filter : {static_cast<Filter*>(counter), static_cast<Filter*>(delay), splitter,
                                   static_cast<Filter*>(generic)}) {
                m_filters.push_back(filter);
                m_listeners.push_back(filter);
            }
        }
    }

    ImpulseListener* anyEvent() { return m_events[draw(kEvents)]; }

    // Clocks feed events and filters, the contact triggers' enter and leave feed events and their
    // active output a counter, every filter output feeds an event.
    void linkGraph()
    {
        for (TriggerInterval* interval : m_intervals)
            interval->setOutput(0, draw(10) < 3 ? static_cast<ImpulseListener*>(m_filters[draw(4 * kFiltersPerKind)])
                                                : anyEvent());
        std::vector<ContactTrigger*> contactTriggers(m_areas.begin(), m_areas.end());
        contactTriggers.insert(contactTriggers.end(), m_hits.begin(), m_hits.end());
        for (ContactTrigger* trigger : contactTriggers) {
            trigger->setOutput(ContactTrigger::OutputEnter, anyEvent());
            trigger->setOutput(ContactTrigger::OutputLeave, anyEvent());
            // Counters are every fourth filter.
            trigger->setOutput(ContactTrigger::OutputActive, m_filters[4 * draw(kFiltersPerKind)]);
        }
        for (Filter* filter : m_filters)
            for (uint32_t output = 0; output < filter->getOutputCount(); ++output)
                filter->setOutput(output, anyEvent());
    }

    // 600 ticks of reports, replayed in turn: each pair is reported once each way, as both bodies
    // of a contact report it.
    void makeContacts()
    {
        for (uint32_t tick = 0; tick < kTicks; ++tick) {
            std::vector<ContactReport>& reports = m_contacts[tick];
            reports.reserve(2 * kContactPairs);
            for (int pair = 0; pair < kContactPairs; ++pair) {
                kz::BaseObject* crate = m_bodies[m_crates[draw(kCrates)]];
                kz::BaseObject* other = nullptr;
                if (pair < kCrateAreaPairs)
                    other = m_bodies[m_areas[draw(kAreaTriggers)]->getObject()];
                else if (pair < kCrateAreaPairs + kCrateGroundPairs)
                    other = m_bodies[m_ground];
                else
                    other = m_bodies[m_crates[draw(kCrates)]];
                reports.push_back({crate, other});
                reports.push_back({other, crate});
            }
        }
    }

    physicstest::PhysicsServices m_physics;
    Track m_track;
    GameBase* m_game = new GameBase();
    std::mt19937 m_random{171u};
    std::vector<std::unique_ptr<TrackObjectData::Entry>> m_entries;
    std::vector<kz::BaseObject*> m_objects;
    std::map<kz::BaseObject*, kz::BaseObject*> m_bodies;
    std::vector<kz::BaseObject*> m_crates;
    kz::BaseObject* m_ground = nullptr;
    std::vector<TriggerInterval*> m_intervals;
    std::vector<TriggerArea*> m_areas;
    std::vector<TriggerHit*> m_hits;
    std::vector<Filter*> m_filters;
    std::vector<ImpulseListener*> m_events;
    std::vector<ImpulseListener*> m_listeners;
    std::vector<ContactReport> m_contacts[kTicks];
    uint32_t m_tick = kFirstTick;
};

std::unique_ptr<TriggerTickBench> g_bench;
TickTimes g_times;

void triggerTick(benchmark::State& state)
{
    TickTimes total;
    for (auto _ : state) {
        const TickTimes times = g_bench->run(kTicks);
        total.trigger += times.trigger;
        total.contacts += times.contacts;
        total.queue += times.queue;
        total.ticks += times.ticks;
        total.mostComplexity = std::max(total.mostComplexity, times.mostComplexity);
    }
    g_times = total;
    if (total.mostComplexity >= TriggerSystemManager::kComplexityLimit)
        state.SkipWithError("a tick used up the trigger system's complexity budget");
    state.counters["us_per_tick"] = total.trigger / total.ticks;
    state.counters["contact_us_per_tick"] = total.contacts / total.ticks;
    state.counters["queue_us_per_tick"] = total.queue / total.ticks;
    state.counters["most_complexity"] = total.mostComplexity;
}

BENCHMARK(triggerTick)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(3.0));

void printShare(const char* what, double microseconds, double target)
{
    char share[32];
    std::snprintf(share, sizeof(share), "%.2f", microseconds / kTickMicroseconds * 100.0);
    const zv::bench::Target bound = target > 0.0 ? zv::bench::atMost(target) : zv::bench::Target{};
    std::printf("  %s: %s%% of the %.0f us tick at 60 Hz (%.1f us per tick)%s\n", what, share, kTickMicroseconds,
                microseconds, zv::bench::targetText(std::strtod(share, nullptr), bound, "%").c_str());
}

// One untimed pass of 600 ticks: contacts must reach the area and hit triggers, events must act,
// and no tick may use up the complexity budget.
bool checkGraph(TriggerTickBench& bench)
{
    const TickTimes warm = bench.run(kTicks);
    const TriggerTickBench::Reach reach = bench.reachOfLastTick();
    TriggerSystemManager& triggers = bench.manager();
    std::printf("Graph: %zu nodes; last warm-up tick: %d areas and %d hit triggers counted a contact, %d events "
                "acted; most complexity in a tick %u of %u\n",
                bench.nodeCount(), reach.areas, reach.hits, reach.events, warm.mostComplexity,
                TriggerSystemManager::kComplexityLimit);
    if (reach.areas == 0 || reach.hits == 0 || reach.events == 0) {
        std::fprintf(stderr, "The contacts or impulses do not reach the triggers and events\n");
        return false;
    }
    if (warm.mostComplexity >= TriggerSystemManager::kComplexityLimit || triggers.getComplexityRefusals() != 0 ||
        triggers.getRecursionRefusals() != 0) {
        std::fprintf(stderr, "A tick used %u complexity units (%u refusals); the budget is %u\n", warm.mostComplexity,
                     triggers.getComplexityRefusals(), TriggerSystemManager::kComplexityLimit);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    zv::bench::Hooks hooks;
    hooks.m_setUp = [] {
        g_bench = std::make_unique<TriggerTickBench>();
        return checkGraph(*g_bench);
    };
    hooks.m_tearDown = [] {
        if (g_times.ticks > 0) {
            const double ticks = g_times.ticks;
            printShare("trigger work", g_times.trigger / ticks, kTriggerTarget);
            printShare("of it the contact intake", g_times.contacts / ticks, kContactTarget);
            printShare("queue processAll", g_times.queue / ticks, 0.0);
        }
        g_bench.reset();
    };
    return zvBenchMain(argc, argv, zv::bench::Ratios{"Trigger tick", zv::bench::Clock::Real, {}}, hooks);
}
