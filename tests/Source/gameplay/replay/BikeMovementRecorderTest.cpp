/*
 * Exercises the ghost chain end to end: a channel stores distance and height changes tick by tick,
 * the packer turns them into a record, codes that into a blob of fixed size, reads it back and
 * works out where the ghost is at a given time. GhostTrack supplies the straight track this needs,
 * and rideThrough drives a simulated bike over it for the round trip. Checkpoint times are written
 * into the blob by the caller before packing, and the finish time is passed separately when
 * unpacking. The last tests hand records to a Track and check the labels, the menu list and the
 * screen markers.
 */
#include "Source/gameplay/replay/tBikeMovementRecorder.h"

#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace ghost_record_test {

using Record = BikeMovementRecord;
using Packer = BikeMovementDataPacker;
using Channel = BikeMovementRecorder::BikeRecordChannel;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;
using kz::graphics::engine::DummyObject;

// A track whose lane 0 runs straight along x from -20 to length + 20, with checkpoint gates at
// the given x (standing on the nearest lane sample) and heights.
struct GhostTrack {
    // The height matters as much as x: ghost heights are coded relative to the straight line
    // between the heights of two neighbouring gates.
    struct Gate {
        float x;
        float height;
    };

    // Gates are indexed in the order given, so list them by rising x with the start first and the
    // finish last. Only lane 0 gets line points here; a test that needs another lane must set
    // m_linePoint for it.
    explicit GhostTrack(const std::vector<Gate>& gates, float length = 400.0f)
    {
        // The lane has to be complete before the gates are added, because nearestSample searches
        // its samples to find where a gate stands.
        zvtest::addLinePoints(lane(), {Vec2(0, 0), Vec2(length / 2, 0), Vec2(length, 0)});
        lane().update();
        int32_t index = 0;
        for (const Gate& gate : gates) {
            auto* object = new DummyObject();
            object->setPosition(Vec3(gate.x, gate.height, 0));
            m_objects.push_back(object);
            Checkpoint* checkpoint = track->addCheckpoint(object, true);
            checkpoint->m_index = index++;
            checkpoint->m_linePoint[0] = nearestSample(gate.x);
        }
    }
    ~GhostTrack()
    {
        // Members are destroyed after this body has run, so the track is dropped by hand first.
        // Otherwise the objects would be released while the track still held checkpoints built on
        // them.
        track.reset();
        for (DummyObject* object : m_objects)
            object->release();
    }

    DrivingLine& lane() { return *track->getDrivingLines().getLine(0); }
    const kz::List<Checkpoint*>& checkpoints() const { return track->getCheckpoints(); }
    int32_t nearestSample(float x)
    {
        const auto& samples = lane().getSamples();
        int32_t best = 0;
        // The comparison is strict, so when two samples are equally near, the earlier one is kept.
        for (int32_t i = 1; i < samples.getCount(); ++i)
            if (std::fabs(samples[i].point->x - x) < std::fabs(samples[best].point->x - x))
                best = i;
        return best;
    }
    // Distance along lane 0 from the first gate to gate i.
    float gateDistance(int i)
    {
        const Checkpoint* first = track->getCheckpoints().getHead()->m_value;
        // The list is walked with a counter to reach the i-th checkpoint. Gate 0 gives distance 0,
        // and an i past the end falls through to the same 0.
        int k = 0;
        for (const Checkpoint* checkpoint : track->getCheckpoints())
            if (k++ == i)
                return lane().getDistanceBetween(first->m_linePoint[0], checkpoint->m_linePoint[0]);
        return 0.0f;
    }

    std::unique_ptr<Track> track = std::make_unique<Track>();
    // Kept in gate order, which rideThrough relies on when it reads the gate heights from here.
    std::vector<DummyObject*> m_objects;
};

// ---- The budget and the blob layout ----

TEST(GhostBlobLayout, HeaderTakesWholeWordsOfIntermediateCheckpoints)
{
    // Start and finish have no time in the header; the others take 4 bytes each, and the sum is
    // rounded up to a multiple of 8. For 5 checkpoints that is 3 * 4 = 12, rounded to 16; for 22
    // it is 20 * 4 = 80 with nothing to round.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 8}, {4, 8}, {5, 16}, {6, 16}, {22, 80}, {32, 120}};
    for (const auto& [checkpoints, header] : cases)
        EXPECT_EQ(Packer::headerSize(checkpoints), header) << checkpoints;
}

// An interval costs 2 bytes per point plus 1 byte for its end height, so the points available are
// (free bytes - intervals) / 2, rounded down. For indices 0, 100, 300 and 232 bytes that is (232 -
// 2) / 2 = 115 points, shared 1 to 2 as 38.33 and 76.67, which becomes 38 and 77.
TEST(GhostBlobLayout, BudgetSharesThePointsByLineLengthAndStaysInsideTheFreeBytes)
{
    // The indices are line points of successive checkpoints, and their differences are the
    // weights. A negative difference counts as 0, so 0, 200, 100, 300 weighs 200, 0, 200 and
    // shares 118 points as 59, 0, 59.
    struct Case {
        const char* what;
        std::vector<int32_t> indices;
        int freeBytes;
        std::vector<uint8_t> counts;
    } cases[] = {
        {"start and finish: all 240 bytes for one interval", {0, 500}, 240, {119}},
        {"equal fractions: the earlier interval gets the point", {0, 100, 200}, 240, {60, 59}},
        {"the largest fraction is rounded up", {0, 100, 300}, 232, {38, 77}},
        {"a checkpoint behind the previous one weighs nothing", {0, 200, 100, 300}, 240, {59, 0, 59}},
        {"no weight at all: no points", {50, 50, 50}, 240, {0, 0}},
        {"only backwards: no points", {100, 0}, 240, {0}},
        {"zero-length interval among others", {0, 0, 300}, 240, {0, 119}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with a value that none of the cases expects, so an interval whose 0 was never
        // written shows up as a mismatch.
        std::vector<uint8_t> counts(c.counts.size(), 0xEE);
        Packer::controlPointBudget(c.indices.data(), static_cast<int>(c.indices.size()), c.freeBytes, counts.data());
        EXPECT_EQ(counts, c.counts);
        // The sum includes the end height byte of intervals without points, since that byte is
        // still spent on them.
        int bytes = 0;
        for (uint8_t count : counts)
            bytes += 2 * count + 1;
        EXPECT_LE(bytes, c.freeBytes);
    }
}

// ---- Sampling ----

TEST(GhostSampling, ChangesAreClampedToOneUnitAndFollowedUntilCaughtUp)
{
    Channel channel;
    channel.begin(0, 0.0f);
    // One unit of change is coded as 127. Half a unit is 63.5, which is cut toward zero for both
    // signs, giving 63 and -63.
    channel.addSample(0.5f, -0.5f);
    EXPECT_EQ(channel.m_samples[0], 63);
    EXPECT_EQ(channel.m_samples[1], -63);

    // Calling begin again starts the channel over: the count below is 3, without the earlier
    // sample.
    channel.begin(0, 10.0f);
    // The target is 2 along and 2 down, but one tick can carry just one unit. The first two
    // samples are therefore full steps of 127 and -127, and the third finds the channel already at
    // (2, 8) and codes 0.
    for (int i = 0; i < 3; ++i)
        channel.addSample(2.0f, 8.0f);
    const int8_t expected[] = {127, -127, 127, -127, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(channel.m_samples[i], expected[i]) << i;
    // The channel remembers the position its coded steps have reached, not the last one it was
    // given. That is how a clamped remainder gets carried into the following ticks.
    EXPECT_NEAR(channel.m_lastDistance, 2.0f, 1e-5f);
    EXPECT_NEAR(channel.m_lastHeight, 8.0f, 1e-5f);
    EXPECT_EQ(channel.m_sampleCount, 3);
}

TEST(GhostSampling, APositionThatIsNotANumberSamplesAsNoChange)
{
    Channel channel;
    channel.begin(0, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Infinity is treated like NaN here and not clamped to a full step. Both orders are tried so
    // that each coordinate meets both kinds of value.
    channel.addSample(nan, inf);
    channel.addSample(-inf, nan);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(channel.m_samples[i], 0) << i;
    // The remembered position must stay finite, because a NaN stored here would spoil the
    // differences of later samples.
    EXPECT_EQ(channel.m_lastDistance, 0.0f);
    EXPECT_EQ(channel.m_lastHeight, 1.0f);
    // The count still rises, since a sample's place in the array stands for its tick. Dropping the
    // bad ones would shift all later times.
    EXPECT_EQ(channel.m_sampleCount, 2);
}

TEST(GhostSampling, StorageAndCheckpointLimitsStopRecordingWithOneLogLineEach)
{
    zvtest::LogCapture log;
    Channel channel;
    channel.begin(0, 0.0f);
    // Setting the count directly leaves room for one more sample without recording the whole array
    // first. Of the three samples that follow, one is stored and two are turned away.
    channel.m_sampleCount = BikeMovementRecorder::kMaxSamples - 1;
    for (int i = 0; i < 3; ++i)
        channel.addSample(0.5f, 0.0f);
    EXPECT_EQ(channel.m_sampleCount, BikeMovementRecorder::kMaxSamples);
    // A sample takes two entries, distance then height, so the last sample's distance is at 2 *
    // (kMaxSamples - 1).
    EXPECT_EQ(channel.m_samples[2 * (BikeMovementRecorder::kMaxSamples - 1)], 63);
    const int passed = channel.m_passedCount;
    // Index 32 is the first one past the upper limit, 40 lies well beyond it and -1 lies below the
    // range. All three leave the pass count and the last checkpoint as they were, and together
    // they log one line.
    for (int index : {32, 40, -1})
        channel.passedCheckpoint(index);
    EXPECT_EQ(channel.m_passedCount, passed);
    EXPECT_EQ(channel.m_lastCheckpoint, 0);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "ghost samples full"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "pass of"), 1) << text;
}

TEST(GhostSampling, SkippedCheckpointsAreMarkedAndARewindReturnsToTheLastPass)
{
    GhostTrack world({{0, 3.0f}, {100, 0}});
    BikeMovementRecorder recorder;
    recorder.start(*world.track);
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.getChannelCount(), 0u) << "no local bikes";
    Channel& channel = recorder.getChannel(0);
    // Beginning a channel already counts as passing checkpoint 0 at sample 0, which is why the
    // pass count starts at 1.
    channel.begin(0, 3.0f);
    EXPECT_EQ(channel.m_passedCount, 1);
    EXPECT_EQ(channel.m_checkpointSample[0], 0);

    for (int i = 0; i < 10; ++i)
        channel.addSample(0.1f * float(i + 1), 3.0f);
    zvtest::LogCapture log;
    recorder.passedCheckpoint(1, 2);  // another lane: not recorded
    recorder.passedCheckpoint(0, 0);  // the start is never passed again
    recorder.passedCheckpoint(0, 2);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "!!!!! This probably never happens?\n"), 1);
    // Going from the start straight to checkpoint 2 marks checkpoint 1 with -1. A passed
    // checkpoint stores the number of samples taken so far, 10 here, and the pass count covers
    // just the start and checkpoint 2.
    EXPECT_EQ(channel.m_checkpointSample[1], -1);
    EXPECT_EQ(channel.m_checkpointSample[2], 10);
    EXPECT_EQ(channel.m_passedCount, 2);
    const float distance = channel.m_lastDistance;
    // Five more ticks pull the channel away in both distance and height, so the rewind has samples
    // and a position to undo.
    for (int i = 0; i < 5; ++i)
        channel.addSample(5.0f, -4.0f);

    recorder.rewindToCheckpoint(true);
    EXPECT_EQ(channel.m_sampleCount, 15) << "a skipped rewind changes nothing";
    recorder.rewindToCheckpoint(false);
    EXPECT_EQ(channel.m_sampleCount, 10);
    // Compared exactly: the next change is measured from this position, so it has to be the value
    // that belonged to sample 10.
    EXPECT_EQ(channel.m_lastDistance, distance);
    EXPECT_EQ(channel.m_lastHeight, 3.0f);

    recorder.stop();
    recorder.passedCheckpoint(0, 3);
    EXPECT_EQ(channel.m_lastCheckpoint, 2) << "nothing recorded after stop";
    // Stopping the recorder does not close the channel itself, which still takes this sample. The
    // count of 11 therefore leaves something a rewind could have dropped.
    channel.addSample(9.0f, 0.0f);
    recorder.rewindToCheckpoint(false);
    EXPECT_EQ(channel.m_sampleCount, 11) << "no rewind after stop";
}

// ---- A sampled run through create, pack and unpack ----

struct RiddenRun {
    // Ticks count from 1, so element 0 holds tick 1.
    std::vector<float> distance;  // per tick
    std::vector<float> height;
};

// A bike at 0.5 a tick along lane 0, its height waving over the gate line; checkpoint i passed
// at the first tick beyond it unless skipped.
RiddenRun rideThrough(GhostTrack& world, BikeMovementRecorder& recorder, int skipped, std::vector<int32_t>& passTicks)
{
    RiddenRun run;
    const int gates = world.checkpoints().getCount();
    std::vector<float> at(static_cast<size_t>(gates));
    std::vector<float> heights;
    // These are measured along the lane's samples, so a gate meant for x = 100 may lie slightly
    // off 100.
    for (int i = 0; i < gates; ++i)
        at[static_cast<size_t>(i)] = world.gateDistance(i);
    for (const DummyObject* object : world.m_objects)
        heights.push_back(object->getPosition().y);
    recorder.start(*world.track);
    Channel& channel = recorder.getChannel(0);
    channel.begin(0, heights[0]);
    // A skipped checkpoint keeps its 0. That 0 later goes into the blob as its time, and the
    // reader takes it as not passed.
    passTicks.assign(static_cast<size_t>(gates), 0);
    // The start is passed by begin, so the ride looks for gate 1 first. This is also why a skipped
    // value of 0 means that no gate is skipped.
    int next = 1;
    for (int tick = 1; next < gates; ++tick) {
        // Half a unit along and far less than a unit of height per tick stay inside the clamp of
        // one unit, so the channel keeps up with the bike.
        const float d = 0.5f * float(tick);
        int segment = 0;
        // The bound segment + 2 < gates keeps segment + 1 a valid gate even when the bike is past
        // the finish.
        while (segment + 2 < gates && d > at[static_cast<size_t>(segment) + 1])
            ++segment;
        // The share of the segment already ridden. At d = 120 between gates near 100 and 150 it is
        // about 0.4, so the gate line from 5 to -3 is at 5 - 0.4 * 8 = 1.8 before the wave is
        // added. The limit of 1 holds the height at the finish gate on a last tick that
        // overshoots.
        const float t = std::min((d - at[static_cast<size_t>(segment)]) /
                                     (at[static_cast<size_t>(segment) + 1] - at[static_cast<size_t>(segment)]), 1.0f);
        const float y = heights[static_cast<size_t>(segment)] +
                        t * (heights[static_cast<size_t>(segment) + 1] - heights[static_cast<size_t>(segment)]) +
                        3.0f * std::sin(d / 15.0f);
        channel.addSample(d, y);
        run.distance.push_back(d);
        run.height.push_back(y);
        if (d >= at[static_cast<size_t>(next)]) {
            if (next != skipped) {
                recorder.passedCheckpoint(0, next);
                passTicks[static_cast<size_t>(next)] = tick;
            }
            // Moves on even when the gate was skipped; otherwise the loop would wait for that gate
            // forever.
            ++next;
        }
    }
    recorder.stop();
    return run;
}

TEST(GhostRecord, ASampledRunSurvivesPackingWithinOneStepOfEachCoding)
{
    // Checkpoint 0 cannot be skipped, so 0 stands for the complete run.
    for (int skipped : {0, 2}) {
        SCOPED_TRACE(skipped != 0 ? "checkpoint 2 skipped" : "every checkpoint passed");
        GhostTrack world({{0, 0.0f}, {100, 5.0f}, {150, -3.0f}, {300, 10.0f}});
        BikeMovementRecorder recorder;
        std::vector<int32_t> passTicks;
        const RiddenRun run = rideThrough(world, recorder, skipped, passTicks);

        Record made;
        Packer::createRecord(made, recorder, 0, world.checkpoints());
        // Four gates give three intervals. Without checkpoint 2 its two neighbours join into one
        // interval from 1 to 3, which leaves two.
        ASSERT_EQ(made.m_intervals.size(), skipped != 0 ? 2u : 3u);

        // The 8 extra bytes are a guard zone: they start at 0 and must still be 0 after packing.
        uint8_t buffer[Packer::kBufferSize + 8];
        std::memset(buffer, 0, sizeof buffer);
        uint8_t* blob = buffer + Packer::kBlobOffset;
        for (int j = 1; j + 1 < world.checkpoints().getCount(); ++j) {
            // Ticks become milliseconds at 60 a second, rounded down: tick 200 gives 3333. The
            // bytes go in lowest first, so 3333 = 0x0D05 is stored as 05 0D 00 00. Checkpoint j
            // uses word j - 1, because the start has none.
            const uint32_t ms = static_cast<uint32_t>(passTicks[static_cast<size_t>(j)] * 1000 / 60);
            for (int b = 0; b < 4; ++b)
                blob[4 * (j - 1) + b] = static_cast<uint8_t>(ms >> (8 * b));
        }
        Packer::packRecordToLB(buffer, world.checkpoints().getCount(), made);
        for (int i = Packer::kBufferSize; i < Packer::kBufferSize + 8; ++i)
            EXPECT_EQ(buffer[i], 0) << "nothing written past the blob";

        // The finish has no word in the blob, so its time is handed over separately. It is
        // computed with the same rounding as the checkpoint times, which lets the end times below
        // match exactly.
        const int32_t finishMs = passTicks.back() * 1000 / 60;
        Record read;
        ASSERT_TRUE(Packer::unpackRecordFromLB(read, finishMs, blob, Packer::kBlobSize, world.checkpoints(),
                                               world.lane(), 0));
        ASSERT_EQ(read.m_intervals.size(), made.m_intervals.size());
        for (size_t k = 0; k < made.m_intervals.size(); ++k) {
            const Record::Interval& a = made.m_intervals[k];
            const Record::Interval& b = read.m_intervals[k];
            ASSERT_EQ(a.m_points.size(), b.m_points.size()) << k;
            // Guards the point loop below, which would check nothing if the intervals were empty.
            EXPECT_GT(a.m_points.size(), 10u) << k;
            // The bike passes a gate up to one tick's travel beyond the lane's own gate distance.
            EXPECT_NEAR(a.m_startDistance, b.m_startDistance, 0.6f) << k;
            EXPECT_NEAR(a.m_endDistance, b.m_endDistance, 0.6f) << k;
            EXPECT_EQ(a.m_endTime, b.m_endTime) << k;
            // Distances travel relative to the interval: one step of 1/255 of its length.
            const float length = b.m_endDistance - b.m_startDistance;
            // The height range of an interval is the height difference of its gates plus 25, but
            // at least 50. From 5 to -3 that is 33, raised to 50. A byte spans twice the range,
            // from below the gate line to above it, so one step is range / 127.5.
            const float range = std::max(std::fabs(b.m_startLineHeight - b.m_endLineHeight) + 25.0f, 50.0f);
            for (size_t j = 0; j < a.m_points.size(); ++j) {
                // The two records may place the interval's ends slightly apart, so the point is
                // compared by its share of the interval instead of its raw distance.
                const float along = (a.m_points[j].distance - a.m_startDistance) / (a.m_endDistance - a.m_startDistance);
                EXPECT_NEAR(b.m_startDistance + along * length, b.m_points[j].distance, length / 255.0f + 1e-3f)
                    << k << " " << j;
                EXPECT_NEAR(a.m_points[j].height, b.m_points[j].height, range / 127.5f + 1e-3f) << k << " " << j;
            }
            EXPECT_NEAR(a.m_endHeight, b.m_endHeight, range / 127.5f + 1e-3f) << k;
        }
        // The ghost rides where the bike rode.
        for (size_t tick = 1; tick <= run.distance.size(); tick += 7) {
            const int32_t ms = static_cast<int32_t>(tick * 1000 / 60);
            const Vec2 ghost = Packer::getGhostLinePoint(read, ms);
            EXPECT_NEAR(ghost.x, run.distance[tick - 1], 1.5f) << tick;
            EXPECT_NEAR(ghost.y, run.height[tick - 1], 1.5f) << tick;
        }
    }
}

// ---- The byte table ----

TEST(GhostBlobLayout, ASmallRecordWritesItsBytesAsTheTableSays)
{
    Record record;
    // Three checkpoints take 8 header bytes and leave 232, which the budget splits into 38 and 77
    // points for line lengths of 100 and 200. The points must be assigned in those numbers for the
    // layout to come out full.
    record.m_intervals.resize(2);
    Record::Interval& first = record.m_intervals[0];
    first.m_startDistance = 0;
    first.m_endDistance = 100;
    first.m_startLineHeight = 10;
    first.m_endLineHeight = 20;  // range 50
    // Distance 50 of 100 is the middle, byte 128. The gate line is at 15 there, so height 40 lies
    // 25 above it, half the range of 50, byte 191. The end height 22 is 2 above the gate and
    // becomes 132.
    first.m_points.assign(38, {50.0f, 40.0f});
    first.m_endHeight = 22.0f;
    Record::Interval& second = record.m_intervals[1];
    second.m_startDistance = 100;
    second.m_endDistance = 300;
    second.m_startLineHeight = 20;
    second.m_endLineHeight = -40;  // range 85
    // Distance 200 is the middle again, byte 128. The gate line is at -10 there, and a height just
    // below it gives 127.
    second.m_points.assign(77, {200.0f, -10.117647f});
    // Values outside the interval or its range stop at the ends of the byte: this pair becomes 0,
    // 255 and the next one 255, 0.
    second.m_points[0] = {90.0f, 500.0f};     // before the start, far above
    second.m_points[1] = {400.0f, -1000.0f};  // past the end, far below
    second.m_endHeight = -40.0f;

    uint8_t buffer[Packer::kBufferSize];
    // The part before the blob gets a pattern that shows any stray write, while the blob starts at
    // 0 because the packer leaves the time words to the caller.
    std::memset(buffer, 0xAA, Packer::kBlobOffset);
    std::memset(buffer + Packer::kBlobOffset, 0, Packer::kBlobSize);
    buffer[Packer::kBlobOffset] = 0x34;  // the caller's time word of checkpoint 1
    buffer[Packer::kBlobOffset + 1] = 0x12;
    Packer::packRecordToLB(buffer, 3, record);

    std::vector<uint8_t> expected(Packer::kBlobSize, 0);
    expected[0] = 0x34;
    expected[1] = 0x12;
    // Points start after the 8 header bytes, although one intermediate checkpoint fills just 4 of
    // them. Then 8 + (2 * 38 + 1) + (2 * 77 + 1) = 240.
    size_t at = 8;
    for (int i = 0; i < 38; ++i) {
        expected[at++] = 128;
        expected[at++] = 191;
    }
    expected[at++] = 132;
    for (uint8_t b : {0, 255, 255, 0})
        expected[at++] = b;
    for (int i = 0; i < 75; ++i) {
        expected[at++] = 128;
        expected[at++] = 127;
    }
    expected[at++] = 127;
    ASSERT_EQ(at, size_t(Packer::kBlobSize)) << "the two intervals fill the blob exactly";
    EXPECT_EQ(std::vector<uint8_t>(buffer + Packer::kBlobOffset, buffer + Packer::kBufferSize), expected);
    for (int i = 0; i < Packer::kBlobOffset; ++i)
        EXPECT_EQ(buffer[i], 0xAA) << "the score block before the blob stays";
}

TEST(GhostBlobLayout, ARecordWithTooManyPointsStopsAtTheEndOfTheBlob)
{
    Record record;
    record.m_intervals.resize(1);
    record.m_intervals[0].m_endDistance = 10.0f;
    // 300 points need 600 bytes, far more than the blob has. With two checkpoints there is no
    // header, so 120 pairs fill the 240 bytes and the last byte is a height.
    record.m_intervals[0].m_points.assign(300, {5.0f, 0.0f});
    uint8_t buffer[Packer::kBufferSize + 16] = {};
    zvtest::LogCapture log;
    Packer::packRecordToLB(buffer, 2, record);
    EXPECT_NE(log.finish().find("cut short"), std::string::npos);
    for (int i = Packer::kBufferSize; i < Packer::kBufferSize + 16; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(buffer[Packer::kBufferSize - 1], 127) << "the last pair's height byte";

    // Two checkpoints in one tick: an interval of zero length codes its distances as 0.
    record.m_intervals[0].m_endDistance = 0.0f;
    record.m_intervals[0].m_points.assign(2, {5.0f, 0.0f});
    std::memset(buffer, 0, sizeof buffer);
    Packer::packRecordToLB(buffer, 2, record);
    EXPECT_EQ(buffer[Packer::kBlobOffset], 0);
    EXPECT_EQ(buffer[Packer::kBlobOffset + 2], 0);
}

// ---- Positions ----

TEST(GhostPosition, BeforeTheStartAtTheStartAfterTheFinishAtTheFinish)
{
    GhostTrack world({{0, 2.0f}, {200, 6.0f}});
    uint8_t blob[Packer::kBlobSize] = {};
    // The stored distances rise evenly from 2 to 252, so the ghost moves at a steady speed. Height
    // byte 127 keeps it practically on the line between the gates.
    for (int i = 0; i < 119; ++i) {
        blob[2 * i] = static_cast<uint8_t>(std::min(255, (i + 1) * 255 / 120));
        blob[2 * i + 1] = 127;
    }
    // With no header and 119 pairs, the end height follows at byte 2 * 119 = 238. It differs from
    // 127, so the height checked after the finish comes from this byte and not from the gate.
    blob[238] = 140;
    Record record;
    ASSERT_TRUE(Packer::unpackRecordFromLB(record, 12000, blob, Packer::kBlobSize, world.checkpoints(), world.lane(), 0));
    ASSERT_EQ(record.m_intervals.size(), 1u);
    const Record::Interval& only = record.m_intervals[0];
    EXPECT_EQ(only.m_startTime, 0);
    EXPECT_EQ(only.m_endTime, 12000);
    EXPECT_NEAR(only.m_endDistance, 200.0f, 0.5f);

    // The smallest and largest 32-bit times are included because a plain subtraction of two times
    // could overflow there.
    for (int32_t t : {0, -1, -100000, std::numeric_limits<int32_t>::min()}) {
        const Vec3 at = Packer::getGhostPosition(record, t, *world.track, 0);
        EXPECT_NEAR(at.x, 0.0f, 0.3f) << t;
        EXPECT_FLOAT_EQ(at.y, 2.0f) << t;
        EXPECT_FLOAT_EQ(at.z, 0.0f) << t;
    }
    for (int32_t t : {12000, 12001, std::numeric_limits<int32_t>::max()}) {
        const Vec3 at = Packer::getGhostPosition(record, t, *world.track, 0);
        EXPECT_NEAR(at.x, 200.0f, 0.5f) << t;
        EXPECT_FLOAT_EQ(at.y, only.m_endHeight) << t;
    }
    // Halfway in time the ghost is halfway along, on the straight line between the gates.
    const Vec3 half = Packer::getGhostPosition(record, 6000, *world.track, 0);
    // Point 60 of 119 marks half the time. Its byte is 60 * 255 / 120 = 127, about 99.6 of the 200
    // units, and the gate line from 2 to 6 is at 4 there.
    EXPECT_NEAR(half.x, 100.0f, 2.0f);
    EXPECT_NEAR(half.y, 4.0f, 0.5f);
    // No record, no line, no checkpoints: the origin.
    const Vec3 origin;
    EXPECT_EQ(Packer::getGhostPosition(Record(), 5000, *world.track, 0), origin);
    EXPECT_EQ(Packer::getGhostPosition(record, 5000, *world.track, 1), origin) << "lane 1 has no samples";
    EXPECT_EQ(Packer::getGhostPosition(record, 5000, kz::List<Checkpoint*>(), &world.lane(), 0), origin);
    EXPECT_EQ(Packer::getGhostPosition(record, 5000, world.checkpoints(), nullptr, 0), origin);
}

TEST(GhostPosition, BlobsWithDisorderedOrHugeTimesGiveFinitePositions)
{
    GhostTrack world({{0, 0.0f}, {50, 1.0f}, {100, 2.0f}, {200, 3.0f}, {300, 4.0f}});
    struct Case {
        uint32_t words[3];
        int32_t finish;
    } cases[] = {
        {{5000, 3000, 1000}, 2000},                          // decreasing
        {{4000, 4000, 4000}, 4000},                          // equal
        {{0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}, -5},       // huge and negative
        {{0x7FFFFFFFu, 1, 0x7FFFFFFFu}, std::numeric_limits<int32_t>::max()},
        {{0, 0, 0}, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        uint8_t blob[Packer::kBlobSize];
        // Fills the points with a fixed but jumbled pattern, so distances also run back and forth.
        // The three time words are then written over the first 12 bytes.
        for (int i = 0; i < Packer::kBlobSize; ++i)
            blob[i] = static_cast<uint8_t>(i * 37 + 11);
        for (int j = 0; j < 3; ++j)
            for (int b = 0; b < 4; ++b)
                blob[4 * j + b] = static_cast<uint8_t>(c.words[j] >> (8 * b));
        Record record;
        ASSERT_TRUE(Packer::unpackRecordFromLB(record, c.finish, blob, Packer::kBlobSize, world.checkpoints(),
                                               world.lane(), 0));
        // The 64-bit counter can step past the largest 32-bit value and end the loop. About 256
        // steps cover the full range, and the divided copy of t covers -2048 to 2047, where the
        // short records have their times.
        for (int64_t t = std::numeric_limits<int32_t>::min(); t <= std::numeric_limits<int32_t>::max();
             t += 0x1000001) {
            for (int32_t near : {static_cast<int32_t>(t), static_cast<int32_t>(t / 0x100000)}) {
                const Vec3 at = Packer::getGhostPosition(record, near, *world.track, 0);
                ASSERT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z))
                    << c.finish << " at " << near;
            }
        }
    }
}

TEST(GhostBlobLayout, EveryLaneReadsThePointCountsTheWriterWeighedOnLineZero)
{
    GhostTrack world({{0, 0.0f}, {100, 0.0f}, {300, 0.0f}});
    // Lane 1 runs its points the other way: weighed on it, the intervals would get nothing.
    int32_t point = 5000;
    for (Checkpoint* checkpoint : world.checkpoints()) {
        checkpoint->m_linePoint[1] = point;
        point -= 1000;
    }
    uint8_t blob[Packer::kBlobSize] = {};
    // Without a time here checkpoint 1 would count as skipped, and the reader would return one
    // joined interval instead of two.
    blob[0] = 100;  // checkpoint 1 passed at 100 ms
    Record lane0;
    Record lane1;
    ASSERT_TRUE(Packer::unpackRecordFromLB(lane0, 300, blob, Packer::kBlobSize, world.checkpoints(), world.lane(), 0));
    ASSERT_TRUE(Packer::unpackRecordFromLB(lane1, 300, blob, Packer::kBlobSize, world.checkpoints(), world.lane(), 1));
    ASSERT_EQ(lane0.m_intervals.size(), 2u);
    ASSERT_EQ(lane1.m_intervals.size(), 2u);
    // Line length 100 against 200 within 232 bytes gives 38 and 77, the same split as the budget
    // test finds.
    EXPECT_EQ(lane0.m_intervals[0].m_points.size(), 38u);
    EXPECT_EQ(lane0.m_intervals[1].m_points.size(), 77u);
    for (size_t k = 0; k < 2; ++k)
        EXPECT_EQ(lane1.m_intervals[k].m_points.size(), lane0.m_intervals[k].m_points.size()) << k;
}

TEST(GhostBlobLayout, BlobsOfTheWrongSizeOrForAnUnknownLaneAreRefused)
{
    GhostTrack world({{0, 0.0f}, {100, 0.0f}, {200, 0.0f}});
    // One byte longer than a blob, so that the size 241 tried below still describes real memory.
    uint8_t blob[Packer::kBlobSize + 1] = {};
    Record record;
    // Starts with old intervals to show that a refusal also empties the record, so a caller cannot
    // go on using a previous ghost.
    record.m_intervals.resize(3);
    for (int size : {0, 1, 239, 241}) {
        zvtest::LogCapture log;
        EXPECT_FALSE(Packer::unpackRecordFromLB(record, 1000, blob, size, world.checkpoints(), world.lane(), 0));
        EXPECT_TRUE(record.m_intervals.empty()) << size;
        EXPECT_NE(log.finish().find("refused"), std::string::npos);
    }
    EXPECT_FALSE(Packer::unpackRecordFromLB(record, 1000, nullptr, Packer::kBlobSize, world.checkpoints(), world.lane(), 0));
    // Lanes just outside both ends of the valid range. They are refused although the blob itself
    // has the right size.
    for (int lane : {-1, 4})
        EXPECT_FALSE(Packer::unpackRecordFromLB(record, 1000, blob, Packer::kBlobSize, world.checkpoints(), world.lane(), lane));
    // An empty checkpoint list gives an empty record.
    record.m_intervals.resize(1);
    // This returns true, unlike the refusals above: no checkpoints is a valid input that yields
    // nothing to show.
    EXPECT_TRUE(Packer::unpackRecordFromLB(record, 1000, blob, Packer::kBlobSize, kz::List<Checkpoint*>(), world.lane(), 0));
    EXPECT_TRUE(record.m_intervals.empty());
}

TEST(GhostRecord, AChannelWithoutTwoPassesMakesNoIntervalsAndPacksToZeros)
{
    GhostTrack world({{0, 0.0f}, {100, 0.0f}});
    BikeMovementRecorder recorder;
    Record record;
    Packer::createRecord(record, recorder, 0, world.checkpoints());
    EXPECT_TRUE(record.m_intervals.empty()) << "never started";
    recorder.start(*world.track);
    // Gives the channel its start pass. An interval needs a second pass to end at, so the sample
    // that follows cannot form one.
    recorder.getChannel(0).begin(0, 0.0f);
    recorder.getChannel(0).addSample(0.5f, 0.0f);
    Packer::createRecord(record, recorder, 0, world.checkpoints());
    EXPECT_TRUE(record.m_intervals.empty()) << "only the start passed";
    Packer::createRecord(record, recorder, 7, world.checkpoints());
    EXPECT_TRUE(record.m_intervals.empty()) << "no such channel";
    uint8_t buffer[Packer::kBufferSize] = {};
    Packer::packRecordToLB(buffer, 2, record);
    for (uint8_t b : buffer)
        EXPECT_EQ(b, 0);
}

// ---- The track's ghost opponents ----

// Answers as the statistics handler, the sharing manager, the platform client and the player list
// would, and keeps what the menus were given.
struct ScriptedDirectory : GhostOpponentDirectory {
    uint64_t self = 0;
    uint64_t rival = 0;
    std::vector<Identity> stats;
    std::vector<Identity> shared;
    // One entry for each call of showGhostNames, so tests can check both how often the list was
    // sent and what was in it.
    std::vector<std::vector<GhostOpponentEntry>> shown;

    uint64_t localUserId() const override { return self; }
    // The lookup is checked: asking for an opponent beyond the scripted list throws and fails the
    // test.
    Identity statsOpponent(int32_t index) const override { return stats.at(static_cast<size_t>(index)); }
    uint64_t chosenOpponentId() const override { return rival; }
    Identity sharedOpponent(int32_t index) const override { return shared.at(static_cast<size_t>(index)); }
    uint8_t profileIcon(uint64_t id) const override { return id == 77 ? 3 : 0; }
    void showGhostNames(const GhostOpponentEntry* entries, int32_t count) override
    {
        // Copies the entries, so the tests can look at them after the call without depending on
        // the caller's array.
        shown.emplace_back(entries, entries + count);
    }
};

TEST(TrackGhosts, EachGhostIsLabelledOwnRivalOrOther)
{
    Track track;
    ScriptedDirectory directory;
    track.setGhostOpponentDirectory(&directory);
    directory.stats = {{"me", 10}, {"rival", 77}, {"someone", 12}, {"nobody", 0}};
    directory.shared = {{std::string(40, 'x'), 12}};
    Record records[4];
    // The expected types are 0 for the player's own ghost, 1 for the chosen rival and 2 for the
    // rest. The own id is tested before the rival, so when both are 10 the first ghost gets 0.
    struct Case {
        const char* what;
        uint64_t self, rival;
        uint8_t types[4];
    } cases[] = {
        {"platform user and a chosen rival", 10, 77, {0, 1, 2, 2}},
        {"one's own ghost stays own when it is also the rival", 10, 10, {0, 2, 2, 2}},
        {"no platform client: id 0 is the local user", 0, 0, {2, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        directory.self = c.self;
        directory.rival = c.rival;
        directory.shown.clear();
        track.setGhostOpponents(records, 4, false);
        EXPECT_EQ(track.getActiveGhostCount(), 4);
        EXPECT_EQ(track.getGhostRecords(), records);
        ASSERT_EQ(directory.shown.size(), 1u);
        ASSERT_EQ(directory.shown[0].size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const GhostOpponentEntry& entry = directory.shown[0][static_cast<size_t>(i)];
            EXPECT_EQ(entry.type, c.types[i]) << i;
            EXPECT_STREQ(entry.name, directory.stats[static_cast<size_t>(i)].name.c_str());
            EXPECT_EQ(entry.playerId, directory.stats[static_cast<size_t>(i)].id);
            EXPECT_EQ(entry.profileIcon, entry.playerId == 77 ? 3 : 0);
        }
    }

    zvtest::LogCapture log;
    directory.shown.clear();
    // The last argument switches the names from the statistics list to the shared one, whose
    // single name has 40 characters.
    track.setGhostOpponents(records, 1, true);
    ASSERT_EQ(directory.shown.size(), 1u);
    EXPECT_EQ(std::string(directory.shown[0][0].name), std::string(32, 'x')) << "names keep 32 characters";
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Get ugc ghost opponent 0\n"), 1);
}

TEST(TrackGhosts, DisablingClearsTheGhostsAndTheMenusList)
{
    Track track;
    ScriptedDirectory directory;
    track.setGhostOpponentDirectory(&directory);
    Record record;
    directory.stats = {{"one", 1}};
    track.setGhostOpponents(&record, 1, false);
    // Disables twice. The log shows the count from before the clearing, 1 in the first round and 0
    // in the second.
    for (int expected : {1, 0}) {
        zvtest::LogCapture log;
        directory.shown.clear();
        track.disableGhost();
        EXPECT_EQ(zvtest::countInLog(log.finish(), "disableGhost, m_activeGhosts: " + std::to_string(expected) + " \n"), 1);
        EXPECT_EQ(track.getActiveGhostCount(), 0);
        EXPECT_EQ(track.getGhostRecords(), nullptr);
        ASSERT_EQ(directory.shown.size(), 1u) << "the menus' list is cleared even with no ghosts";
        EXPECT_TRUE(directory.shown[0].empty());
    }
    // Without a directory the absent neighbours answer: nothing to show, no crash.
    track.setGhostOpponentDirectory(nullptr);
    track.setGhostOpponents(&record, 1, true);
    EXPECT_EQ(track.getActiveGhostCount(), 1);
    // A count of 3 without records must not leave three ghosts that point nowhere.
    track.setGhostOpponents(nullptr, 3, false);
    EXPECT_EQ(track.getActiveGhostCount(), 0) << "no records, no ghosts";
}

TEST(TrackGhosts, TheWorldStepPlacesEachGhostAtTheRaceTimeAsItsMarker)
{
    GhostTrack world({{0, 2.0f}, {200, 6.0f}});
    Track& track = *world.track;
    uint8_t blob[Packer::kBlobSize] = {};
    for (int i = 0; i < 119; ++i) {
        blob[2 * i] = static_cast<uint8_t>((i + 1) * 255 / 120);
        blob[2 * i + 1] = 127;
    }
    Record records[2];
    ASSERT_TRUE(Packer::unpackRecordFromLB(records[0], 12000, blob, Packer::kBlobSize, world.checkpoints(), world.lane(), 0));
    // The same blob with twice the finish time gives a ghost on the same path at half the speed.
    ASSERT_TRUE(Packer::unpackRecordFromLB(records[1], 24000, blob, Packer::kBlobSize, world.checkpoints(), world.lane(), 0));
    track.setGhostOpponents(records, 2, false);
    track.setState(Track::StateLocallyFinished);
    TrackTestAccess::setGameType(track, Track::GameTypeSinglePlayer);

    // The step places ghosts in an unpaused single player game. Every case has its own tick count,
    // so a marker that was wrongly updated would move. The first case places the markers, which
    // gives the next two something to keep.
    struct Case {
        bool paused;
        Track::GameType type;
        uint32_t ticks;
        bool placed;
    } cases[] = {
        {false, Track::GameTypeSinglePlayer, 360, true},
        {true, Track::GameTypeSinglePlayer, 420, false},
        {false, Track::GameTypeLocalMultiplayer, 480, false},
        {false, Track::GameTypeSinglePlayer, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        TrackTestAccess::setPaused(track, c.paused);
        TrackTestAccess::setGameType(track, c.type);
        TrackTestAccess::setRaceTicks(track, c.ticks);
        // Copied before the step, because updateWorld writes into the same marker array.
        Track::BikeMarker before[2] = {track.getBikeMarkers()[0], track.getBikeMarkers()[1]};
        track.updateWorld();
        const int32_t ms = static_cast<int32_t>(c.ticks * 1000 / 60);
        for (int i = 0; i < 2; ++i) {
            const Track::BikeMarker& marker = track.getBikeMarkers()[i];
            if (!c.placed) {
                EXPECT_EQ(marker.x, before[i].x) << i;
                continue;
            }
            // No camera lens here: the marker is the position itself on the 1280 x 720 screen.
            const Vec3 at = Packer::getGhostPosition(records[i], ms, track, 0) + Vec3(0, 2, 0);
            EXPECT_EQ(marker.index, i);
            EXPECT_FLOAT_EQ(marker.x, (at.x + 1.0f) * 640.0f) << i;
            EXPECT_FLOAT_EQ(marker.y, 360.0f - at.y * 360.0f) << i;
            EXPECT_FLOAT_EQ(marker.depth, at.z) << i;
        }
        if (c.placed) {
            EXPECT_EQ(track.getBikeMarkerCount(), 2);
        }
    }
    // The second ghost is half as fast: at 6 s it has come a quarter of the way.
    TrackTestAccess::setRaceTicks(track, 360);
    track.updateWorld();
    EXPECT_NEAR(track.getBikeMarkers()[0].x, (100.0f + 1.0f) * 640.0f, 2.0f * 640.0f);
    EXPECT_NEAR(track.getBikeMarkers()[1].x, (50.0f + 1.0f) * 640.0f, 2.0f * 640.0f);
    // The track keeps a pointer to the records, which are declared after the world and so are
    // destroyed before it. The track lets go of them first.
    track.disableGhost();
}

} // namespace ghost_record_test
