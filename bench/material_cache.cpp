// The mesh budget cache and the material look-up against the standard containers doing the same
// work: acquire of a loaded object and of one that evicts another, beside a std::list plus
// std::unordered_map LRU; getMaterial of a known name, beside a std::unordered_map of strings under
// a std::mutex.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzCacheObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"

#include "zvBenchRatio.h"
#include "zvNameMapBaseline.h"

namespace {

constexpr int kObjects = 1024;
constexpr int32_t kSize = 1024;

class Item : public kz::CacheObject {
public:
    Item() { setSize(kSize); }
    bool unload() override { return true; }
    bool load() override { return true; }
};

// The baseline: the usual LRU of a list in use order and a map from key to list position.
class StdLru {
public:
    explicit StdLru(uint32_t budget) : m_budget(budget) {}
    bool acquire(int key)
    {
        auto found = m_index.find(key);
        if (found != m_index.end()) {
            m_order.splice(m_order.end(), m_order, found->second);
            return true;
        }
        while (!m_order.empty() && m_used + kSize > m_budget) {
            m_index.erase(m_order.front());
            m_order.pop_front();
            m_used -= kSize;
        }
        m_order.push_back(key);
        m_index.emplace(key, std::prev(m_order.end()));
        m_used += kSize;
        return true;
    }

private:
    uint32_t m_budget;
    uint32_t m_used = 0;
    std::list<int> m_order;
    std::unordered_map<int, std::list<int>::iterator> m_index;
};

// Budget for all objects (hits) or for all but one (every acquire in turn evicts the oldest).
uint32_t budgetFor(bool evicting) { return static_cast<uint32_t>(kSize) * (evicting ? kObjects - 1 : kObjects); }

void budgetCache(benchmark::State& state, bool evicting, bool locked = true)
{
    kz::graphics::BudgetCache cache(budgetFor(evicting), locked);
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < kObjects; ++i) {
        items.push_back(std::make_unique<Item>());
        cache.registerObject(items.back().get());
        cache.acquire(items.back().get());
    }
    int next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.acquire(items[static_cast<size_t>(next)].get()));
        next = next + 1 == kObjects ? 0 : next + 1;
    }
}

void stdLru(benchmark::State& state, bool evicting)
{
    StdLru cache(budgetFor(evicting));
    for (int i = 0; i < kObjects; ++i)
        cache.acquire(i);
    int next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.acquire(next));
        next = next + 1 == kObjects ? 0 : next + 1;
    }
}

void budgetCacheHit(benchmark::State& state) { budgetCache(state, false); }
void budgetCacheEvict(benchmark::State& state) { budgetCache(state, true); }
// The same without the cache's lock: what the lists cost against the baseline's.
void budgetCacheHitUnlocked(benchmark::State& state) { budgetCache(state, false, false); }
void stdLruHit(benchmark::State& state) { stdLru(state, false); }
void stdLruEvict(benchmark::State& state) { stdLru(state, true); }

std::vector<std::string> materialNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < 256; ++i)
        names.push_back("materials/object" + std::to_string(i) + "/surface");
    return names;
}

template <typename Name>
void getMaterialOf(benchmark::State& state)
{
    kz::graphics::MaterialManager manager(0, nullptr);
    std::vector<Name> names;
    std::vector<kz::graphics::Material*> held;
    for (const std::string& name : materialNames()) {
        const kz::String text(name.c_str());
        names.emplace_back(text);
        held.push_back(manager.getMaterial(text));
    }
    size_t next = 0;
    for (auto _ : state) {
        kz::graphics::Material* material = manager.getMaterial(names[next]);
        benchmark::DoNotOptimize(material);
        material->release();
        next = (next + 1) % names.size();
    }
    for (kz::graphics::Material* material : held)
        material->release();
}

void getMaterial(benchmark::State& state) { getMaterialOf<kz::String>(state); }
// By a key that carries its hash: the look-up without hashing the name.
void getMaterialByKey(benchmark::State& state) { getMaterialOf<kz::HashKey>(state); }

void stdMapUnderMutex(benchmark::State& state) { zv::bench::lookUpUnderMutex(state, materialNames()); }

BENCHMARK(budgetCacheHit);
BENCHMARK(budgetCacheHitUnlocked);
BENCHMARK(stdLruHit);
BENCHMARK(budgetCacheEvict);
BENCHMARK(stdLruEvict);
BENCHMARK(getMaterial);
BENCHMARK(getMaterialByKey);
BENCHMARK(stdMapUnderMutex);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Mesh budget cache and material look-up",
                        Clock::Real,
                        {{"budget cache hit", "budgetCacheHit", "stdLruHit", TimeOf},
                         {"budget cache hit, unlocked", "budgetCacheHitUnlocked", "stdLruHit", TimeOf},
                         {"budget cache evicting", "budgetCacheEvict", "stdLruEvict", TimeOf},
                         {"getMaterial of a known name", "getMaterial", "stdMapUnderMutex", TimeOf},
                         {"getMaterial of a known key", "getMaterialByKey", "stdMapUnderMutex", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
