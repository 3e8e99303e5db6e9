// The variable, random and game-variable data sources.
#include "Source/gameplay/logic/tTriggerGameControllerButton.h"
#include "platform/os/osTime.h"
#include "tests/Source/gameplay/DataSourceFixture.h"
#include "tests/support/LogCapture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace triggertest {
namespace {

using TriggerSystem::DataSourceGameVariable;
using TriggerSystem::DataSourceVariable;

// Each test makes its own sources through the fixture and drives them by tickAt, by a manager
// restart or by evaluateFresh, which computes again although the tick has not changed. The
// game-variable tests build on this class.
class DataSourceKinds : public DataSourceTest {};

// ---- Variable ----

TEST_F(DataSourceKinds, SmoothInterpolationMovesAFractionCappedByTheMaximumStep)
{
    struct Case {
        float target;
        float afterOneTick;
    };
    // From 0, a target of 500 moves by a tenth of the distance, 50. For 5000 a tenth would be 500,
    // so the maximum step of 100 applies, and it applies with the same size downward.
    for (const Case c : {Case{5000.0f, 100.0f}, Case{500.0f, 50.0f}, Case{-5000.0f, -100.0f}}) {
        CountingVariable& v = newVariable();
        v.setInterpolate(true, false);
        v.setTargetValue(c.target, false);
        tickAt(1);
        EXPECT_FLOAT_EQ(v.getValue(), c.afterOneTick) << c.target;
        // At a tenth of the gap per tick and 100 at most, 5000 takes 40 capped ticks to a gap of
        // 1000 and about 110 more to get below 0.01, well within these 399 ticks.
        for (uint32_t tick = 2; tick < 400; ++tick)
            tickAt(tick);
        EXPECT_NEAR(v.getValue(), c.target, 0.01f) << c.target;
    }
}

TEST_F(DataSourceKinds, LinearInterpolationStepsUntilItReachesTheValue)
{
    CountingVariable& v = newVariable();
    v.setInterpolate(true, false);
    v.setInterpolationType(5, false);
    EXPECT_EQ(v.getInterpolationType(), DataSourceVariable::InterpolationLinear);
    v.setTargetValue(2.5f, false);
    std::vector<float> outputs;
    for (uint32_t tick = 1; tick <= 4; ++tick) {
        tickAt(tick);
        outputs.push_back(v.getValue());
    }
    // Steps of 1 until less than a step is left: the third tick moves only 0.5, so the value lands
    // on 2.5 without overshooting and stays there. These numbers are exact in float, so plain
    // equality works.
    EXPECT_EQ(outputs, (std::vector<float>{1.0f, 2.0f, 2.5f, 2.5f}));
}

TEST_F(DataSourceKinds, ARestartRestoresTheStartValueAsItsFlagSays)
{
    struct Case {
        bool resetInCheckpointRestart;
        bool fromCheckpoint;
        float expected;
    };
    // The start value survives in one combination only: a checkpoint restart of a variable that
    // does not ask for the reset keeps 8. A full restart restores 3 whatever the flag says.
    const Case cases[] = {{false, false, 3.0f}, {true, false, 3.0f}, {true, true, 3.0f}, {false, true, 8.0f}};
    for (const Case& c : cases) {
        CountingVariable& v = newVariable();
        v.setResetInCheckpointRestart(c.resetInCheckpointRestart, false);
        v.setTargetValue(3.0f, false);
        // Takes the current target, 3, as the start value, so it has to come before the target is
        // changed to 8.
        v.captureStartValue();
        v.setTargetValue(8.0f, false);
        // Brings the output to 8 first; otherwise an expected 3 could be a value that had never
        // moved.
        tickAt(1);
        ASSERT_EQ(v.getValue(), 8.0f);
        manager().restart(c.fromCheckpoint);
        EXPECT_EQ(v.getTargetValue(), c.expected) << c.resetInCheckpointRestart << c.fromCheckpoint;
        EXPECT_EQ(v.getValue(), c.expected) << c.resetInCheckpointRestart << c.fromCheckpoint;
    }
}

TEST_F(DataSourceKinds, AnInterpolatingVariableJumpsOnARestart)
{
    CountingVariable& v = newVariable();
    v.setInterpolate(true, false);
    // The start value captured here is the 0 of a new variable.
    v.captureStartValue();
    v.setTargetValue(5000.0f, false);
    tickAt(1);
    tickAt(2);
    // Two capped steps have brought the output to 200. An interpolated step back toward 0 would
    // give 180, so an exact 0 shows that the restart bypasses the interpolation without switching
    // it off.
    manager().restart(false);
    EXPECT_EQ(v.getValue(), 0.0f);
    EXPECT_TRUE(v.getInterpolate());
}

// ---- Random ----

TEST_F(DataSourceKinds, ARandomNumberIsWholeInItsRangeAndChangesOnlyEveryInterval)
{
    TriggerSystem::DataSourceRandom& r = newRandom();
    r.setMinimum(1.0f, false);
    r.setMaximum(6.0f, false);
    r.setInterval(60, false);
    // The race starts with a reset, which evaluates the settings in place.
    manager().restart(false);
    std::vector<float> drawn;
    float held = 0.0f;
    // 600 ticks at an interval of 60 hold ten draws, at ticks 0, 60 and so on to 540. Tick 0 is a
    // draw, so held is set before it is first compared.
    for (uint32_t tick = 0; tick < 600; ++tick) {
        tickAt(tick);
        const float value = r.getValue();
        EXPECT_EQ(value, static_cast<float>(static_cast<int>(value))) << tick;
        EXPECT_GE(value, 1.0f);
        EXPECT_LE(value, 6.0f);
        if (tick % 60 == 0)
            drawn.push_back(value);
        else
            EXPECT_EQ(value, held) << tick;
        held = value;
    }
    // Two neighbouring draws may be equal, so a change at every interval cannot be demanded. Ten
    // equal draws out of six evenly likely numbers would be a chance of about one in ten million.
    EXPECT_GT(std::set<float>(drawn.begin(), drawn.end()).size(), 1u);
}

TEST_F(DataSourceKinds, ARandomRangeOfOneOrNoneGivesItsMinimum)
{
    struct Case {
        float minimum;
        float maximum;
    };
    // A maximum below the minimum, 5 and 3, is treated like an empty range: neither 3 nor 4 may
    // appear.
    for (const Case c : {Case{5.0f, 3.0f}, Case{2.0f, 2.0f}}) {
        TriggerSystem::DataSourceRandom& r = newRandom();
        r.setMinimum(c.minimum, false);
        r.setMaximum(c.maximum, false);
        manager().restart(false);
        for (uint32_t tick = 0; tick <= 120; tick += 60) {
            tickAt(tick);
            EXPECT_EQ(r.getValue(), c.minimum) << c.minimum << " " << c.maximum << " " << tick;
        }
    }
}

TEST_F(DataSourceKinds, ARestartedRunDrawsTheSameNumbersAtTheSameTicks)
{
    TriggerSystem::DataSourceRandom& r = newRandom();
    r.setSeed(1234, false);
    r.setInterval(7, false);
    manager().restart(false);
    std::vector<float> first;
    for (uint32_t tick = 0; tick < 100; ++tick) {
        tickAt(tick);
        first.push_back(r.getValue());
    }
    // The clock goes back before the restart so that the second run covers the same ticks as the
    // first.
    setTick(0);
    manager().restart(false);
    std::vector<float> second;
    for (uint32_t tick = 0; tick < 100; ++tick) {
        tickAt(tick);
        second.push_back(r.getValue());
    }
    EXPECT_EQ(first, second);
    // The twin takes part in neither run and is first evaluated at tick 98, a draw tick since 98 =
    // 14 * 7. Its match shows that a number depends on the settings and the tick, not on how many
    // draws came before.
    TriggerSystem::DataSourceRandom& twin = newRandom();
    twin.setSeed(1234, false);
    twin.setInterval(7, false);
    tickAt(98);
    EXPECT_EQ(twin.getValue(), first[98]);
}

TEST_F(DataSourceKinds, ABoundSeedIsTruncated)
{
    TriggerSystem::DataSourceRandom& r = newRandom();
    CountingVariable& seed = newVariable();
    seed.addBinding(r.getObject(), OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY, false);
    seed.setTargetValue(17.9f, false);
    // The evaluation pulls the bound seed before it draws. That is why the target may be set after
    // the binding was made, and why 17.9 arrives as 17.
    r.evaluateFresh();
    EXPECT_EQ(r.getSeed(), 17u);
}

// A clock that stands still, so that two seeds taken from it one after the other can be compared.
uint64_t frozenCounter()
{
    return 123456789;
}

TEST_F(DataSourceKinds, DefaultSeedsFollowTheClock)
{
    const platform::os::PerformanceCounterSource previous = platform::os::setPerformanceCounterSource(frozenCounter);
    const uint32_t first = newRandom().getSeed();
    const uint32_t second = newRandom().getSeed();
    // The counter source is global to the process; left in place, the frozen clock would also
    // reach the tests that run afterwards.
    platform::os::setPerformanceCounterSource(previous);
    EXPECT_EQ(first, second);
    EXPECT_LT(first, TriggerSystem::DataSourceRandom::kMaxSeed);
}

// ---- Game variable ----

class GameVariables : public DataSourceKinds {
protected:
    // Sends one pad record with the second stick's axes swapped against the first's, so that
    // reading the wrong stick or the wrong axis gives a visibly different number.
    void input(uint8_t gas, uint8_t brake, int32_t x, int32_t y)
    {
        TriggerSystem::ControllerInputRecord record;
        record.analogA = gas;
        record.analogB = brake;
        record.stick1[0] = x;
        record.stick1[1] = y;
        record.stick2[0] = y;
        record.stick2[1] = x;
        manager().notifyControllerInput(0, record);
    }
    // Makes a new source for each read, so no value cached by an earlier read can answer.
    float read(int32_t variable)
    {
        DataSourceGameVariable& v = newGameVariable();
        v.setVariable(variable, false);
        return v.evaluateFresh();
    }
};

TEST_F(GameVariables, PadInputsReadAsTheirBitsAndSticksDividedBy32)
{
    // 0xE0 has its top three bits set and reads as 7, 0xC0 its top two and reads as 3; a plain
    // shift by five would turn the second into 6. The sticks are truncated toward zero: -33 / 32
    // gives -1, where an arithmetic shift would give -2.
    input(0xE0, 0xC0, -32768, -33);
    EXPECT_EQ(read(DataSourceGameVariable::VariableGas), 7.0f);
    EXPECT_EQ(read(DataSourceGameVariable::VariableBrake), 3.0f);
    EXPECT_EQ(read(DataSourceGameVariable::VariableLeftStickX), -1024.0f);
    EXPECT_EQ(read(DataSourceGameVariable::VariableLeftStickY), -1.0f);
    EXPECT_EQ(read(DataSourceGameVariable::VariableRightStickX), -1.0f);
    EXPECT_EQ(read(DataSourceGameVariable::VariableRightStickY), -1024.0f);
}

TEST_F(GameVariables, AResetZeroesEverySlot)
{
    input(0xFF, 0xFF, 4000, -4000);
    manager().restart(false);
    // The loop relies on the pad variables having consecutive codes from the gas to the right
    // stick's y.
    for (int32_t variable = DataSourceGameVariable::VariableGas; variable <= DataSourceGameVariable::VariableRightStickY;
         ++variable)
        EXPECT_EQ(read(variable), 0.0f) << variable;
}

TEST_F(GameVariables, AnotherSlotMakesTheTrackWatchOtherControllers)
{
    DataSourceGameVariable& v = newGameVariable();
    EXPECT_FALSE(manager().usesOtherControllers());
    v.setControllerSlot(2, false);
    EXPECT_TRUE(manager().usesOtherControllers());
    // A slot beyond the last one is brought back to 3 and not refused.
    v.setControllerSlot(9, false);
    EXPECT_EQ(v.getControllerSlot(), 3);
}

TEST_F(GameVariables, TheSkillGameTimeStopsAtTheFinishTick)
{
    DataSourceGameVariable& v = newGameVariable();
    v.setVariable(DataSourceGameVariable::VariableTime, false);
    m_track->setGameMode(3);
    setTick(500);
    // The finish tick, 420, lies behind the clock at 500, so the two possible answers can be told
    // apart. The clock stays put, which is why every read goes through evaluateFresh and not
    // through the value cached for the tick.
    TrackTestAccess::setAllFinishedTick(*m_track, 420);
    EXPECT_EQ(v.evaluateFresh(), 500.0f);
    v.setStopTimeInFinish(true, false);
    // The switch alone changes nothing while the track is not finished.
    EXPECT_EQ(v.evaluateFresh(), 500.0f);
    {
        zvtest::LogCapture quiet;
        m_track->setState(Track::StateLocallyFinished);
    }
    // Only the finished state and the switch together give the finish tick; with the switch off
    // again, the running clock is back.
    EXPECT_EQ(v.evaluateFresh(), 420.0f);
    v.setStopTimeInFinish(false, false);
    EXPECT_EQ(v.evaluateFresh(), 500.0f);
}

TEST_F(GameVariables, BikeValuesReadZeroWithoutABike)
{
    // Without a bike these codes have nothing to read and must answer 0.
    for (int32_t variable : {0, 8, 9, 10, 11, 12})
        EXPECT_EQ(read(variable), 0.0f) << variable;
}

} // namespace
} // namespace triggertest
