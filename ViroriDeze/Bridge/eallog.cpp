/*
 * Counts starts and stops so that the first start creates the event log and the last stop destroys
 * it, and sends each message to the installed sink or else to standard output.
 */
#include "ViroriDeze/Bridge/eallog.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <atomic>
#include <cstdio>

namespace Vexmar {

namespace {
std::atomic<int> s_logStarts{0};
std::atomic<EalLogSink*> s_sink{nullptr};
} // namespace

void EalLogInit(std::uint32_t Version)
{
    if (s_logStarts.fetch_add(1) != 0)
        return;
    VX_SYSTEMCHECK(Version == EAL_LOG_VERSION);
    EventLog::StartUp(false);
}

void EalLogShutdown()
{
    if (s_logStarts.fetch_sub(1) != 1)
        return;
    EventLog::ShutDown();
}

void EalLogPrint(std::uint32_t moduleTag, std::uint32_t Level, const char* pMessage, const void*, const void*)
{
    VX_SYSTEMCHECK(Level <= EAL_LOG_ERROR);
    VX_SYSTEMCHECK(pMessage!=NULL);
    if (pMessage == nullptr)
        return;
    // Loaded once, so that a sink exchanged meanwhile cannot turn null between the test and the
    // call.
    if (EalLogSink* sink = s_sink.load(std::memory_order_acquire)) {
        sink->Write(moduleTag, Level, pMessage);
        return;
    }
    // One call per line: the stream's own lock keeps lines of different threads whole.
    std::fprintf(stdout, "%s\n", pMessage);
    // Pushes the line out now, so that it does not wait in the stdio buffer if the process ends
    // abruptly.
    std::fflush(stdout);
}

EalLogSink* EalLogSetSink(EalLogSink* sink)
{
    return s_sink.exchange(sink, std::memory_order_acq_rel);
}

} // namespace Vexmar
