// Driving lines: bringing a 500-point line up to date after one control point moved, beside a
// resample of every segment of the same line; and positions at a distance along a 10,000-sample
// line by the line's halving search, beside a linear scan of the same samples.

#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using Vec2 = kz::Vector2<float>;

constexpr int kUserPoints = 500;
// Point 250 has neighbours on both sides, so the move changes the line before it and after it.
constexpr int kMovedPoint = kUserPoints / 2;
constexpr int kQueries = 1024;

// The address of a static slot serves as a unique, lasting key for each point. No BaseObject lives
// there, so the key may be compared but not dereferenced, and i must stay below kUserPoints.
const kz::BaseObject* pointKey(int i)
{
    static uint64_t slots[kUserPoints];
    return reinterpret_cast<const kz::BaseObject*>(&slots[i]);
}

// Depends on the index alone, so a second call gives the same place again: point 10 is at x = 60,
// y = 3 sin(3), about 0.42.
Vec2 wavyPoint(int i)
{
    return Vec2(6.0f * float(i), 3.0f * std::sin(0.3f * float(i)));
}

// A winding line of 500 user points 6 apart, about 7,500 samples, up to date.
std::unique_ptr<DrivingLine> makeWindingLine()
{
    auto line = std::make_unique<DrivingLine>();
    for (int i = 0; i < kUserPoints; ++i)
        line->addControlPoint(pointKey(i), wavyPoint(i), nullptr);
    // Samples the whole line here, outside the timed loops, so the first timed update does not pay
    // for building it.
    line->update();
    return line;
}

void updateAfterOneMove(benchmark::State& state)
{
    auto line = makeWindingLine();
    bool up = false;
    for (auto _ : state) {
        // Switches between 1 above the point's own place and the place itself, so the point really
        // moves in every iteration.
        up = !up;
        line->setControlPointPosition(pointKey(kMovedPoint), wavyPoint(kMovedPoint) + Vec2(0, up ? 1.0f : 0.0f));
        benchmark::DoNotOptimize(line->update());
    }
    state.counters["samples"] = double(line->getSampleCount());
}

void updateEverySegment(benchmark::State& state)
{
    auto line = makeWindingLine();
    for (auto _ : state) {
        // Sets each point to the place it already has. The comparison counts on the line
        // resampling around a point that was set, even if it did not move.
        for (int i = 0; i < kUserPoints; ++i)
            line->setControlPointPosition(pointKey(i), wavyPoint(i));
        benchmark::DoNotOptimize(line->update());
    }
    state.counters["samples"] = double(line->getSampleCount());
}

// The distance is measured onward from the sample with index start, not from the beginning of the
// line.
struct Query {
    float distance;
    int start;
};

struct LookupFixture {
    DrivingLine line;
    std::vector<Query> queries;

    LookupFixture()
    {
        // About 3,995 long: just under 10,000 samples.
        line.addControlPoint(pointKey(0), Vec2(0, 0), nullptr);
        line.addControlPoint(pointKey(1), Vec2(1955, 40), nullptr);
        line.addControlPoint(pointKey(2), Vec2(3955, 0), nullptr);
        line.update();
        // The fixed seed gives the same queries in every run of the program.
        std::mt19937 random(57);
        const int count = line.getSampleCount();
        std::uniform_int_distribution<int> start(0, count - 1);
        for (int i = 0; i < kQueries; ++i) {
            const int s = start(random);
            // What is left of the line after sample s. Drawing the distance from 0 to this keeps
            // the target on the line; for the last sample the room is 0.
            const float room = line.getSamples()[count - 1].distance - line.getSamples()[s].distance;
            queries.push_back({std::uniform_real_distribution<float>(0.0f, room)(random), s});
        }
    }
};

// Built on the first call and read-only afterwards, so the agreement check and both lookup
// benchmarks use the same line and queries.
const LookupFixture& lookups()
{
    static const LookupFixture fixture;
    return fixture;
}

// The same answer as DrivingLine::getPositionAtDistance, found by walking the samples.
Vec2 positionByScan(const DrivingLine& line, float d, int start)
{
    const auto& samples = line.getSamples();
    const int count = samples.getCount();
    // A start of 0 counts as 1, so the distance is then measured from sample 1.
    const int s = start > 1 ? start : 1;
    // With 10 samples, starts 8 and 9 both give the last point. The line needs at least one
    // sample.
    if (s >= count - 2)
        return *samples[count - 1].point;
    const float base = samples[s].distance;
    int h = s + 1;
    // Stops at the first sample strictly beyond the target. A target exactly on sample k therefore
    // ends with h = k + 1 and t = 0, which is sample k itself.
    while (h < count - 1 && !(samples[h].distance > base + d))
        ++h;
    // Reaching the last sample gives its point without interpolation, even for a target between
    // the last two samples.
    if (h >= count - 1)
        return *samples[count - 1].point;
    // With base 4, d 6.1 and samples at 10 and 10.4, t is (6.1 - 6) / 0.4 = 0.25. The divisor is
    // above zero because sample h lies beyond the target and sample h - 1 does not. Regrouping the
    // terms can change the rounding, and main compares the result with ==.
    const float t = (d - (samples[h - 1].distance - base)) / (samples[h].distance - samples[h - 1].distance);
    return *samples[h - 1].point + (*samples[h].point - *samples[h - 1].point) * t;
}

void positionBySearch(benchmark::State& state)
{
    const LookupFixture& f = lookups();
    for (auto _ : state)
        for (const Query& q : f.queries)
            benchmark::DoNotOptimize(f.line.getPositionAtDistance(q.distance, q.start));
    // Counts single lookups, 1,024 per iteration, so the rate is per query.
    state.SetItemsProcessed(state.iterations() * kQueries);
    state.counters["samples"] = double(f.line.getSampleCount());
}

void positionByLinearScan(benchmark::State& state)
{
    const LookupFixture& f = lookups();
    for (auto _ : state)
        for (const Query& q : f.queries)
            benchmark::DoNotOptimize(positionByScan(f.line, q.distance, q.start));
    state.SetItemsProcessed(state.iterations() * kQueries);
}

// The ratios in main find these benchmarks by name, so a renamed function needs its string there
// changed too.
BENCHMARK(updateAfterOneMove)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(updateEverySegment)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(positionBySearch)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(positionByLinearScan)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Driving lines",
                        Clock::Real,
                        {{"update after one move", "updateAfterOneMove", "updateEverySegment", Faster},
                         {"position at a distance", "positionBySearch", "positionByLinearScan", Faster}}};
    // The two positions must agree before their times mean anything.
    auto agree = [] {
        const LookupFixture& f = lookups();
        for (const Query& q : f.queries)
            if (!(f.line.getPositionAtDistance(q.distance, q.start) == positionByScan(f.line, q.distance, q.start)))
                return false;
        // Also fails if the line comes out with too few samples for the 10,000-sample comparison.
        return f.line.getSampleCount() > 9900;
    };
    return zvBenchMain(argc, argv, ratios, {agree});
}
