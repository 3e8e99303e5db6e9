// The online SDK's platform base on its hot paths, each beside the plain library call it wraps:
// the SDK time against the monotonic clock, its owner-tracking lock against a recursive mutex,
// and a composed event-log line (handed to an output that drops it) against formatting the same
// text with snprintf.
#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// Passing the result to DoNotOptimize keeps the call from being discarded as unused.
void SdkTimeGetTime(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Vexmar::Time::GetTime());
}
BENCHMARK(SdkTimeGetTime);

void ClockGettimeMonotonic(benchmark::State& state)
{
    for (auto _ : state) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(ClockGettimeMonotonic);

// The section is local to the one thread that runs this, so the figure is the cost of an
// uncontended enter and leave. The clobber between them stops the compiler from carrying memory
// values across the pair.
void SdkCriticalSectionEnterLeave(benchmark::State& state)
{
    Vexmar::CriticalSection section;
    for (auto _ : state) {
        section.Enter();
        benchmark::ClobberMemory();
        section.Leave();
    }
}
BENCHMARK(SdkCriticalSectionEnterLeave);

// Has the same shape as the SDK case, uncontended and with the same clobber, so the two differ
// only in the lock.
void StdRecursiveMutexLockUnlock(benchmark::State& state)
{
    std::recursive_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(StdRecursiveMutexLockUnlock);

// Touches the finished line and discards it, so the log benchmark measures composing the text and
// not writing it anywhere.
class DroppedLines : public Vexmar::LogOutput {
public:
    void Write(const Vexmar::String& line, Vexmar::qUnsignedInt32) override { benchmark::DoNotOptimize(line.CStr()); }
};

// Starts and shuts down the event log within each call because main passes no hooks. Both steps
// lie outside the timed loop, as does installing the output.
void EventLogLineComposed(benchmark::State& state)
{
    Vexmar::EventLog::StartUp(false);
    Vexmar::EventLog* log = Vexmar::EventLog::GetInstance();
    log->SetOutput(new DroppedLines());
    for (auto _ : state)
        log->Printf(Vexmar::EventLog::Warning, "Connection to %s lost after %d ms (%u packets)", "station-7", 1500, 42u);
    Vexmar::EventLog::ShutDown();
}
BENCHMARK(EventLogLineComposed);

void SnprintfSameLine(benchmark::State& state)
{
    // The line comes to 65 characters, far below 4096, so nothing is cut off.
    char line[4096];
    for (auto _ : state) {
        // The level prefix is spelled out in the format here, where the log call passes its level
        // as an argument. Wording and values must stay the same in both, or the ratio compares
        // different work.
        std::snprintf(line, sizeof(line), "(Warning) Connection to %s lost after %d ms (%u packets)", "station-7", 1500,
                      42u);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(SnprintfSameLine);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // No row has a limit, so these ratios are informative only. The strings must match the
    // registered function names.
    const Ratios ratios{"SDK platform base beside the library calls it wraps",
                        Clock::Real,
                        {{"SDK time", "SdkTimeGetTime", "ClockGettimeMonotonic", TimeOf},
                         {"SDK critical section", "SdkCriticalSectionEnterLeave", "StdRecursiveMutexLockUnlock", TimeOf},
                         {"event-log line", "EventLogLineComposed", "SnprintfSameLine", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
