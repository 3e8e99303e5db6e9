#include "ViroriDeze/Platform/Core/EventLog.h"

#include "ViroriDeze/Platform/Core/CountedInstance.h"
#include "ViroriDeze/Platform/Core/OutputFormat.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

namespace {
CountedInstance<EventLog> s_eventLog;
} // namespace

void EventLog::StartUp(bool)
{
    s_eventLog.Start();
}

void EventLog::ShutDown()
{
    s_eventLog.Stop();
}

EventLog* EventLog::GetInstance()
{
    return s_eventLog.Get();
}

bool EventLog::Admits(qUnsignedInt32 uiLevel)
{
    const EventLog* log = GetInstance();
    return log != nullptr && uiLevel >= log->GetThreshold();
}

const qChar* EventLog::GetLevelLabel(qUnsignedInt32 uiLevel)
{
    static const qChar* const kLabels[] = {"Debug", "Info", "Warning", "Error", "Fatal", ""};
    return uiLevel >= Debug && uiLevel <= Always ? kLabels[uiLevel - Debug] : "Unknown";
}

EventLog::EventLog() : Log(new LogBridgeOutput(), new OutputFormat(), Info) {}

void EventLog::CountEvent(qUnsignedInt32) {}

void EventLog::Printf(qUnsignedInt32 uiLevel, const qChar* szFormat, ...)
{
    CountEvent(uiLevel);
    if (uiLevel < GetThreshold())
        return;
    va_list arguments;
    va_start(arguments, szFormat);
    WriteLine(uiLevel, szFormat, arguments);
    va_end(arguments);
    if (!m_bEchoToTrace)
        return;
    if (TraceLog* trace = TraceLog::GetInstance()) {
        va_start(arguments, szFormat);
        trace->WriteLine(0, szFormat, arguments);
        va_end(arguments);
    }
}

void EventLog::WriteLabel(qChar* szBuffer, qUnsignedInt32 uiMaxChars, qUnsignedInt32 uiLevel)
{
    if (uiLevel != Always) {
        OutputFormat::AppendText(szBuffer, uiMaxChars, GetLevelLabel(uiLevel));
        OutputFormat::AppendText(szBuffer, uiMaxChars, "|");
    }
}

} // namespace Vexmar
