/*
 * Holds the process-wide event log and routes each message by its level. Printf() first counts the
 * event, then drops it if it is below the threshold, and otherwise writes it and optionally
 * repeats it in the trace log. Starts and stops are counted, so the log lives until the last
 * matching stop. The counters are optional and belong to the log.
 */
#include "ViroriDeze/Platform/Core/EventLog.h"

#include "ViroriDeze/Platform/Core/CountedInstance.h"
#include "ViroriDeze/Platform/Core/OutputFormat.h"
#include "ViroriDeze/Platform/Core/PerfCounter.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

namespace {
CountedInstance<EventLog> s_eventLog;
} // namespace

void EventLog::StartUp(bool bWithCounters)
{
    s_eventLog.Start();
    // Any start may ask for counters, including one that finds the log already made.
    if (bWithCounters)
        s_eventLog.Get()->CreateCounters();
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
    // The range test comes first because the level indexes the table: 3 gives entry 2, "Warning",
    // and 0 would wrap.
    return uiLevel >= Debug && uiLevel <= Always ? kLabels[uiLevel - Debug] : "Unknown";
}

EventLog::EventLog() : Log(new LogBridgeOutput(), new OutputFormat(), Info) {}

EventLog::~EventLog()
{
    for (PerfCounter* counter : m_pCounters)
        delete counter;
}

void EventLog::CreateCounters()
{
    static const qChar* const kNames[] = {"Warning Event", "Error Event", "Fatal Event"};
    static const qChar* const kDescriptions[] = {
        "This counter returns the number of warning events that occur per second",
        "This counter returns the number of error events that occur per second",
        "This counter returns the number of fatal events that occur per second"};
    for (qUnsignedInt32 i = 0; i < 3; ++i) {
        // Keeps existing counters, and so their counts, when a later start asks again.
        if (m_pCounters[i] == nullptr)
            m_pCounters[i] = new PerfCounter(kNames[i], Time::GetTime(), false, kDescriptions[i]);
    }
}

const PerfCounter* EventLog::GetEventCounter(qUnsignedInt32 uiLevel) const
{
    return uiLevel >= Warning && uiLevel <= Fatal ? m_pCounters[uiLevel - Warning] : nullptr;
}

void EventLog::CountEvent(qUnsignedInt32 uiLevel)
{
    // Levels 3, 4 and 5 map to entries 0, 1 and 2; Always is not counted.
    if (uiLevel >= Warning && uiLevel <= Fatal && m_pCounters[uiLevel - Warning] != nullptr)
        m_pCounters[uiLevel - Warning]->Add(Time::GetTime(), 1);
}

void EventLog::Printf(qUnsignedInt32 uiLevel, const qChar* szFormat, ...)
{
    // Counted before the threshold test, so a dropped warning still shows in its counter.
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
        // The first write used up the argument list, so it is started afresh.
        va_start(arguments, szFormat);
        trace->WriteLine(0, szFormat, arguments);
        va_end(arguments);
    }
}

void EventLog::WriteLabel(qChar* szBuffer, qUnsignedInt32 uiMaxChars, qUnsignedInt32 uiLevel)
{
    // A warning line begins "Warning|"; an Always line gets neither label nor separator.
    if (uiLevel != Always) {
        OutputFormat::AppendText(szBuffer, uiMaxChars, GetLevelLabel(uiLevel));
        OutputFormat::AppendText(szBuffer, uiMaxChars, "|");
    }
}

} // namespace Vexmar
