/*
 * Checks the geometry that places checkpoints along a driving line, and the track's list of
 * checkpoints. The CheckpointLine tests call the checkpointline functions directly on small
 * hand-made lanes and need no track. The TrackCheckpoints tests use a real Track with plain
 * objects as gates and markers; the fixture owns those objects and releases them after the track
 * is gone. List order is compared through the gate objects.
 */
#include "Source/gameplay/tCheckpoint.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "Source/gameplay/tCheckpointLineGeometry.h"
#include "Source/gameplay/tTrack.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectKinds.h"

// Named: unity builds put this file beside others with helpers of their own.
namespace checkpoint_test {

using kz::BaseObject;
using Vec2 = kz::Vector2<float>;
constexpr float kPi = std::numbers::pi_v<float>;

// A lane's samples over the given points (distances are not read here).
struct Lane {
    explicit Lane(std::vector<Vec2> points) : m_points(std::move(points))
    {
        // Iterates by reference because a sample stores the address of its point. The addresses
        // lead into m_points, so that vector must not grow or be replaced afterwards.
        for (const Vec2& point : m_points) {
            DrivingLine::Sample sample;
            sample.point = &point;
            m_samples.pushBack(sample);
        }
    }
    std::vector<Vec2> m_points;
    checkpointline::Samples m_samples{2};
};

// The result is built directly in the caller's variable. A copied Lane would hold samples that
// still point into the source's points.
Lane straightLane()
{
    // Points 5 and 6 are (0, 0) and (4, 0); 7 turns towards +z.
    return Lane({{-20, 0}, {-16, 0}, {-12, 0}, {-8, 0}, {-4, 0}, {0, 0}, {4, 0}, {4, 4}});
}

TEST(CheckpointLine, PointIsInterpolatedAndHostileIndicesStayInsideTheLane)
{
    const Lane lane = straightLane();
    // The fallback position lies on no lane used here, so it can be told apart from an
    // interpolated one.
    const Vec2 own(77, 88);
    struct Case {
        int32_t point;
        float fraction;
        Vec2 expected;
    } cases[] = {
        {5, 0.25f, {1, 0}},
        {5, 0.0f, {0, 0}},
        {6, 1.0f, {4, 4}},
        {7, 0.5f, {4, 4}},        // past the end: both reads are the last sample
        {100000, 0.5f, {4, 4}},
        {-3, 0.5f, {-20, 0}},     // negative: both reads are the first sample
        {INT32_MAX, 0.0f, {4, 4}},
        {INT32_MIN, 0.0f, {-20, 0}},
    };
    // Index 5 with fraction 0.25 goes a quarter of the way from (0, 0) to (4, 0), which is (1, 0).
    // INT32_MAX is included because adding one to it for the second sample would overflow.
    for (const Case& c : cases) {
        const Vec2 at = checkpointline::pointAt(lane.m_samples, c.point, c.fraction, own);
        EXPECT_FLOAT_EQ(at.x, c.expected.x) << c.point;
        EXPECT_FLOAT_EQ(at.y, c.expected.y) << c.point;
    }
    // Two samples are too few: the result is the caller's own position, not the (1.5, 1.5) halfway
    // between them.
    const Lane shortLane({{1, 1}, {2, 2}});
    const Vec2 fallback = checkpointline::pointAt(shortLane.m_samples, 0, 0.5f, own);
    EXPECT_FLOAT_EQ(fallback.x, 77);
    EXPECT_FLOAT_EQ(fallback.y, 88);
}

TEST(CheckpointLine, DirectionBlendsTheTwoSegmentsAndACoincidentPairReadsAsX)
{
    const Lane lane = straightLane();
    const Vec2 blended = checkpointline::directionAt(lane.m_samples, 3, 0.5f);
    EXPECT_FLOAT_EQ(blended.x, 1.0f); // (1, 0) then (1, 0)
    EXPECT_FLOAT_EQ(blended.y, 0.0f);
    // Weights the segment at the index by 0.75 and the following one by 0.25. The blend is not
    // brought back to length 1: (0.75, 0.25) is about 0.79 long.
    const Vec2 turning = checkpointline::directionAt(lane.m_samples, 5, 0.25f);
    EXPECT_FLOAT_EQ(turning.x, 0.75f); // (1, 0) then (0, 1)
    EXPECT_FLOAT_EQ(turning.y, 0.25f);

    const Lane coincident({{0, 0}, {3, 3}, {3, 3}, {3, 3}});
    // Samples 1 and 2 are the same point, so there is no direction to normalise and +x stands in
    // for it.
    const Vec2 still = checkpointline::directionAt(coincident.m_samples, 1, 0.0f);
    EXPECT_FLOAT_EQ(still.x, 1.0f);
    EXPECT_FLOAT_EQ(still.y, 0.0f);
    // Past the end both reads give the last sample, which makes a coincident pair and so +x again.
    const Vec2 beyond = checkpointline::directionAt(lane.m_samples, 50, 0.0f);
    EXPECT_FLOAT_EQ(beyond.x, 1.0f);
    EXPECT_FLOAT_EQ(beyond.y, 0.0f);
}

TEST(CheckpointLine, HeadingCoversTheFullTurn)
{
    // Headings run from +x towards +z and stay within 0 to two pi: (1, -1) gives 1.75 pi, where
    // atan2 would give -0.25 pi. A zero vector reads as half pi, the same as +z.
    struct Case {
        float dx, dz, heading;
    } cases[] = {
        {1, 0, 0.0f},        {-1, 0, kPi},       {0, -1, 1.5f * kPi}, {0, 1, 0.5f * kPi},
        {1, 1, 0.25f * kPi}, {1, -1, 1.75f * kPi}, {-1, -1, 1.25f * kPi}, {0, 0, 0.5f * kPi},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(checkpointline::headingOf(c.dx, c.dz), c.heading, 1e-5f) << c.dx << "," << c.dz;
}

TEST(CheckpointLine, MarkerRotationTurnsAboutYAndItsRollReadsBack)
{
    // A turn by pi about y is the quaternion (0, sin(pi/2), 0, cos(pi/2)), that is (0, 1, 0, 0).
    const kz::Quaternion<float> level = checkpointline::markerRotation(kPi, 0.0f);
    EXPECT_NEAR(level.x, 0.0f, 1e-6f);
    EXPECT_NEAR(level.y, 1.0f, 1e-6f);
    EXPECT_NEAR(level.z, 0.0f, 1e-6f);
    EXPECT_NEAR(level.w, 0.0f, 1e-6f);
    // An upright marker has no roll; a row (0, -1) is upside down.
    EXPECT_FLOAT_EQ(checkpointline::tiltOfRow(0.0f, 1.0f), 0.0f);
    // The arcsine alone cannot tell upright from upside down, so a negative second value mirrors
    // it: asin(0.5) is pi/6 and the result 5 pi/6. The next check is the same with the sign
    // reversed.
    EXPECT_NEAR(checkpointline::tiltOfRow(0.5f, -0.5f), kPi - std::asin(0.5f), 1e-6f);
    EXPECT_NEAR(checkpointline::tiltOfRow(-0.5f, -0.5f), -kPi + std::asin(0.5f), 1e-6f);
    EXPECT_NEAR(checkpointline::tiltOfRow(2.0f, 0.0f), kPi / 2.0f, 1e-6f); // clamped, never NaN
}

// Plain objects standing for checkpoint gates and markers.
class TrackCheckpoints : public testing::Test {
protected:
    ~TrackCheckpoints() override
    {
        // Members are destroyed only after this body has run, so the track is dropped by hand
        // first; its checkpoints still point at the objects released below.
        m_track.reset();
        for (BaseObject* object : m_objects)
            object->release();
    }
    // The fixture keeps the reference and the caller gets a borrowed pointer, which must not be
    // released.
    BaseObject* object()
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        m_objects.push_back(made);
        return made;
    }
    std::vector<BaseObject*> order() const
    {
        std::vector<BaseObject*> objects;
        for (const Checkpoint* checkpoint : m_track->getCheckpoints())
            objects.push_back(checkpoint->m_object);
        return objects;
    }
    std::vector<BaseObject*> m_objects;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
};

TEST_F(TrackCheckpoints, RemovalNeverLeavesFewerThanTwo)
{
    BaseObject* a = object();
    BaseObject* b = object();
    BaseObject* c = object();
    Checkpoint* first = m_track->addCheckpoint(a, true);
    m_track->addCheckpoint(b, false);
    EXPECT_EQ(m_track->findCheckpoint(a), first);
    EXPECT_EQ(m_track->findCheckpoint(c), nullptr);

    // With two records the removal is refused, and the list stays as it was.
    EXPECT_FALSE(m_track->removeCheckpoint(a));
    EXPECT_EQ(order(), (std::vector<BaseObject*>{a, b}));

    m_track->addCheckpoint(c, false);
    // Three records would allow a removal, so this false can only come from the object being
    // unknown.
    EXPECT_FALSE(m_track->removeCheckpoint(object())); // no record
    EXPECT_TRUE(m_track->removeCheckpoint(b));
    EXPECT_EQ(order(), (std::vector<BaseObject*>{a, c}));
    EXPECT_EQ(m_track->findCheckpoint(b), nullptr);
}

TEST_F(TrackCheckpoints, MarkerRotationWinsOnItsLaneAndOthersFollowTheLine)
{
    BaseObject* gate = object();
    BaseObject* marker = object();
    // A half turn about z, which a level lane would not produce, so z = 1 below shows that the
    // rotation came from the marker.
    marker->setRotation(kz::Quaternion<float>(0.0f, 0.0f, 1.0f, 0.0f));
    Checkpoint* checkpoint = m_track->addCheckpoint(gate, true);
    checkpoint->m_lineMarker[2] = marker;
    checkpoint->m_floorHeight[1] = 10.0f;

    EXPECT_EQ(m_track->findCheckpointOfMarker(marker), checkpoint);
    // The lookup by marker does not match the gate object itself.
    EXPECT_EQ(m_track->findCheckpointOfMarker(gate), nullptr);
    const kz::Quaternion<float> onMarker = checkpoint->getLineOrientation(2);
    EXPECT_FLOAT_EQ(onMarker.z, 1.0f);
    // No lanes yet: the lane faces +x, at the gate's own place and the floor height (no terrain).
    const kz::Quaternion<float> onLine = checkpoint->getLineOrientation(1);
    EXPECT_FLOAT_EQ(onLine.w, 1.0f);
    EXPECT_FLOAT_EQ(checkpoint->getLinePosition(1, true).y, 10.0f);

    checkpoint->m_lineMarker[2] = nullptr; // the fixture owns the plain object
    m_track->clearCheckpoints();
    EXPECT_TRUE(m_track->getCheckpoints().isEmpty());
    EXPECT_EQ(m_track->findCheckpoint(gate), nullptr);
}

TEST_F(TrackCheckpoints, SortIsStableAlongLaneZeroAndRenumbers)
{
    BaseObject* finish = object();
    BaseObject* start = object();
    BaseObject* middle = object();
    BaseObject* twin = object();
    // The finish is added first to force a real move. The two gates at 40 must keep the order in
    // which they were added, middle before twin.
    const std::pair<BaseObject*, float> added[] = {{finish, 90.5f}, {start, 2.0f}, {middle, 40.0f}, {twin, 40.0f}};
    for (const auto& [gate, position] : added) {
        Checkpoint* checkpoint = m_track->addCheckpoint(gate, true);
        checkpoint->m_linePosition[0] = position;
        // The same wrong number on all of them, so the indices 0 to 3 checked below can only come
        // from the sort.
        checkpoint->m_index = 7;
    }
    m_track->sortCheckpoints();
    EXPECT_EQ(order(), (std::vector<BaseObject*>{start, middle, twin, finish}));
    int32_t expected = 0;
    for (const Checkpoint* checkpoint : m_track->getCheckpoints())
        EXPECT_EQ(checkpoint->m_index, expected++);
}

} // namespace checkpoint_test
