#pragma once

#include <cstdint>

// The SDK's log bridge: counted start and stop of the event log, and the one place where SDK log
// lines leave the SDK. Lines go to standard output unless the host installs a sink of its own.
namespace Vexmar {

constexpr std::uint32_t EAL_LOG_VERSION = 1;

// Bridge levels; the SDK's own levels are mapped onto these by its log output.
enum EalLogLevel : std::uint32_t {
    EAL_LOG_TRACE = 0,
    EAL_LOG_INFO = 1,
    EAL_LOG_WARNING = 2,
    EAL_LOG_ERROR = 4,
};

// The first start checks the version and creates the event log; the last stop destroys it.
void EalLogInit(std::uint32_t version);
void EalLogShutdown();

// Writes the message and a line feed. The two trailing arguments are accepted and ignored.
void EalLogPrint(std::uint32_t moduleTag, std::uint32_t level, const char* message, const void* unused1,
                 const void* unused2);

// Where a host wants the lines instead of standard output. Write receives one line without its
// line feed, from any thread, and must keep each line whole.
class EalLogSink {
public:
    virtual ~EalLogSink() = default;
    virtual void Write(std::uint32_t moduleTag, std::uint32_t level, const char* line) = 0;
};

// Installs the sink (null restores standard output); returns the one that was in place.
EalLogSink* EalLogSetSink(EalLogSink* sink);

} // namespace Vexmar
