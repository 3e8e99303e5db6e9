/*
 * Formats log messages for a replaceable sink, or for stderr when none is set, and names result
 * codes. One mutex covers both replacing and calling the sink, so messages from several threads
 * arrive one at a time. A sink must not call log or setLogSink itself, since that would lock the
 * same mutex again.
 */
#include "platform/gfx/gfx.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace gfx {

namespace {

std::mutex& sinkLock()
{
    static std::mutex lock;
    return lock;
}

LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

} // namespace

void setLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> guard(sinkLock());
    currentSink() = std::move(sink);
}

void log(LogLevel level, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters and still end in a zero.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(sinkLock());
    if (currentSink()) {
        currentSink()(level, text);
        return;
    }
    // Indexed by the level's numeric value, so the order must follow the enum.
    static const char* const kLevels[] = {"info", "warning", "error"};
    std::fprintf(stderr, "gfx %s: %s\n", kLevels[static_cast<int>(level)], text);
}

const char* resultName(Result result)
{
    switch (result) {
    case Result::Ok: return "Ok";
    case Result::Occluded: return "Occluded";
    case Result::InvalidArg: return "InvalidArg";
    case Result::InvalidCall: return "InvalidCall";
    case Result::OutOfMemory: return "OutOfMemory";
    case Result::Unsupported: return "Unsupported";
    case Result::NotCurrentlyAvailable: return "NotCurrentlyAvailable";
    case Result::NotFound: return "NotFound";
    case Result::Failed: return "Failed";
    }
    return "?";
}

} // namespace gfx
