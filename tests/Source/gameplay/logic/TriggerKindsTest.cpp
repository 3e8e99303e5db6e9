// The checkpoint, player-state and interval triggers: when they fire, and their chunk records.
#include "Source/gameplay/logic/tTriggerCheckpoint.h"
#include "Source/gameplay/logic/tTriggerInterval.h"
#include "Source/gameplay/logic/tTriggerPlayerState.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace triggertest {
namespace {

using TriggerSystem::TriggerCheckpoint;
using TriggerSystem::TriggerInterval;
using TriggerSystem::TriggerPlayerState;

// A trigger of the class under test whose output 0 leads to a test event; the impulses are the
// event's journal entries.
class TriggerKinds : public TriggerSystemTest {
protected:
    // Every call makes a new trigger and a new target event, so a test that loops over cases
    // starts each one with a fresh trigger. The reference stays valid when m_triggers grows,
    // because the vector moves only the owning pointers and not the triggers.
    template <typename Kind>
    Kind& make()
    {
        auto* made = new Kind(object(kTriggerFlags, 0));
        m_triggers.emplace_back(made);
        m_target = event();
        made->setOutput(0, manager().findListener(m_target));
        return *made;
    }
    // Nothing in these tests clears the journal, so this is a running total that includes impulses
    // from triggers made earlier in the same test.
    size_t impulses() const { return journal().objectsOf("event.impulse").size(); }
    void at(uint32_t tick) { TrackTestAccess::setRaceTicks(*m_track, tick); }
    // The ticks from..to (inclusive) on which the interval trigger sent an impulse.
    std::vector<uint32_t> run(TriggerInterval& trigger, uint32_t from, uint32_t to)
    {
        std::vector<uint32_t> fired;
        for (uint32_t tick = from; tick <= to; ++tick) {
            // The race tick has to move before tick() is called, so that an impulse is recorded
            // under the tick that caused it.
            at(tick);
            // Comparing with the count just before isolates this tick from earlier ones and from
            // earlier cases. Several impulses within one tick would still give a single entry.
            const size_t before = impulses();
            trigger.tick();
            if (impulses() != before)
                fired.push_back(tick);
        }
        return fired;
    }

    std::vector<std::unique_ptr<TriggerSystem::Trigger>> m_triggers;
    // Holds only the latest event, as each make() overwrites it.
    kz::BaseObject* m_target = nullptr;
};

// The argument of onCheckpoint is true for reaching and false for a restart. Both count at first,
// giving 2; with the restart option off, only the reaching call adds one, giving 3.
TEST_F(TriggerKinds, CheckpointFiresOnReachingAndOnRestartOnlyWithSendInRestart)
{
    TriggerCheckpoint& trigger = make<TriggerCheckpoint>();
    trigger.onCheckpoint(true);
    trigger.onCheckpoint(false);
    EXPECT_EQ(impulses(), 2u);

    trigger.setSendInRestart(false);
    trigger.onCheckpoint(false);
    EXPECT_EQ(impulses(), 2u);
    trigger.onCheckpoint(true);
    EXPECT_EQ(impulses(), 3u);

    // Disabled, it misses the pass, and enabling it replays nothing.
    trigger.setEnabled(false);
    trigger.onCheckpoint(true);
    trigger.setEnabled(true);
    EXPECT_EQ(impulses(), 3u);
}

TEST_F(TriggerKinds, PlayerStateFiresOnlyOnItsCode)
{
    TriggerPlayerState& trigger = make<TriggerPlayerState>();
    trigger.setPlayerState(TriggerSystem::PlayerStateFlip);
    for (uint32_t code : {0u, 1u, 3u})
        trigger.onPlayerState(code);
    EXPECT_EQ(impulses(), 0u);
    trigger.onPlayerState(TriggerSystem::PlayerStateFlip);
    EXPECT_EQ(impulses(), 1u);

    // A code above 3 from a damaged file is kept and never matches a notice.
    trigger.setPlayerState(7);
    for (uint32_t code : {0u, 1u, 2u, 3u})
        trigger.onPlayerState(code);
    EXPECT_EQ(impulses(), 1u);
}

TEST_F(TriggerKinds, IntervalGrids)
{
    // The start offset counts from the restart tick: restart at 100, offset 5 and interval 10 give
    // 105, 115 and 125, with 135 past the end of the run. The impulse limit matters only with
    // disableAfter, which is why the first case fires 31 times with a limit of 1.
    struct Case {
        const char* name;
        uint32_t interval;
        uint32_t tickStart;
        bool disableAfter;
        int32_t maxImpulses;
        std::vector<uint32_t> fired; // over ticks 100..130 after a restart at 100
    };
    const Case cases[] = {
        {"every tick", 1, 0, false, 1, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
                                         116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130}},
        {"every 10 after 5", 10, 5, false, 1, {105, 115, 125}},
        {"three then off", 4, 0, true, 3, {100, 104, 108}},
        {"max 0: one then off", 4, 0, true, 0, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerInterval& trigger = make<TriggerInterval>();
        trigger.setInterval(c.interval);
        trigger.setTickStart(c.tickStart);
        trigger.disableAfterImpulses = c.disableAfter;
        trigger.maxImpulses = c.maxImpulses;
        // Called once the settings are in place and before the run can switch the trigger off.
        trigger.captureInitialState();
        at(100);
        trigger.restart(false);
        EXPECT_EQ(run(trigger, 100, 130), c.fired);
        // Both limited cases reach their last impulse inside the run, at 108 and at 100, so they
        // must end disabled.
        EXPECT_EQ(trigger.isEnabled(), !c.disableAfter);
        if (c.disableAfter) {
            // A restart switches a self-disabled clock back on and counts from 0 again.
            at(200);
            trigger.restart(false);
            EXPECT_TRUE(trigger.isEnabled());
            // Only the number is compared, because the ticks shift with the restart: 100, 104, 108
            // become 200, 204, 208.
            EXPECT_EQ(run(trigger, 200, 230).size(), c.fired.size());
        }
    }
}

// The trigger is off from 13 to 22 and so misses 20. Enabled at 23, the old grid goes on at 30 and
// 40, while a reset starts a new one at 23 and 33.
TEST_F(TriggerKinds, IntervalReEnabledResumesTheOldGridUnlessResetWhenEnabled)
{
    for (const bool resetWhenEnabled : {false, true}) {
        SCOPED_TRACE(resetWhenEnabled);
        TriggerInterval& trigger = make<TriggerInterval>();
        trigger.setInterval(10);
        trigger.resetWhenEnabled = resetWhenEnabled;
        at(0);
        trigger.restart(false);
        EXPECT_EQ(run(trigger, 0, 12), (std::vector<uint32_t>{0, 10}));
        trigger.setEnabled(false);
        EXPECT_TRUE(run(trigger, 13, 22).empty());
        // The run above left the track at tick 22. The tick must move on before enabling, since
        // the reset case expects its grid to start at 23.
        at(23);
        trigger.setEnabled(true);
        const std::vector<uint32_t> expected =
            resetWhenEnabled ? std::vector<uint32_t>{23, 33} : std::vector<uint32_t>{30, 40};
        EXPECT_EQ(run(trigger, 23, 40), expected);
    }
}

TEST_F(TriggerKinds, IntervalCheckpointRestartWithoutResetLeavesTheClock)
{
    TriggerInterval& trigger = make<TriggerInterval>();
    trigger.setInterval(10);
    trigger.disableAfterImpulses = true;
    trigger.maxImpulses = 2;
    trigger.resetInCheckpointRestart = false;
    trigger.captureInitialState();
    at(3);
    trigger.restart(false);
    EXPECT_EQ(run(trigger, 3, 20), (std::vector<uint32_t>{3, 13}));
    // Stops the test on failure, because the checks below only mean something if the trigger had
    // switched itself off before the checkpoint restart.
    ASSERT_TRUE(trigger.isSelfDisabled());
    at(50);
    trigger.restart(true);
    EXPECT_TRUE(trigger.isSelfDisabled());
    EXPECT_FALSE(trigger.isEnabled());
    // Still the tick of the full restart, not 50, and the count below likewise keeps the impulses
    // sent at 3 and 13.
    EXPECT_EQ(trigger.getStartTick(), 3u);
    EXPECT_EQ(trigger.getImpulseCount(), 2);
}

} // namespace
} // namespace triggertest
