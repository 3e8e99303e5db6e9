// Frame pacing of the main loop over 600 real frames (ten seconds at 60 Hz) in its free pacing
// mode, beside a plain loop that sleeps to absolute 16,666 microsecond deadlines. Each frame does
// the same millisecond of work in both. The figure is the deviation of the interval between frame
// starts from 16,666 microseconds: its 50th and 99th percentiles and maximum are printed as
// counters, and the 99th percentile is the benchmark's time, so the ratio line compares those.

#include "Source/tMainLoop.h"
#include "kz/base/kzTime.h"
#include "kz/thread/kzThread.h"
#include "platform/os/osThread.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr int64_t kTick = 16666;
constexpr int64_t kWork = 1000;

int64_t nowMicroseconds()
{
    return static_cast<int64_t>(kz::time::getMicroseconds());
}

void work()
{
    const int64_t end = nowMicroseconds() + kWork;
    while (nowMicroseconds() < end) {
    }
}

// Deviations of the intervals between successive starts from one tick, in microseconds.
void report(benchmark::State& state, const std::vector<int64_t>& starts)
{
    std::vector<int64_t> deviations;
    for (size_t i = 1; i < starts.size(); ++i)
        deviations.push_back(std::llabs(starts[i] - starts[i - 1] - kTick));
    std::sort(deviations.begin(), deviations.end());
    const auto at = [&](double q) { return double(deviations[size_t(q * double(deviations.size() - 1))]); };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = double(deviations.back());
    // The ratio compares the 99th percentiles; a perfect loop would read zero, so one microsecond
    // is added to both sides.
    state.SetIterationTime((at(0.99) + 1.0) * 1e-6);
}

class BenchHost : public MainLoopHost {
public:
    MainLoop* m_loop = nullptr;
    std::vector<int64_t> m_starts;

    int64_t getMicroseconds() override { return nowMicroseconds(); }
    void sleepOneMillisecond() override { kz::thread::sleep(1); }
    void sleepMicroseconds(int64_t microseconds) override { platform::os::sleepUs(static_cast<uint64_t>(microseconds)); }
    void signalRow(int32_t) override {}
    void waitRow(int32_t) override {}
    void waitFrameGate() override {}
    void setRenderOnlyRequest() override {}
    void updateEvents() override
    {
        m_starts.push_back(m_loop->getFrameStart());
        work();
    }
    void onFrameEnd(uint32_t frameIndex) override
    {
        if (frameIndex + 1 >= kFrames)
            m_loop->stop();
    }
};

void MainLoopTicks(benchmark::State& state)
{
    for (auto _ : state) {
        BenchHost host;
        MainLoop loop(host);
        host.m_loop = &loop;
        host.m_starts.reserve(kFrames);
        loop.run();
        report(state, host.m_starts);
    }
}

void PlainSleepTicks(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int64_t> starts;
        starts.reserve(kFrames);
        auto deadline = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            starts.push_back(nowMicroseconds());
            work();
            deadline += std::chrono::microseconds(kTick);
            std::this_thread::sleep_until(deadline);
        }
        report(state, starts);
    }
}

BENCHMARK(MainLoopTicks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainSleepTicks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    kz::time::initClock();
    zv::bench::Ratios ratios;
    ratios.m_title = "99th percentile of the tick deviation";
    ratios.m_lines = {{"main loop", "MainLoopTicks", "PlainSleepTicks", zv::bench::TimeOf, zv::bench::atMost(1.5)}};
    return zvBenchMain(argc, argv, ratios);
}
