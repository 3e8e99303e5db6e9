/*
 * Checks a set of lanes that run beside one master line, each shifted sideways by its own offset.
 * The tests edit the set through object keys, call update(), and then compare master and lanes.
 * Points added or removed show up at once in the lanes in use, while positions and samples are
 * settled only by update(), so the order edit, update(), check matters. Many expected values come
 * from straight masters along x, where a lane's y is simply its offset.
 */
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using zvtest::addLinePoints;
using zvtest::lineKey;
using zvtest::linePoints;
using zvtest::pointOf;
using zvtest::Vec2;

// Same control points (fields, flags, samples) and the same polyline.
void expectSameLine(const DrivingLine& actual, const DrivingLine& expected)
{
    const auto a = linePoints(actual);
    const auto e = linePoints(expected);
    // A failed ASSERT leaves this helper but not the calling test; here it keeps the loop below
    // from indexing past the shorter list.
    ASSERT_EQ(a.size(), e.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i]->position, e[i]->position);
        EXPECT_EQ(a[i]->direction, e[i]->direction);
        EXPECT_EQ(a[i]->tangentLength, e[i]->tangentLength);
        EXPECT_EQ(a[i]->object, e[i]->object);
        EXPECT_EQ(a[i]->autoTangent, e[i]->autoTangent);
        EXPECT_EQ(a[i]->smooth, e[i]->smooth);
        ASSERT_EQ(a[i]->samples.getCount(), e[i]->samples.getCount());
        for (int k = 0; k < a[i]->samples.getCount(); ++k)
            EXPECT_EQ(a[i]->samples[k], e[i]->samples[k]);
    }
    ASSERT_EQ(actual.getSampleCount(), expected.getSampleCount());
    for (int k = 0; k < actual.getSampleCount(); ++k) {
        // Entries point at samples held by their own line, so the addresses differ and the values
        // behind them are compared.
        EXPECT_EQ(*actual.getSamples()[k].point, *expected.getSamples()[k].point);
        EXPECT_EQ(actual.getSamples()[k].distance, expected.getSamples()[k].distance);
    }
    EXPECT_EQ(actual.getStatus(), expected.getStatus());
}

// True for a line that still has just its two initial points, (0, 0) and (5, 0), and no samples. A
// single update() would already make it false, which is how the tests see that an unused lane was
// left alone.
bool isDefaultLine(const DrivingLine& line)
{
    const auto points = linePoints(line);
    return points.size() == 2 && points[0]->position == Vec2(0, 0) && points[1]->position == Vec2(5, 0) &&
           line.getSampleCount() == 0;
}

TEST(DrivingLineSetTest, FourLanesLieAtTheirOffsetsFromAStraightMaster)
{
    DrivingLineSet set;
    set.setLineCount(4);
    addLinePoints(set, {Vec2(0, 0), Vec2(10, 0), Vec2(20, 0)});
    set.update();

    // The lanes are centred on the master: with the default gap of 3, lane 0 of four gets (0 -
    // 1.5) * 3 = -4.5 and lane 3 gets 4.5.
    const float expected[] = {-4.5f, -1.5f, 1.5f, 4.5f};
    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_FLOAT_EQ(set.getLaneOffset(lane), expected[lane]);
        const DrivingLine& line = *set.getLine(lane);
        EXPECT_FLOAT_EQ(pointOf(*set.getLine(lane), 1).position.y, expected[lane]);
        ASSERT_GT(line.getSampleCount(), 100);
        for (const DrivingLine::Sample& sample : line.getSamples())
            ASSERT_NEAR(sample.point->y, expected[lane], 1e-5);
        EXPECT_EQ(line.getStatus(), DrivingLine::StatusUsable);
    }
    EXPECT_EQ(set.getLine(4), nullptr);
    EXPECT_EQ(set.getLine(-1), nullptr);
    EXPECT_EQ(set.getLaneStatus(), DrivingLine::StatusUsable);
    EXPECT_TRUE(set.allLanesSmooth());
}

TEST(DrivingLineSetTest, OneLaneIsTheMasterItself)
{
    DrivingLineSet set;
    set.setLineCount(1);
    addLinePoints(set, {Vec2(0, 0), Vec2(10, 5), Vec2(20, -2), Vec2(30, 0)});
    set.update();
    // A single lane has offset 0, so its points equal the master's exactly and no tolerance is
    // needed.
    expectSameLine(*set.getLine(0), set.getMasterLine());

    // Edits carried over keep it so.
    set.setControlPointPosition(lineKey(2), Vec2(22, 3));
    set.update();
    expectSameLine(*set.getLine(0), set.getMasterLine());
}

TEST(DrivingLineSetTest, ChangingTheLaneCountRebuildsEveryLane)
{
    DrivingLineSet set;
    set.setLineCount(2);
    addLinePoints(set, {Vec2(0, 0), Vec2(10, 0), Vec2(20, 0)});
    set.update();
    EXPECT_FLOAT_EQ(pointOf(*set.getLine(0), 0).position.y, -1.5f);
    EXPECT_TRUE(isDefaultLine(*set.getLine(2)));

    // No point is edited here, so the new count alone must make update() refill the lanes: lane 2
    // goes from its two initial points to five, three user points and two end points.
    set.setLineCount(3);
    set.update();
    const float expected[] = {-3.0f, 0.0f, 3.0f};
    for (int lane = 0; lane < 3; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_FLOAT_EQ(pointOf(*set.getLine(lane), 0).position.y, expected[lane]);
        EXPECT_EQ(set.getLine(lane)->getControlPoints().getCount(), 5);
        EXPECT_GT(set.getLine(lane)->getSampleCount(), 100);
    }
    EXPECT_TRUE(isDefaultLine(*set.getLine(3)));
}

TEST(DrivingLineSetTest, NothingHappensUntilTheMasterHasTwoUserPoints)
{
    DrivingLineSet set;
    set.setLineCount(2);
    addLinePoints(set, {Vec2(0, 0)});
    set.update();
    EXPECT_EQ(set.getMasterLine().getSampleCount(), 0);
    EXPECT_EQ(set.getLine(0)->getControlPoints().getCount(), 3) << "added, not yet rebuilt";

    // The count change was kept: the next real update rebuilds the lanes at their offsets.
    addLinePoints(set, {Vec2(10, 0)}, 1);
    set.update();
    EXPECT_GT(set.getMasterLine().getSampleCount(), 100);
    EXPECT_FLOAT_EQ(pointOf(*set.getLine(1), 0).position.y, 1.5f);
    EXPECT_GT(set.getLine(1)->getSampleCount(), 100);
}

TEST(DrivingLineSetTest, MasterEditsReachTheSamePointOfEveryLaneInUse)
{
    DrivingLineSet set;
    set.setLineCount(3);
    addLinePoints(set, {Vec2(0, 0), Vec2(10, 0), Vec2(20, 0), Vec2(30, 0), Vec2(40, 0)});
    set.update();

    ASSERT_TRUE(set.setControlPointPosition(lineKey(2), Vec2(20, 4)));
    set.update();
    const DrivingLineControlPoint& master = pointOf(set.getMasterLine(), 2);
    EXPECT_EQ(master.position, Vec2(20, 4));
    // The master's direction turned a quarter to the left. Keys 1 and 3 lie at the same height, so
    // the direction at key 2 stays (1, 0), the normal is (0, 1), and the lanes land at y = 1, 4
    // and 7.
    const Vec2 normal(-master.direction.y, master.direction.x);
    for (int lane = 0; lane < 3; ++lane) {
        SCOPED_TRACE(lane);
        const Vec2 expected = master.position + normal * set.getLaneOffset(lane);
        const DrivingLineControlPoint& point = pointOf(*set.getLine(lane), 2);
        EXPECT_FLOAT_EQ(point.position.x, expected.x);
        EXPECT_FLOAT_EQ(point.position.y, expected.y);
        EXPECT_EQ(point.dirty, 0) << "the lane was brought up to date";
    }
    EXPECT_TRUE(isDefaultLine(*set.getLine(3)));

    // Additions and removals reach the lanes at once, repositioned at the update.
    ASSERT_TRUE(set.insertControlPointAfter(lineKey(3), lineKey(5), Vec2(35, 0), nullptr));
    ASSERT_TRUE(set.removeControlPoint(lineKey(1)));
    set.update();
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(set.getLine(lane)->findControlPoint(lineKey(1)), nullptr);
        EXPECT_FLOAT_EQ(pointOf(*set.getLine(lane), 5).position.y, set.getLaneOffset(lane));
    }
}

TEST(DrivingLineSetTest, TangentLengthsAreKeptWithinRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Lengths are held between 1 and 1e38. NaN compares false with both limits, yet must still end
    // as a number, here the upper one.
    const struct {
        float given;
        float stored;
    } cases[] = {{0.5f, 1.0f}, {-3.0f, 1.0f}, {7.0f, 7.0f}, {2e38f, 1e38f}, {inf, 1e38f}, {nan, 1e38f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        DrivingLineSet set;
        addLinePoints(set, {Vec2(0, 0), Vec2(10, 0)});
        ASSERT_TRUE(set.setControlPointTangent(lineKey(0), c.given, false));
        EXPECT_EQ(pointOf(set.getMasterLine(), 0).tangentLength, c.stored);
        EXPECT_EQ(pointOf(set.getMasterLine(), 0).autoTangent, 0);
    }
}

TEST(DrivingLineSetTest, MasterRefusalsLeaveEveryLaneUnchanged)
{
    DrivingLineSet set;
    set.setLineCount(2);
    addLinePoints(set, {Vec2(0, 0), Vec2(10, 0)});
    set.update();
    // Two user points are the minimum, so the removal fails and both lanes keep four points, end
    // points included.
    EXPECT_FALSE(set.removeControlPoint(lineKey(0)));
    for (int lane = 0; lane < 2; ++lane)
        EXPECT_EQ(set.getLine(lane)->getControlPoints().getCount(), 4);

    // A full master with lanes that still have room: the set refuses and no lane grows.
    DrivingLineSet full;
    // The two end points count towards kMaxControlPoints, so this many user points fill the line.
    for (int i = 0; i < DrivingLine::kMaxControlPoints - 2; ++i)
        ASSERT_TRUE(full.addControlPoint(lineKey(i), Vec2(float(i), 0), nullptr));
    // Raising the count after the points went in leaves lane 0 with its two initial points until
    // an update(), which gives a lane with room beside a full master.
    full.setLineCount(1);
    EXPECT_FALSE(full.addControlPoint(lineKey(1100), Vec2(0, 3), nullptr));
    EXPECT_FALSE(full.insertControlPointAfter(lineKey(4), lineKey(1100), Vec2(0, 3), nullptr));
    EXPECT_EQ(full.getLine(0)->getControlPoints().getCount(), 2);
}

TEST(DrivingLineSetTest, LaneChecksAndReset)
{
    DrivingLineSet set;
    set.setLineGap(2.0f);
    // The count is limited to the four lanes the set holds, so 9 becomes 4.
    set.setLineCount(9);
    EXPECT_EQ(set.getLineCount(), 4);
    set.setLineCount(2);
    // About 41 long: too short for a race.
    addLinePoints(set, {Vec2(0, 0), Vec2(1, 0)});
    set.update();
    EXPECT_EQ(set.getLaneStatus(), DrivingLine::StatusTooShort);

    // The argument decides whether the gap is reset as well: false keeps the 2.0 set above, true
    // brings back the default.
    set.reset(false);
    EXPECT_EQ(set.getLineGap(), 2.0f);
    EXPECT_EQ(set.getLineCount(), 0);
    EXPECT_TRUE(isDefaultLine(set.getMasterLine()));
    EXPECT_TRUE(isDefaultLine(*set.getLine(0)));
    EXPECT_EQ(set.getLaneStatus(), DrivingLine::StatusUsable) << "no lane in use";
    set.reset(true);
    EXPECT_EQ(set.getLineGap(), DrivingLineSet::kDefaultLineGap);
}

} // namespace
