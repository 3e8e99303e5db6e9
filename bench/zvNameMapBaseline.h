#pragma once

// The baseline of the look-ups by name: a std::unordered_map of strings to counted objects under a
// std::mutex, finding a name and taking a reference as the engine's caches do. Header-only, because
// every bench/*.cpp is built into a program of its own.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zv::bench {

inline void lookUpUnderMutex(benchmark::State& state, const std::vector<std::string>& names)
{
    struct Counted {
        std::atomic<int> m_count{1};
    };
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Counted>> map;
    for (const std::string& name : names)
        map.emplace(name, std::make_unique<Counted>());
    size_t next = 0;
    for (auto _ : state) {
        Counted* found;
        {
            std::lock_guard<std::mutex> hold(mutex);
            found = map.find(names[next])->second.get();
            found->m_count.fetch_add(1, std::memory_order_relaxed);
        }
        benchmark::DoNotOptimize(found);
        found->m_count.fetch_sub(1, std::memory_order_acq_rel);
        next = (next + 1) % names.size();
    }
}

} // namespace zv::bench
