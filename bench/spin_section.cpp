// Uncontended enter/leave of the engine's spin critical section beside std::mutex lock/unlock on
// the same thread; prints the ratio of the two after the table.
#include "kz/thread/kzSpinCriticalSection.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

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

// Keeps each benchmark's time per iteration to print the comparison after the console table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_nsPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio() const
    {
        auto spin = m_nsPerIteration.find("SpinCriticalSectionEnterLeave");
        auto mutex = m_nsPerIteration.find("StdMutexLockUnlock");
        if (spin == m_nsPerIteration.end() || mutex == m_nsPerIteration.end() || mutex->second <= 0)
            return;
        std::printf("spin section / std::mutex: %.2f (%.2f ns vs %.2f ns per enter+leave)\n",
                    spin->second / mutex->second, spin->second, mutex->second);
    }

private:
    std::map<std::string, double> m_nsPerIteration;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
