// The game's filters between a test trigger and test events: where, when and how often each
// impulse goes on. Every case runs on race ticks the test sets; the manager's tick drives the
// counter and the delay.
#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tFilterGameCondition.h"
#include "Source/gameplay/logic/tFilterGeneric.h"
#include "Source/gameplay/logic/tFilterImpulseCounter.h"
#include "Source/gameplay/logic/tFilterImpulseDelay.h"
#include "Source/gameplay/logic/tFilterImpulseSplitter.h"
#include "Source/gameplay/logic/tFilterPlayerCondition.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"
#include "tests/support/IdleGameState.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace triggertest {
namespace {

// Records with too many outputs and records that end early are expected to fail with this same
// code, so a test has to look at the filter's state as well to see how far a load got.
constexpr int32_t kRecordError = TriggerSystem::ChunkReferences::kFormatError;

// The game's filters; test nodes of the other families.
class GameFiltersManager : public TestManager {
public:
    using TestManager::TestManager;

protected:
    // The qualified call goes straight to the base manager's factory, past TestManager. An
    // unqualified call would dispatch back to this override and recurse. The casts in as() rely on
    // getting the game's own filter classes here.
    TriggerSystem::Filter* createFilter(int32_t kind, kz::BaseObject* object) override
    {
        return TriggerSystemManager::createFilter(kind, object);
    }
};

// A trigger whose output 0 leads into the filter under test; the filter's outputs lead to test
// events, which journal every impulse they receive.
class TriggerFilters : public TriggerSystemTest {
protected:
    TriggerFilters()
    {
        // The manager of the base fixture is replaced before this fixture makes its first node, so
        // the source trigger and the filters under test all belong to the manager that manager()
        // searches later.
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = new GameFiltersManager(*m_track);
        m_game->game->m_pGameModeSupport = &m_modes;
        m_source = trigger();
    }
    // m_modes is a member of this class and is destroyed before the base fixture's destructor
    // runs. Clearing the pointer first keeps the game from holding the address of a dead object
    // during the rest of the teardown.
    ~TriggerFilters() override { m_game->game->m_pGameModeSupport = nullptr; }

    // The filter of the definition, fed by the source trigger, with a fresh event on each of the
    // first `receivers` outputs.
    kz::BaseObject* filterWithReceivers(uint32_t id, uint32_t receivers)
    {
        // A test may call this more than once. Each call points the source's output 0 at the new
        // filter and starts a new receiver list, so the indices that arrivals() reports belong to
        // the latest filter.
        kz::BaseObject* made = node(kFilterFlags, id);
        link(m_source, 0, made);
        m_receivers.clear();
        for (uint32_t i = 0; i < receivers; ++i) {
            // The position in m_receivers has to equal the output index, because arrivals() turns
            // that position into the digit it reports.
            m_receivers.push_back(event());
            link(made, i, m_receivers.back());
        }
        // Whatever the making and linking of nodes has journalled is dropped, so the first
        // arrivals() of a test starts from nothing.
        journal().calls.clear();
        return made;
    }
    template <typename Filter>
    Filter& as(kz::BaseObject* object)
    {
        // The cast is to a reference, so a filter of another class throws std::bad_cast and fails
        // the test at once instead of being used as the wrong type.
        return dynamic_cast<Filter&>(*manager().findFilter(object));
    }
    void impulse() { triggerOf(m_source).startImpulse(0); }
    // This moves the race clock without a manager tick. That is enough for condition filters,
    // which decide at the moment of the impulse; delay and counter tests need tickAt().
    void at(uint32_t tick) { TrackTestAccess::setRaceTicks(*m_track, tick); }
    // The manager's tick at the race tick: the delay and the counter keep time.
    void tickAt(uint32_t tick)
    {
        at(tick);
        manager().tick(false);
    }
    // The receivers that got an impulse since the last call, by output index, in arrival order.
    std::string arrivals()
    {
        // One character stands for one impulse, so a receiver hit twice appears twice: "00" is two
        // impulses on output 0. A single digit per output limits this to ten receivers; the
        // splitter needs eight.
        std::string out;
        for (const Call& call : journal().calls)
            if (call.what == "event.impulse")
                for (size_t i = 0; i < m_receivers.size(); ++i)
                    if (m_receivers[i] == call.object)
                        out += static_cast<char>('0' + i);
        // The whole journal goes, not just the event impulses, so the next call reports new
        // arrivals alone.
        journal().calls.clear();
        return out;
    }
    // The output one impulse takes now: "0", "1", "01" for both.
    std::string route()
    {
        // The answer covers what arrives during this call, so a delay that holds the impulse gives
        // an empty string. Arrivals not yet collected from earlier steps would show up in front of
        // the result.
        impulse();
        return arrivals();
    }
    Bike& localBike()
    {
        Bike* bike = new Bike(*m_track, 0);
        TrackTestAccess::addLocalBike(*m_track, bike);
        return *bike;
    }

    GameModeSupport m_modes;
    TableReferences m_refs;
    kz::BaseObject* m_source = nullptr;
    std::vector<kz::BaseObject*> m_receivers;
};

TEST_F(TriggerFilters, TheFactoryMakesEveryFilterClassWithItsDefaults)
{
    struct Row {
        uint32_t id;
        int32_t kind;
        uint32_t outputs;
    };
    const Row rows[] = {{librarytypes::kFilterGeneric, TriggerSystem::FilterKindGeneric, 2},
                        {librarytypes::kFilterGameCondition, TriggerSystem::FilterKindGameCondition, 2},
                        {librarytypes::kFilterImpulseCounter, TriggerSystem::FilterKindImpulseCounter, 2},
                        {librarytypes::kFilterPlayerCondition, TriggerSystem::FilterKindPlayerCondition, 2},
                        {librarytypes::kFilterImpulseDelay, TriggerSystem::FilterKindImpulseDelay, 2},
                        {librarytypes::kFilterImpulseSplitter, TriggerSystem::FilterKindImpulseSplitter, 8}};
    for (const Row& row : rows) {
        TriggerSystem::Filter* filter = manager().findFilter(node(kFilterFlags, row.id));
        ASSERT_NE(filter, nullptr) << row.id;
        EXPECT_EQ(filter->getKind(), row.kind);
        // These nodes have no receivers, so the number expected is that of the slots a filter
        // offers, not of the links it has.
        EXPECT_EQ(filter->getOutputCount(), row.outputs);
        EXPECT_TRUE(filter->isEnabled());
    }
    auto& counter = as<TriggerSystem::FilterImpulseCounter>(node(kFilterFlags, librarytypes::kFilterImpulseCounter));
    // Max is a number of impulses, not the last impulse's number: impulse n passes while n - min
    // is at least 0 and below max. With 2 and 1 that is impulse 2 alone, so a max below min is a
    // normal setting.
    EXPECT_EQ(counter.getMin(), 2);
    EXPECT_EQ(counter.getMax(), 1);
    EXPECT_EQ(counter.getWaitTicks(), 600);
    auto& delay = as<TriggerSystem::FilterImpulseDelay>(node(kFilterFlags, librarytypes::kFilterImpulseDelay));
    EXPECT_EQ(delay.getDelay(), 60);
    EXPECT_TRUE(delay.getResetInCheckpoint());
}

// ---- Condition filters ----

TEST_F(TriggerFilters, GenericComparisonsUseTheStoredFloatsExactly)
{
    auto& generic = as<TriggerSystem::FilterGeneric>(filterWithReceivers(librarytypes::kFilterGeneric, 2));
    const float one = 1.0f;
    // The nearest float above 1 differs by about 0.00000012. A comparison with any tolerance wider
    // than that would take the two as equal and turn the results of these cases around.
    const float justAbove = std::nextafter(1.0f, 2.0f);
    struct Case {
        int32_t comparison;
        float a;
        float b;
        const char* output;
    };
    // Output 0 means that the comparison holds. The rows show 0 as equal, 1 as not equal, 2 as
    // greater, 3 as less, 4 as greater or equal and 5 as less or equal. Minus zero equals zero, so
    // "not equal" fails there, and numbers outside that range, such as 6 and -1, always hold.
    const Case cases[] = {
        {0, one, one, "0"},       {0, one, justAbove, "1"}, {1, one, justAbove, "0"},  {1, -0.0f, 0.0f, "1"},
        {2, justAbove, one, "0"}, {2, one, one, "1"},       {3, one, justAbove, "0"},  {3, one, one, "1"},
        {4, one, one, "0"},       {4, one, justAbove, "1"}, {5, one, one, "0"},        {5, justAbove, one, "1"},
        {6, one, justAbove, "0"}, {-1, 5.0f, 1.0f, "0"},
    };
    for (const Case& c : cases) {
        generic.setComparison(c.comparison);
        generic.setValue(0, c.a);
        generic.setValue(1, c.b);
        EXPECT_EQ(route(), c.output) << "comparison " << c.comparison << ": " << c.a << " against " << c.b;
    }
    // The setters keep the editor's range.
    generic.setValue(0, 2.0e7f);
    generic.setValue(1, -2.0e7f);
    // The limit of 15 million either way belongs to the setters. A loaded record is not held to
    // it: the version 11 record below gives -16777216.
    EXPECT_EQ(generic.getValue(0), 15000000.0f);
    EXPECT_EQ(generic.getValue(1), -15000000.0f);
}

TEST_F(TriggerFilters, EveryConditionFilterDisabledSendsOnBothOutputsTrueFirst)
{
    localBike();
    for (const uint32_t id :
         {librarytypes::kFilterGeneric, librarytypes::kFilterGameCondition, librarytypes::kFilterPlayerCondition}) {
        kz::BaseObject* filter = filterWithReceivers(id, 2);
        manager().findFilter(filter)->setEnabled(false);
        at(17);
        // Read directly before the impulse, because the count carries over from one filter of this
        // loop to the next and only the difference tells what this impulse cost.
        const uint32_t complexity = manager().getComplexity();
        EXPECT_EQ(route(), "01") << id;
        // The filter still notes the impulse, and counts it once; each event counts its own.
        EXPECT_EQ(manager().findFilter(filter)->getLastImpulseTick(), 17);
        // The 3 is made up of 1 for the filter and 1 for each of the two events. The source
        // trigger adds nothing of its own.
        EXPECT_EQ(manager().getComplexity(), complexity + 3);
    }
}

TEST_F(TriggerFilters, GameConditionsFollowTheRaceStateAndTheRunsMedal)
{
    auto& condition =
        as<TriggerSystem::FilterGameCondition>(filterWithReceivers(librarytypes::kFilterGameCondition, 2));
    zvtest::LogCapture quiet;
    // Race states: 6 started, 7 locally finished, 8 race finished.
    struct StateCase {
        Track::State state;
        const char* started;
        const char* running;
        const char* ended;
    };
    // Started holds in StateStarted alone. Running holds there and in StateLocallyFinished, and
    // Ended holds in StateLocallyFinished and StateRaceFinished. A locally finished race therefore
    // counts as running and as ended at once, so the conditions must not be taken as exclusive.
    const StateCase states[] = {{Track::StateStarting, "1", "1", "1"},
                                {Track::StateStarted, "0", "0", "1"},
                                {Track::StateLocallyFinished, "1", "0", "0"},
                                {Track::StateRaceFinished, "1", "1", "0"}};
    for (const StateCase& c : states) {
        m_track->setState(c.state);
        condition.setCondition(TriggerSystem::FilterGameCondition::Started);
        EXPECT_EQ(route(), c.started) << "state " << c.state;
        condition.setCondition(TriggerSystem::FilterGameCondition::Running);
        EXPECT_EQ(route(), c.running) << "state " << c.state;
        condition.setCondition(TriggerSystem::FilterGameCondition::Ended);
        EXPECT_EQ(route(), c.ended) << "state " << c.state;
    }

    // The standard mode's medal of the run against the track's own limits (faults, milliseconds).
    m_track->setGameMode(0);
    TrackSettings& settings = m_track->getSettings();
    // Rows are indexed by medal and hold faults, then milliseconds. The loop below starts at
    // silver, so the first row is just a placeholder that keeps the index equal to the medal.
    const int32_t limits[4][2] = {{0, 0}, {3, 3000}, {2, 2000}, {1, 1000}};
    for (int32_t medal = TrackSettings::MedalSilver; medal <= TrackSettings::MedalPlatinum; ++medal) {
        settings.setMedalLimit(medal, TrackSettings::ScorePrimary, limits[medal][0]);
        settings.setMedalLimit(medal, TrackSettings::ScoreSecondary, limits[medal][1]);
    }
    Bike& bike = localBike();
    struct MedalCase {
        uint32_t faults;
        uint32_t ticks;
        int32_t medal;
    };
    // Bronze is any run that does not reach silver, also one that reaches no medal at all.
    const MedalCase runs[] = {{9, 6000, 0}, {3, 180, 1}, {2, 60, 2}, {1, 60, 3}};
    // The faults separate the runs: 9 is above silver's 3; 3 meets silver but not gold's 2; 2
    // meets gold but not platinum's 1; 1 meets platinum. A run that exactly equals a limit still
    // earns the medal. The last two runs take the same 60 ticks, so there the faults alone make
    // the difference.
    for (const MedalCase& run : runs) {
        bike.setFaults(run.faults);
        at(run.ticks);
        // Every run is tried against all four medal conditions, and exactly one may hold. The
        // conditions ask for the medal itself, not for "at least": a platinum run does not satisfy
        // silver.
        for (int32_t medal = 0; medal <= 3; ++medal) {
            // This relies on the four medal conditions following one another in the order of the
            // medals, starting at Bronze.
            condition.setCondition(TriggerSystem::FilterGameCondition::Bronze + medal);
            EXPECT_EQ(route(), medal == run.medal ? "0" : "1") << run.faults << " faults, " << run.ticks << " ticks, medal "
                                                               << medal;
        }
    }
    // A condition without a label holds.
    condition.setCondition(7);
    EXPECT_EQ(route(), "0");
}

TEST_F(TriggerFilters, PlayerConditionsReadTheFirstLocalBike)
{
    auto& condition =
        as<TriggerSystem::FilterPlayerCondition>(filterWithReceivers(librarytypes::kFilterPlayerCondition, 2));
    // No bike: no condition holds but one without a label.
    for (int32_t c = 0; c <= 2; ++c) {
        // The source still reaches the filter without a bike; the impulse just leaves on the false
        // output instead of being lost.
        condition.setCondition(c);
        EXPECT_EQ(route(), "1") << "condition " << c << " without a bike";
    }
    condition.setCondition(3);
    EXPECT_EQ(route(), "0");

    Bike& bike = localBike();
    struct Case {
        bool crashed;
        bool onFire;
        const char* riding;
        const char* bailOut;
        const char* fire;
    };
    // Riding and BailOut are opposites that depend on the crash flag alone. Fire is independent of
    // them: in the third case the bike is on fire and still riding, so two conditions hold
    // together.
    const Case cases[] = {{false, false, "0", "1", "1"}, {true, false, "1", "0", "1"}, {false, true, "0", "1", "0"}};
    for (const Case& c : cases) {
        // The same bike serves all cases and its flags persist. Without this, the crash of the
        // second case would carry over and the third would read as a bail-out.
        bike.clearFlags(Bike::FlagCrashProcessed);
        if (c.crashed)
            bike.addFlags(Bike::FlagCrashProcessed);
        bike.setBikeOnFire(c.onFire);
        condition.setCondition(TriggerSystem::FilterPlayerCondition::Riding);
        EXPECT_EQ(route(), c.riding);
        condition.setCondition(TriggerSystem::FilterPlayerCondition::BailOut);
        EXPECT_EQ(route(), c.bailOut);
        condition.setCondition(TriggerSystem::FilterPlayerCondition::OnFire);
        EXPECT_EQ(route(), c.fire);
    }
}

// ---- The impulse counter ----

TEST_F(TriggerFilters, CounterPassesItsWindowAndForgetsAfterTheWait)
{
    kz::BaseObject* object = filterWithReceivers(librarytypes::kFilterImpulseCounter, 2);
    auto& counter = as<TriggerSystem::FilterImpulseCounter>(object);
    // Which impulses, one per tick given, pass: the manager ticks before each.
    const auto run = [&](const std::vector<uint32_t>& ticks) {
        std::string out;
        for (const uint32_t tick : ticks) {
            // The tick comes before the impulse because forgetting happens in the tick. An impulse
            // at the very tick where the count lapses is then already number 1 of a new count.
            tickAt(tick);
            impulse();
            out += arrivals();
            // The bar closes each tick's result, so an impulse that was held back leaves an empty
            // place and the position of a "0" tells which impulse passed.
            out += '|';
        }
        return out;
    };
    // Four impulses give four bars, with the only "0" before the second. Output 1 has a receiver
    // too, yet no "1" turns up: an impulse outside the window goes nowhere rather than to the
    // other output.
    EXPECT_EQ(run({1, 2, 3, 4}), "|0|||") << "the defaults pass exactly the second impulse";

    // Min 1, max 3, wait 10 from impulse 1 at tick 100: forgotten once tick 111 has come.
    counter.reset(false);
    counter.setMin(1);
    counter.setMax(3);
    counter.setWaitTicks(10);
    // Impulses 1 to 3 pass and the fourth at 103 is past the window. The fifth at 110 is held back
    // as well: 110 - 100 is 10, which has not yet exceeded the wait.
    EXPECT_EQ(run({100, 101, 102, 103, 110}), "0|0|0|||");
    // At 111 the difference is 11, so the count starts over and 111 to 113 pass as impulses 1 to
    // 3. The wait runs from the first impulse; had the one at 110 renewed it, nothing would pass
    // here.
    EXPECT_EQ(run({111, 112, 113, 114}), "0|0|0||");

    // Settings only a file can hold: max 0, min 0 with max 1 (impulse 1 is 1 past min, not below
    // max), and a negative wait that never forgets.
    struct Case {
        int32_t min;
        int32_t max;
        int32_t wait;
        std::vector<uint32_t> ticks;
        const char* passed;
    };
    // With min 1 and max 0, impulse 1 gives 1 - 1 = 0, which is not below 0. With min 0 and max 1
    // it gives 1 - 0 = 1, not below 1. With 1 and 1 the first impulse passes, and the later ones
    // stay blocked even after gaps of about 100000 ticks.
    const Case cases[] = {{1, 0, 0, {200, 201, 202}, "|||"},
                          {0, 1, 0, {300, 301, 302}, "|||"},
                          {1, 1, -1, {400, 100000, 200000}, "0|||"}};
    for (const Case& c : cases) {
        // The filter is shared by the cases, so the count left by the previous one has to go
        // before the new settings are tried.
        counter.reset(false);
        // Loading is the way around the setters, so the record is written by hand: a byte of 1, a
        // u16 of 0, then min, max and wait as i32 in that order. The links made at the start
        // survive such a load, as the third case still expects an arrival at receiver 0.
        const Bytes record = written([&](kz::ByteWriter& out) { out.u8(1).u16(0).i32(c.min).i32(c.max).i32(c.wait); });
        kz::ByteReader in(record.data(), static_cast<int>(record.size()));
        ASSERT_EQ(counter.load(in, m_refs, 42), 0);
        EXPECT_EQ(run(c.ticks), c.passed) << "min " << c.min << " max " << c.max << " wait " << c.wait;
    }
    // Until reset.
    counter.reset(true);
    // The negative wait from the last case is still in force, so it is the reset and not the
    // passing of time that lets this impulse count as the first again.
    EXPECT_EQ(run({200001}), "0|");
}

TEST_F(TriggerFilters, DisabledCounterAndDelayPassEveryImpulseAtOnce)
{
    for (const uint32_t id : {librarytypes::kFilterImpulseCounter, librarytypes::kFilterImpulseDelay}) {
        kz::BaseObject* filter = filterWithReceivers(id, 2);
        manager().findFilter(filter)->setEnabled(false);
        tickAt(5);
        // An enabled counter with its defaults would pass just the second of these three impulses,
        // and an enabled delay would hold all three for 60 ticks.
        EXPECT_EQ(route() + route() + route(), "000") << id;
    }
}

// ---- The impulse delay ----

TEST_F(TriggerFilters, DelayHoldsImpulsesForItsTicksAndSendsTheLeadingDueOnes)
{
    auto& delay = as<TriggerSystem::FilterImpulseDelay>(filterWithReceivers(librarytypes::kFilterImpulseDelay, 2));
    // Delay 0: a wire, in the same tick.
    delay.setDelay(0);
    tickAt(10);
    EXPECT_EQ(route(), "0");
    EXPECT_EQ(delay.getPendingCount(), 0);

    // Two impulses in one tick with delay 10 leave together ten ticks later, as two impulses.
    delay.setDelay(10);
    tickAt(20);
    EXPECT_EQ(route() + route(), "");
    // The impulses came at 20, so they are due at 20 + 10 = 30. Ticks 29 and 30 check both sides
    // of that limit: nine ticks are too few, ten are enough.
    tickAt(29);
    EXPECT_EQ(arrivals(), "");
    tickAt(30);
    EXPECT_EQ(arrivals(), "00");
    EXPECT_EQ(delay.getPendingCount(), 0);

    // Lowered from 10 to 2 while one waits: the new one, due at 43, waits behind the one due at
    // 50, and both leave then.
    tickAt(40);
    impulse();
    // The due tick is fixed when an impulse arrives, so the one from tick 40 stays due at 40 + 10
    // = 50 despite the lower delay. The next one is due at 41 + 2 = 43, but sending stops at the
    // first entry that is not due. That keeps the impulses in arrival order.
    delay.setDelay(2);
    tickAt(41);
    impulse();
    tickAt(43);
    EXPECT_EQ(arrivals(), "");
    tickAt(49);
    EXPECT_EQ(arrivals(), "");
    tickAt(50);
    EXPECT_EQ(arrivals(), "00");
}

TEST_F(TriggerFilters, DelayDropsTheImpulsesBeyondAThousand)
{
    auto& delay = as<TriggerSystem::FilterImpulseDelay>(filterWithReceivers(librarytypes::kFilterImpulseDelay, 2));
    delay.setDelay(5);
    tickAt(1);
    for (int i = 0; i < 1001; ++i) {
        manager().updateDataSources(); // a fresh complexity budget
        impulse();
    }
    EXPECT_EQ(delay.getPendingCount(), 1000);
    // The impulses of tick 1 are due at 1 + 5 = 6, and one manager tick sends all thousand of
    // them.
    tickAt(6);
    EXPECT_EQ(arrivals(), std::string(1000, '0'));
    // Room again.
    tickAt(7);
    impulse();
    // The limit applies to impulses waiting at one time, not to the total a delay has ever taken.
    EXPECT_EQ(delay.getPendingCount(), 1);
}

TEST_F(TriggerFilters, ACheckpointRestartKeepsDelayedImpulsesOnlyWithResetInCheckpointClear)
{
    auto& delay = as<TriggerSystem::FilterImpulseDelay>(filterWithReceivers(librarytypes::kFilterImpulseDelay, 2));
    struct Case {
        bool resetInCheckpoint;
        bool fromCheckpoint;
        int32_t kept;
    };
    // An impulse survives under one combination alone: a restart from a checkpoint with the
    // setting clear. A full restart drops it whatever the setting says.
    const Case cases[] = {{false, true, 1}, {true, true, 0}, {false, false, 0}, {true, false, 0}};
    uint32_t tick = 100;
    for (const Case& c : cases) {
        delay.setResetInCheckpoint(c.resetInCheckpoint);
        tickAt(tick);
        impulse();
        manager().restart(c.fromCheckpoint);
        EXPECT_EQ(delay.getPendingCount(), c.kept) << c.resetInCheckpoint << " " << c.fromCheckpoint;
        // The last impulse tick is forgotten even when the impulse itself is kept, so the two must
        // not be used to infer each other.
        EXPECT_EQ(delay.getLastImpulseTick(), TriggerSystem::kNever);
        // The delay is still at its default of 60, and the restart leaves the due tick of a kept
        // impulse alone: one from tick 100 goes out at 160. Cases lie 100 ticks apart, so each is
        // settled before the next begins.
        tickAt(tick + 60);
        EXPECT_EQ(arrivals(), c.kept != 0 ? "0" : "");
        tick += 100;
    }
}

// ---- The splitter ----

TEST_F(TriggerFilters, SplitterSendsOnEveryLinkedOutputInSlotOrderAlsoWhenDisabled)
{
    kz::BaseObject* object = filterWithReceivers(librarytypes::kFilterImpulseSplitter, 8);
    auto& splitter = as<TriggerSystem::FilterImpulseSplitter>(object);
    EXPECT_EQ(route(), "01234567");
    splitter.setEnabled(false);
    EXPECT_EQ(route(), "01234567");
    // Outputs without a receiver are skipped.
    splitter.setOutput(1, nullptr);
    splitter.setOutput(6, nullptr);
    // The digits remain slot numbers, because all eight receivers stay in m_receivers. Removing a
    // link leaves a gap and does not move the later outputs up.
    EXPECT_EQ(route(), "023457");
}

// ---- Copies, clearing and the editor's view ----

TEST_F(TriggerFilters, ACopyFeedsTheSameReceiversWithTheSameSettings)
{
    kz::BaseObject* counterObject = filterWithReceivers(librarytypes::kFilterImpulseCounter, 2);
    auto& counter = as<TriggerSystem::FilterImpulseCounter>(counterObject);
    // These values all differ from the defaults of 2, 1, 600 and enabled, so a copy that merely
    // started from the defaults would be noticed.
    counter.setMin(4);
    counter.setMax(7);
    counter.setWaitTicks(99);
    counter.setEnabled(false);
    auto& counterCopy =
        as<TriggerSystem::FilterImpulseCounter>(node(kFilterFlags, librarytypes::kFilterImpulseCounter, counterObject));
    // The copy has to point at the very same listeners. Receivers are shared between the two
    // filters, not duplicated along with them.
    EXPECT_EQ(counterCopy.getOutput(0), manager().findListener(m_receivers[0]));
    EXPECT_EQ(counterCopy.getOutput(1), manager().findListener(m_receivers[1]));
    EXPECT_FALSE(counterCopy.isEnabled());
    EXPECT_EQ(counterCopy.getMin(), 4);
    EXPECT_EQ(counterCopy.getMax(), 7);
    EXPECT_EQ(counterCopy.getWaitTicks(), 99);

    kz::BaseObject* genericObject = filterWithReceivers(librarytypes::kFilterGeneric, 2);
    auto& generic = as<TriggerSystem::FilterGeneric>(genericObject);
    generic.setComparison(TriggerSystem::FilterGeneric::Less);
    generic.setValue(0, 1.5f);
    generic.setValue(1, 2.5f);
    auto& genericCopy =
        as<TriggerSystem::FilterGeneric>(node(kFilterFlags, librarytypes::kFilterGeneric, genericObject));
    EXPECT_EQ(genericCopy.getComparison(), TriggerSystem::FilterGeneric::Less);
    EXPECT_EQ(genericCopy.getValue(0), 1.5f);
    EXPECT_EQ(genericCopy.getValue(1), 2.5f);
    EXPECT_EQ(genericCopy.getOutput(1), manager().findListener(m_receivers[1]));

    kz::BaseObject* delayObject = filterWithReceivers(librarytypes::kFilterImpulseDelay, 1);
    auto& delay = as<TriggerSystem::FilterImpulseDelay>(delayObject);
    delay.setDelay(33);
    delay.setResetInCheckpoint(false);
    auto& delayCopy =
        as<TriggerSystem::FilterImpulseDelay>(node(kFilterFlags, librarytypes::kFilterImpulseDelay, delayObject));
    EXPECT_EQ(delayCopy.getDelay(), 33);
    EXPECT_FALSE(delayCopy.getResetInCheckpoint());
    EXPECT_EQ(delayCopy.getOutput(0), manager().findListener(m_receivers[0]));

    kz::BaseObject* conditionObject = filterWithReceivers(librarytypes::kFilterPlayerCondition, 2);
    as<TriggerSystem::FilterPlayerCondition>(conditionObject).setCondition(2);
    auto& conditionCopy = as<TriggerSystem::FilterPlayerCondition>(
        node(kFilterFlags, librarytypes::kFilterPlayerCondition, conditionObject));
    EXPECT_EQ(conditionCopy.getCondition(), 2);
}

TEST_F(TriggerFilters, ClearingDetachesBothSidesAndRestoresTheDefaults)
{
    kz::BaseObject* object = filterWithReceivers(librarytypes::kFilterImpulseDelay, 2);
    auto& delay = as<TriggerSystem::FilterImpulseDelay>(object);
    delay.setDelay(7);
    delay.setResetInCheckpoint(false);
    // While disabled, the delay passes the first impulse straight on, so it never enters the
    // queue. Only the second, sent after enabling, waits, which gives the pending count of exactly
    // 1.
    delay.setEnabled(false);
    tickAt(3);
    impulse();
    delay.setEnabled(true);
    impulse();
    ASSERT_EQ(delay.getPendingCount(), 1);
    delay.clear();
    EXPECT_EQ(delay.getPendingCount(), 0);
    EXPECT_EQ(delay.getDelay(), 60);
    EXPECT_TRUE(delay.getResetInCheckpoint());
    EXPECT_EQ(delay.countLinkedOutputs(), 0u);
    // Clearing reaches back to the sender as well: the trigger's slot becomes empty, so it no
    // longer points at a filter that has been reset.
    EXPECT_EQ(triggerOf(m_source).getOutput(0), nullptr);
    EXPECT_EQ(delay.getLastImpulseTick(), TriggerSystem::kNever);
}

// Off the main thread the editor colour travels on row 0 of the queue; only the condition filters
// show their condition, and only while enabled.
TEST_F(TriggerFilters, ConditionFiltersShowTheirConditionInTheEditor)
{
    delete m_game->game->m_pGameState;
    m_game->game->m_pGameState = new zvtest::IdleGameState(GameState::TypeEditor);
    DelayedOperationQueue& queue = m_game->queue();
    // The colours queued since the last call, as "R", "G", "W" (white) or "g" (grey).
    const auto queued = [&] {
        std::string out;
        for (uint32_t i = 0; i < queue.getCount(0); ++i) {
            // Row 0 can carry other kinds of operation. The cast gives null for those, and they
            // are skipped rather than counted as colours.
            const auto* operation = dynamic_cast<const DOObjectModify*>(queue.getOperation(0, i));
            if (operation == nullptr)
                continue;
            const kz::Color colour = operation->getSingle().getColour();
            // Red and white both have a full red part, so red, recognised by its green part of
            // 0.1, must be tested before white. Whatever matches none of the three is reported as
            // grey.
            out += colour.r == 1.0f && colour.g == 0.1f ? 'R' : colour.g == 1.0f && colour.r == 0.1f ? 'G' : colour.r == 1.0f ? 'W' : 'g';
        }
        // Preparing the tick takes the operations off the row. Without it, the next call would
        // report the same colours again.
        m_game->game->prepareTick(false);
        return out;
    };
    auto& generic = as<TriggerSystem::FilterGeneric>(filterWithReceivers(librarytypes::kFilterGeneric, 2));
    // The result is thrown away on purpose: it removes the colours queued while the filter was
    // made and linked.
    queued();
    generic.setValue(0, 1.0f);
    // A single letter also means a single operation: each change of a value or of the comparison
    // queues one colour, not one per setting.
    EXPECT_EQ(queued(), "R");
    generic.setComparison(TriggerSystem::FilterGeneric::Greater);
    EXPECT_EQ(queued(), "G");
    generic.setEnabled(false);
    EXPECT_EQ(queued(), "g");
    generic.setValue(1, 5.0f);
    EXPECT_EQ(queued(), "") << "a disabled filter keeps the sender's grey";

    auto& counter =
        as<TriggerSystem::FilterImpulseCounter>(filterWithReceivers(librarytypes::kFilterImpulseCounter, 2));
    queued();
    counter.clear();
    EXPECT_EQ(queued(), "W") << "the sender's white alone";
}

// ---- Records ----

class TriggerFilterRecords : public TriggerFilters {
protected:
    // The filter in slot 0 of the table, then two events and an object without a node.
    kz::BaseObject* filterInTable(uint32_t id)
    {
        kz::BaseObject* made = node(kFilterFlags, id);
        // Records name objects by their slot here. The fixtures link output 0 to slot 1 and output
        // 1 to slot 2, so this order has to stay as it is.
        m_refs.table = {made, event(), event(), object(0, 0)};
        m_refs.saved = {m_refs.table.begin(), m_refs.table.end()};
        return made;
    }
    int32_t load(TriggerSystem::Filter& filter, const char* name, int32_t version)
    {
        const Bytes& body = fixture(name);
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        const int32_t result = filter.load(in, m_refs, version);
        // The position is kept for failed loads too. A test that wants to know whether a record
        // was read to its end compares it with the fixture's size.
        m_consumed = in.position();
        return result;
    }
    TriggerSystem::ImpulseListener* listenerAt(size_t index) { return manager().findListener(m_refs.table[index]); }
    Bytes saved(const TriggerSystem::Filter& filter)
    {
        // Saving uses the same table as loading, so links turn back into the slots they came from
        // and the bytes can be compared with the fixture.
        return written([&](kz::ByteWriter& out) { filter.save(out, m_refs); });
    }

    int m_consumed = 0;
};

TEST_F(TriggerFilterRecords, GenericRecordsOfEveryVersionBand)
{
    struct Case {
        const char* name;
        int32_t version;
        int32_t comparison;
        float a;
        float b;
        bool enabled;
    };
    // Version 9's values, an i16 and an i32 behind their flags, are read and dropped: 0 and 0.
    const Case cases[] = {{"generic_v9", 9, 3, 0.0f, 0.0f, true},
                          {"generic_v11", 11, 2, -16777216.0f, 5.0f, true},
                          {"generic_v12", 12, 5, 0.1f, -2.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& generic = as<TriggerSystem::FilterGeneric>(filterInTable(librarytypes::kFilterGeneric));
        // The values are set to 9 and 8 first, so the zeros expected from version 9 must come from
        // the load and cannot be left over from a new filter.
        generic.setValue(0, 9.0f);
        generic.setValue(1, 8.0f);
        ASSERT_EQ(load(generic, c.name, c.version), 0);
        // Even the values that version 9 discards have to be consumed, since whatever follows in a
        // chunk is read from where this record stops.
        EXPECT_EQ(m_consumed, static_cast<int>(fixture(c.name).size()));
        EXPECT_EQ(generic.getComparison(), c.comparison);
        EXPECT_EQ(generic.getValue(0), c.a);
        EXPECT_EQ(generic.getValue(1), c.b);
        EXPECT_EQ(generic.isEnabled(), c.enabled);
        EXPECT_EQ(generic.getOutput(0), listenerAt(1));
        EXPECT_EQ(generic.getOutput(1), listenerAt(2));
    }
    // The current form is version 12's.
    auto& generic = as<TriggerSystem::FilterGeneric>(filterInTable(librarytypes::kFilterGeneric));
    ASSERT_EQ(load(generic, "generic_v12", 12), 0);
    // Saving has one form whatever version was loaded, so the version 12 fixture is the only one
    // of the three compared byte for byte.
    EXPECT_EQ(saved(generic), fixture("generic_v12"));
}

TEST_F(TriggerFilterRecords, EveryOtherFilterRecordRoundTrips)
{
    struct Case {
        uint32_t id;
        const char* name;
    };
    const Case cases[] = {{librarytypes::kFilterGameCondition, "game_condition_v42"},
                          {librarytypes::kFilterPlayerCondition, "player_condition_v42"},
                          {librarytypes::kFilterImpulseCounter, "counter_v42"},
                          {librarytypes::kFilterImpulseDelay, "delay_v36"},
                          {librarytypes::kFilterImpulseSplitter, "splitter_v42"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerSystem::Filter& filter = *manager().findFilter(filterInTable(c.id));
        // All records are read as version 42, including the delay's version 36 fixture: its layout
        // is the same in both, and it is saved back unchanged.
        ASSERT_EQ(load(filter, c.name, 42), 0);
        EXPECT_EQ(m_consumed, static_cast<int>(fixture(c.name).size()));
        EXPECT_EQ(filter.getOutput(0), listenerAt(1));
        EXPECT_EQ(saved(filter), fixture(c.name));
    }
    auto& counter = as<TriggerSystem::FilterImpulseCounter>(filterInTable(librarytypes::kFilterImpulseCounter));
    ASSERT_EQ(load(counter, "counter_v42", 42), 0);
    // Equal bytes alone would not notice two fields swapped in both loading and saving, so the
    // values are checked by name. The negative wait passes through a load as it is.
    EXPECT_EQ(counter.getMin(), 3);
    EXPECT_EQ(counter.getMax(), 2);
    EXPECT_EQ(counter.getWaitTicks(), -1);
    auto& splitter = *manager().findFilter(filterInTable(librarytypes::kFilterImpulseSplitter));
    ASSERT_EQ(load(splitter, "splitter_v42", 42), 0);
    EXPECT_FALSE(splitter.isEnabled());
    EXPECT_EQ(splitter.getOutput(7), listenerAt(2));
}

TEST_F(TriggerFilterRecords, ADelayBeforeVersion36KeepsResetInCheckpoint)
{
    auto& delay = as<TriggerSystem::FilterImpulseDelay>(filterInTable(librarytypes::kFilterImpulseDelay));
    // A version 35 record gives the delay but has nothing for this setting, so the filter's own
    // default of true remains. The version 36 record loaded into the same filter below then clears
    // it.
    ASSERT_EQ(load(delay, "delay_v35", 35), 0);
    EXPECT_EQ(delay.getDelay(), 25);
    EXPECT_TRUE(delay.getResetInCheckpoint());
    ASSERT_EQ(load(delay, "delay_v36", 36), 0);
    EXPECT_FALSE(delay.getResetInCheckpoint());
}

TEST_F(TriggerFilterRecords, MoreOutputsThanSlotsOrARecordCutShortFail)
{
    zvtest::LogCapture log;
    auto& splitter = *manager().findFilter(filterInTable(librarytypes::kFilterImpulseSplitter));
    EXPECT_EQ(load(splitter, "splitter_v42_count9", 42), kRecordError);
    // Nine outputs do not fit the eight slots, and the load links none of them instead of filling
    // the eight it could.
    EXPECT_EQ(splitter.countLinkedOutputs(), 0u);
    auto& condition = as<TriggerSystem::FilterPlayerCondition>(filterInTable(librarytypes::kFilterPlayerCondition));
    EXPECT_EQ(load(condition, "player_condition_v42_count3", 42), kRecordError);
    EXPECT_EQ(condition.getCondition(), 0) << "nothing read past the sender record";
    auto& counter = as<TriggerSystem::FilterImpulseCounter>(filterInTable(librarytypes::kFilterImpulseCounter));
    EXPECT_EQ(load(counter, "counter_v42_short", 42), kRecordError);
    EXPECT_EQ(counter.getMin(), 2) << "the defaults stay";

    // A generic filter fails on the sender record only from version 12; before, it reads its
    // settings anyway, from where the sender record stopped.
    auto& generic = as<TriggerSystem::FilterGeneric>(filterInTable(librarytypes::kFilterGeneric));
    EXPECT_EQ(load(generic, "generic_v12_count3", 12), kRecordError);
    EXPECT_EQ(load(generic, "generic_v11_count3", 11), 0);
    // Cut short in any version: an error, not zeros taken for values.
    const Bytes& body = fixture("generic_v11");
    // The version 11 record is consumed to its last byte in the test of the version bands, so
    // dropping one byte cuts into its final field.
    const Bytes cut(body.begin(), body.end() - 1);
    kz::ByteReader in(cut.data(), static_cast<int>(cut.size()));
    EXPECT_EQ(generic.load(in, m_refs, 11), kRecordError);
}

// The manager writes the filters' records behind the triggers' and events', in the save table's
// order, and reads them back into the filters a load made.
TEST_F(TriggerFilterRecords, TheChunkCarriesEveryFilterBehindTheOtherNodes)
{
    const uint32_t kinds[] = {librarytypes::kFilterGeneric,        librarytypes::kFilterGameCondition,
                              librarytypes::kFilterImpulseCounter, librarytypes::kFilterPlayerCondition,
                              librarytypes::kFilterImpulseDelay,   librarytypes::kFilterImpulseSplitter};
    // Called once for writing and once for reading, this gives both tables the same layout: the
    // trigger in slot 0, the event in 1, then the generic, game condition, counter, player
    // condition, delay and splitter filters in 2 to 7. Records find their filter by that order.
    const auto makeTable = [&] {
        std::vector<kz::BaseObject*> table = {trigger(), event()};
        for (const uint32_t id : kinds)
            table.push_back(node(kFilterFlags, id));
        return table;
    };
    TableReferences before;
    before.table = makeTable();
    before.saved = {before.table.begin(), before.table.end()};
    link(before.table[0], 0, before.table[2]);
    for (size_t i = 2; i < before.table.size(); ++i)
        link(before.table[i], 0, before.table[1]);
    // The splitter's last slot leads to the game condition filter, so the chunk also holds a link
    // from one filter to another, and one in a slot other than 0.
    link(before.table[7], 7, before.table[3]);
    // Each of the six filters gets one setting of its own, so a record that is skipped or read
    // into the wrong filter shows up in the comparison at the end.
    as<TriggerSystem::FilterGeneric>(before.table[2]).setValue(1, -4.25f);
    as<TriggerSystem::FilterGameCondition>(before.table[3]).setCondition(5);
    as<TriggerSystem::FilterImpulseCounter>(before.table[4]).setWaitTicks(5);
    as<TriggerSystem::FilterPlayerCondition>(before.table[5]).setCondition(1);
    as<TriggerSystem::FilterImpulseDelay>(before.table[6]).setResetInCheckpoint(false);
    manager().findFilter(before.table[7])->setEnabled(false);
    const Bytes chunk = written([&](kz::ByteWriter& out) { manager().writeChunk(out, before); });

    TableReferences after;
    after.table = makeTable();
    after.saved = {after.table.begin(), after.table.end()};
    kz::ByteReader in(chunk.data(), static_cast<int>(chunk.size()));
    ASSERT_EQ(manager().readChunk(in, after, 42), 0);
    // Stopping exactly at the end shows that every record was read with the length it was written
    // with.
    EXPECT_EQ(in.position(), static_cast<int>(chunk.size()));
    for (size_t i = 2; i < before.table.size(); ++i) {
        SCOPED_TRACE(i);
        // The two sets are different objects, so their pointers cannot be compared. Each filter is
        // saved against its own table, which turns links into slots; equal bytes then mean equal
        // settings and links to the same places.
        const Bytes original = written([&](kz::ByteWriter& out) { manager().findFilter(before.table[i])->save(out, before); });
        const Bytes loaded = written([&](kz::ByteWriter& out) { manager().findFilter(after.table[i])->save(out, after); });
        EXPECT_EQ(loaded, original);
    }
    // The restored link must lead to the generic filter of the second table. The first set still
    // exists in the same manager, so a link to the old filter would otherwise go unnoticed.
    EXPECT_EQ(triggerOf(after.table[0]).getOutput(0), manager().findListener(after.table[2]));
}

} // namespace
} // namespace triggertest
