// Binary DB load of one node holding many values (10k, 20k, 40k and 80k, keys stored as hashes).
// Every iteration loads 80k values in all (the node of n values 80k / n times), so the times of
// the four sizes are times per value side by side: a load that is linear in the node's size keeps
// them level. Prints each size's time per value as a multiple of the 10k node's.
//
// Freed memory stays with the process while the program runs: every load allocates a tree and
// frees it, and without this the larger trees would be handed fresh pages by the system at every
// load, which measures the system's page faults rather than the loader.

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kValuesPerIteration = 80000;
const int kSizes[] = {10000, 20000, 40000, 80000};

using Bytes = std::vector<unsigned char>;

// A root node with `count` DWORD values under hashed keys, in the stored binary form.
Bytes nodeWithValues(int count)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    {
        kz::ByteWriter writer(out);
        writer.u8(1).u8(0).u32(0x600D);
        for (int i = 0; i < count; ++i)
            writer.u8(1).u8(0).u32(0x10000u + uint32_t(i) * 2654435761u).u8(3).u16(4).u32(uint32_t(i));
        writer.u8(0).u8(0);
    }
    return Bytes(out.getData(), out.getData() + out.getSize());
}

std::map<int, Bytes>& nodes()
{
    static std::map<int, Bytes> made;
    return made;
}

void loadNode(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Bytes& bytes = nodes()[count];
    for (auto _ : state) {
        for (int load = 0; load < kValuesPerIteration / count; ++load) {
            kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                                kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
            kz::DBLoader loader;
            std::unique_ptr<kz::DBNode> node(loader.load(&in));
            if (node == nullptr || node->valueList().getCount() != count) {
                state.SkipWithError("the node did not load whole");
                return;
            }
        }
    }
    state.counters["per value"] = benchmark::Counter(double(kValuesPerIteration),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

BENCHMARK(loadNode)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Time per value of a node's load against the 10k node's",
                        Clock::Cpu,
                        {{"20k values", "loadNode/20000", "loadNode/10000", TimeOf, atMost(2)},
                         {"40k values", "loadNode/40000", "loadNode/10000", TimeOf, atMost(2)},
                         {"80k values", "loadNode/80000", "loadNode/10000", TimeOf, atMost(2)}}};
    return zvBenchMain(argc, argv, ratios, {[] {
                           mallopt(M_MMAP_THRESHOLD, 1 << 30);
                           mallopt(M_TRIM_THRESHOLD, 1 << 30);
                           for (int size : kSizes)
                               nodes()[size] = nodeWithValues(size);
                           return true;
                       }});
}
