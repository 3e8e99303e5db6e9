// Throughput of the engine's string hash beside the standard library's hash on the same texts.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <functional>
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

// Both containers hold the same texts in the same order, so every benchmark over the keys does the
// same work per iteration. The views point at the literals in kKeys, while longView points into
// longText, which therefore must not change once the constructor is done.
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
            // Counts characters without the terminating zero; the key benchmarks turn it into
            // their bytes per second.
            keyBytes += static_cast<int64_t>(views.back().size());
        }
        // Appends the keys in turn, starting again at the first after the sixteenth, and stops at
        // the first length of 60000 or more. The text can therefore end a little above that
        // figure, by less than one key.
        for (int i = 0; longText.getLength() < 60000; ++i)
            longText.append(kKeys[i % (sizeof(kKeys) / sizeof(kKeys[0]))]);
        // Taken after the last append, since growing the string may move its buffer and leave an
        // earlier view dangling.
        longView = std::string_view(longText.getData(), longText.getLength());
    }
};

const Texts& texts()
{
    // Built on the first call. Each benchmark calls texts() ahead of its timing loop, so making
    // the strings is not measured.
    static const Texts instance;
    return instance;
}

void keysHashString(benchmark::State& state)
{
    const Texts& t = texts();
    // One iteration hashes all sixteen keys, which is why the byte count below multiplies by
    // keyBytes. DoNotOptimize keeps the compiler from dropping hashes whose results nobody reads.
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

// Goes over the views and passes each length explicitly, whereas keysHashString passes only a
// character pointer.
void keysHashStringNoCase(benchmark::State& state)
{
    const Texts& t = texts();
    for (auto _ : state)
        for (std::string_view key : t.views)
            benchmark::DoNotOptimize(kz::hashStringNoCase(key.data(), key.size()));
    state.SetBytesProcessed(state.iterations() * t.keyBytes);
}

// Short minimum times keep the whole program to a few seconds.
BENCHMARK(keysStdHash)->MinTime(zv::bench::minTime(0.2));
BENCHMARK(keysHashString)->MinTime(zv::bench::minTime(0.2));
BENCHMARK(keysStringBaseHash)->MinTime(zv::bench::minTime(0.2));
BENCHMARK(keysHashStringNoCase)->MinTime(zv::bench::minTime(0.2));
BENCHMARK(longStdHash)->MinTime(zv::bench::minTime(0.2));
BENCHMARK(longStringBaseHash)->MinTime(zv::bench::minTime(0.2));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The second and third strings of a row are the names BENCHMARK registers, which are the
    // function names; renaming a function means changing its rows too.
    const Ratios ratios{"Engine hashes against the standard hash on the same texts",
                        Clock::Real,
                        {{"keysHashString", "keysHashString", "keysStdHash", TimeOf},
                         {"keysStringBaseHash", "keysStringBaseHash", "keysStdHash", TimeOf},
                         {"keysHashStringNoCase", "keysHashStringNoCase", "keysStdHash", TimeOf},
                         {"longStringBaseHash", "longStringBaseHash", "longStdHash", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
