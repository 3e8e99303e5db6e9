#pragma once

// The engine's log lines in a command-line tool. A tool shows only what a person running the build
// must read: lines at its chosen level and above go to standard error, each on a line of its own,
// and the errors among them are counted, so that the tool can fail on them.

#include "kz/base/kzLogSink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace toollog {

// Levels as the log calls number them.
constexpr int kWarning = 3;
constexpr int kError = 4;

inline std::atomic<int> g_minimumLevel{kWarning};
inline std::atomic<int> g_errors{0};

inline void sink(int, int, int level, const char*, const char*, int, const char* format, va_list args)
{
    if (format == nullptr || level < g_minimumLevel.load(std::memory_order_relaxed))
        return;
    if (level >= kError)
        g_errors.fetch_add(1, std::memory_order_relaxed);
    char text[2048];
    std::vsnprintf(text, sizeof(text), format, args);
    const size_t length = std::strlen(text);
    std::fputs(text, stderr);
    if (length == 0 || text[length - 1] != '\n')
        std::fputc('\n', stderr);
}

// From now on the engine's lines below minimumLevel are dropped and the others shown.
inline void install(int minimumLevel)
{
    g_minimumLevel.store(minimumLevel, std::memory_order_relaxed);
    kz::setLogSink(&sink);
}

// The error lines shown so far.
inline int errors()
{
    return g_errors.load(std::memory_order_relaxed);
}

} // namespace toollog
