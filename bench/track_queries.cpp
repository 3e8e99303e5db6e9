// Track queries: the scene groups within 100 of a point, found through the track's octree of
// 10,000 groups, beside a scan of every group; and a position projected onto a 10,000-sample
// driving line from a good hint, beside a scan of every sample.

#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "zvBenchRatio.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;
using Octree = kz::Octree<kz::OctreeItem>;

// Times two kinds of track query, each against a plain scan that serves as its reference. The
// group queries run the same loop with either the octree or the scan plugged in, over one set of
// random query points; the line queries project one set of positions, with or without a hint. Both
// fixtures are built on first use from fixed seeds and then only read. The agree check in main
// compares the answers of each pair, so a change to one side of a pair must be matched in the
// other.
constexpr int kGroups = 10000;
constexpr int kQueries = 256;
constexpr float kQueryRadius = 100.0f;

struct GroupFixture {
    Octree octree{8192.0f, 8.0f};
    std::vector<std::unique_ptr<kz::OctreeItem>> groups;
    std::vector<Vec3> centres;

    GroupFixture()
    {
        std::mt19937 random(58);
        std::uniform_real_distribution<float> across(-4000.0f, 4000.0f);
        std::uniform_real_distribution<float> height(-20.0f, 60.0f);
        std::uniform_real_distribution<float> radius(0.5f, 20.0f);
        for (int i = 0; i < kGroups; ++i) {
            auto group = std::make_unique<kz::OctreeItem>();
            group->setPosition(Vec3(across(random), height(random), across(random)));
            group->setRadius(radius(random));
            // The octree gets a bare pointer while the vector keeps ownership. Position and radius
            // are set beforehand, so the item is complete when it is filed.
            octree.addObject(group.get());
            groups.push_back(std::move(group));
        }
        for (int i = 0; i < kQueries; ++i)
            centres.emplace_back(across(random), height(random), across(random));
    }
    ~GroupFixture()
    {
        // Members are destroyed in reverse order, so the groups would go before the octree that
        // points at them. Clearing it here drops those pointers while the items still exist.
        octree.clear();
    }
};

GroupFixture& groups()
{
    static GroupFixture fixture;
    return fixture;
}

void collectByScan(const GroupFixture& f, const Vec3& centre, kz::DynamicArray<kz::OctreeItem*>& result)
{
    for (const auto& group : f.groups) {
        // A group counts when its own sphere overlaps the query sphere, not just when its centre
        // is inside. With radius 20 the reach is 120: a centre 119 away is taken (14161 < 14400),
        // one exactly 120 away is not.
        const float reach = group->getRadius() + kQueryRadius;
        if (reach * reach > (group->getPosition() - centre).getLengthSQ())
            result.pushBack(group.get());
    }
}

void collectByOctree(const GroupFixture& f, const Vec3& centre, kz::DynamicArray<kz::OctreeItem*>& result)
{
    f.octree.collectItemsInSphere(f.octree.getRoot(), Vec3(0, 0, 0), f.octree.getRootHalfSize(), centre,
                                  kQueryRadius, result);
}

// The collector is a template argument, so both benchmarks share this loop and differ only in the
// call under test.
template <void (*Collect)(const GroupFixture&, const Vec3&, kz::DynamicArray<kz::OctreeItem*>&)>
void runGroupQueries(benchmark::State& state)
{
    GroupFixture& f = groups();
    kz::DynamicArray<kz::OctreeItem*> found(64);
    for (auto _ : state) {
        for (const Vec3& centre : f.centres) {
            // The collectors append, so the list is emptied before each query.
            found.clear();
            Collect(f, centre, found);
            benchmark::DoNotOptimize(found.getCount());
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void groupsInSphere(benchmark::State& state)
{
    runGroupQueries<collectByOctree>(state);
}

void groupsInSphereByScan(benchmark::State& state)
{
    runGroupQueries<collectByScan>(state);
}

struct LineFixture {
    std::unique_ptr<Track> track = std::make_unique<Track>();
    DrivingLine line;
    std::vector<Vec3> positions;
    std::vector<int32_t> hints;

    LineFixture()
    {
        // The three addresses serve as distinct keys for the control points. No BaseObject lives
        // there, so nothing may be read through these pointers.
        static uint64_t keys[3];
        line.addControlPoint(reinterpret_cast<const kz::BaseObject*>(&keys[0]), Vec2(0, 0), nullptr);
        line.addControlPoint(reinterpret_cast<const kz::BaseObject*>(&keys[1]), Vec2(1955, 40), nullptr);
        line.addControlPoint(reinterpret_cast<const kz::BaseObject*>(&keys[2]), Vec2(3955, 0), nullptr);
        line.update();
        // Positions a little off the line, each with the hint a rider following it would keep.
        std::mt19937 random(133);
        const int count = line.getSampleCount();
        // Staying 10 samples from either end keeps the hint in range even after a drift of 2, and
        // keeps positions away from the ends, where the projection is not clamped.
        std::uniform_int_distribution<int> sample(10, count - 10);
        std::uniform_real_distribution<float> off(-2.0f, 2.0f);
        std::uniform_int_distribution<int> drift(-2, 2);
        for (int i = 0; i < kQueries; ++i) {
            const int s = sample(random);
            const Vec2 p = *line.getSamples()[s].point;
            // The line is flat: its second coordinate is the world's z, and the height of 1 drops
            // out of the projection. The line runs mainly along x, so shifting z moves the
            // position sideways off it.
            positions.emplace_back(p.x, 1.0f, p.y + off(random));
            hints.push_back(s + drift(random));
        }
    }
};

LineFixture& lines()
{
    static LineFixture fixture;
    return fixture;
}

// The same projection with the whole line as its window: every sample looked at.
Vec2 projectByScan(const DrivingLine& line, const Vec3& position)
{
    const Vec2 p(position.x, position.z);
    const auto& samples = line.getSamples();
    // Segments start at index count - 3 at the latest and end one further on, so the final sample
    // is never read.
    const int last = samples.getCount() - 3;
    int best = 0;
    float bestDistance = 1e38f;
    for (int i = 0; i <= last; ++i) {
        const float d = (*samples[i].point - p).getLengthSQ();
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    auto along = [&](int l) {
        // The weight is 0 at sample l and 1 at the next. From (0,0) to (2,0), the point (1.5,1)
        // gives 3 / 4 = 0.75. Two equal neighbours would divide by zero.
        const Vec2 d = *samples[l + 1].point - *samples[l].point;
        return d.dotProduct(p - *samples[l].point) / d.getLengthSQ();
    };
    // The nearest sample ends one segment and starts another. The earlier one is tried first, and
    // a weight above 1 moves on to the later one.
    int l = best > 0 ? best - 1 : 0;
    float w = along(l);
    if (w > 1.0f && l < last) {
        ++l;
        w = along(l);
    }
    // Inner segments hold the result between their ends. The first and last are left open, so a
    // position beyond the line is projected onto its extension: a weight of -0.5 on segment 0
    // lands half a segment before the start.
    if (l > 0 && l < last)
        w = std::fmin(std::fmax(w, 0.0f), 1.0f);
    return *samples[l].point * (1.0f - w) + *samples[l + 1].point * w;
}

void projectionFromHint(benchmark::State& state)
{
    LineFixture& f = lines();
    for (auto _ : state) {
        for (int i = 0; i < kQueries; ++i) {
            // Each call gets its own copy, so whatever it does to the hint cannot carry over into
            // the next pass.
            int32_t hint = f.hints[size_t(i)];
            Vec2 out, direction;
            benchmark::DoNotOptimize(f.track->projectOnDrivingLine(out, f.line, hint, f.positions[size_t(i)], direction));
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
    state.counters["samples"] = double(f.line.getSampleCount());
}

void projectionByScan(benchmark::State& state)
{
    LineFixture& f = lines();
    for (auto _ : state)
        for (int i = 0; i < kQueries; ++i)
            benchmark::DoNotOptimize(projectByScan(f.line, f.positions[size_t(i)]));
    state.SetItemsProcessed(state.iterations() * kQueries);
}

BENCHMARK(groupsInSphere)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(groupsInSphereByScan)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(projectionFromHint)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(projectionByScan)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Track queries",
                        Clock::Real,
                        {{"groups within 100 of a point", "groupsInSphere", "groupsInSphereByScan", Faster},
                         {"projection onto a driving line", "projectionFromHint", "projectionByScan", Faster}}};
    // Both sides must give the same answers before their times mean anything.
    auto agree = [] {
        GroupFixture& g = groups();
        for (const Vec3& centre : g.centres) {
            kz::DynamicArray<kz::OctreeItem*> a, b;
            collectByOctree(g, centre, a);
            collectByScan(g, centre, b);
            std::vector<kz::OctreeItem*> x(a.begin(), a.end()), y(b.begin(), b.end());
            // The two collectors may find groups in different orders. Sorting the pointers makes
            // the comparison one of content, and a group reported twice by one side still fails
            // it.
            std::sort(x.begin(), x.end());
            std::sort(y.begin(), y.end());
            if (x != y)
                return false;
        }
        LineFixture& f = lines();
        for (int i = 0; i < kQueries; ++i) {
            int32_t hint = f.hints[size_t(i)];
            Vec2 out, direction;
            f.track->projectOnDrivingLine(out, f.line, hint, f.positions[size_t(i)], direction);
            if ((out - projectByScan(f.line, f.positions[size_t(i)])).getLength() > 1e-3f)
                return false;
        }
        // Guards the size of the baseline: with far fewer samples the scan would have less to do,
        // and the comparison would mean something else.
        return f.line.getSampleCount() > 9900;
    };
    return zvBenchMain(argc, argv, ratios, {agree});
}
