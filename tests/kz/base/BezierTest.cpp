/*
 * Checks Bezier's Hermite evaluation and the fitting of a run of keys by as few segments as the
 * tolerance allows. Most tests pass keys to the fit helper, which runs fitHermite and returns the
 * segments, then look at their number, ends and tangents. A run that cannot be fitted is split,
 * down to single pairs of keys, so the number of segments shows whether keys were merged. A
 * segment's curve is rebuilt from its first and last control points and its two tangents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kz/base/kzBezier.h"
#include "kz/base/kzList.h"

namespace {

using kz::Bezier;
using kz::BezierSegment;
using kz::HermiteKey;

// Captures stderr on every call because fitHermite logs its result there; the text is handed back
// only when log is given. The list is copied to a vector so that tests can index it.
std::vector<BezierSegment> fit(const std::vector<HermiteKey>& keys, float tolerance, std::string* log = nullptr)
{
    kz::List<BezierSegment> list;
    testing::internal::CaptureStderr();
    Bezier::fitHermite(keys.data(), static_cast<int>(keys.size()), tolerance, list);
    const std::string captured = testing::internal::GetCapturedStderr();
    if (log)
        *log = captured;
    return std::vector<BezierSegment>(list.begin(), list.end());
}

TEST(BezierTest, HermiteBasisMatchesEndsAndTangents)
{
    // The arguments are start value, start tangent, end value, end tangent and the position from 0
    // to 1.
    EXPECT_FLOAT_EQ(Bezier::evaluateHermite(3.0f, 7.0f, 5.0f, -2.0f, 0.0f), 3.0f);
    EXPECT_FLOAT_EQ(Bezier::evaluateHermite(3.0f, 7.0f, 5.0f, -2.0f, 1.0f), 5.0f);
    // Numerical slope at both ends against the given tangents.
    const float h = 1e-3f;
    // The difference quotient itself is off by about 0.006 at this step, because the curve bends,
    // so the bound has to be wider than that.
    EXPECT_NEAR((Bezier::evaluateHermite(3, 7, 5, -2, h) - 3.0f) / h, 7.0f, 0.02f);
    EXPECT_NEAR((5.0f - Bezier::evaluateHermite(3, 7, 5, -2, 1.0f - h)) / h, -2.0f, 0.02f);
}

TEST(BezierTest, StraightLineFitsOneSegmentAndLogsCounts)
{
    const std::vector<HermiteKey> keys = {{0, 0, 1, 1}, {1, 1, 1, 1}, {2, 2, 1, 1}};
    std::string log;
    const std::vector<BezierSegment> segments = fit(keys, 1e-3f, &log);
    ASSERT_EQ(segments.size(), 1u);
    // Tangents are measured over a segment's whole length. Slope 1 per key interval becomes 2 once
    // the segment covers two intervals.
    EXPECT_NEAR(segments[0].m_startTangent, 2.0f, 1e-4f);
    EXPECT_NEAR(segments[0].m_endTangent, 2.0f, 1e-4f);
    EXPECT_EQ(segments[0].m_controlPoints[0].x, 0.0f);
    EXPECT_EQ(segments[0].m_controlPoints[0].y, 0.0f);
    EXPECT_EQ(segments[0].m_controlPoints[3].x, 2.0f);
    EXPECT_EQ(segments[0].m_controlPoints[3].y, 2.0f);
    // The inner control points stay zero; the tangents carry the shape instead.
    for (int i : {1, 2})
        EXPECT_EQ(segments[0].m_controlPoints[i].x, 0.0f);
    EXPECT_EQ(segments[0].m_extra[0].x, 0.0f);
    EXPECT_EQ(segments[0].m_extra[1].y, 0.0f);
    // The log gives segments made out of keys received.
    EXPECT_NE(log.find("fitHermite -> 1/3 keys"), std::string::npos) << log;
}

TEST(BezierTest, TwoKeysKeepTheirOwnTangents)
{
    const std::vector<HermiteKey> keys = {{1, 5, 0.25f, -3}, {4, 8, 17, 0.5f}};
    const std::vector<BezierSegment> segments = fit(keys, 0.1f);
    ASSERT_EQ(segments.size(), 1u);
    // A pair needs no search, so tangents are copied exactly: the start takes the first key's
    // fourth field, the end takes the second key's third field.
    EXPECT_EQ(segments[0].m_startTangent, -3.0f);
    EXPECT_EQ(segments[0].m_endTangent, 17.0f);
    EXPECT_EQ(segments[0].m_controlPoints[0].x, 1.0f);
    EXPECT_EQ(segments[0].m_controlPoints[3].y, 8.0f);
}

TEST(BezierTest, UnreachableToleranceSplitsIntoKeyPairs)
{
    // A zig-zag with a negative tolerance: no fit can succeed, so every run splits down to pairs.
    std::vector<HermiteKey> keys;
    for (int i = 0; i < 5; ++i)
        keys.push_back({float(i), (i % 2) ? 1.0f : -1.0f, 0.0f, 0.0f});
    std::string log;
    const std::vector<BezierSegment> segments = fit(keys, -1.0f, &log);
    ASSERT_EQ(segments.size(), 4u);
    // Each segment must join neighbouring keys, in order.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(segments[size_t(i)].m_controlPoints[0].x, float(i));
        EXPECT_EQ(segments[size_t(i)].m_controlPoints[3].x, float(i + 1));
    }
    EXPECT_NE(log.find("fitHermite -> 4/5 keys"), std::string::npos) << log;
}

TEST(BezierTest, FittedSegmentsStayWithinTolerance)
{
    // A sine sampled at keys with exact tangents for the unit interval of each span.
    std::vector<HermiteKey> keys;
    const float dt = 0.25f;
    for (int i = 0; i <= 16; ++i) {
        const float t = i * dt;
        // The derivative cos(t) is per unit of time, so it is scaled by dt to become the change
        // over one key interval.
        const float slope = std::cos(t) * dt;
        keys.push_back({t, std::sin(t), slope, slope});
    }
    const float tolerance = 0.01f;
    const std::vector<BezierSegment> segments = fit(keys, tolerance);
    ASSERT_GE(segments.size(), 1u);
    // Sixteen intervals would give 16 segments without merging, so fewer proves that some keys
    // were joined.
    ASSERT_LT(segments.size(), keys.size() - 1);
    EXPECT_EQ(segments.front().m_controlPoints[0].x, 0.0f);
    EXPECT_EQ(segments.back().m_controlPoints[3].x, keys.back().m_time);
    // Neighbours must share their end time exactly, leaving no gap or overlap.
    for (size_t i = 0; i + 1 < segments.size(); ++i)
        EXPECT_EQ(segments[i].m_controlPoints[3].x, segments[i + 1].m_controlPoints[0].x);
    // Independent check: evaluate each segment over its span against the sine.
    for (const BezierSegment& segment : segments) {
        const float t0 = segment.m_controlPoints[0].x;
        const float t1 = segment.m_controlPoints[3].x;
        for (float t = t0; t <= t1; t += 0.01f) {
            // Maps the time onto the segment's own 0 to 1 range, which evaluateHermite expects.
            const float s = (t - t0) / (t1 - t0);
            const float fitted = Bezier::evaluateHermite(segment.m_controlPoints[0].y, segment.m_startTangent,
                                                         segment.m_controlPoints[3].y, segment.m_endTangent, s);
            // The sine and the curves through the keys differ slightly between keys, so the bound
            // is a little above the fit tolerance.
            EXPECT_NEAR(fitted, std::sin(t), tolerance + 2e-3f) << "t=" << t;
        }
    }
}

TEST(BezierTest, SteepTangentsOutOfReachAreSplit)
{
    // Slope 150 per unit interval over the whole run cannot be reached by the grid (at most about
    // 100), so a straight but steep line splits into pairs.
    const std::vector<HermiteKey> keys = {{0, 0, 75, 75}, {1, 75, 75, 75}, {2, 150, 75, 75}};
    EXPECT_EQ(fit(keys, 0.01f).size(), 2u);
    // The same line at a slope the grid reaches fits in one.
    const std::vector<HermiteKey> gentle = {{0, 0, 40, 40}, {1, 40, 40, 40}, {2, 80, 40, 40}};
    EXPECT_EQ(fit(gentle, 0.01f).size(), 1u);
}

TEST(BezierTest, EqualTimesAndEmptyInputTerminate)
{
    EXPECT_TRUE(fit({}, 0.1f).empty());
    // One key has no partner to form a segment with.
    EXPECT_TRUE(fit({{0, 1, 0, 0}}, 0.1f).empty());
    // All times are equal, so the run has zero length; the fit must still finish, and gives one
    // segment.
    const std::vector<HermiteKey> same = {{1, 0, 0, 0}, {1, 5, 0, 0}, {1, 9, 0, 0}};
    EXPECT_EQ(fit(same, 0.1f).size(), 1u);
}

}  // namespace
