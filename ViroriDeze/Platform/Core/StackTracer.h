#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// The process-wide stack tracer that failed checks and escaped exceptions report to, with the
// ring of the 40 latest activity lines. This base prints no stacks: each report is the one trace
// line "No StackTracer Registered".
class StackTracer : public RootObject {
public:
    static constexpr qUnsignedInt32 kNbActivities = 40;

    StackTracer();
    virtual ~StackTracer();
    StackTracer(const StackTracer&) = delete;
    StackTracer& operator=(const StackTracer&) = delete;

    virtual void PrintCallStack(const qChar* szTitle);
    virtual void PrintCallStackForOtherPurpose(const qChar* szTitle);
    // The exception's code and a description of where it came from; bHeader asks for the
    // header line.
    virtual void ReportException(qUnsignedInt32 uiCode, const qChar* szWhat, bool bHeader);
    virtual bool IsAvailable() { return true; }
    virtual bool IsReady() { return true; }

    // "Thread 0x<id> at <time>: <text>" in the next slot of the ring.
    void AddActivity(const qChar* szText);
    // The entry slots back from the newest (0 is the newest).
    String GetActivity(qUnsignedInt32 uiBack);
    // "Recent activity at <time>:" and each non-empty entry from the oldest, at level 6.
    void PrintRecentActivity();

    // Made by the SDK's start-up beside the platform tracer; null outside it.
    static StackTracer* Instance();
    static void StartUp();
    static void ShutDown();

private:
    CriticalSection m_csRing;
    String m_strActivities[kNbActivities];
    qUnsignedInt32 m_uiNextActivity = 0;
};

// The platform's stack tracer: call stacks of the calling thread read from its return addresses,
// each described by module, symbol and offset. It exists beside the base tracer; the SDK's own
// reports go to the base (StackTracer::Instance()).
class WinStackTracer : public StackTracer {
public:
    static constexpr qUnsignedInt32 kMaxFrames = 64;

    // "Call stack info(thread=0x%X) : <title>" at level 5, then one line per frame at level 5.
    void PrintCallStack(const qChar* szTitle) override;
    // "Minimal call stack info : <title>" at level 6, then per address a tab, its description,
    // " at 0x" and the address, at level 6.
    void PrintMinimalCallStack(const qChar* szTitle, void* const* ppAddresses, qUnsignedInt32 uiCount);
    // When asked and the log admits level 4, "EXCEPTION 0x<code> in context"; then the call
    // stack and the recent activity.
    void ReportException(qUnsignedInt32 uiCode, const qChar* szWhat, bool bHeader) override;

    // How many call stacks the platform tracers have printed in the process.
    static qUnsignedInt32 GetUseCount();
    static WinStackTracer* PlatformInstance();
};

} // namespace Vexmar
