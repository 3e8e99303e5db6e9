// The online SDK's allocation paths beside the heap calls they stand in for: a fixed-size pool's
// allocate and free of 1024-byte blocks beside malloc and free of the same size, on one thread and
// on four sharing the pool; and the allocation bridge's 64-byte plain blocks beside malloc and
// free. The pool pays its recursive lock on every call and the bridge pays the memory manager's
// lock, its header and its water mark, so neither is expected to beat a thread-caching heap; the
// figures say what those costs come to.
#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr std::size_t kBlock = 1024;
Vexmar::FixedSizeMemoryPool* g_pool = nullptr;

void PoolAllocateFree(benchmark::State& state)
{
    for (auto _ : state) {
        void* block = g_pool->Allocate();
        benchmark::DoNotOptimize(block);
        g_pool->Free(block);
    }
}
BENCHMARK(PoolAllocateFree);
BENCHMARK(PoolAllocateFree)->Threads(4);

void MallocFree1024(benchmark::State& state)
{
    for (auto _ : state) {
        void* block = std::malloc(kBlock);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(MallocFree1024);
BENCHMARK(MallocFree1024)->Threads(4);

void EalMemAllocFree64(benchmark::State& state)
{
    for (auto _ : state) {
        void* block = Vexmar::EalMemAlloc(64, 4, 0, Vexmar::kSdkModuleTag, Vexmar::EAL_MEM_ALLOC_PLAIN, "qAllocFree",
                                          __FILE__, __LINE__);
        benchmark::DoNotOptimize(block);
        Vexmar::EalMemFree(block, Vexmar::EAL_MEM_FREE_PLAIN);
    }
}
BENCHMARK(EalMemAllocFree64);

void MallocFree64(benchmark::State& state)
{
    for (auto _ : state) {
        void* block = std::malloc(64);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(MallocFree64);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"SDK allocation beside the heap",
                        Clock::Real,
                        {{"pool 1024-byte block, one thread", "PoolAllocateFree", "MallocFree1024", TimeOf},
                         {"pool 1024-byte block, four threads", "PoolAllocateFree/threads:4", "MallocFree1024/threads:4",
                          TimeOf},
                         {"bridge 64-byte block", "EalMemAllocFree64", "MallocFree64", TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        Vexmar::EalMemInit(Vexmar::EAL_MEM_VERSION);
        g_pool = new Vexmar::FixedSizeMemoryPool(Vexmar::FixedSizeMemoryPool::RoundedBlockSize(kBlock), 32);
        return true;
    };
    hooks.m_tearDown = [] {
        delete g_pool;
        g_pool = nullptr;
        Vexmar::EalMemShutdown();
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
