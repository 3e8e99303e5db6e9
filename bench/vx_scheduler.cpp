// The online SDK's scheduler beside the plain standard-library forms of the same work: a job
// queued from another thread until it has run on the worker thread, beside a std::mutex and
// std::condition_variable hand-off to a thread of our own (both answer back the same way); and
// 100,000 ready jobs drained by one Dispatch(-1, 0) beside a std::deque<std::function<void()>>
// drain. The scheduler times every job, takes its system and queue locks per job and keeps its
// water marks, so the drain is not expected to come near the deque; the figure says what that
// bookkeeping costs.
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Job.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/SDK.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr int kDrainJobs = 100000;

// The answer a worker gives back to the thread that handed it work.
struct Answer {
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;

    void Give()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_done.notify_one();
    }
    void Await()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_bDone; });
        m_bDone = false;
    }
};

class AnswerJob : public Vexmar::Job {
public:
    explicit AnswerJob(Answer& answer) : Job(0, "AnswerJob"), m_answer(answer) {}
    void Run() override { m_answer.Give(); }

private:
    Answer& m_answer;
};

class CountJob : public Vexmar::Job {
public:
    explicit CountJob(long& count) : Job(0, "CountJob"), m_count(count) {}
    void Run() override { ++m_count; }

private:
    long& m_count;
};

void SchedulerHandOff(benchmark::State& state)
{
    Vexmar::SdkSwitches::SetUsingThreads(true);
    Vexmar::SdkSwitches::SetThreadSafe(true);
    Vexmar::Core* core = Vexmar::Core::AcquireCore();
    Answer answer;
    for (auto _ : state) {
        core->GetScheduler()->Queue(new AnswerJob(answer));
        answer.Await();
    }
    Vexmar::Core::ReleaseCore();
}
BENCHMARK(SchedulerHandOff)->UseRealTime();

void ConditionVariableHandOff(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || !work.empty(); });
            if (work.empty())
                return;
            std::function<void()> item = std::move(work.front());
            work.pop_front();
            lock.unlock();
            item();
            lock.lock();
        }
    });
    Answer answer;
    for (auto _ : state) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            work.emplace_back([&answer] { answer.Give(); });
        }
        wake.notify_one();
        answer.Await();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_one();
    worker.join();
}
BENCHMARK(ConditionVariableHandOff)->UseRealTime();

void SchedulerDrain(benchmark::State& state)
{
    Vexmar::SdkSwitches::SetUsingThreads(false);
    Vexmar::SdkSwitches::SetThreadSafe(false);
    Vexmar::Core* core = Vexmar::Core::AcquireCore();
    Vexmar::Scheduler* scheduler = core->GetScheduler();
    long count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kDrainJobs; ++i)
            scheduler->Queue(new CountJob(count));
        state.ResumeTiming();
        scheduler->Dispatch(-1, 0);
    }
    benchmark::DoNotOptimize(count);
    Vexmar::Core::ReleaseCore();
    Vexmar::SdkSwitches::SetUsingThreads(true);
    Vexmar::SdkSwitches::SetThreadSafe(true);
}
BENCHMARK(SchedulerDrain)->UseRealTime()->Unit(benchmark::kMillisecond);

void DequeDrain(benchmark::State& state)
{
    std::deque<std::function<void()>> work;
    long count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kDrainJobs; ++i)
            work.emplace_back([&count] { ++count; });
        state.ResumeTiming();
        while (!work.empty()) {
            std::function<void()> item = std::move(work.front());
            work.pop_front();
            item();
        }
    }
    benchmark::DoNotOptimize(count);
}
BENCHMARK(DequeDrain)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"SDK scheduler beside standard-library hand-offs",
                        Clock::Real,
                        {{"job queued from another thread until run", "SchedulerHandOff",
                          "ConditionVariableHandOff", TimeOf, atMost(2)},
                         {"100,000 ready jobs drained by one dispatch", "SchedulerDrain", "DequeDrain", TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        Vexmar::SDKStartUp();
        return true;
    };
    hooks.m_tearDown = [] { Vexmar::SDKShutDown(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
