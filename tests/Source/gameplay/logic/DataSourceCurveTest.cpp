// The curve data source: its timing (running, looping, mirrored, paused, restarted) and its 42
// easing curves against the table easing_reference.py computes from the curve table.
#include "Source/gameplay/logic/tDataSourceCurve.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tEasingCurves.h"
#include "tests/Source/gameplay/DataSourceFixture.h"

#include <cmath>
#include <gtest/gtest.h>

namespace data_source_curve_test {

using namespace triggertest;
using TriggerSystem::DataSourceCurve;

// python3 tests/Source/gameplay/logic/easing_reference.py: e(p) of every curve at
// p = 0, 0.25, 0.5, 0.75 and 1.
constexpr double kReference[TriggerSystem::kEasingCurveCount][5] = {
    {0, 0.25, 0.5, 0.75, 1}, // 0
    {1.33226763e-15, 0.499999987, 1, 0.499999964, 3.55271368e-15}, // 1
    {0, 0.0625, 0.25, 0.5625, 1}, // 2
    {0, 0.4375, 0.75, 0.9375, 1}, // 3
    {0, 0.125, 0.5, 0.875, 1}, // 4
    {0, 0.375, 0.5, 0.625, 1}, // 5
    {0, 0.015625, 0.125, 0.421875, 1}, // 6
    {0, 0.578125, 0.875, 0.984375, 1}, // 7
    {0, 0.0625, 0.5, 0.9375, 1}, // 8
    {0, 0.4375, 0.5, 0.5625, 1}, // 9
    {0, 0.00390625, 0.0625, 0.31640625, 1}, // 10
    {0, 0.68359375, 0.9375, 0.99609375, 1}, // 11
    {0, 0.03125, 0.5, 0.96875, 1}, // 12
    {0, 0.46875, 0.5, 0.53125, 1}, // 13
    {0, 0.0009765625, 0.03125, 0.237304688, 1}, // 14
    {0, 0.762695312, 0.96875, 0.999023438, 1}, // 15
    {0, 0.015625, 0.5, 0.984375, 1}, // 16
    {0, 0.484375, 0.5, 0.515625, 1}, // 17
    {0, 0.0761204745, 0.292893245, 0.617316618, 1.00000007}, // 18
    {0, 0.382683449, 0.707106807, 0.923879554, 1}, // 19
    {-0, 0.146446614, 0.500000012, 0.853553403, 1}, // 20
    {0, 0.353553404, 0.5, 0.646446622, 1.00000004}, // 21
    {0, 0.00552427173, 0.03125, 0.176776695, 1}, // 22
    {0, 0.823223305, 0.96875, 0.994475728, 1}, // 23
    {0, 0.015625, 0.5, 0.984375, 1}, // 24
    {0, 0.484375, 0.5, 0.515625, 1}, // 25
    {0, 0.0317541634, 0.133974596, 0.338562172, 1}, // 26
    {0, 0.661437828, 0.866025404, 0.968245837, 1}, // 27
    {-0, 0.0669872981, 0.5, 0.933012702, 1}, // 28
    {0, 0.433012702, 0.5, 0.566987298, 1}, // 29
    {-1.00000017e-08, 0.0273437687, 0.23437499, 0.52734375, 1}, // 30
    {0, 0.47265625, 0.76562501, 0.972656231, 1.00000001}, // 31
    {-5.00000086e-09, 0.117187495, 0.5, 0.882812505, 1.00000001}, // 32
    {0, 0.382812505, 0.499999995, 0.617187495, 1}, // 33
    {0, -0.00552427173, -0.0156250159, 0.0883882967, 1}, // 34
    {0, 0.91161168, 1.01562501, 1.00552427, 1}, // 35
    {0, -0.00781250797, 0.5, 1.00781251, 1}, // 36
    {0, 0.507812506, 0.5, 0.492187492, 1}, // 37
    {-0, -0.0641365625, -0.0876975, 0.182590312, 1}, // 38
    {2.22044605e-16, 0.817409688, 1.0876975, 1.06413656, 1}, // 39
    {-0, -0.0996818375, 0.5, 1.09968184, 1}, // 40
    {1.11022302e-16, 0.54384875, 0.5, 0.45615125, 1}, // 41
};
// The columns of kReference. All five are exact in binary floating point, so the position itself
// adds no rounding error to the comparison.
constexpr float kPositions[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// The tests share one manager and one clock: newCurve adds a curve and starts it at tick 0, the
// setters then shape it, and valueAt moves the clock and reads it. Curves made earlier in a test
// stay in the manager and are restarted and evaluated along with the new one.
class DataSourceCurveTest : public DataSourceTest {
protected:
    // A linear curve 0..100 over 60 ticks, started by a full restart at tick 0.
    DataSourceCurve& newCurve()
    {
        // The cast is unchecked and relies on the flags and library type passed to node giving
        // exactly this kind of data source.
        auto& curve = *static_cast<DataSourceCurve*>(
            manager().findDataSource(node(kDataSourceFlags, librarytypes::kDataSourceCurve)));
        // Gives the curve its start tick. It also brings the clock back to 0 when an earlier curve
        // of the same test has run it forward, for example to 500.
        restartAt(0, false);
        return curve;
    }
    // The clock has to be set first, because a restarted curve takes the current tick as its
    // start: restarted at 30, it has run 15 ticks at tick 45.
    void restartAt(uint32_t tick, bool fromCheckpoint)
    {
        setTick(tick);
        manager().restart(fromCheckpoint);
    }
    // The tick evaluates the manager's other curves too, so after this call their values for the
    // same tick can be read with getValue alone.
    float valueAt(DataSourceCurve& curve, uint32_t tick)
    {
        tickAt(tick);
        return curve.getValue();
    }
};

TEST_F(DataSourceCurveTest, EveryCurveMatchesTheReferenceTable)
{
    for (int32_t code = 0; code < TriggerSystem::kEasingCurveCount; ++code)
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(TriggerSystem::easeCurve(code, kPositions[i]), kReference[code][i], 1e-6)
                << "curve " << code << " at " << kPositions[i];
    // Codes on either side of the valid range 0 to 41 fall back to the unchanged position, so an
    // unknown curve behaves like the linear one.
    EXPECT_EQ(TriggerSystem::easeCurve(42, 0.3f), 0.3f);
    EXPECT_EQ(TriggerSystem::easeCurve(-1, 0.3f), 0.3f);
}

TEST_F(DataSourceCurveTest, ALinearRunHoldsItsEndAndALoopStartsAgain)
{
    // 30 of 60 ticks give half of 0..100. Past its duration a curve that does not loop holds the
    // end value, even at tick 500.
    DataSourceCurve& once = newCurve();
    EXPECT_FLOAT_EQ(valueAt(once, 30), 50.0f);
    EXPECT_FLOAT_EQ(valueAt(once, 60), 100.0f);
    EXPECT_FLOAT_EQ(valueAt(once, 500), 100.0f);

    DataSourceCurve& loop = newCurve();
    loop.setLooping(true, false);
    // 90 ticks are one full period of 60 plus 30, which is half way again.
    EXPECT_FLOAT_EQ(valueAt(loop, 90), 50.0f);

    // Mirrored, the curve goes up and back within the one duration: the peak is at tick 30 and
    // tick 60 is back at 0, so 15 and 45 both give 50.
    DataSourceCurve& mirrored = newCurve();
    mirrored.setInvertSecondHalf(true, false);
    EXPECT_FLOAT_EQ(valueAt(mirrored, 15), 50.0f);
    EXPECT_FLOAT_EQ(valueAt(mirrored, 30), 100.0f);
    EXPECT_FLOAT_EQ(valueAt(mirrored, 45), 50.0f);
    EXPECT_FLOAT_EQ(valueAt(mirrored, 60), 0.0f);

    // The start position counts as ticks already run: 30 + 6 = 36 of 60, which is 60.
    DataSourceCurve& halfWay = newCurve();
    halfWay.setStartPosition(30, false);
    EXPECT_FLOAT_EQ(valueAt(halfWay, 6), 60.0f);
}

TEST_F(DataSourceCurveTest, APauseFreezesThePositionAndAResumeContinuesFromIt)
{
    for (const bool resetWhenDisabled : {false, true}) {
        DataSourceCurve& curve = newCurve();
        curve.setResetWhenDisabled(resetWhenDisabled, false);
        curve.setStartPosition(6, false);
        // At the pause the curve stands at start position 6 plus 20 elapsed ticks, 26 of 60 or
        // about 43.3. With the reset it falls back to 6 of 60, which is 10.
        setTick(20);
        curve.setRunning(false, true);
        EXPECT_FALSE(curve.isRunning());
        // Disabled with resetWhenDisabled the period starts again: the curve waits at startPosition.
        const float resumed = resetWhenDisabled ? 6.0f / 60.0f * 100.0f : 26.0f / 60.0f * 100.0f;
        EXPECT_FLOAT_EQ(valueAt(curve, 40), resumed) << resetWhenDisabled;
        // The 30 ticks spent paused must not count. The value at the moment of the resume is still
        // the frozen one, and six ticks later it is 6/60 of the range, or 10, further on.
        setTick(50);
        curve.setRunning(true, true);
        EXPECT_FLOAT_EQ(valueAt(curve, 50), resumed) << resetWhenDisabled;
        EXPECT_FLOAT_EQ(valueAt(curve, 56), resumed + 10.0f) << resetWhenDisabled;
    }
}

TEST_F(DataSourceCurveTest, ACheckpointRestartResetsOnlyCurvesThatAskForIt)
{
    DataSourceCurve& kept = newCurve();
    DataSourceCurve& reset = newCurve();
    // Only this curve is changed; the other one shows that taking part in a checkpoint restart is
    // the default.
    kept.setResetInCheckpointRestart(false, false);
    tickAt(30);
    restartAt(30, true);
    // The kept curve still counts from tick 0, 45 of 60, while the reset one counts from the
    // restart at 30, 15 of 60.
    EXPECT_FLOAT_EQ(valueAt(kept, 45), 75.0f);
    EXPECT_FLOAT_EQ(reset.getValue(), 25.0f);
    // A full restart ignores the flag, so both curves start at 45 and stand at 6 of 60 by tick 51.
    restartAt(45, false);
    EXPECT_FLOAT_EQ(valueAt(kept, 51), 10.0f);
    EXPECT_FLOAT_EQ(reset.getValue(), 10.0f);
}

TEST_F(DataSourceCurveTest, ABoundDurationIsTruncatedAndKeptAboveZero)
{
    DataSourceCurve& curve = newCurve();
    CountingVariable& v = newVariable();
    // 0.7 is truncated to 0 and then raised to 1, which keeps the division by the duration
    // defined.
    v.setTargetValue(0.7f, false);
    v.addBinding(curve.getObject(), OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_DURATION, false);
    tickAt(1);
    EXPECT_EQ(curve.getDuration(), 1);
    // The same variable now feeds the enabled switch as well. Its 0 stops the curve while tick 2
    // is evaluated, and that tick is recorded as the pause tick.
    v.setTargetValue(0.0f, false);
    v.addBinding(curve.getObject(), OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_ENABLED, false);
    tickAt(2);
    EXPECT_FALSE(curve.isRunning());
    EXPECT_EQ(curve.getPauseTick(), 2);
}

// A restart sets the tick back behind a curve that kept its start: no curve leaves its range or
// gives NaN, a loop wraps the negative time like any other.
TEST_F(DataSourceCurveTest, ANegativeElapsedTimeStaysInRange)
{
    for (const bool looping : {false, true}) {
        for (int32_t code = 0; code < TriggerSystem::kEasingCurveCount; ++code) {
            DataSourceCurve& curve = newCurve();
            curve.setType(code, false);
            curve.setLooping(looping, false);
            curve.setResetInCheckpointRestart(false, false);
            // The full restart sets the start to 100. The checkpoint restart then moves the clock
            // to 85 and leaves that start alone, so 85 - 100 = -15 ticks have elapsed.
            restartAt(100, false);
            restartAt(85, true);
            const float value = valueAt(curve, 85);
            // -15 of 60 is a position of -0.25. A loop wraps it to 0.75, column 3, and a single
            // run is held at 0, column 0. Curve 2 therefore gives 56.25 looping and 0 otherwise.
            const double expected = kReference[code][looping ? 3 : 0] * 100.0;
            EXPECT_FALSE(std::isnan(value)) << code;
            // The tolerance is wider than for the bare easing function because the value is scaled
            // by 100, and the rounding error with it.
            EXPECT_NEAR(value, expected, 1e-3) << code << (looping ? " looping" : "");
        }
    }
}

} // namespace data_source_curve_test
