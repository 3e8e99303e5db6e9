#include "ViroriDeze/Platform/Core/TraceLog.h"

#include "ViroriDeze/Platform/Core/OutputFormat.h"

namespace Vexmar {

namespace {
std::atomic<int> s_traceLogStarts{0};
std::atomic<TraceLog*> s_pTraceLog{nullptr};
} // namespace

void TraceLog::StartUp()
{
    if (s_traceLogStarts.fetch_add(1) == 0)
        s_pTraceLog.store(new TraceLog(), std::memory_order_release);
}

void TraceLog::ShutDown()
{
    if (s_traceLogStarts.fetch_sub(1) == 1)
        delete s_pTraceLog.exchange(nullptr, std::memory_order_acq_rel);
}

TraceLog* TraceLog::GetInstance()
{
    return s_pTraceLog.load(std::memory_order_acquire);
}

bool TraceLog::Admits(qUnsignedInt32 uiMask)
{
    const TraceLog* log = GetInstance();
    return log != nullptr && (log->GetMask() & uiMask) != 0;
}

TraceLog::TraceLog() : Log(new LogBridgeOutput(), new OutputFormat(), TRACE_ALWAYS) {}

void TraceLog::BeginNested()
{
    OutputFormat* format = GetOutputFormat();
    format->SetIndentation(format->GetIndentation() + 2);
}

void TraceLog::EndNested()
{
    OutputFormat* format = GetOutputFormat();
    const qUnsignedInt32 indentation = format->GetIndentation();
    format->SetIndentation(indentation < 3 ? 0 : indentation - 2);
}

} // namespace Vexmar
