#pragma once

#include "ViroriDeze/Platform/Core/Log.h"

namespace Vexmar {

class PerfCounter;

// The SDK's event log: messages with a level from Debug (1) to Fatal (5), and 6 for information
// always wanted; levels below the threshold (Info, 2, at start) are dropped.
class EventLog : public Log {
public:
    enum Level : qUnsignedInt32 {
        Debug = 1,
        Info = 2,
        Warning = 3,
        Error = 4,
        Fatal = 5,
        Always = 6,
    };

    // Counted: the first start creates the process-wide log, the last stop destroys it.
    static void StartUp(bool bWithCounters);
    static void ShutDown();
    // Null before the start-up and after the shutdown.
    static EventLog* GetInstance();
    // The log exists and its threshold lets the level through: callers test this before composing.
    static bool Admits(qUnsignedInt32 uiLevel);
    // "Debug" to "Fatal", "" for 6, "Unknown" for anything else.
    static const qChar* GetLevelLabel(qUnsignedInt32 uiLevel);

    EventLog();

    void Printf(qUnsignedInt32 uiLevel, const qChar* szFormat, ...) __attribute__((format(printf, 3, 4)));
    using Log::Printf;
    void WriteLabel(qChar* szBuffer, qUnsignedInt32 uiMaxChars, qUnsignedInt32 uiLevel) override;

    // When on, every line is also written through the trace log (off initially).
    void SetEchoToTrace(bool bOn) { m_bEchoToTrace = bOn; }

    // "Warning Event", "Error Event" and "Fatal Event" for levels 3 to 5, once a start-up asked
    // for counters; null otherwise.
    const PerfCounter* GetEventCounter(qUnsignedInt32 uiLevel) const;
    ~EventLog() override;

private:
    // Counts warnings, errors and fatal events once the counters exist.
    void CountEvent(qUnsignedInt32 uiLevel);

    void CreateCounters();

    bool m_bEchoToTrace = false;
    PerfCounter* m_pCounters[3] = {};
};

} // namespace Vexmar
