// Search of a DB node's children by key beside a linear scan of a std::vector of (hash, node)
// pairs holding the same children, for nodes of 16 and 256 children. Each iteration looks up
// every child once in shuffled order, plus one key that is absent. Prints the DB tree's time as a
// multiple of the vector scan's.

#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Fixture {
    std::unique_ptr<kz::DBNode> m_node;
    std::vector<std::pair<uint32_t, kz::DBNode*>> m_pairs;
    std::vector<kz::HashKey> m_lookups;
};

const Fixture& fixture(int childCount)
{
    static std::map<int, Fixture> made;
    Fixture& f = made[childCount];
    if (f.m_node)
        return f;
    f.m_node = std::make_unique<kz::DBNode>("parent");
    std::mt19937 random(20240611);
    for (int i = 0; i < childCount; ++i) {
        const std::string name = "element_" + std::to_string(i);
        kz::DBNode* child = new kz::DBNode(name.c_str());
        child->addValue("id", name.c_str());
        f.m_node->addChild(child);
        f.m_pairs.emplace_back(child->getKey().getHash(), child);
        f.m_lookups.emplace_back(name.c_str());
    }
    f.m_lookups.emplace_back("absent");
    std::shuffle(f.m_lookups.begin(), f.m_lookups.end(), random);
    return f;
}

void dbSearchChild(benchmark::State& state)
{
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    const kz::DBNode& node = *f.m_node;
    for (auto _ : state)
        for (const kz::HashKey& key : f.m_lookups)
            benchmark::DoNotOptimize(node.searchChild(key));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.m_lookups.size()));
}

void vectorScan(benchmark::State& state)
{
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const kz::HashKey& key : f.m_lookups) {
            const uint32_t hash = key.getHash();
            const auto found = std::find_if(f.m_pairs.begin(), f.m_pairs.end(),
                                            [hash](const auto& pair) { return pair.first == hash; });
            benchmark::DoNotOptimize(found == f.m_pairs.end() ? nullptr : found->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.m_lookups.size()));
}

BENCHMARK(vectorScan)->Arg(16)->Arg(256)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(dbSearchChild)->Arg(16)->Arg(256)->MinTime(zv::bench::minTime(0.3));

// Builds both fixtures before timing starts.
bool setUp()
{
    fixture(16);
    fixture(256);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"DB search against a vector scan of the same children",
                        Clock::Real,
                        {{"16 children", "dbSearchChild/16", "vectorScan/16", TimeOf},
                         {"256 children", "dbSearchChild/256", "vectorScan/256", TimeOf}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
