// Insert and find of one million random 32-bit keys in the engine's two hash maps, with
// std::unordered_map on the same keys as the baseline; prints the speed-up of each against it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kz/base/kzBucketHashMap.h"
#include "kz/base/kzHashMap.h"

#include "zvBenchRatio.h"

namespace {

constexpr int KeyCount = 1000000;

// The same keys in two orders. Looking them up in a shuffled order keeps the find runs from
// following the order in which the entries were stored.
struct Keys {
    std::vector<uint32_t> m_insertOrder;
    std::vector<uint32_t> m_findOrder;
};

// Distinct keys: the bucket map stores every insertion, so a repeated key would give it more
// entries than the other maps.
const Keys& keys() {
    // Built once, on the first call. The fixed seed gives the same insertion order on every run,
    // and the shuffle carries on from the same generator.
    static const Keys keys = [] {
        Keys made;
        std::mt19937 random(20240611);
        std::unordered_set<uint32_t> seen;
        // Room for twice the keys avoids rehashing while the set grows.
        seen.reserve(KeyCount * 2);
        // A repeated draw is dropped and drawn again, so the loop ends with exactly a million
        // distinct keys. About 116 repeats are to be expected among a million draws from 2^32
        // values.
        while (static_cast<int>(made.m_insertOrder.size()) < KeyCount) {
            uint32_t key = random();
            if (seen.insert(key).second)
                made.m_insertOrder.push_back(key);
        }
        made.m_findOrder = made.m_insertOrder;
        std::shuffle(made.m_findOrder.begin(), made.m_findOrder.end(), random);
        return made;
    }();
    return keys;
}

// The three wrappers give the maps one shape, insert(key, value) and a find that returns a pointer
// to the value or null, so that the templates below run the same loop on each.
struct EngineHashMap {
    kz::HashMap<uint32_t, uint32_t> m_map;
    void insert(uint32_t key, uint32_t value) { m_map.insert(key, value); }
    const uint32_t* find(uint32_t key) const { return m_map.find(key); }
};

struct EngineBucketHashMap {
    kz::BucketHashMap<uint32_t, uint32_t> m_map;
    void insert(uint32_t key, uint32_t value) { m_map.insert(key, value); }
    const uint32_t* find(uint32_t key) const { return m_map.findValue(key); }
};

struct StdUnorderedMap {
    std::unordered_map<uint32_t, uint32_t> m_map;
    // insert_or_assign overwrites the value of a key already present; with distinct keys it always
    // inserts.
    void insert(uint32_t key, uint32_t value) { m_map.insert_or_assign(key, value); }
    const uint32_t* find(uint32_t key) const {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it->second;
    }
};

// Each value is the key's index in the insertion order, so the values are 0 to 999,999.
template <typename Map>
std::unique_ptr<Map> filledMap() {
    auto map = std::make_unique<Map>();
    const std::vector<uint32_t>& order = keys().m_insertOrder;
    for (size_t i = 0; i < order.size(); ++i)
        map->insert(order[i], static_cast<uint32_t>(i));
    return map;
}

// Every pass starts from an empty map with nothing reserved, so the time includes construction and
// all growth on the way to a million entries.
template <typename Map>
void insertKeys(benchmark::State& state) {
    const std::vector<uint32_t>& order = keys().m_insertOrder;
    for (auto _ : state) {
        auto map = std::make_unique<Map>();
        for (size_t i = 0; i < order.size(); ++i)
            map->insert(order[i], static_cast<uint32_t>(i));
        benchmark::DoNotOptimize(map.get());
        // Destroying the map is left out of the time. Without the explicit reset it would be freed
        // at the end of the scope, after the clock had started again.
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * KeyCount);
}

// The map is filled before the loop, so only the lookups are timed.
template <typename Map>
void findKeys(benchmark::State& state) {
    std::unique_ptr<Map> map = filledMap<Map>();
    const std::vector<uint32_t>& order = keys().m_findOrder;
    // Misses are counted over all passes and reported after the loop, which keeps error handling
    // out of the timed code.
    uint64_t missing = 0;
    for (auto _ : state) {
        // Adding up the values forces each one to be read, not just its address found. A full pass
        // gives 499,999,500,000, which needs more than 32 bits.
        uint64_t sum = 0;
        for (uint32_t key : order) {
            const uint32_t* value = map->find(key);
            if (value)
                sum += *value;
            else
                ++missing;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Marks the run as failed, because a map that loses keys would give a meaningless time.
    if (missing)
        state.SkipWithError("a stored key was not found");
    state.SetItemsProcessed(state.iterations() * KeyCount);
}

// The ratio lines in main look results up by these names, so a name must be changed in both
// places.
BENCHMARK_TEMPLATE(insertKeys, StdUnorderedMap)->Name("insert/std::unordered_map")->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK_TEMPLATE(insertKeys, EngineHashMap)->Name("insert/kz::HashMap")->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK_TEMPLATE(insertKeys, EngineBucketHashMap)->Name("insert/kz::BucketHashMap")->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK_TEMPLATE(findKeys, StdUnorderedMap)->Name("find/std::unordered_map")->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK_TEMPLATE(findKeys, EngineHashMap)->Name("find/kz::HashMap")->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK_TEMPLATE(findKeys, EngineBucketHashMap)->Name("find/kz::BucketHashMap")->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));

} // namespace

int main(int argc, char** argv) {
    using namespace zv::bench;
    // Each line names the engine map's run first and then the std::unordered_map run of the same
    // operation.
    const Ratios ratios{"The engine maps against std::unordered_map on the same keys",
                        Clock::Real,
                        {{"insert kz::HashMap", "insert/kz::HashMap", "insert/std::unordered_map", Faster},
                         {"insert kz::BucketHashMap", "insert/kz::BucketHashMap", "insert/std::unordered_map", Faster},
                         {"find kz::HashMap", "find/kz::HashMap", "find/std::unordered_map", Faster},
                         {"find kz::BucketHashMap", "find/kz::BucketHashMap", "find/std::unordered_map", Faster}}};
    // The keys are built before timing starts.
    return zvBenchMain(argc, argv, ratios, {[] { return !keys().m_insertOrder.empty(); }});
}
