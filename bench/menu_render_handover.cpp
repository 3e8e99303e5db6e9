// The Menu row's hand-over of its finished frame to the Render row (the engine semaphore, then the
// ready flag waited on as an atomic) beside a mutex and condition-variable hand-over between the
// same two threads. One iteration is one frame: this thread publishes as the Menu row, a second
// thread takes the frame as the Render row, clears the flag as the main thread does between
// frames and answers through a semaphore that both sides share, so that only the hand-over differs.
#include "kz/thread/kzSemaphore.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

namespace {

void SemaphoreAndFlagHandover(benchmark::State& state)
{
    std::unique_ptr<kz::thread::Semaphore> semaphore(
        kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount));
    std::atomic<uint8_t> ready{0};
    std::atomic<bool> quit{false};
    std::binary_semaphore answer(0);
    std::thread render([&] {
        for (;;) {
            semaphore->wait();
            uint8_t value = ready.load(std::memory_order_acquire);
            while (value == 0) {
                ready.wait(0, std::memory_order_acquire);
                value = ready.load(std::memory_order_acquire);
            }
            if (quit.load(std::memory_order_relaxed))
                return;
            ready.store(0, std::memory_order_relaxed);
            answer.release();
        }
    });
    for (auto _ : state) {
        ready.store(1, std::memory_order_release);
        ready.notify_all();
        semaphore->signal();
        answer.acquire();
    }
    quit.store(true, std::memory_order_relaxed);
    ready.store(1, std::memory_order_release);
    ready.notify_all();
    semaphore->signal();
    render.join();
}
BENCHMARK(SemaphoreAndFlagHandover)->UseRealTime();

void MutexAndConditionHandover(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    bool quit = false;
    std::binary_semaphore answer(0);
    std::thread render([&] {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return ready; });
            if (quit)
                return;
            ready = false;
            hold.unlock();
            answer.release();
        }
    });
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ready = true;
        }
        changed.notify_one();
        answer.acquire();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        ready = true;
        quit = true;
    }
    changed.notify_one();
    render.join();
}
BENCHMARK(MutexAndConditionHandover)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Menu-to-Render frame hand-over between two threads",
                        Clock::Real,
                        {{"semaphore and flag", "SemaphoreAndFlagHandover", "MutexAndConditionHandover", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
