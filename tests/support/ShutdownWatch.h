#pragma once

#include "kz/thread/kzThreadLife.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace zvtest {

// Runs a shutdown step on a thread of its own; a hang fails the whole run at once instead of
// stalling it.
inline void finishesWithin(std::chrono::seconds limit, const char* what, const std::function<void()>& body)
{
    std::packaged_task<void()> task(body);
    std::future<void> finished = task.get_future();
    std::thread runner(std::move(task));
    if (finished.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not finish within %lld s\n", what, static_cast<long long>(limit.count()));
        std::abort();
    }
    runner.join();
}

// A clock for a ThreadLife whose every reading is a second after the one before: a join deadline
// passes after a few readings, without waiting for it.
inline kz::thread::ThreadLife::Clock jumpingClock()
{
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    return [now] { return now->fetch_add(1000000); };
}

} // namespace zvtest
