// A 2,000,000-byte title download delivered in 16 KiB pieces, as the HTTP transfer hands them
// over: into the storage services' memory sink (which starts at 1024 bytes and grows) beside
// std::vector::insert of the same pieces into a vector that also starts empty. Prints the sink's
// time as a multiple of the vector's.

#include "kz/online/stats/gmvclient/kzBufferHTTPWriter.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kDownloadBytes = 2000000;
constexpr uint32_t kPieceBytes = 16 * 1024;

const std::vector<uint8_t>& download()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out(kDownloadBytes);
        uint32_t seed = 2026;
        for (uint8_t& byte : out) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(seed >> 24);
        }
        return out;
    }();
    return bytes;
}

template <typename Deliver>
void deliverPieces(Deliver&& deliver)
{
    const uint8_t* data = download().data();
    for (uint32_t at = 0; at < kDownloadBytes; at += kPieceBytes)
        deliver(data + at, std::min(kPieceBytes, kDownloadBytes - at));
}

void vectorInsert(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<uint8_t> body;
        deliverPieces([&](const uint8_t* piece, uint32_t size) { body.insert(body.end(), piece, piece + size); });
        benchmark::DoNotOptimize(body.data());
        benchmark::ClobberMemory();
        if (body.size() != kDownloadBytes)
            state.SkipWithError("the vector did not take every byte");
    }
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
}

void bufferWriter(benchmark::State& state)
{
    for (auto _ : state) {
        kz::online::BufferHTTPWriter sink;
        deliverPieces([&](const uint8_t* piece, uint32_t size) { sink.Write(piece, size); });
        benchmark::DoNotOptimize(sink.getData());
        benchmark::ClobberMemory();
        if (sink.getSize() != kDownloadBytes)
            state.SkipWithError("the sink did not take every byte");
    }
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
}

BENCHMARK(vectorInsert)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(bufferWriter)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"A title download into the memory sink against std::vector::insert of the same pieces",
                        Clock::Real,
                        {{"memory sink, 16 KiB pieces", "bufferWriter", "vectorInsert", TimeOf}}};
    // The download's bytes are made before timing starts.
    return zvBenchMain(argc, argv, ratios, {[] { return !download().empty(); }});
}
