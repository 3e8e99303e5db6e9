// Ghost placement: the ghost's position at a race time (the spline through the record's points,
// then the point on the driving line), beside a straight-line interpolation between the same
// decoded points placed on the same line, over one unpacked 240-byte ghost of a 12-checkpoint
// track.

#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using Packer = BikeMovementDataPacker;
using Record = BikeMovementRecord;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;

// Twelve checkpoints bound 11 intervals; ten of them lie between start and finish and need a time
// in the blob.
constexpr int kGates = 12;
constexpr int kQueries = 1024;
constexpr int32_t kFinishMs = 95000;

// Hands out distinct addresses to serve as keys for control points. They don't point at real
// objects and mustn't be dereferenced; i has to stay below 64.
const kz::BaseObject* pointKey(int i)
{
    static uint64_t slots[64];
    return reinterpret_cast<const kz::BaseObject*>(&slots[i]);
}

struct GhostFixture {
    std::unique_ptr<Track> track = std::make_unique<Track>();
    std::vector<kz::graphics::engine::DummyObject*> gates;
    Record record;
    std::vector<int32_t> times;

    GhostFixture()
    {
        DrivingLine& lane = *track->getDrivingLines().getLine(0);
        for (int i = 0; i < 40; ++i)
            lane.addControlPoint(pointKey(i), Vec2(25.0f * float(i), 12.0f * std::sin(0.4f * float(i))), nullptr);
        // The samples come from the control points, so the line is updated before their count is
        // read.
        lane.update();
        const int samples = lane.getSampleCount();
        // A fixed seed gives the same blob and the same query times on every run.
        std::mt19937 random(102);
        uint8_t blob[Packer::kBlobSize];
        for (uint8_t& b : blob)
            b = static_cast<uint8_t>(random());
        for (int i = 0; i < kGates; ++i) {
            auto* object = new kz::graphics::engine::DummyObject();
            object->setPosition(Vec3(0, 3.0f * float(i % 4), 0));
            gates.push_back(object);
            Checkpoint* checkpoint = track->addCheckpoint(object, true);
            checkpoint->m_index = i;
            // Spreads the checkpoints from sample 10 to samples - 10. Multiplying before dividing
            // keeps the spacing even.
            checkpoint->m_linePoint[0] = 10 + (samples - 20) * i / (kGates - 1);
            // Every intermediate checkpoint passed, evenly in time.
            if (i > 0 && i + 1 < kGates) {
                // 95000 / 11 is 8636 in whole numbers, so checkpoint 1 is passed at 8636 ms and
                // checkpoint 10 at 86360. The times overwrite the first 40 random bytes, low byte
                // first: 8636 becomes BC 21 00 00.
                const uint32_t ms = static_cast<uint32_t>(kFinishMs / (kGates - 1) * i);
                for (int b = 0; b < 4; ++b)
                    blob[4 * (i - 1) + b] = static_cast<uint8_t>(ms >> (8 * b));
            }
        }
        // Needs the finished line and all checkpoints, so it comes after both loops.
        Packer::unpackRecordFromLB(record, kFinishMs, blob, Packer::kBlobSize, track->getCheckpoints(), lane, 0);
        // Both ends are included, so the finish time itself can be drawn.
        std::uniform_int_distribution<int32_t> time(0, kFinishMs);
        for (int i = 0; i < kQueries; ++i)
            times.push_back(time(random));
    }
    ~GhostFixture()
    {
        // The track's checkpoints were made from the gate objects, so the track goes before the
        // gates are released.
        track.reset();
        for (auto* gate : gates)
            gate->release();
    }
};

GhostFixture& fixture()
{
    static GhostFixture f;
    return f;
}

// Numbers the points of interval k from 0, its start, through its n decoded points to n + 1, its
// end. The start height is the previous interval's end height, which keeps the path joined at
// checkpoints.
Vec2 pointOf(const Record::Interval& interval, const Record* record, size_t k, int idx)
{
    if (idx <= 0)
        return Vec2(interval.m_startDistance,
                    k > 0 ? record->m_intervals[k - 1].m_endHeight : interval.m_startLineHeight);
    if (idx > static_cast<int>(interval.m_points.size()))
        return Vec2(interval.m_endDistance, interval.m_endHeight);
    const Record::Point& p = interval.m_points[static_cast<size_t>(idx - 1)];
    return Vec2(p.distance, p.height);
}

// The same decoded points joined by straight lines, placed on the same lane.
Vec3 linearPosition(const Record& record, int32_t t, const Track& track)
{
    // The default for a time that falls in no interval, such as the finish time: the end of the
    // last one.
    const Record::Interval& last = record.m_intervals.back();
    Vec2 along(last.m_endDistance, last.m_endHeight);
    for (size_t k = 0; k < record.m_intervals.size(); ++k) {
        const Record::Interval& interval = record.m_intervals[k];
        const int64_t span = int64_t(interval.m_endTime) - interval.m_startTime;
        // Intervals are half open, so a checkpoint's time belongs to the later one. Skipping empty
        // spans also prevents a division by zero.
        if (span <= 0 || t < interval.m_startTime || t >= interval.m_endTime)
            continue;
        // n points cut the interval into n + 1 equal steps; the quotient is the step and the
        // remainder the fraction within it. With 3 points, a span of 8636 and 3000 ms elapsed, c
        // is 12000, s is 1 and f about 0.39.
        const int64_t c = (static_cast<int64_t>(interval.m_points.size()) + 1) * (t - interval.m_startTime);
        const int s = static_cast<int>(c / span);
        const float f = static_cast<float>(c % span) / static_cast<float>(span);
        const Vec2 a = pointOf(interval, &record, k, s);
        const Vec2 b = pointOf(interval, &record, k, s + 1);
        along = a + (b - a) * f;
        break;
    }
    const DrivingLine& lane = *track.getDrivingLines().getLine(0);
    // Distances are measured from the first checkpoint's place on the line. The line is flat, so
    // its second coordinate becomes z and the record supplies the height.
    const Vec2 ground = lane.getPositionAtDistance(along.x, track.getCheckpoints().getHead()->m_value->m_linePoint[0]);
    return Vec3(ground.x, along.y, ground.y);
}

// Divides the time of an iteration by its 1,024 queries.
void perCall(benchmark::State& state)
{
    state.counters["per_call"] =
        benchmark::Counter(double(kQueries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ghostPosition(benchmark::State& state)
{
    GhostFixture& f = fixture();
    for (auto _ : state)
        for (int32_t t : f.times)
            benchmark::DoNotOptimize(Packer::getGhostPosition(f.record, t, *f.track, 0));
    perCall(state);
}

void linearInterpolation(benchmark::State& state)
{
    GhostFixture& f = fixture();
    for (auto _ : state)
        for (int32_t t : f.times)
            benchmark::DoNotOptimize(linearPosition(f.record, t, *f.track));
    perCall(state);
}

BENCHMARK(ghostPosition)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(linearInterpolation)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Ghost placement (per_call: time of one position)",
                        Clock::Real,
                        {{"ghost position vs straight lines", "ghostPosition", "linearInterpolation", TimeOf}}};
    // Both must place the ghost over the same record, close to each other, before times mean anything.
    auto agree = [] {
        // The first call builds the fixture, which keeps that work out of the timed loops.
        GhostFixture& f = fixture();
        if (f.record.m_intervals.size() != kGates - 1)
            return false;
        for (int32_t t : f.times) {
            const Vec3 a = Packer::getGhostPosition(f.record, t, *f.track, 0);
            const Vec3 b = linearPosition(f.record, t, *f.track);
            // Written as a negated test so that a NaN coordinate fails too. Heights aren't
            // compared.
            if (!(std::fabs(a.x - b.x) < 20.0f && std::fabs(a.z - b.z) < 20.0f))
                return false;
        }
        return true;
    };
    return zvBenchMain(argc, argv, ratios, {agree});
}
