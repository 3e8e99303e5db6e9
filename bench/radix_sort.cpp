// Ranking 16,384 floats (depths of a frame's draw list) with the engine's radix sort, with
// std::sort of an index array by the same values as the baseline.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "kz/base/kzRadixSort.h"

#include "zvBenchRatio.h"

namespace {

constexpr int kValueCount = 16384;

const std::vector<float>& values()
{
    // Built once, on the first call, and shared after that. The fixed seed gives both benchmarks
    // the same input in the same order, and the range from -50 to 2000 puts negative depths among
    // the positive ones.
    static const std::vector<float> made = [] {
        std::mt19937 random(1605);
        std::uniform_real_distribution<float> depth(-50.0f, 2000.0f);
        std::vector<float> v(kValueCount);
        for (float& x : v)
            x = depth(random);
        return v;
    }();
    return made;
}

void radixSort(benchmark::State& state)
{
    // Fetched ahead of the loop, so that generating the values cannot fall into the timed part.
    const std::vector<float>& v = values();
    kz::RadixSort sorter;
    for (auto _ : state) {
        sorter.sort(v.data(), kValueCount);
        benchmark::DoNotOptimize(sorter.getRanks()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

void stdSortIndexes(benchmark::State& state)
{
    const std::vector<float>& v = values();
    std::vector<uint32_t> ranks(kValueCount);
    for (auto _ : state) {
        // The index array has to be reset in each iteration: it still holds the sorted order of
        // the last one, and sorting that again would be a different job. The refill is timed as
        // part of the baseline.
        std::iota(ranks.begin(), ranks.end(), 0u);
        // Orders the indexes and leaves the values in place. Equal depths may come out in any
        // order, since std::sort is not stable.
        std::sort(ranks.begin(), ranks.end(), [&v](uint32_t a, uint32_t b) { return v[a] < v[b]; });
        benchmark::DoNotOptimize(ranks[0]);
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

BENCHMARK(radixSort)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(stdSortIndexes)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Ranking 16,384 floats",
                        Clock::Real,
                        {{"radix sort", "radixSort", "stdSortIndexes", Faster}}};
    return zvBenchMain(argc, argv, ratios, {[] { return !values().empty(); }});
}
