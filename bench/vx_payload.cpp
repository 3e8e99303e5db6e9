// The online SDK's payload transforms on 963-byte payloads beside the bare library calls they
// wrap: the zlib framing's compress and decompress (ratio byte, pooled buffers, the object's lock
// and profiling) beside deflate and inflate with their resets on the same bytes; a 10,000-round
// iterated MD5 beside a loop of bare digests; and the packet checksum's pass over a payload
// beside copying it.
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/MD5Checksum.h"
#include "ViroriDeze/Core/ZLibCompression.h"
#include "ViroriDeze/SDK.h"

#include "zvBenchPayload.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kPayload = 963;
constexpr Vexmar::qUnsignedInt32 kRounds = 10000;
// Filled by the set-up hook with kPayload bytes; the benchmarks copy that many from it without
// checking its size.
std::vector<unsigned char> g_payload;

// Compress reads source and fills framed, then Decompress works on framed in place. The source
// stays as it was, so each pass compresses the same bytes.
void ZlibFramingRoundTrip(benchmark::State& state)
{
    Vexmar::ZLibCompression zlib;
    Vexmar::Buffer source(kPayload);
    source.Write(g_payload.data(), kPayload);
    for (auto _ : state) {
        // The capacity is 963 + 64 = 1027 bytes, which leaves room for a framed form longer than
        // the payload. Creating the buffer inside the loop puts its cost in the figure.
        Vexmar::Buffer framed(kPayload + 64);
        zlib.Compress(source, framed);
        zlib.Decompress(framed);
        benchmark::DoNotOptimize(framed.GetData());
    }
}
BENCHMARK(ZlibFramingRoundTrip);

void BareDeflateInflate(benchmark::State& state) { zv::bench::BareDeflateInflateOf(state, g_payload); }
BENCHMARK(BareDeflateInflate);

void IterateChecksum10000(benchmark::State& state)
{
    Vexmar::MD5Checksum md5;
    Vexmar::ByteArray result;
    for (auto _ : state) {
        md5.IterateChecksum(result, "correct horse", kRounds);
        benchmark::DoNotOptimize(result.GetBytes().data());
    }
}
BENCHMARK(IterateChecksum10000);

// Hashes the 13-byte text once, then hashes each digest again. Round 1 reads 13 bytes and the
// other 9,999 rounds read the 16-byte MD5 digest of the round before.
void BareDigestLoop10000(benchmark::State& state)
{
    unsigned char value[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        // EVP_Digest overwrites length with 16, so it has to be set back to 13 for every pass,
        // along with the text. The terminating zero is not hashed.
        unsigned int length = 13;
        std::memcpy(value, "correct horse", length);
        // Input and output can share one buffer because EVP_Digest takes in all the input before
        // it writes the digest.
        for (Vexmar::qUnsignedInt32 i = 0; i < kRounds; ++i)
            EVP_Digest(value, length, value, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BareDigestLoop10000);

void PacketChecksum(benchmark::State& state)
{
    Vexmar::Buffer payload(kPayload);
    payload.Write(g_payload.data(), kPayload);
    for (auto _ : state)
        benchmark::DoNotOptimize(payload.ComputeChecksum(kPayload, 0x5A));
    // Lets the library report bytes per second: 1,000 iterations count as 963,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}
BENCHMARK(PacketChecksum);

void CopyPayload(benchmark::State& state)
{
    // Allocated outside the loop so that only the copying is timed.
    std::vector<unsigned char> target(kPayload);
    for (auto _ : state) {
        std::memcpy(target.data(), g_payload.data(), kPayload);
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy as a dead
        // store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}
BENCHMARK(CopyPayload);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // Only the first two rows carry a limit; the checksum row is a comparison without a target.
    const Ratios ratios{"SDK payload transforms beside the bare library calls",
                        Clock::Real,
                        {{"zlib framing round trip", "ZlibFramingRoundTrip", "BareDeflateInflate", TimeOf, atMost(1.1)},
                         {"iterated MD5, 10,000 rounds", "IterateChecksum10000", "BareDigestLoop10000", TimeOf, atMost(1.5)},
                         {"packet checksum of a payload beside copying it", "PacketChecksum", "CopyPayload", TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        g_payload = zv::bench::MakeMessagePayload(kPayload);
        Vexmar::SDKStartUp();
        return true;
    };
    hooks.m_tearDown = [] { Vexmar::SDKShutDown(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
