// Uncontended enter/leave of the engine's spin critical section beside std::mutex lock/unlock on
// the same thread; prints the ratio of the two after the table.
#include "kz/base/kzSpinCriticalSection.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

void SpinCriticalSectionEnterLeave(benchmark::State& state)
{
    kz::thread::SpinCriticalSection section;
    for (auto _ : state) {
        section.enter();
        benchmark::ClobberMemory();
        section.leave();
    }
}
BENCHMARK(SpinCriticalSectionEnterLeave);

void StdMutexLockUnlock(benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(StdMutexLockUnlock);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Uncontended enter+leave on one thread",
                        Clock::Real,
                        {{"spin section", "SpinCriticalSectionEnterLeave", "StdMutexLockUnlock", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
