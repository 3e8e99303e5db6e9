/*
 * Checks how a position is projected onto a driving line, giving a point, a direction, a sample
 * index as hint and a fractional index. The free form and the windowed form are run side by side,
 * since they agree inside the line but differ at its end. The hint is both input and output: it
 * says where the search begins and comes back as the segment found, so the tests set it again
 * before a call that must not start from the last result. Positions are 3D, while the lines lie in
 * the plane of x and z, with z stored as the y of a Vec2.
 */
#include "Source/gameplay/drivingline/tLineProjection.h"
#include "Source/gameplay/track/tTrack.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace projection_test {

using zvtest::addLinePoints;
using zvtest::Vec2;
using Vec3 = kz::Vector3<float>;

// Samples hold pointers to their points, so this returns a copy. The index goes through unchecked:
// a caller reading hint + 1 needs a hint of at most count - 2.
Vec2 sampleAt(const DrivingLine& line, int i)
{
    return *line.getSamples()[i].point;
}

// A straight line along x from -20 to 1020 (the end points lie 20 beyond the user points).
std::unique_ptr<DrivingLine> longLine()
{
    auto line = std::make_unique<DrivingLine>();
    addLinePoints(*line, {Vec2(0, 0), Vec2(500, 0), Vec2(1000, 0)});
    line->update();
    return line;
}

TEST(DrivingLineProjectionTest, HintAtTheStartSearchesTheWholeLine)
{
    const Track track;
    const auto line = longLine();
    const int n = line->getSampleCount();
    // Makes sure the target near x 990 is far from sample 0 in samples too, so that a search
    // limited to the hint's neighbourhood would not get there.
    ASSERT_GT(n, 2000);
    for (bool window : {false, true}) {
        int32_t hint = 0;
        Vec2 out, direction;
        float fraction = -1.0f;
        if (window)
            track.projectOnDrivingLineWindow(out, *line, hint, Vec3(990.0f, 7.0f, 0.5f), direction, &fraction, 0);
        else
            track.projectOnDrivingLine(out, *line, hint, Vec3(990.0f, 7.0f, 0.5f), direction, &fraction);
        EXPECT_NEAR(out.x, 990.0f, 1e-3f) << window;
        // The position's height of 7 plays no part, and its z of 0.5 is the distance from the
        // line, so the foot lies at 0.
        EXPECT_NEAR(out.y, 0.0f, 1e-3f);
        EXPECT_NEAR(direction.x, 1.0f, 1e-5f);
        EXPECT_GT(hint, n / 2);
        EXPECT_LE(sampleAt(*line, hint).x, 990.0f);
        EXPECT_GE(sampleAt(*line, hint + 1).x, 990.0f);
        // The fraction is the segment's index plus the part covered along it, which puts it
        // between the hint and the next index.
        EXPECT_GE(fraction, float(hint));
        EXPECT_LE(fraction, float(hint + 1));
    }
}

TEST(DrivingLineProjectionTest, PastTheEndTheFreeFormExtrapolatesAndTheWindowStops)
{
    const Track track;
    const auto line = longLine();
    const int n = line->getSampleCount();
    const Vec2 last = sampleAt(*line, n - 1);
    const Vec3 beyond(last.x + 5.0f, 0.0f, 0.0f);

    // A hint near the end and not 0, since 0 would start a search of the whole line.
    int32_t hint = n - 4;
    Vec2 out, direction;
    track.projectOnDrivingLine(out, *line, hint, beyond, direction);
    EXPECT_NEAR(out.x, beyond.x, 1e-2f) << "on the last segment's extension";
    EXPECT_EQ(hint, n - 3);

    // The window's last sample is the one just before the tail control point's first sample, not
    // the last of the line. Past it the point stays exactly on that sample and the fraction is its
    // whole index.
    const int lastWindowSample = line->getFirstSampleOf(line->getControlPoints().getTail()) - 1;
    // Set again because the free form has just moved the hint to n - 3.
    hint = n - 4;
    float fraction = 0.0f;
    track.projectOnDrivingLineWindow(out, *line, hint, beyond, direction, &fraction, 0);
    EXPECT_EQ(out, sampleAt(*line, lastWindowSample));
    EXPECT_EQ(fraction, float(lastWindowSample));
}

TEST(DrivingLineProjectionTest, CoincidentSamplesGiveTheXDirection)
{
    const Vec2 points[] = {Vec2(0, 0), Vec2(0, 0), Vec2(0, 0), Vec2(1, 0)};
    // The samples store addresses into the points array, so the loop has to run by reference: a
    // copy made per round would be gone when the projection reads it.
    std::vector<DrivingLine::Sample> samples;
    for (const Vec2& p : points)
        samples.push_back({&p, 0.0f});
    const LineProjection projection(samples.data(), 4);
    int32_t hint = -1;
    Vec2 direction;
    float fraction = -1.0f;
    // Both ends of this segment are (0, 0), so dividing by its squared length would be 0 / 0,
    // which is NaN. The -1 in hint and fraction shows that the expected zeros are really written.
    const Vec2 out = projection.project(Vec2(0.0f, 3.0f), 0, 1, true, hint, direction, &fraction);
    EXPECT_EQ(out, Vec2(0, 0));
    EXPECT_EQ(direction, Vec2(1, 0));
    EXPECT_EQ(hint, 0);
    EXPECT_EQ(fraction, 0.0f) << "a segment of no length has its foot at its start";
}

TEST(DrivingLineProjectionTest, NearestLineOfTheSet)
{
    Track track;
    const Vec3 position(300.0f, 0.0f, 0.0f);
    // Distinct marker values, so that any output touched without lines in use shows up.
    Vec2 out(9, 9), direction(7, 7);
    int32_t hint = 42;
    float fraction = 5.0f;

    // No lines in use: the point is (0, 0) and nothing else changes.
    track.projectOnNearestDrivingLine(out, hint, position, direction, &fraction);
    EXPECT_EQ(out, Vec2(0, 0));
    EXPECT_EQ(hint, 42);
    EXPECT_EQ(direction, Vec2(7, 7));
    EXPECT_EQ(fraction, 5.0f);
    track.projectOnNearestDrivingLineWindow(out, hint, position, direction, &fraction, 0);
    EXPECT_EQ(out, Vec2(0, 0));
    EXPECT_EQ(hint, 42);

    // Two lanes 1.5 either side of a straight master: a position on the master is as near to
    // both, and the first lane keeps it.
    DrivingLineSet& lines = track.getDrivingLines();
    // The count comes first and the update last, as the lanes are read only after the update has
    // built them from the master's points.
    lines.setLineCount(2);
    addLinePoints(lines, {Vec2(0, 0), Vec2(500, 0), Vec2(1000, 0)});
    lines.update();
    // Exact equality matters here: if rounding put one lane slightly nearer, there would be no tie
    // for the first lane to win.
    ASSERT_EQ(std::fabs(sampleAt(*lines.getLine(0), 10).y), std::fabs(sampleAt(*lines.getLine(1), 10).y));
    for (bool window : {false, true}) {
        // Projecting on the first lane alone gives the result that the search over the set has to
        // match.
        int32_t laneHint = 0;
        Vec2 laneOut, laneDirection;
        if (window)
            track.projectOnDrivingLineWindow(laneOut, *lines.getLine(0), laneHint, position, laneDirection, nullptr, 0);
        else
            track.projectOnDrivingLine(laneOut, *lines.getLine(0), laneHint, position, laneDirection);
        hint = 0;
        if (window)
            track.projectOnNearestDrivingLineWindow(out, hint, position, direction, &fraction, 0);
        else
            track.projectOnNearestDrivingLine(out, hint, position, direction, &fraction);
        EXPECT_EQ(out, laneOut) << window;
        EXPECT_EQ(hint, laneHint);
        EXPECT_NEAR(fraction, float(laneHint), 1.0f);
    }

    // Nearer to the second lane: its point, hint and fraction come back together.
    const float z = sampleAt(*lines.getLine(1), 10).y;
    hint = 0;
    // The position lies on the second lane, at distance 0 against 3 for the first. The hint that
    // comes back therefore indexes the second lane's samples.
    track.projectOnNearestDrivingLine(out, hint, Vec3(300.0f, 0.0f, z), direction, &fraction);
    EXPECT_NEAR(out.y, z, 1e-4f);
    EXPECT_NEAR(out.x, 300.0f, 1e-3f);
    EXPECT_LE(sampleAt(*lines.getLine(1), hint).x, 300.0f);
    EXPECT_GE(fraction, float(hint));
    EXPECT_LE(fraction, float(hint + 1));
}

TEST(DrivingLineProjectionTest, ShortLinesAndWildHintsStayInsideTheSamples)
{
    const Track track;
    const Vec3 position(3.0f, 1.0f, 4.0f);
    DrivingLine empty;
    empty.reset(false);
    const auto line = longLine();
    const int n = line->getSampleCount();
    // The extremes guard the index arithmetic: adding 1 to the largest int32_t overflows, which is
    // undefined in C++, so a hint has to be brought into range before it is used.
    const int32_t hints[] = {0, -7, n - 1, n + 50, std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};
    const int32_t ends[] = {0, 1, -3, n, std::numeric_limits<int32_t>::max()};
    for (int32_t h : hints) {
        for (int32_t end : ends) {
            Vec2 out, direction(2, 2);
            int32_t hint = h;
            float fraction = -9.0f;
            track.projectOnDrivingLineWindow(out, empty, hint, position, direction, &fraction, end);
            EXPECT_EQ(out, Vec2(3, 4)) << "a line without samples leaves the position";
            EXPECT_EQ(hint, h);
            EXPECT_EQ(fraction, -9.0f);

            // No new hint is needed here, as the empty line has just been shown to leave it at h.
            track.projectOnDrivingLineWindow(out, *line, hint, position, direction, &fraction, end);
            EXPECT_GE(hint, 0) << h << " " << end;
            // The windowed form may return the last segment, n - 2, while the free form below
            // stops at n - 3. Either way hint + 1 is still a valid sample.
            EXPECT_LE(hint, n - 2);
            EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y));
            hint = h;
            track.projectOnDrivingLine(out, *line, hint, position, direction, &fraction);
            EXPECT_GE(hint, 0);
            EXPECT_LE(hint, n - 3);
        }
    }
    Vec2 out, direction;
    int32_t hint = 3;
    track.projectOnDrivingLine(out, empty, hint, position, direction);
    EXPECT_EQ(out, Vec2(3, 4));
    EXPECT_EQ(hint, 3);
}

}  // namespace projection_test
