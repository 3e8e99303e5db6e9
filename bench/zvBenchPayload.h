#pragma once

// The message-like payload the SDK's payload benchmarks share, and the bare zlib round trip they
// hold the SDK's transforms against.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace zv::bench {

// Records of a message stream: repeated field names and small numbers among random bytes, so that
// zlib finds something to shrink without finding everything.
inline std::vector<unsigned char> MakeMessagePayload(std::size_t size)
{
    std::mt19937 random(963);
    std::vector<unsigned char> bytes;
    static const char* const names[] = {"station", "score", "track", "ghost", "rank"};
    while (bytes.size() < size) {
        const char* name = names[random() % 5];
        bytes.insert(bytes.end(), name, name + std::strlen(name));
        for (int i = 0; i < 6; ++i)
            bytes.push_back(static_cast<unsigned char>(random() % (i < 3 ? 10 : 256)));
    }
    bytes.resize(size);
    return bytes;
}

// deflate with its reset, then inflate with its reset, of the payload, per iteration.
inline void BareDeflateInflateOf(benchmark::State& state, std::vector<unsigned char>& payload)
{
    z_stream deflater{};
    z_stream inflater{};
    deflateInit(&deflater, Z_DEFAULT_COMPRESSION);
    inflateInit(&inflater);
    std::vector<unsigned char> packed(2 * payload.size() + 64);
    std::vector<unsigned char> unpacked(4 * payload.size());
    for (auto _ : state) {
        deflateReset(&deflater);
        deflater.next_in = payload.data();
        deflater.avail_in = static_cast<uInt>(payload.size());
        deflater.next_out = packed.data();
        deflater.avail_out = static_cast<uInt>(packed.size());
        deflate(&deflater, Z_FINISH);
        inflateReset(&inflater);
        inflater.next_in = packed.data();
        inflater.avail_in = static_cast<uInt>(deflater.total_out);
        inflater.next_out = unpacked.data();
        inflater.avail_out = static_cast<uInt>(unpacked.size());
        inflate(&inflater, Z_SYNC_FLUSH);
        benchmark::DoNotOptimize(unpacked.data());
    }
    deflateEnd(&deflater);
    inflateEnd(&inflater);
}

} // namespace zv::bench
