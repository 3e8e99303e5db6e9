/*
 * Routes log messages to one process-wide replaceable sink, or prints them to stderr while none is
 * set; failed assertions take the same path before aborting.
 */
#include "kz/base/kzLogSink.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kz {

namespace {

std::atomic<LogSink> s_sink{nullptr};

} // namespace

// Returns the sink that was replaced, so a caller can put it back; null brings back the stderr
// output.
LogSink setLogSink(LogSink sink)
{
    return s_sink.exchange(sink, std::memory_order_acq_rel);
}

bool hasLogSink()
{
    return s_sink.load(std::memory_order_acquire) != nullptr;
}

void logMessageV(int stream, int user, int level, const char* file, const char* function, int line,
                 const char* format, va_list args)
{
    // Loaded once into a local, so a concurrent setLogSink(nullptr) cannot clear the pointer
    // between test and call.
    if (LogSink sink = s_sink.load(std::memory_order_acquire)) {
        sink(stream, user, level, file, function, line, format, args);
        return;
    }
    if (format != nullptr)
        std::vfprintf(stderr, format, args);
}

void logMessage(int stream, int user, int level, const char* file, const char* function, int line,
                const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logMessageV(stream, user, level, file, function, line, format, args);
    va_end(args);
}

void assertionFailed(const char* file, const char* function, int line, const char* condition)
{
    logMessage(1, 1, 5, file, function, line, "Assertion failed: %s (%s:%d)\n", condition, file, line);
    std::abort();
}

} // namespace kz
