// The work manager beside a plain pool of std::threads fed through a condition variable, both with
// the same number of threads: the delay from handing a job over to its start, and the rate at
// which batches of empty jobs are run. Prints the ratios after the table.
#include "kz/base/kzTime.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Measures both pools with the same two methods: one job at a time for the delay until it starts,
// and batches of 1000 for throughput. Each job is a Work, which stores its start time and then
// bumps a shared counter that the bench thread spins on in waitFor. That counter is the only
// completion signal, so a Work may be submitted again, or its counter reset, only after waitFor
// has seen it finish. Engine wraps the work manager with the set-up it needs, and PlainPool is
// self-contained.
constexpr int kThreads = 4;
constexpr int kBatch = 1000;

// The steady clock never steps back, and its readings on the worker and the bench thread can be
// subtracted from each other.
int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The acquire load pairs with the release in Work::finish, so whatever a job wrote before
// finishing is visible once this returns. It spins with yield rather than sleeping, which keeps
// wake-up time of the bench thread out of the batches.
void waitFor(const std::atomic<int>& counter, int target)
{
    while (counter.load(std::memory_order_acquire) < target)
        std::this_thread::yield();
}

// What both pools run: notes its start and counts its end.
struct Work {
    // May stay null, as in the batch benchmarks, and then no clock is read. The counter below has
    // no such test and must be set before the job is submitted.
    std::atomic<int64_t>* m_started = nullptr;
    std::atomic<int>* m_finished = nullptr;

    void start()
    {
        if (m_started != nullptr)
            m_started->store(nowNanoseconds(), std::memory_order_relaxed);
    }
    void finish() { m_finished->fetch_add(1, std::memory_order_release); }
};

class BenchJob : public kz::thread::Job {
public:
    BenchJob() : Job("BenchJob::BenchJob") {}
    int32_t run() override
    {
        m_work.start();
        return 0;
    }
    // Counted here, the last use of the job by its worker, so that it may be handed over again.
    void onDone() override { m_work.finish(); }
    Work m_work;
};

// The baseline: one queue, one lock, one condition variable.
class PlainPool {
public:
    explicit PlainPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { loop(); });
    }
    // Setting the flag under the lock means no worker can miss it between testing its condition
    // and going to sleep. Workers leave as soon as they see it, even with jobs queued, so callers
    // wait for their jobs before destroying the pool.
    ~PlainPool()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // Stores only the pointer, so the caller keeps the Work alive until it has finished. The
    // notification comes after the lock is released, so the woken worker need not block on it.
    void add(Work* work)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back(work);
        }
        m_wake.notify_one();
    }

private:
    void loop()
    {
        for (;;) {
            Work* work = nullptr;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                // The condition covers spurious wake-ups and jobs queued while no worker was
                // waiting.
                m_wake.wait(guard, [this] { return m_quit || !m_queue.empty(); });
                if (m_quit)
                    return;
                work = m_queue.front();
                m_queue.pop_front();
            }
            // Run outside the lock so that other workers can take jobs meanwhile. After finish the
            // submitter may reuse or destroy the Work, so the loop does not touch it again.
            work->start();
            work->finish();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Work*> m_queue;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

struct Engine {
    Engine()
    {
        kz::time::initClock();
        kz::thread::ThreadManager::createInstance();
        m_pool.reset(kz::thread::WorkManager::create(kThreads));
    }
    ~Engine()
    {
        // Reset by hand because the member would otherwise be destroyed after this body, when the
        // thread manager is already gone.
        m_pool.reset();
        kz::thread::ThreadManager::destroyInstance();
    }
    std::unique_ptr<kz::thread::WorkManager> m_pool;
};

// Keeps one job in flight and reuses the same Work throughout. The finish counter is not reset, so
// the third iteration waits for it to reach 3.
template <typename Submit>
void measureLatency(benchmark::State& state, Work& work, Submit submit)
{
    std::atomic<int64_t> started{0};
    std::atomic<int> finished{0};
    work.m_started = &started;
    work.m_finished = &finished;
    int expected = 0;
    for (auto _ : state) {
        const int64_t handedOver = nowNanoseconds();
        submit();
        waitFor(finished, ++expected);
        // Counts from just before submission to the start of the job, leaving out its completion:
        // 5000 ns becomes 0.000005 s. Waiting for the finish first guarantees that the start time
        // read here belongs to this job.
        state.SetIterationTime(static_cast<double>(started.load() - handedOver) * 1e-9);
    }
}

void WorkManagerSubmitToStart(benchmark::State& state)
{
    Engine engine;
    BenchJob job;
    measureLatency(state, job.m_work, [&] { engine.m_pool->addJob(&job, false); });
}
BENCHMARK(WorkManagerSubmitToStart)->UseManualTime()->Iterations(zv::bench::iterations(20000));

void PlainPoolSubmitToStart(benchmark::State& state)
{
    PlainPool pool(kThreads);
    Work work;
    measureLatency(state, work, [&] { pool.add(&work); });
}
BENCHMARK(PlainPoolSubmitToStart)->UseManualTime()->Iterations(zv::bench::iterations(20000));

void WorkManagerEmptyJobs(benchmark::State& state)
{
    Engine engine;
    std::atomic<int> finished{0};
    std::vector<BenchJob> jobs(kBatch);
    for (BenchJob& job : jobs)
        job.m_work.m_finished = &finished;
    for (auto _ : state) {
        // No job of the previous batch can still add to the counter, since waitFor saw all 1000
        // finish.
        finished.store(0);
        for (BenchJob& job : jobs)
            engine.m_pool->addJob(&job, false);
        waitFor(finished, kBatch);
    }
    // Turns batches into jobs, so 100 iterations report 100,000 items.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(WorkManagerEmptyJobs)->Iterations(zv::bench::iterations(100))->UseRealTime();

void PlainPoolEmptyJobs(benchmark::State& state)
{
    PlainPool pool(kThreads);
    std::atomic<int> finished{0};
    std::vector<Work> works(kBatch);
    for (Work& work : works)
        work.m_finished = &finished;
    for (auto _ : state) {
        finished.store(0);
        // Each add takes the lock and signals once, so the batch includes contention between this
        // thread and the workers.
        for (Work& work : works)
            pool.add(&work);
        waitFor(finished, kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(PlainPoolEmptyJobs)->Iterations(zv::bench::iterations(100))->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Work manager against a std::thread pool, both with " + std::to_string(kThreads) + " threads",
                        Clock::Real,
                        {{"submit-to-start latency", "WorkManagerSubmitToStart", "PlainPoolSubmitToStart", TimeOf},
                         {"empty-job batches", "WorkManagerEmptyJobs", "PlainPoolEmptyJobs", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
