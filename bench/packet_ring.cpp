// Packet ring allocation: pairs of allocate and release of 64 to 1,400 bytes, beside malloc and
// free of the same sizes.

#include "kz/network/kzPacketAllocator.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Sizes spread over 64 to 1,400 bytes in a fixed order.
const std::vector<uint32_t>& sizes()
{
    static std::vector<uint32_t> made = [] {
        std::vector<uint32_t> list;
        uint32_t state = 12345;
        for (int i = 0; i < 4096; ++i) {
            state = state * 1664525u + 1013904223u;
            list.push_back(64 + (state >> 8) % (1400 - 64 + 1));
        }
        return list;
    }();
    return made;
}

// Eight packets in flight, released oldest first, as a socket's send path does.
void PacketRingAllocRelease(benchmark::State& state)
{
    kz::PacketAllocator<kz::network::OutgoingPacket> ring;
    ring.init(1u << 20);
    const std::vector<uint32_t>& list = sizes();
    kz::network::OutgoingPacket* held[8] = {};
    size_t i = 0;
    for (auto _ : state) {
        kz::network::OutgoingPacket*& slot = held[i & 7];
        if (slot != nullptr)
            ring.release(slot);
        slot = ring.allocate(list[i & 4095], 0);
        benchmark::DoNotOptimize(slot);
        ++i;
    }
    for (kz::network::OutgoingPacket* packet : held)
        if (packet != nullptr)
            ring.release(packet);
}
BENCHMARK(PacketRingAllocRelease);

void MallocFree(benchmark::State& state)
{
    const std::vector<uint32_t>& list = sizes();
    void* held[8] = {};
    size_t i = 0;
    for (auto _ : state) {
        void*& slot = held[i & 7];
        std::free(slot);
        slot = std::malloc(list[i & 4095]);
        benchmark::DoNotOptimize(slot);
        ++i;
    }
    for (void* block : held)
        std::free(block);
}
BENCHMARK(MallocFree);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Allocate and release one packet of 64-1,400 bytes",
                        Clock::Real,
                        {{"packet ring", "PacketRingAllocRelease", "MallocFree", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
