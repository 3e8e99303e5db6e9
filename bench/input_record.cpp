// The replay of a 30-minute run whose input changes every 5 ticks in a repeating pattern (21,600
// runs, just inside the record's scratch): the input recorder's compressRecord plus
// decompressRecord, beside the LZMA compressor packing and unpacking the same raw tick words.
// Target: the recorder's round trip at most 1.5x the plain LZMA one.

#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "kz/base/kzLogSink.h"
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/event/kzEventManager.h"
#include "zvBenchLog.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <cstdarg>
#include <memory>
#include <vector>

namespace {

// 30 minutes x 60 seconds x 60 ticks gives 108,000 ticks, and one run for every 5 ticks makes
// 21,600 runs.
constexpr int32_t kTicks = 30 * 60 * 60;
constexpr int32_t kRunLength = 5;
constexpr uint32_t kPatternLength = 37;


// Derives from the recorder to load a ready-made record in place of live input. The copy has no
// bounds check, so the words passed to fill must fit the recorder's tick storage.
class BenchRecorder : public UserInputRecorder {
public:
    explicit BenchRecorder(kz::event::EventOperator* events) : UserInputRecorder(0, events) {}
    void fill(const std::vector<uint32_t>& words)
    {
        std::copy(words.begin(), words.end(), ticks());
        setRecordLength(static_cast<int32_t>(words.size()));
    }
};

struct Bench {
    // Declared before the recorder, whose initialiser takes its address.
    kz::event::EventManager events;
    BenchRecorder recorder{&events};
    std::vector<uint32_t> words;
    std::vector<uint8_t> packed;
    std::vector<uint32_t> unpacked;

    Bench()
    {
        // Levels that move through a fixed pattern, a new word every kRunLength ticks.
        std::vector<uint32_t> pattern;
        // Throttle covers 0 to 7, brake 0 to 3 and both leans -3 to 3. Entry 4 has throttle 20 % 8
        // = 4, brake 0, leanX 12 % 7 - 3 = 2 and leanY 1. Throttle differs between neighbours,
        // even from entry 36 back to entry 0, so two adjacent runs never merge into one.
        for (uint32_t i = 0; i < kPatternLength; ++i) {
            UserInputRecorder::Levels levels;
            levels.throttle = static_cast<int32_t>(i * 5 % 8);
            levels.brake = static_cast<int32_t>(i % 4);
            levels.leanX = static_cast<int32_t>(i * 3 % 7) - 3;
            levels.leanY = static_cast<int32_t>(i % 7) - 3;
            pattern.push_back(UserInputRecorder::packTickWord(levels, static_cast<uint16_t>(i % 3 == 0 ? 0x8000 : 0)));
        }
        // The pattern starts again every 37 x 5 = 185 ticks: tick 184 uses entry 36 and tick 185
        // entry 0.
        for (int32_t t = 0; t < kTicks; ++t)
            words.push_back(pattern[static_cast<size_t>(t / kRunLength) % pattern.size()]);
        recorder.fill(words);
        // Leaves headroom for packed data larger than its input: 432,000 + 6,750 + 1,024 = 439,774
        // bytes.
        packed.resize(words.size() * 4 + words.size() / 16 + 1024);
        unpacked.resize(words.size());
    }
};

std::unique_ptr<Bench> g_bench;

void recorderRoundTrip(benchmark::State& state)
{
    BenchRecorder& recorder = g_bench->recorder;
    for (auto _ : state) {
        // The record is filled once, in the Bench constructor, so each iteration works on what the
        // previous one left. A failed compression skips the decompression and ends the benchmark
        // with an error.
        if (!recorder.compressRecord() || !recorder.decompressRecord()) {
            state.SkipWithError("the record did not round-trip");
            break;
        }
    }
    state.counters["bytes"] = recorder.getCompressedSize();
    // Turns the scratch size back into a run count, taking 218 bytes as fixed and 5 for each run;
    // 21,600 runs correspond to 108,218 bytes.
    state.counters["runs"] = (recorder.getScratchSize() - 218) / 5;
}

void lzmaRawWords(benchmark::State& state)
{
    Bench& bench = *g_bench;
    const int raw = static_cast<int>(bench.words.size() * 4);
    kz::compression::CompressorLZMA lzma;
    int size = 0;
    for (auto _ : state) {
        size = lzma.compressToBuffer(bench.words.data(), raw, bench.packed.data(), static_cast<int>(bench.packed.size()),
                                     255, 127);
        const int back = lzma.decompressToBuffer(bench.packed.data(), size, bench.unpacked.data(), raw, 127);
        // The round trip has to return all 432,000 raw bytes to count.
        if (size <= 0 || back != raw) {
            state.SkipWithError("the raw words did not round-trip");
            break;
        }
    }
    state.counters["bytes"] = size;
}

BENCHMARK(recorderRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(lzmaRawWords)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Replay of a 30-minute run (input changing every 5 ticks)",
                        Clock::Real,
                        {{"compressRecord + decompressRecord against LZMA of the raw words",
                          "recorderRoundTrip", "lzmaRawWords", TimeOf, atMost(1.5)}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        // The sink is replaced before the Bench is built, so log lines from its construction are
        // dropped as well.
        kz::setLogSink(zv::bench::dropLogLine);
        g_bench = std::make_unique<Bench>();
        return true;
    };
    hooks.m_tearDown = [] { g_bench.reset(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
