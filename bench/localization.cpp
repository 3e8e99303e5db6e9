// Localised text look-ups of 20,000 ids through the localizator (hash of the id, shared lock, one
// bucket chain), with std::unordered_map<std::string, std::string> of the same texts as the
// baseline; single-threaded and from four threads at once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "kz/localization/kzLocalizatorImpl.h"

#include "zvBenchRatio.h"

namespace {

constexpr int kIdCount = 20000;

// m_ids and m_texts run in parallel: entry i of one belongs to entry i of the other. m_order holds
// indexes into both.
struct Texts {
    std::vector<std::string> m_ids;
    std::vector<std::string> m_texts;
    // Look-up order, shuffled so that neither side walks its table in insertion order.
    std::vector<int> m_order;
};

const Texts& texts()
{
    // Built on the first call, which setUp makes, so the cost stays out of the timed loops. The
    // fixed seed gives the same ids on every run.
    static const Texts texts = [] {
        Texts made;
        std::mt19937 random(20250118);
        static const char* const kWords[] = {"MENU", "EDITOR", "TRACK", "BIKE", "OPTIONS", "ONLINE", "HELP"};
        for (int i = 0; i < kIdCount; ++i) {
            // The seven words give at most 49 prefixes, so many repeat; the index at the end is
            // what makes each id unique, as in "MENU_BIKE_TEXT_42".
            made.m_ids.push_back(std::string(kWords[random() % 7]) + "_" + kWords[random() % 7] + "_TEXT_" +
                                 std::to_string(i));
            made.m_texts.push_back("Localised text number " + std::to_string(i));
            made.m_order.push_back(i);
        }
        std::shuffle(made.m_order.begin(), made.m_order.end(), random);
        return made;
    }();
    return texts;
}

// Both tables are filled by setUp and then only looked up by the benchmarks, which is what lets
// four threads share the map without a lock.
kz::localization::LocalizatorImpl* g_localizator = nullptr;
std::unordered_map<std::string, std::string>* g_map = nullptr;

bool setUp()
{
    const Texts& data = texts();
    g_localizator = new kz::localization::LocalizatorImpl(126);
    g_map = new std::unordered_map<std::string, std::string>();
    for (int i = 0; i < kIdCount; ++i) {
        g_localizator->addString(kz::String(data.m_ids[i].c_str()), new kz::String(data.m_texts[i].c_str()));
        g_map->emplace(data.m_ids[i], data.m_texts[i]);
    }
    // Both tables must hold all 20,000 entries. A repeated id would leave the map short, since
    // emplace keeps the first entry and ignores the second.
    return g_localizator->getStringCount() == kIdCount && g_map->size() == kIdCount;
}

void tearDown()
{
    delete g_localizator;
    delete g_map;
}

void lookUpLocalizator(benchmark::State& state)
{
    const Texts& data = texts();
    for (auto _ : state) {
        // Adding up the lengths makes each look-up reach the text it found, and DoNotOptimize
        // keeps the sum from being dropped as unused.
        size_t length = 0;
        for (int i : data.m_order)
            length += g_localizator->getString(data.m_ids[i].c_str()).getLength();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kIdCount);
}

void lookUpUnorderedMap(benchmark::State& state)
{
    const Texts& data = texts();
    for (auto _ : state) {
        size_t length = 0;
        for (int i : data.m_order) {
            // The key is already a std::string, so the baseline builds no temporary for a look-up.
            const auto found = g_map->find(data.m_ids[i]);
            // A missing id would add nothing; setUp has already checked that the map is complete.
            length += found == g_map->end() ? 0 : found->second.size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kIdCount);
}

BENCHMARK(lookUpUnorderedMap)->Name("lookUp/std::unordered_map")->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(lookUpLocalizator)->Name("lookUp/LocalizatorImpl")->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
// The same two functions again, each run by four threads at once over the shared tables.
// Wall-clock time is used so that waiting on a lock is counted too.
BENCHMARK(lookUpUnorderedMap)->Name("lookUp/std::unordered_map")->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3))->Threads(4)->UseRealTime();
BENCHMARK(lookUpLocalizator)->Name("lookUp/LocalizatorImpl")->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3))->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The names must match those given at registration, with "/threads:4" for the threaded runs.
    // The limits are 1.2 times the map's time for one thread and 1.5 times for four.
    const Ratios ratios{"The localizator against std::unordered_map<std::string, std::string> on the same 20,000 ids",
                        Clock::Real,
                        {{"look-up", "lookUp/LocalizatorImpl", "lookUp/std::unordered_map", TimeOf, atMost(1.2)},
                         {"look-up, 4 threads", "lookUp/LocalizatorImpl/threads:4",
                          "lookUp/std::unordered_map/threads:4", TimeOf, atMost(1.5)}}};
    return zvBenchMain(argc, argv, ratios, {setUp, tearDown});
}
