/*
 * Checks one driving line: a list of control points with an end point at either side, and a
 * polyline sampled from the curves between them. A segment's samples are held by the control point
 * it starts at, and the polyline's entries point to those samples and add the distance from the
 * start. Edits mark the points whose segments they affect as dirty, and update() resamples these
 * and renews the status and the smooth flags. Results are compared with plain geometry, with a
 * second computation of the curve, or with a line built afresh from the final points.
 */
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zvtest::addLinePoints;
using zvtest::lineKey;
using zvtest::linePoints;
using zvtest::pointOf;
using zvtest::Vec2;

// Smallest and largest distance between two successive samples of a segment, around 0.4. The 50
// long line below thus needs between 50 / 0.4124 = 121 and 50 / 0.387 = 129 steps, give or take
// the short ones onto control points.
constexpr float kMinGap = 0.387f;
constexpr float kMaxGap = 0.4124f;

int dirtyCount(const DrivingLine& line)
{
    int dirty = 0;
    for (const DrivingLineControlPoint& point : line.getControlPoints())
        dirty += point.dirty;
    return dirty;
}

// Lists the objects in the order of the line, not of their keys: key 7, inserted after key 1,
// comes before key 2. End points have no object and show up as nullptr.
std::vector<const kz::BaseObject*> dirtyObjects(const DrivingLine& line)
{
    std::vector<const kz::BaseObject*> objects;
    for (const DrivingLineControlPoint& point : line.getControlPoints())
        if (point.dirty != 0)
            objects.push_back(point.object);
    return objects;
}

TEST(DrivingLineTest, NewLineIsSampledOnlyByUpdateAndIsTooShort)
{
    DrivingLine line;
    EXPECT_EQ(line.getControlPoints().getCount(), 2);
    EXPECT_EQ(line.getSampleCount(), 0);
    EXPECT_TRUE(line.update());
    EXPECT_GT(line.getSampleCount(), 0);
    EXPECT_EQ(line.getStatus(), DrivingLine::StatusTooShort);
    EXPECT_FALSE(line.update()) << "nothing was dirty any more";
}

// Two user points 10 apart: straight segments from 20 before the first to 20 beyond the second.
TEST(DrivingLineTest, TwoUserPointsGiveAFiftyUnitStraightLine)
{
    DrivingLine line;
    addLinePoints(line, {Vec2(0, 0), Vec2(10, 0)});
    ASSERT_TRUE(line.update());

    const auto points = linePoints(line);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0]->position, Vec2(-20, 0));
    EXPECT_EQ(points[3]->position, Vec2(30, 0));

    const auto& samples = line.getSamples();
    EXPECT_GE(samples.getCount(), 120);
    EXPECT_LE(samples.getCount(), 130);
    EXPECT_EQ(line.getStatus(), DrivingLine::StatusUsable);
    EXPECT_EQ(samples[0].distance, 0.0f);
    const float length = samples[samples.getCount() - 1].distance;
    // The last end point need not be a sample itself, so the final distance may fall short of 50
    // by less than one gap.
    EXPECT_GT(length, 50.0f - kMaxGap);
    EXPECT_LE(length, 50.0f);

    // Within a segment every gap is in the sampling window; only the step onto the next control
    // point may be shorter.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        // The loop stops before the last point, which starts no segment. The other points hold at
        // least their own position as first sample, which joins the segments without a hole.
        const auto& own = points[i]->samples;
        ASSERT_GE(own.getCount(), 1) << "segment " << i;
        EXPECT_EQ(own[0], points[i]->position);
        for (int k = 0; k + 1 < own.getCount(); ++k) {
            const float gap = (own[k + 1] - own[k]).getLength();
            EXPECT_GE(gap, kMinGap) << "segment " << i << " sample " << k;
            EXPECT_LE(gap, kMaxGap) << "segment " << i << " sample " << k;
        }
        if (i + 2 < points.size()) {
            EXPECT_LE((points[i + 1]->position - own[own.getCount() - 1]).getLength(), kMaxGap);
        }
    }
    for (const DrivingLine::Sample& sample : samples)
        EXPECT_EQ(sample.point->y, 0.0f);
    EXPECT_EQ(points[1]->direction, Vec2(1, 0));
    EXPECT_TRUE(line.isSmooth());
}

// The curve of one segment computed here from the control points, in double precision.
struct Curve {
    double p0[2], m0[2], p1[2], m1[2];

    void at(double t, double out[2]) const
    {
        // Cubic Hermite weights: t = 0 gives p0 and t = 1 gives p1. At t = 0.5 they are 0.5,
        // 0.125, 0.5 and -0.125, so the tangents pull the middle by an eighth of m0 - m1.
        const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
        const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
        for (int a = 0; a < 2; ++a)
            out[a] = h00 * p0[a] + h10 * m0[a] + h01 * p1[a] + h11 * m1[a];
    }

    double distanceTo(Vec2 q) const
    {
        auto dist = [&](double t) {
            double p[2];
            at(t, p);
            return std::hypot(p[0] - q.x, p[1] - q.y);
        };
        // The distance can have several local minima along the curve. The coarse scan picks the
        // right valley first, because the narrowing below relies on a single minimum in its
        // bracket.
        constexpr int steps = 4000;
        int best = 0;
        for (int i = 1; i <= steps; ++i)
            if (dist(double(i) / steps) < dist(double(best) / steps))
                best = i;
        // One step to either side of the best value, kept inside 0 to 1 so that the curve's
        // continuation beyond the segment does not count.
        double lo = std::max(0.0, double(best - 1) / steps), hi = std::min(1.0, double(best + 1) / steps);
        for (int i = 0; i < 100; ++i) {
            // Each pass drops the third of the bracket next to the worse probe, so 100 passes
            // shrink it from at most 1/2000 to below double precision. Both comparisons are
            // evaluated before the assignment changes lo or hi.
            const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
            (dist(a) < dist(b) ? hi : lo) = dist(a) < dist(b) ? b : a;
        }
        return dist((lo + hi) / 2);
    }
};

// Catmull-Rom estimate, limited to 15 for automatic tangents, or scaled to the fixed length.
void expectedTangent(const DrivingLineControlPoint& point, Vec2 before, Vec2 after, bool automatic, double fixed,
                     double out[2])
{
    // Half the step from the previous to the next point. In the clamped case, neighbours (0, 0)
    // and (80, -20) give (40, -10), about 41.2 long, which is scaled by 15 / 41.2 to about (14.6,
    // -3.6).
    double d[2] = {0.5 * (double(after.x) - before.x), 0.5 * (double(after.y) - before.y)};
    const double length = std::hypot(d[0], d[1]);
    // An automatic tangent is shortened but not stretched, while a fixed one is brought to its
    // length either way. The fixed branch divides by length, so it needs neighbours that differ.
    const double scale = automatic ? (length > 15 ? 15 / length : 1) : fixed / length;
    out[0] = d[0] * scale;
    out[1] = d[1] * scale;
    EXPECT_NEAR(point.tangentLength, automatic ? std::min(length, 15.0) : fixed, 1e-4);
}

TEST(DrivingLineTest, CurvedSegmentsLieOnTheirHermiteCurve)
{
    struct Case {
        const char* name;
        std::vector<Vec2> users;
        float fixedTangent;  // on the segment's second point; 0 for automatic tangents
    };
    const Case cases[] = {
        {"gentle", {Vec2(0, 0), Vec2(10, 5), Vec2(20, -3), Vec2(30, 4), Vec2(40, 0)}, 0},
        {"long tangents clamped", {Vec2(0, 0), Vec2(40, 30), Vec2(80, -20), Vec2(120, 10), Vec2(160, 0)}, 0},
        {"fixed tangent", {Vec2(0, 0), Vec2(10, 5), Vec2(20, -3), Vec2(30, 4), Vec2(40, 0)}, 7.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivingLine line;
        for (size_t i = 0; i < c.users.size(); ++i)
            line.addControlPoint(lineKey(int(i)), c.users[i], nullptr);
        if (c.fixedTangent > 0)
            line.setControlPointTangent(lineKey(2), c.fixedTangent, false);
        line.update();

        // Segment 2 runs from user point 1 to user point 2, both inner points.
        const auto points = linePoints(line);
        Curve curve{};
        curve.p0[0] = points[2]->position.x, curve.p0[1] = points[2]->position.y;
        curve.p1[0] = points[3]->position.x, curve.p1[1] = points[3]->position.y;
        expectedTangent(*points[2], points[1]->position, points[3]->position, true, 0, curve.m0);
        expectedTangent(*points[3], points[2]->position, points[4]->position, c.fixedTangent == 0, c.fixedTangent,
                        curve.m1);
        const auto& samples = points[2]->samples;
        ASSERT_GT(samples.getCount(), 20);
        for (int k = 0; k < samples.getCount(); ++k)
            EXPECT_LT(curve.distanceTo(samples[k]), 1e-4) << "sample " << k;
    }
}

TEST(DrivingLineTest, EndPointsSitTwentyBeyondTheOuterUserPoints)
{
    struct Case {
        const char* name;
        std::vector<Vec2> users;
        Vec2 first, last;
    };
    // The end points continue the direction of travel: (0, 0) to (0, 10) runs along +y, so the
    // first one is at y = 0 - 20, and (0, 10) to (10, 10) runs along +x, so the last is at x = 10
    // + 20. Without any direction, (1, 0) is the way outwards at both ends, which puts both on
    // (23, 3).
    const Case cases[] = {
        {"along the line", {Vec2(0, 0), Vec2(0, 10), Vec2(10, 10)}, Vec2(0, -20), Vec2(30, 10)},
        // The first two user points coincide: the third point gives the direction.
        {"first pair coincides", {Vec2(0, 0), Vec2(0, 0), Vec2(-10, 0)}, Vec2(20, 0), Vec2(-30, 0)},
        // Every user point at one place: (1, 0) at both ends.
        {"all coincide", {Vec2(3, 3), Vec2(3, 3), Vec2(3, 3)}, Vec2(23, 3), Vec2(23, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivingLine line;
        for (size_t i = 0; i < c.users.size(); ++i)
            line.addControlPoint(lineKey(int(i)), c.users[i], nullptr);
        line.update();
        const auto points = linePoints(line);
        EXPECT_NEAR(points.front()->position.x, c.first.x, 1e-4);
        EXPECT_NEAR(points.front()->position.y, c.first.y, 1e-4);
        EXPECT_NEAR(points.back()->position.x, c.last.x, 1e-4);
        EXPECT_NEAR(points.back()->position.y, c.last.y, 1e-4);
    }
}

TEST(DrivingLineTest, AutomaticTangentsAreLimitedToFifteen)
{
    // The tangent at the middle point is half the distance between its neighbours.
    const struct {
        float spacing;
        float stored;
    } cases[] = {{4, 4}, {10, 10}, {40, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spacing);
        DrivingLine line;
        // With four points both neighbours of key 1 are user points: spacing 4 gives 8 / 2 = 4,
        // spacing 40 gives 80 / 2 = 40, cut to 15.
        addLinePoints(line, {Vec2(0, 0), Vec2(c.spacing, 0), Vec2(2 * c.spacing, 0), Vec2(3 * c.spacing, 0)});
        line.update();
        EXPECT_FLOAT_EQ(pointOf(line, 1).tangentLength, c.stored);
    }
}

TEST(DrivingLineTest, EditsMarkTheirNeighbourhoodDirty)
{
    // A point's tangent depends on both neighbours, and a segment on the tangents at its two ends.
    // A change at one point therefore reaches from the segment that starts two points before it to
    // the one that starts just after it, which makes four dirty points, or three once the point
    // itself is removed.
    DrivingLine line;
    addLinePoints(line, {Vec2(0, 0), Vec2(10, 0), Vec2(20, 0), Vec2(30, 0), Vec2(40, 0), Vec2(50, 0)});
    line.update();
    ASSERT_EQ(dirtyCount(line), 0);

    // Added after key 5: itself, keys 4 and 5 before it, the last end point after it.
    ASSERT_TRUE(line.addControlPoint(lineKey(6), Vec2(60, 0), nullptr));
    EXPECT_EQ(dirtyObjects(line), (std::vector<const kz::BaseObject*>{lineKey(4), lineKey(5), lineKey(6), nullptr}));
    line.update();

    // Inserted between keys 1 and 2: keys 0 and 1 before it, key 2 after it.
    ASSERT_TRUE(line.insertControlPointAfter(lineKey(1), lineKey(7), Vec2(15, 1), nullptr));
    EXPECT_EQ(dirtyObjects(line), (std::vector<const kz::BaseObject*>{lineKey(0), lineKey(1), lineKey(7), lineKey(2)}));
    line.update();

    EXPECT_TRUE(line.setControlPointPosition(lineKey(3), Vec2(30, 2)));
    EXPECT_EQ(dirtyObjects(line), (std::vector<const kz::BaseObject*>{lineKey(7), lineKey(2), lineKey(3), lineKey(4)}));
    line.update();

    // Removing key 3: key 4 after it, keys 7 and 2 before it.
    ASSERT_TRUE(line.removeControlPoint(lineKey(3)));
    EXPECT_EQ(dirtyObjects(line), (std::vector<const kz::BaseObject*>{lineKey(7), lineKey(2), lineKey(4)}));
    EXPECT_EQ(line.findControlPoint(lineKey(3)), nullptr);
    line.update();
    EXPECT_EQ(dirtyCount(line), 0);
}

TEST(DrivingLineTest, LimitsAndUnknownObjectsAreRefusedWithoutChange)
{
    DrivingLine line;
    for (int i = 0; i < DrivingLine::kMaxControlPoints - 2; ++i)
        ASSERT_TRUE(line.addControlPoint(lineKey(i), Vec2(float(i), 0), nullptr));
    // The end points fill the last two places, so appending and inserting both have to fail; the
    // count and the lookup show that nothing was stored.
    EXPECT_FALSE(line.addControlPoint(lineKey(1100), Vec2(0, 5), nullptr));
    EXPECT_FALSE(line.insertControlPointAfter(lineKey(3), lineKey(1100), Vec2(0, 5), nullptr));
    EXPECT_EQ(line.getControlPoints().getCount(), DrivingLine::kMaxControlPoints);
    EXPECT_EQ(line.findControlPoint(lineKey(1100)), nullptr);

    DrivingLine small;
    addLinePoints(small, {Vec2(0, 0), Vec2(10, 0)});
    small.update();
    EXPECT_FALSE(small.removeControlPoint(lineKey(0)));
    EXPECT_EQ(small.getControlPoints().getCount(), 4);
    EXPECT_EQ(dirtyCount(small), 0);

    // Objects without a point here, and a second point for one object.
    addLinePoints(small, {Vec2(20, 0)}, 2);
    EXPECT_FALSE(small.removeControlPoint(lineKey(9)));
    EXPECT_FALSE(small.setControlPointPosition(lineKey(9), Vec2(1, 1)));
    // End points carry a null object, so a null key must not be taken for one of them.
    EXPECT_FALSE(small.setControlPointTangent(nullptr, 3, false));
    EXPECT_FALSE(small.insertControlPointAfter(lineKey(9), lineKey(10), Vec2(1, 1), nullptr));
    EXPECT_FALSE(small.addControlPoint(lineKey(1), Vec2(40, 0), nullptr));
    EXPECT_EQ(small.getControlPoints().getCount(), 5);

    // A reference object lends its tangent settings to the new point.
    small.setControlPointTangent(lineKey(1), 6.0f, false);
    ASSERT_TRUE(small.addControlPoint(lineKey(3), Vec2(30, 0), lineKey(1)));
    EXPECT_EQ(pointOf(small, 3).autoTangent, 0);
    EXPECT_EQ(pointOf(small, 3).tangentLength, 6.0f);
}

TEST(DrivingLineTest, SharpCornersClearSmoothOnlyAroundThem)
{
    DrivingLine line;
    addLinePoints(line, {Vec2(0, 0), Vec2(10, 0), Vec2(20, 0), Vec2(30, 1), Vec2(40, 0), Vec2(50, 0), Vec2(60, 0)});
    line.update();
    EXPECT_TRUE(line.isSmooth()) << "a gentle curve";

    // A right angle at key 3 between points one apart.
    const Vec2 corner[] = {Vec2(21, 0), Vec2(21, 1), Vec2(21, 10), Vec2(21, 20)};
    for (int key = 3; key <= 6; ++key)
        line.setControlPointPosition(lineKey(key), corner[key - 3]);
    line.update();
    // The flags belong to points, and the corner clears them on keys 2 and 3, whose segments meet
    // at it. isEndSmooth() can hold while isSmooth() does not.
    EXPECT_FALSE(line.isSmooth());
    EXPECT_EQ(pointOf(line, 2).smooth, 0);
    EXPECT_EQ(pointOf(line, 3).smooth, 0);
    EXPECT_EQ(pointOf(line, 0).smooth, 1) << "far before the corner";
    EXPECT_EQ(pointOf(line, 6).smooth, 1) << "far after the corner";
    EXPECT_TRUE(line.isEndSmooth());

    // Straightened again: the rescan of the changed stretch gives the flags back.
    for (int key = 3; key <= 6; ++key)
        line.setControlPointPosition(lineKey(key), Vec2(10.0f * float(key), 0));
    line.update();
    EXPECT_TRUE(line.isSmooth());
}

TEST(DrivingLineTest, LineOverTheSampleLimitIsTooLongAndResamplesOnlyItsTail)
{
    DrivingLine line;
    addLinePoints(line, {Vec2(0, 0), Vec2(2500, 0), Vec2(5000, 0)});
    line.update();
    // The line is 5040 long, about 12600 samples at 0.4, which is over the limit. The segment of
    // key 0 still fits; those of keys 1 and 2 are cut.
    EXPECT_EQ(line.getStatus(), DrivingLine::StatusTooLong);
    EXPECT_EQ(line.getSampleCount(), DrivingLine::kMaxSamples + 3);
    const auto dirty = dirtyObjects(line);
    EXPECT_EQ(dirty, (std::vector<const kz::BaseObject*>{lineKey(1), lineKey(2)})) << "the cut segments stay dirty";

    // Every later update samples the cut segments once more and ends in the same place; the
    // polyline before them keeps its entries.
    const int firstCut = line.getFirstSampleOf(line.findControlPoint(lineKey(1)));
    const DrivingLine::Sample before = line.getSamples()[firstCut - 1];
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(line.update());
        EXPECT_EQ(line.getSampleCount(), DrivingLine::kMaxSamples + 3);
        EXPECT_EQ(line.getStatus(), DrivingLine::StatusTooLong);
        EXPECT_EQ(line.getSamples()[firstCut - 1].point, before.point);
        EXPECT_EQ(line.getSamples()[firstCut - 1].distance, before.distance);
        EXPECT_EQ(dirtyObjects(line), dirty);
    }
    // A null point yields kMaxSamples, not a negative index, so a test for less than zero would
    // not notice it.
    EXPECT_EQ(line.getFirstSampleOf(nullptr), DrivingLine::kMaxSamples);
}

// Input that no sampling window can be met on (positions whose float spacing exceeds the
// window, huge or undefined tangents) still ends with finite samples.
TEST(DrivingLineTest, DegenerateGeometryStillSamplesToAnEnd)
{
    const float far = 3.0e6f;  // floats 0.25 apart
    struct Case {
        const char* name;
        std::vector<Vec2> users;
        int fixedKey;
        float fixedLength;
    };
    // At 3e6 the x steps are multiples of 0.25, and neither 0.25 nor 0.5 falls between 0.387 and
    // 0.4124. In the second case key 1 has the same position on both sides, so its tangent has no
    // direction to stretch to 5. In the third, squaring 1e38 overflows a float.
    const Case cases[] = {
        {"far from the origin", {Vec2(far, 0), Vec2(far + 10, 0), Vec2(far + 20, 3)}, -1, 0},
        {"neighbours on one spot", {Vec2(0, 0), Vec2(10, 0), Vec2(0, 0), Vec2(10, 0)}, 1, 5},
        {"huge tangent", {Vec2(0, 0), Vec2(10, 0), Vec2(20, 5), Vec2(30, 0)}, 2, 1e38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivingLine line;
        for (size_t i = 0; i < c.users.size(); ++i)
            line.addControlPoint(lineKey(int(i)), c.users[i], nullptr);
        if (c.fixedKey >= 0)
            line.setControlPointTangent(lineKey(c.fixedKey), c.fixedLength, false);
        line.update();
        ASSERT_GT(line.getSampleCount(), 0);
        for (const DrivingLine::Sample& sample : line.getSamples()) {
            ASSERT_TRUE(std::isfinite(sample.point->x) && std::isfinite(sample.point->y));
            ASSERT_TRUE(std::isfinite(sample.distance));
        }
    }
}

TEST(DrivingLineTest, PositionAtDistanceOnAStraightLine)
{
    DrivingLine line;
    addLinePoints(line, {Vec2(0, 0), Vec2(10, 0)});
    line.update();
    const auto& samples = line.getSamples();
    const float base = samples[1].distance;

    // The distance counts from the start sample, not from the start of the line. With the start
    // raised to 1 the walk begins at samples[1], about 0.4 past x = -20, and 10 further on it ends
    // near -9.6.
    const Vec2 fromZero = line.getPositionAtDistance(10, 0);
    EXPECT_EQ(fromZero, line.getPositionAtDistance(10, 1)) << "the start is taken as at least 1";
    EXPECT_NEAR(fromZero.x, -20.0f + base + 10.0f, 1e-3);
    EXPECT_NEAR(fromZero.y, 0.0f, 1e-6);

    const Vec2 fromFifty = line.getPositionAtDistance(3, 50);
    EXPECT_NEAR(fromFifty.x, samples[50].point->x + 3.0f, 1e-3);

    const Vec2 lastSample = *samples[samples.getCount() - 1].point;
    EXPECT_EQ(line.getPositionAtDistance(1000, 1), lastSample) << "clamped at the end";
}

TEST(DrivingLineTest, PositionAtDistanceIsSafeOnShortLinesAndLateStarts)
{
    // Lines of two control points that the test places itself, with 0, 1 and 2 samples.
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        int samples;
    };
    // Points 0.2 apart are closer than the sampling window, so just the first is sampled; 0.4 fits
    // the window and gives two samples. A count of -1 selects the line that is built with end
    // points.
    const Case cases[] = {
        {"no samples", {}, 0},
        {"one point", {Vec2(1, 2)}, 0},
        {"one sample", {Vec2(1, 2), Vec2(1.2f, 2)}, 1},
        {"two samples", {Vec2(1, 2), Vec2(1.4f, 2)}, 2},
        {"a full line", {Vec2(0, 0), Vec2(10, 0)}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivingLine line;
        if (c.samples >= 0) {
            // Leaves no control points, end points included, so the points added next are the
            // whole line.
            line.reset(false);
            for (size_t i = 0; i < c.points.size(); ++i)
                line.addControlPoint(lineKey(int(i)), c.points[i], nullptr);
            if (!c.points.empty())
                line.update();
            ASSERT_EQ(line.getSampleCount(), c.samples);
        } else {
            addLinePoints(line, {c.points[0], c.points[1]});
            line.update();
        }
        const int count = line.getSampleCount();
        const Vec2 last = count > 0 ? *line.getSamples()[count - 1].point : Vec2();
        // Covers starts below zero, at both ends and past the last sample; INT_MAX would overflow
        // in a plain start + 1. On short lines some of these coincide, such as count - 2 = 0 with
        // two samples.
        for (int start : {-5, 0, 1, count - 2, count - 1, count, count + 7, INT_MAX}) {
            for (float d : {0.0f, 0.3f, 1e9f}) {
                const Vec2 p = line.getPositionAtDistance(d, start);
                if (start >= count - 1 || d == 1e9f) {
                    EXPECT_EQ(p, last) << "start " << start << " d " << d;
                }
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            }
        }
    }
}

TEST(DrivingLineTest, DistancesBetweenSamples)
{
    DrivingLine empty;
    EXPECT_EQ(empty.getDistanceBetween(2, 5), 0.0f);
    EXPECT_EQ(empty.getDistanceBetweenFractional(2.5f, 5.5f), 0.0f);

    DrivingLine line;
    addLinePoints(line, {Vec2(0, 0), Vec2(10, 0)});
    line.update();
    const auto& samples = line.getSamples();
    const float forward = line.getDistanceBetween(2, 5);
    EXPECT_GT(forward, 1.0f);
    EXPECT_EQ(line.getDistanceBetween(5, 2), forward);
    EXPECT_EQ(forward, samples[5].distance - samples[2].distance);
    // Out-of-range indices count as the nearest end.
    EXPECT_EQ(line.getDistanceBetween(-4, 100000), samples[samples.getCount() - 1].distance);

    // Whole indices 2 and 5 give forward; the fractions add (0.75 - 0.25) * 0.4, counted at the
    // nominal spacing of 0.4 instead of the measured gap. Unlike the whole-index form, the result
    // is negative when the indices are swapped.
    EXPECT_NEAR(line.getDistanceBetweenFractional(2.25f, 5.75f), 0.5f * 0.4f + forward, 1e-5);
    EXPECT_NEAR(line.getDistanceBetweenFractional(5.75f, 2.25f), -(0.5f * 0.4f + forward), 1e-5);
}

TEST(DrivingLineTest, RemovingAPointLeavesNoStaleSamplesBeforeTheUpdate)
{
    DrivingLine line;
    addLinePoints(line, {Vec2(0, 0), Vec2(10, 0), Vec2(20, 5), Vec2(30, 0)});
    line.update();
    line.setChanged(0);
    ASSERT_TRUE(line.removeControlPoint(lineKey(2)));
    EXPECT_TRUE(line.isChanged());
    // Reads every entry that is left; entries into the freed segment would be caught here.
    float sum = 0;
    // The polyline points to samples held by control points, so removing key 2 must also cut the
    // polyline at once; waiting for update() would leave entries into released memory.
    for (const DrivingLine::Sample& sample : line.getSamples())
        sum += sample.point->x;
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_TRUE(std::isfinite(line.getPositionAtDistance(1e6f, 1).x));

    line.update();
    DrivingLine fresh;
    addLinePoints(fresh, {Vec2(0, 0), Vec2(10, 0), Vec2(30, 0)});
    fresh.update();
    ASSERT_EQ(line.getSampleCount(), fresh.getSampleCount());
    for (int k = 0; k < line.getSampleCount(); ++k) {
        ASSERT_EQ(*line.getSamples()[k].point, *fresh.getSamples()[k].point) << k;
        ASSERT_EQ(line.getSamples()[k].distance, fresh.getSamples()[k].distance) << k;
    }
}

TEST(DrivingLineTest, IncrementalUpdateMatchesAFreshLine)
{
    // Several edits in a row, each brought up to date on its own, end in the same polyline as a
    // line built at once from the final points.
    DrivingLine line;
    addLinePoints(line, {Vec2(0, 0), Vec2(10, 0), Vec2(20, 4), Vec2(30, 0), Vec2(40, -4), Vec2(50, 0)});
    line.update();
    line.setControlPointPosition(lineKey(3), Vec2(30, 6));
    line.update();
    line.insertControlPointAfter(lineKey(4), lineKey(6), Vec2(45, -2), nullptr);
    line.update();
    // Moving key 0 takes the leading end point with it and changes the length at the front, so the
    // distances of later samples must follow even where their points stay.
    line.setControlPointPosition(lineKey(0), Vec2(-2, 1));
    line.update();

    DrivingLine fresh;
    // Key 6 was inserted between keys 4 and 5, so its point comes sixth here, before (50, 0). The
    // keys of the two lines differ in that place, and only the geometry is compared.
    addLinePoints(fresh, {Vec2(-2, 1), Vec2(10, 0), Vec2(20, 4), Vec2(30, 6), Vec2(40, -4), Vec2(45, -2), Vec2(50, 0)});
    fresh.update();
    ASSERT_EQ(line.getSampleCount(), fresh.getSampleCount());
    for (int k = 0; k < line.getSampleCount(); ++k) {
        ASSERT_EQ(*line.getSamples()[k].point, *fresh.getSamples()[k].point) << k;
        // Positions must match exactly, distances to within four units in the last place.
        ASSERT_FLOAT_EQ(line.getSamples()[k].distance, fresh.getSamples()[k].distance) << k;
    }
    EXPECT_EQ(line.getStatus(), fresh.getStatus());
}

} // namespace
