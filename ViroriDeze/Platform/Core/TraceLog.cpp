/*
 * Keeps one counted, process-wide trace log and treats the threshold of Log as a bit mask of
 * categories. Admits answers false while no log exists, so callers may ask at any time.
 */
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include "ViroriDeze/Platform/Core/CountedInstance.h"
#include "ViroriDeze/Platform/Core/OutputFormat.h"

namespace Vexmar {

namespace {
CountedInstance<TraceLog> s_traceLog;
} // namespace

void TraceLog::StartUp()
{
    s_traceLog.Start();
}

void TraceLog::ShutDown()
{
    s_traceLog.Stop();
}

TraceLog* TraceLog::GetInstance()
{
    return s_traceLog.Get();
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
    // The subtraction is unsigned, so an indentation of 1 would wrap to a huge number; 3 becomes
    // 1, and 2 becomes 0.
    format->SetIndentation(indentation < 3 ? 0 : indentation - 2);
}

} // namespace Vexmar
