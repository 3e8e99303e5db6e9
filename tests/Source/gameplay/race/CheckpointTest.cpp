/*
 * Checks how checkpoints are tied to the lanes of a track's driving line. The first tests give the
 * line geometry functions small lanes built by hand, and the next ones use plain objects to check
 * the track's list of checkpoint records. The rest add lanes, a physics world and an object
 * library: gates are put at positions, the track places them, and the tests read back line
 * positions, heights, markers and gate types. Lanes have to exist before a placement can find
 * anything, and once a game is started a deferred refresh changes objects only when its operation
 * queue is processed.
 */
#include "Source/gameplay/race/tCheckpoint.h"

#include "Source/DelayedOperation/tDOObjectIdChange.h"
#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/gameplay/race/tCheckpointLineGeometry.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace checkpoint_test {

using kz::BaseObject;
using Vec2 = kz::Vector2<float>;
constexpr float kPi = std::numbers::pi_v<float>;

// A lane's samples over the given points (distances are not read here).
struct Lane {
    explicit Lane(std::vector<Vec2> points) : m_points(std::move(points))
    {
        for (const Vec2& point : m_points) {
            DrivingLine::Sample sample;
            // The sample points into m_points, so that vector must not change after this, and a
            // copied Lane would have samples pointing into the one it was copied from. The lanes
            // here are built in place.
            sample.point = &point;
            m_samples.pushBack(sample);
        }
    }
    std::vector<Vec2> m_points;
    checkpointline::Samples m_samples{2};
};

Lane straightLane()
{
    // Points 5 and 6 are (0, 0) and (4, 0); 7 turns towards +z.
    return Lane({{-20, 0}, {-16, 0}, {-12, 0}, {-8, 0}, {-4, 0}, {0, 0}, {4, 0}, {4, 4}});
}

TEST(CheckpointLine, PointIsInterpolatedAndHostileIndicesStayInsideTheLane)
{
    const Lane lane = straightLane();
    // Handed in as the answer for a lane that is too short to use; the values lie on no lane, so
    // they are easy to tell apart.
    const Vec2 own(77, 88);
    // The result lies between samples point and point + 1: point 5 at 0.25 goes from (0, 0)
    // towards (4, 0) and gives (1, 0). The extremes matter because INT32_MAX + 1 overflows a
    // signed integer, so the index has to be brought into range without relying on that sum.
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
    for (const Case& c : cases) {
        const Vec2 at = checkpointline::pointAt(lane.m_samples, c.point, c.fraction, own);
        EXPECT_FLOAT_EQ(at.x, c.expected.x) << c.point;
        EXPECT_FLOAT_EQ(at.y, c.expected.y) << c.point;
    }
    // Two samples could be interpolated to (1.5, 1.5), but a lane this short counts as none and
    // the caller's own point comes back.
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
    // Segment 5 to 6 runs along (1, 0) and 6 to 7 along (0, 1), so a fraction of 0.25 gives 0.75
    // of the first and 0.25 of the second. The blend is not brought back to unit length; here it
    // is about 0.79 long.
    const Vec2 turning = checkpointline::directionAt(lane.m_samples, 5, 0.25f);
    EXPECT_FLOAT_EQ(turning.x, 0.75f); // (1, 0) then (0, 1)
    EXPECT_FLOAT_EQ(turning.y, 0.25f);

    // Samples 1, 2 and 3 are one point, so neither segment has a length to divide by, and +x
    // stands in for the direction.
    const Lane coincident({{0, 0}, {3, 3}, {3, 3}, {3, 3}});
    const Vec2 still = checkpointline::directionAt(coincident.m_samples, 1, 0.0f);
    EXPECT_FLOAT_EQ(still.x, 1.0f);
    EXPECT_FLOAT_EQ(still.y, 0.0f);
    // Far past the end the reads all land on the last sample, which makes another segment without
    // length and so +x again.
    const Vec2 beyond = checkpointline::directionAt(lane.m_samples, 50, 0.0f);
    EXPECT_FLOAT_EQ(beyond.x, 1.0f);
    EXPECT_FLOAT_EQ(beyond.y, 0.0f);
}

TEST(CheckpointLine, HeadingCoversTheFullTurn)
{
    // The angle is measured from +x towards +z and runs over a full turn without a sign, so (0,
    // -1) is 1.5 pi and not -0.5 pi. A vector of no length gives half pi instead of failing.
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
    // The arcsine alone cannot tell an upright marker from one turned over, so the negative second
    // value moves the angle past a quarter turn: asin(0.5) is pi/6 and the result 5 pi/6. The next
    // check is its mirror image.
    EXPECT_NEAR(checkpointline::tiltOfRow(0.5f, -0.5f), kPi - std::asin(0.5f), 1e-6f);
    EXPECT_NEAR(checkpointline::tiltOfRow(-0.5f, -0.5f), -kPi + std::asin(0.5f), 1e-6f);
    EXPECT_NEAR(checkpointline::tiltOfRow(2.0f, 0.0f), kPi / 2.0f, 1e-6f); // clamped, never NaN
}

// Plain objects standing for checkpoint gates and markers.
class TrackCheckpoints : public testing::Test {
protected:
    ~TrackCheckpoints() override
    {
        // The track goes first because its records point at these objects, which lose their
        // creating reference only afterwards.
        m_track.reset();
        for (BaseObject* object : m_objects)
            object->release();
    }
    BaseObject* object()
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        // The fixture keeps the creating reference; addCheckpoint is given the bare pointer.
        m_objects.push_back(made);
        return made;
    }
    std::vector<BaseObject*> order() const
    {
        std::vector<BaseObject*> objects;
        // Gives the gates in the order of the track's list, so one comparison checks both which
        // records are there and how they are sorted.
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

    // With two records left the removal is refused, and the list has to stay as it was, order
    // included.
    EXPECT_FALSE(m_track->removeCheckpoint(a));
    EXPECT_EQ(order(), (std::vector<BaseObject*>{a, b}));

    m_track->addCheckpoint(c, false);
    // Three records are present by now, so this refusal comes from the object having no record and
    // not from the minimum of two.
    EXPECT_FALSE(m_track->removeCheckpoint(object())); // no record
    EXPECT_TRUE(m_track->removeCheckpoint(b));
    EXPECT_EQ(order(), (std::vector<BaseObject*>{a, c}));
    EXPECT_EQ(m_track->findCheckpoint(b), nullptr);
}

TEST_F(TrackCheckpoints, MarkerRotationWinsOnItsLaneAndOthersFollowTheLine)
{
    BaseObject* gate = object();
    BaseObject* marker = object();
    // A half turn about z, which a lane's turn about y cannot give, so a z of 1 below shows that
    // the marker's own rotation was returned.
    marker->setRotation(kz::Quaternion<float>(0.0f, 0.0f, 1.0f, 0.0f));
    Checkpoint* checkpoint = m_track->addCheckpoint(gate, true);
    checkpoint->m_lineMarker[2] = marker;
    checkpoint->m_floorHeight[1] = 10.0f;

    // The search goes through the marker slots of a checkpoint, here slot 2; the gate itself does
    // not count as a marker.
    EXPECT_EQ(m_track->findCheckpointOfMarker(marker), checkpoint);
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
    // Two gates share position 40 and have to keep the order in which they were added, middle
    // before twin.
    const std::pair<BaseObject*, float> added[] = {{finish, 90.5f}, {start, 2.0f}, {middle, 40.0f}, {twin, 40.0f}};
    for (const auto& [gate, position] : added) {
        Checkpoint* checkpoint = m_track->addCheckpoint(gate, true);
        checkpoint->m_linePosition[0] = position;
        // The same wrong index for every record, so the values 0 to 3 afterwards can only come
        // from the sort.
        checkpoint->m_index = 7;
    }
    m_track->sortCheckpoints();
    EXPECT_EQ(order(), (std::vector<BaseObject*>{start, middle, twin, finish}));
    int32_t expected = 0;
    for (const Checkpoint* checkpoint : m_track->getCheckpoints())
        EXPECT_EQ(checkpoint->m_index, expected++);
}

// ---- Placement on the driving lines ----

using Vec3 = kz::Vector3<float>;
using Entry = TrackObjectData::Entry;
using kz::graphics::engine::ObjectCollection;

// A track with a physics world and a library that knows the three checkpoint types. Gates are
// kept by the fixture; line markers and checkpoints added through the track are handed to it
// with their game data.
class CheckpointPlacement : public testing::Test {
protected:
    CheckpointPlacement()
    {
        // These entries give a type change something to find in the library for each of the three
        // gate types.
        for (const uint32_t type : {Track::kTypeCheckpointStart, Track::kTypeCheckpointMiddle,
                                    Track::kTypeCheckpointFinish})
            m_library.registerEntry(const_cast<Entry*>(entry(type, Track::kCheckpointGroup)));
        // Markers are made from a dummy holding one part.
        auto* prototype = new kz::graphics::engine::DummyObject();
        auto* part = new kz::graphics::engine::DummyObject();
        prototype->addChild(part);
        // The prototype holds the part from here on, so the creating reference is given back.
        part->release();
        auto* markerEntry = const_cast<Entry*>(entry(librarytypes::kCheckpointMarker, 0));
        // Adopting takes over the creating reference instead of adding one, so there is no release
        // to match it here.
        markerEntry->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(prototype);
        m_library.registerEntry(markerEntry);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
    }
    ~CheckpointPlacement() override
    {
        // The track goes while the library is still registered and the gates its records point at
        // still exist.
        m_track.reset();
        // Done in the destructor's body, because m_library is destroyed once the body has ended
        // and must not stay registered beyond that.
        kz::unregisterService(kz::ServiceObjectCollection);
        for (BaseObject* root : m_roots) {
            // Game data is freed separately from the object, so this has to come before the
            // release that may end it.
            freeGameDataRecursive(root);
            root->release();
        }
    }
    const Entry* entry(uint32_t id, uint32_t groupFlags)
    {
        // Each entry has its own allocation, so the pointers given to the library and to objects
        // stay valid when the vector grows.
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = id;
        m_entries.back()->gameGroupFlags = groupFlags;
        return m_entries.back().get();
    }
    BaseObject* withData(BaseObject* made, uint32_t type, uint32_t groupFlags)
    {
        auto* data = new TrackObjectData();
        // A separate entry with the wanted id, not the one registered in the library; a type is
        // compared by id.
        data->entry = entry(type, groupFlags);
        made->setGameData(data);
        return made;
    }
    // A root the fixture keeps.
    BaseObject* root(uint8_t kind = kz::OBJECT_TYPE_DUMMY)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kind);
        m_roots.push_back(made);
        return made;
    }
    // A checkpoint gate of the type at the position with its record.
    BaseObject* gate(const Vec3& at, uint32_t type = 0)
    {
        BaseObject* made = withData(root(), type, Track::kCheckpointGroup);
        made->setPosition(at);
        made->updateTransformMatrix();
        // Adds only the record. The object is not handed over to the track, and a test has to ask
        // for the placement itself.
        m_track->addCheckpoint(made, true);
        return made;
    }
    // A line marker handed to the track.
    BaseObject* marker()
    {
        return withData(new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY),
                        librarytypes::kCheckpointMarker, 0);
    }
    Checkpoint& record(BaseObject* gateObject) { return *m_track->findCheckpoint(gateObject); }
    // A straight master line along +x from 0 to 1000, or one that turns at 500 towards +z,
    // with the number of lanes.
    void lines(int count, bool turning = false)
    {
        DrivingLineSet& set = m_track->getDrivingLines();
        set.setLineCount(count);
        zvtest::addLinePoints(set, {Vec2(0, 0), Vec2(500, 0), turning ? Vec2(500, 500) : Vec2(1000, 0)});
        // Placement reads the samples, so the line count and the points have to be in before this
        // update.
        set.update();
    }
    const DrivingLine& lane(int i) const { return *m_track->getDrivingLines().getLine(i); }
    // The point of lane i where the checkpoint lies on it.
    Vec2 onLane(const Checkpoint& checkpoint, int i) const
    {
        // A line position is a sample number plus a fraction: 12.25 is a quarter of the way from
        // sample 12 to 13. The y of the returned point is the world's z.
        const int32_t b = checkpoint.m_linePoint[i];
        return checkpointline::pointAt(lane(i).getSamples(), b, checkpoint.m_linePosition[i] - float(b), Vec2(-1, -1));
    }
    static float lastUsable(const DrivingLine& line)
    {
        // The last control point's first sample ends the lane, so one less is the start of its
        // last segment, the highest position a checkpoint can take. If that sample were 50, the
        // limit would be 49.
        return float(line.getFirstSampleOf(line.getControlPoints().getTail()) - 1);
    }
    // A static box in the physics world under a root of its own: a track object, or the terrain.
    void box(const Vec3& centre, const Vec3& half, bool terrain)
    {
        BaseObject* owner = root(terrain ? kz::OBJECT_TYPE_TERRAIN : kz::OBJECT_TYPE_DUMMY);
        // A box counts as a track object through the game data on its root; the terrain's root has
        // none and a kind of its own.
        if (!terrain)
            owner->setGameData(new TrackObjectData());
        kz::BulletObject* body = physicstest::makeBox(centre, false, half);
        owner->addChild(body);
        body->release();
        owner->updateTransformMatrix();
        ASSERT_TRUE(body->createBody());
        body->addToWorld();
    }
    std::vector<BaseObject*> order() const
    {
        std::vector<BaseObject*> objects;
        for (const Checkpoint* checkpoint : m_track->getCheckpoints())
            objects.push_back(checkpoint->m_object);
        return objects;
    }
    static uint32_t typeOf(const BaseObject* object)
    {
        // The object has to carry game data; 0 means that the data names no entry.
        const TrackObjectData* data = TrackObjectData::of(object);
        return data->entry != nullptr ? data->entry->m_id : 0;
    }

    // The entries here have no definitions, which the type changes and new markers report.
    zvtest::LogCapture m_quiet;
    // Members are destroyed in reverse order, so the registry outlives the physics services, the
    // library and the track declared below it.
    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    ObjectCollection m_library;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<BaseObject*> m_roots;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
};

TEST_F(CheckpointPlacement, OneLaneProjectsDirectlyAndSeveralTakeTheMastersPosition)
{
    struct Case {
        int lanes;
        Vec3 at;
        bool beyond; // past the end of the lanes
    } cases[] = {
        {1, {300, 0, 0}, false},
        {1, {300, 0, 2}, false},
        {4, {300, 0, 0}, false},
        {4, {300, 0, 4}, false},  // nearer to an outer lane: still the master's position
        {4, {5000, 0, 0}, true},  // past the end: every lane stops at its own last segment
        {2, {700, 0, -1}, false},
    };
    for (const Case& c : cases) {
        // A new track for each case, so that no lanes or records of the case before take part. The
        // old gates stay with the fixture.
        m_track = std::make_unique<Track>();
        lines(c.lanes);
        BaseObject* object = gate(c.at);
        ASSERT_TRUE(m_track->placeCheckpointByObject(object, 0, false));
        const Checkpoint& checkpoint = record(object);
        for (int i = 0; i < c.lanes; ++i) {
            SCOPED_TRACE(testing::Message() << c.lanes << " lanes at " << c.at.x << ", lane " << i);
            EXPECT_EQ(checkpoint.m_linePoint[i], int32_t(std::floor(checkpoint.m_linePosition[i])));
            // A gate 4 to the side of the master line is nearer to an outer lane, but still every
            // lane takes over the position found on lane 0.
            EXPECT_FLOAT_EQ(checkpoint.m_linePosition[i], checkpoint.m_linePosition[0]);
            if (c.beyond) {
                EXPECT_FLOAT_EQ(checkpoint.m_linePosition[i], lastUsable(lane(i)));
            } else {
                EXPECT_NEAR(onLane(checkpoint, i).x, c.at.x, 0.5f);
            }
            // Without the heights flag the heights stay as they were.
            EXPECT_EQ(checkpoint.m_floorHeight[i], 0.0f);
        }
        // Slots without a lane keep their initial zero.
        for (int i = c.lanes; i < Checkpoint::kLines; ++i)
            EXPECT_EQ(checkpoint.m_linePosition[i], 0.0f);
    }
    // Past the end of a turning line the inner lanes are shorter: each stops at its own end.
    m_track = std::make_unique<Track>();
    lines(4, true);
    // Guards the check below: if inner and outer lanes ended at the same sample, copying the
    // master's position to each would pass as well.
    ASSERT_NE(lastUsable(lane(0)), lastUsable(lane(3)));
    BaseObject* past = gate(Vec3(500, 0, 5000));
    m_track->placeCheckpointByObject(past, 0, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(record(past).m_linePosition[i], lastUsable(lane(i))) << i;

    // A gate at a position that is not a number stands at the start of every lane.
    for (const int count : {1, 4}) {
        m_track = std::make_unique<Track>();
        lines(count);
        // Comparisons with NaN are false, so a search for the nearest segment finds none; the
        // result has to be the lane's start and not an index left over from the search.
        BaseObject* lost = gate(Vec3(std::nanf(""), 0, 0));
        m_track->placeCheckpointByObject(lost, Track::kPlaceAll, false);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(record(lost).m_linePoint[i], 0) << count;
            EXPECT_EQ(record(lost).m_linePosition[i], 0.0f) << count;
        }
    }

    // Without lanes nothing is placed and nothing fails.
    m_track = std::make_unique<Track>();
    BaseObject* alone = gate(Vec3(10, 0, 0));
    // The result tells whether the object has a record, not whether something was placed: true
    // here without any lane, false next for an object that is no checkpoint.
    EXPECT_TRUE(m_track->placeCheckpointByObject(alone, Track::kPlaceAll, false));
    EXPECT_FALSE(m_track->placeCheckpointByObject(root(), Track::kPlaceAll, false));
    EXPECT_EQ(record(alone).m_linePosition[0], 0.0f);
}

TEST_F(CheckpointPlacement, FloorAndCeilingComeFromTrackObjectsAndNeverFromTheTerrain)
{
    lines(1);
    // Terrain under and over the second gate; boxes under (top 1) and over (bottom 10) the third
    // and over the fourth, which has a marker 2 above it.
    box(Vec3(200, -1, 0), Vec3(2, 1, 2), true);
    box(Vec3(200, 12, 0), Vec3(2, 1, 2), true);
    box(Vec3(300, 0.5f, 0), Vec3(2, 0.5f, 2), false);
    box(Vec3(300, 11, 0), Vec3(2, 1, 2), false);
    box(Vec3(400, 11, 0), Vec3(2, 1, 2), false);
    // Without a hit the heights end 64 from where the probe starts: 3 above an unmarked gate gives
    // -61 and 67, a marker at 2 gives a ceiling of 66. A floor that is hit is kept 0.01 above its
    // surface, so the box top at 1 gives 1.01, while a ceiling is taken exactly, here 11 - 1 = 10.
    struct Case {
        float x;
        bool marked;
        float floor, ceiling;
    } cases[] = {
        {100, false, 3 - 64, 67},   // nothing hit
        {200, false, 3 - 64, 67},   // only the terrain hit
        {300, false, 1.01f, 10},
        {400, true, 2, 10},         // the marker's height is the floor
        {500, true, 2, 2 + 64},
    };
    for (const Case& c : cases) {
        BaseObject* object = gate(Vec3(c.x, 0, 0));
        Checkpoint& checkpoint = record(object);
        if (c.marked) {
            // Put straight into the slot; the placement below moves it to the gate's height plus
            // the offset, 0 + 2.
            checkpoint.m_lineMarker[0] = marker();
            checkpoint.m_heightOffset = 2.0f;
        }
        m_track->placeCheckpointByObject(object, Track::kPlaceHeights, false);
        EXPECT_NEAR(checkpoint.m_floorHeight[0], c.floor, 1e-4f) << c.x;
        EXPECT_NEAR(checkpoint.m_ceilingHeight[0], c.ceiling, 1e-4f) << c.x;
        if (c.marked) {
            EXPECT_NEAR(checkpoint.m_lineMarker[0]->getPosition().x, c.x, 0.5f) << "the marker follows";
            EXPECT_FLOAT_EQ(checkpoint.m_lineMarker[0]->getPosition().y, 2.0f);
        }
    }
}

TEST_F(CheckpointPlacement, RefreshSortsAlongTheFirstLaneAndTypesStartCheckpointsAndFinish)
{
    lines(2);
    // The outer two begin with each other's type: 20 belongs to the first gate, 21 to those
    // between and 22 to the last. The refresh has to correct both.
    BaseObject* finish = gate(Vec3(900, 0, 0), 20);
    BaseObject* start = gate(Vec3(100, 0, 0), 22);
    BaseObject* middle = gate(Vec3(500, 0, 0), 21);
    // No game is started here, so the deferred refresh has no frame to wait for and its changes
    // show at once, like the direct one's.
    for (const bool deferred : {false, true}) {
        m_track->refreshCheckpoints(deferred);
        EXPECT_EQ(order(), (std::vector<BaseObject*>{start, middle, finish}));
        EXPECT_EQ(typeOf(start), Track::kTypeCheckpointStart) << deferred;
        EXPECT_EQ(typeOf(middle), Track::kTypeCheckpointMiddle) << deferred;
        EXPECT_EQ(typeOf(finish), Track::kTypeCheckpointFinish) << deferred;
        EXPECT_EQ(record(finish).m_index, 2);
        EXPECT_NEAR(record(middle).m_floorHeight[1], 3 - 64, 1e-4f) << "placed with the heights";
        // Moved before the start, the finish becomes the start and each other one moves up.
        finish->setPosition(Vec3(50, 0, 0));
        // The gates now stand at 50, 100 and 500, so the names are passed round to match: the old
        // finish is the start, the old start the middle and the old middle the finish.
        BaseObject* first = finish;
        finish = middle;
        middle = start;
        start = first;
    }

    // Index 0 is decided before the last index, so a lone checkpoint is a start and not a finish.
    struct Case {
        int32_t index, count;
        uint32_t type;
    } cases[] = {{0, 1, 20}, {0, 2, 20}, {1, 2, 22}, {1, 3, 21}, {2, 3, 22}, {0, 22, 20}, {20, 22, 21}};
    for (const Case& c : cases)
        EXPECT_EQ(Track::checkpointTypeAt(c.index, c.count), c.type) << c.index << " of " << c.count;
}

TEST_F(CheckpointPlacement, FewerLanesTakeTheMarkersBeyondThem)
{
    lines(4);
    BaseObject* object = gate(Vec3(300, 0, 0));
    BaseObject* bare = gate(Vec3(600, 0, 0));
    Checkpoint& checkpoint = record(object);
    // Taken by reference to the pointer, so that the assignment fills the record's own slot.
    for (BaseObject*& slot : checkpoint.m_lineMarker)
        slot = marker();
    BaseObject* kept[] = {checkpoint.m_lineMarker[0], checkpoint.m_lineMarker[1]};

    m_track->getDrivingLines().setLineCount(2);
    // Changing the line count leaves the checkpoints alone; this call brings markers, positions
    // and order into line with the new lanes.
    m_track->refreshAfterDrivingLineChange();
    EXPECT_EQ(checkpoint.m_lineMarker[0], kept[0]);
    EXPECT_EQ(checkpoint.m_lineMarker[1], kept[1]);
    EXPECT_EQ(checkpoint.m_lineMarker[2], nullptr);
    EXPECT_EQ(checkpoint.m_lineMarker[3], nullptr);
    for (const BaseObject* slot : record(bare).m_lineMarker)
        EXPECT_EQ(slot, nullptr) << "a checkpoint without markers gets none";
    EXPECT_NEAR(onLane(checkpoint, 1).x, 300.0f, 0.5f) << "re-placed on the new lanes";
    EXPECT_EQ(order(), (std::vector<BaseObject*>{object, bare}));
}

TEST_F(CheckpointPlacement, MoreLanesGiveEveryMarkerHolderAMarkerPerLane)
{
    lines(2);
    BaseObject* object = gate(Vec3(300, 1, 0));
    BaseObject* bare = gate(Vec3(600, 0, 0));
    Checkpoint& checkpoint = record(object);
    checkpoint.m_lineMarker[0] = marker();
    checkpoint.m_lineMarker[1] = marker();
    // Markers stand at the gate's height plus this offset, 1 + 2, which is the 3 expected of the
    // new ones below.
    checkpoint.m_heightOffset = 2.0f;
    BaseObject* kept = checkpoint.m_lineMarker[1];

    m_track->getDrivingLines().setLineCount(4);
    m_track->refreshAfterDrivingLineChange();
    EXPECT_EQ(checkpoint.m_lineMarker[1], kept);
    for (int i = 2; i < Checkpoint::kLines; ++i) {
        const BaseObject* made = checkpoint.m_lineMarker[i];
        ASSERT_NE(made, nullptr) << i;
        EXPECT_EQ(TrackObjectData::of(made)->entry->m_id, librarytypes::kCheckpointMarker);
        EXPECT_EQ(m_track->findCheckpointOfMarker(made), &checkpoint);
        EXPECT_NEAR(made->getPosition().x, 300.0f, 0.5f) << "placed on its lane";
        // The lane point's second coordinate is compared with z, as lanes lie in the x-z plane.
        EXPECT_NEAR(made->getPosition().z, onLane(checkpoint, i).y, 1e-3f);
        EXPECT_FLOAT_EQ(made->getPosition().y, 3.0f);
    }
    // One object in both slots would have passed the checks on type and owner, but each lane needs
    // a marker of its own.
    EXPECT_NE(checkpoint.m_lineMarker[2], checkpoint.m_lineMarker[3]);
    for (const BaseObject* slot : record(bare).m_lineMarker)
        EXPECT_EQ(slot, nullptr);
}

// The markers the track makes for new lanes are hidden in a race (mode 1) and shown in the editor
// (2) and the test drive (4); a marker without a scene group of its own is passed over.
TEST_F(CheckpointPlacement, TheLineMarkersAreHiddenInARaceAndShownInTheEditor)
{
    lines(1);
    BaseObject* object = gate(Vec3(300, 0, 0));
    Checkpoint& checkpoint = record(object);
    checkpoint.m_lineMarker[0] = marker();
    m_track->getDrivingLines().setLineCount(3);
    m_track->refreshAfterDrivingLineChange();
    // Slots 1 and 2 were filled by the track, which gave those markers scene groups. The marker in
    // slot 0 was set by hand and has none, so changing the mode has to cope with that.
    kz::OctreeItem* groups[] = {m_track->sceneGroupOf(checkpoint.m_lineMarker[1]),
                                m_track->sceneGroupOf(checkpoint.m_lineMarker[2])};
    ASSERT_NE(groups[0], nullptr);
    ASSERT_NE(groups[1], nullptr);
    EXPECT_EQ(m_track->sceneGroupOf(checkpoint.m_lineMarker[0]), nullptr);
    for (const kz::OctreeItem* group : groups)
        EXPECT_NE(group->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN, 0u) << "outside the editor: a race";
    // Mode 1 comes after both showing modes, so hiding is checked each time from the shown state.
    struct Case {
        int32_t mode;
        bool hidden;
    } const cases[] = {{2, false}, {1, true}, {4, false}, {1, true}};
    for (const Case& c : cases) {
        m_track->applyVisibilityMode(c.mode);
        for (const kz::OctreeItem* group : groups)
            EXPECT_EQ((group->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN) != 0, c.hidden) << "mode " << c.mode;
    }
}

TEST_F(CheckpointPlacement, AMarkerMovedStraightUpSetsTheHeightOffsetWithoutTilt)
{
    lines(2);
    BaseObject* object = gate(Vec3(300, 1, 0));
    Checkpoint& checkpoint = record(object);
    checkpoint.m_lineMarker[0] = marker();
    checkpoint.m_lineMarker[1] = marker();
    // Places both markers at the gate's height of 1 with no offset, the level from which the move
    // is measured.
    m_track->placeCheckpointMarkers(checkpoint, false);
    BaseObject* moved = checkpoint.m_lineMarker[1];
    ASSERT_FLOAT_EQ(moved->getPosition().y, 1.0f);

    const Vec3 up = moved->getPosition() + Vec3(0, 2, 0);
    // The move goes through the track, which finds the checkpoint that owns the marker and updates
    // it. The marker ends at 3 over a gate at 1, so the offset becomes 2; a move straight up gives
    // no roll.
    m_track->setObjectTransformKeepScale(moved, up, moved->getRotation());
    EXPECT_NEAR(checkpoint.m_heightOffset, 2.0f, 1e-5f);
    EXPECT_NEAR(checkpoint.m_tilt, 0.0f, 1e-5f);
    EXPECT_NEAR(checkpoint.m_lineMarker[0]->getPosition().y, 3.0f, 1e-5f) << "the other marker follows";
    EXPECT_NEAR(checkpoint.m_floorHeight[0], 3.0f, 1e-5f) << "re-placed: the floor is the marker's height";
}

TEST_F(CheckpointPlacement, TheTwentyThirdCheckpointIsRefusedAtRunTimeButNotFromAFile)
{
    lines(1);
    const auto add = [&](bool fromFile) {
        BaseObject* made = withData(new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY), 21,
                                    Track::kCheckpointGroup);
        // The gates stand 10 apart in the order they are added, which is why the second one is
        // expected at x = 10 below.
        made->setPosition(Vec3(float(10 * m_track->getCheckpoints().getCount()), 0, 0));
        if (m_track->addObject(made, nullptr, nullptr, fromFile, false, false))
            return true;
        // A refused object still belongs to the caller, so its game data and its reference are
        // given up here. An accepted one is the track's to free.
        freeGameDataRecursive(made);
        made->release();
        return false;
    };
    for (int i = 0; i < Track::kMaxCheckpoints; ++i)
        ASSERT_TRUE(add(false)) << i;
    EXPECT_FALSE(add(false));
    EXPECT_EQ(m_track->getCheckpoints().getCount(), Track::kMaxCheckpoints);
    // The limit holds only for gates added while running; one from a file is taken beyond it, so
    // the list can be longer than kMaxCheckpoints.
    EXPECT_TRUE(add(true));
    EXPECT_EQ(m_track->getCheckpoints().getCount(), Track::kMaxCheckpoints + 1);
    // A run-time checkpoint is placed as it is added.
    const Checkpoint* placed = m_track->getCheckpoints().getHead()->m_next->m_value;
    EXPECT_NEAR(onLane(*placed, 0).x, 10.0f, 0.5f);
    EXPECT_NEAR(placed->m_floorHeight[0], 3 - 64, 1e-4f);
}

TEST_F(CheckpointPlacement, DeferredTypesAndMarkerMovesWaitForTheGamesFrame)
{
    lines(1);
    // Only this gate has the wrong type for its place; the start is right already, so exactly one
    // type change may be queued.
    BaseObject* finish = gate(Vec3(900, 0, 0), Track::kTypeCheckpointMiddle);
    BaseObject* start = gate(Vec3(100, 0, 0), Track::kTypeCheckpointStart);
    Checkpoint& marked = record(finish);
    marked.m_lineMarker[0] = marker();
    const Vec3 before = marked.m_lineMarker[0]->getPosition();
    m_quiet.finish(); // the game's start-up captures its own lines
    zvtest::StartedGame game(*m_track);
    zvtest::LogCapture quiet;

    m_track->refreshCheckpoints(true);
    // Sorting is not deferred: the list is in its new order at once, while the types and marker
    // positions of the objects still wait.
    EXPECT_EQ(order(), (std::vector<BaseObject*>{start, finish}));
    EXPECT_EQ(typeOf(finish), Track::kTypeCheckpointMiddle) << "not before the frame";
    EXPECT_EQ(marked.m_lineMarker[0]->getPosition(), before);
    int changes = 0;
    int moves = 0;
    // Reads the queued operations without running them, telling type changes from moves by their
    // class. Other kinds are passed over.
    for (uint32_t i = 0; i < game.queue().getCount(0); ++i) {
        const DelayedOperation* operation = game.queue().getOperation(0, i);
        if (const auto* change = dynamic_cast<const DOObjectIdChange*>(operation)) {
            ++changes;
            EXPECT_EQ(change->getObject(), finish);
            EXPECT_EQ(change->getTypeId(), Track::kTypeCheckpointFinish);
            EXPECT_EQ(change->getVariation(), 1u);
            EXPECT_EQ(change->getChangeOption(), 0);
            EXPECT_FALSE(change->getRefreshVisibility());
        } else if (const auto* move = dynamic_cast<const DOObjectModify*>(operation)) {
            ++moves;
            EXPECT_EQ(move->getSingle().getTarget(), marked.m_lineMarker[0]);
            EXPECT_EQ(move->getSingle().getFlags() & 0x1000u, 0x1000u) << "moved without telling the managers";
        }
    }
    EXPECT_EQ(changes, 1);
    EXPECT_GE(moves, 1);

    // Carries out the waiting operations as the game's frame would, after which the type and the
    // marker's place must have changed.
    game.queue().processRow(0);
    EXPECT_EQ(typeOf(finish), Track::kTypeCheckpointFinish);
    EXPECT_EQ(typeOf(start), Track::kTypeCheckpointStart);
    EXPECT_NEAR(marked.m_lineMarker[0]->getPosition().x, 900.0f, 0.5f);
    // Changing the finish gate's type must neither drop its record nor add a second one.
    EXPECT_EQ(m_track->getCheckpoints().getCount(), 2);
}

} // namespace checkpoint_test
