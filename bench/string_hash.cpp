// Throughput of the engine's string hash beside the standard library's hash on the same texts.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Names the engine hashes all the time: data paths, property and parameter names, node keys.
const char* const kKeys[] = {
    "data:/tracks/desert/canyon_run.trk",
    "data_tex:/textures/bikes/rider_helmet_02_diffuse.dds",
    "config/conf_kz.xml",
    "m_radius",
    "m_linearForce.x",
    "m_enabled",
    "ParameterThreaded",
    "ParameterOrder",
    "OptionMTU",
    "TypeFile",
    "menu_main_button_play",
    "FileManagerThread",
    "Worker",
    "english",
    "physics/bike/suspension/front/damping",
    "id",
};

struct Texts {
    std::vector<kz::String> keys;
    std::vector<std::string_view> views;
    int64_t keyBytes = 0;
    kz::String longText;
    std::string_view longView;

    Texts()
    {
        for (const char* key : kKeys) {
            keys.emplace_back(key);
            views.emplace_back(key);
            keyBytes += static_cast<int64_t>(views.back().size());
        }
        for (int i = 0; longText.getLength() < 60000; ++i)
            longText.append(kKeys[i % (sizeof(kKeys) / sizeof(kKeys[0]))]);
        longView = std::string_view(longText.getData(), longText.getLength());
    }
};

const Texts& texts()
{
    static const Texts instance;
    return instance;
}

void keysHashString(benchmark::State& state)
{
    const Texts& t = texts();
    for (auto _ : state)
        for (const kz::String& key : t.keys)
            benchmark::DoNotOptimize(kz::hashString(key.getData()));
    state.SetBytesProcessed(state.iterations() * t.keyBytes);
}

void keysStringBaseHash(benchmark::State& state)
{
    const Texts& t = texts();
    for (auto _ : state)
        for (const kz::String& key : t.keys)
            benchmark::DoNotOptimize(key.hash());
    state.SetBytesProcessed(state.iterations() * t.keyBytes);
}

void keysStdHash(benchmark::State& state)
{
    const Texts& t = texts();
    const std::hash<std::string_view> hasher;
    for (auto _ : state)
        for (std::string_view key : t.views)
            benchmark::DoNotOptimize(hasher(key));
    state.SetBytesProcessed(state.iterations() * t.keyBytes);
}

void longStringBaseHash(benchmark::State& state)
{
    const Texts& t = texts();
    for (auto _ : state)
        benchmark::DoNotOptimize(t.longText.hash());
    state.SetBytesProcessed(state.iterations() * t.longText.getLength());
}

void longStdHash(benchmark::State& state)
{
    const Texts& t = texts();
    const std::hash<std::string_view> hasher;
    for (auto _ : state)
        benchmark::DoNotOptimize(hasher(t.longView));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.longView.size()));
}

void keysHashStringNoCase(benchmark::State& state)
{
    const Texts& t = texts();
    for (auto _ : state)
        for (std::string_view key : t.views)
            benchmark::DoNotOptimize(kz::hashStringNoCase(key.data(), key.size()));
    state.SetBytesProcessed(state.iterations() * t.keyBytes);
}

// Short minimum times keep the whole program to a few seconds.
BENCHMARK(keysStdHash)->MinTime(0.2);
BENCHMARK(keysHashString)->MinTime(0.2);
BENCHMARK(keysStringBaseHash)->MinTime(0.2);
BENCHMARK(keysHashStringNoCase)->MinTime(0.2);
BENCHMARK(longStdHash)->MinTime(0.2);
BENCHMARK(longStringBaseHash)->MinTime(0.2);

// Prints the usual table, then each engine hash's time as a multiple of the standard hash's time
// on the same texts.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void printRatios() const
    {
        const char* const pairs[][2] = {{"keysHashString", "keysStdHash"},
                                        {"keysStringBaseHash", "keysStdHash"},
                                        {"keysHashStringNoCase", "keysStdHash"},
                                        {"longStringBaseHash", "longStdHash"}};
        for (const auto& pair : pairs) {
            const auto ours = m_times.find(lookupName(pair[0]));
            const auto base = m_times.find(lookupName(pair[1]));
            if (ours == m_times.end() || base == m_times.end() || base->second <= 0)
                continue;
            std::printf("%-22s %.2f x the time of %s\n", pair[0], ours->second / base->second,
                        pair[1]);
        }
    }

private:
    std::string lookupName(const char* function) const
    {
        const std::string prefix = function;
        for (const auto& entry : m_times)
            if (entry.first.compare(0, prefix.size(), prefix) == 0 &&
                (entry.first.size() == prefix.size() || entry.first[prefix.size()] == '/'))
                return entry.first;
        return prefix;
    }

    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
