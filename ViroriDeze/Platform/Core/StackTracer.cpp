/*
 * Reports call stacks and recent activity to the event log and owns the two process-wide tracers
 * that do so. The base tracer answers stack requests with a single trace line, while the derived
 * one captures frames and describes them. Each tracer object has its own ring of activity lines,
 * written and read under that object's lock. StartUp creates both objects and ShutDown deletes
 * them, so a pointer from either accessor is valid only between those two calls.
 */
#include "ViroriDeze/Platform/Core/StackTracer.h"

#include "ViroriDeze/Platform/Core/CurrentThreadId.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include "platform/os/osStack.h"

#include <atomic>
#include <string>

namespace Vexmar {

namespace {

std::atomic<StackTracer*> s_pBaseTracer{nullptr};
std::atomic<WinStackTracer*> s_pPlatformInstance{nullptr};
std::atomic<qUnsignedInt32> s_uiUseCount{0};

void TraceNoTracer()
{
    if (TraceLog::Admits(TRACE_ALWAYS))
        TraceLog::GetInstance()->Printf("%s", "No StackTracer Registered");
}

void LogTracerLine(qUnsignedInt32 uiLevel, const qChar* szText)
{
    // The text is passed through "%s", so a percent sign in it is not read as a format directive.
    if (EventLog::Admits(uiLevel))
        EventLog::GetInstance()->Printf(uiLevel, "%s", szText);
}

} // namespace

StackTracer::StackTracer() = default;
StackTracer::~StackTracer() = default;

void StackTracer::PrintCallStack(const qChar*)
{
    TraceNoTracer();
}

void StackTracer::PrintCallStackForOtherPurpose(const qChar*)
{
    TraceNoTracer();
}

void StackTracer::ReportException(qUnsignedInt32, const qChar*, bool)
{
    TraceNoTracer();
}

void StackTracer::AddActivity(const qChar* szText)
{
    StringStream line;
    line << "Thread " << Hex << "0x" << CurrentThreadId() << Dec << " at " << Time::GetTime() << ": " << szText;
    // The line is composed before the lock is taken, so the lock covers only the slot write and
    // the index step.
    ScopedCS lock(m_csRing);
    m_strActivities[m_uiNextActivity] = line.CStr();
    // Wraps from 39 to 0, after which the oldest entry is overwritten.
    m_uiNextActivity = (m_uiNextActivity + 1) % kNbActivities;
}

String StackTracer::GetActivity(qUnsignedInt32 uiBack)
{
    ScopedCS lock(m_csRing);
    // Going back further than the ring holds gives the empty text, just as a slot not yet written
    // does.
    if (uiBack >= kNbActivities)
        return String();
    // Adding kNbActivities keeps the unsigned sum from dropping below zero: with the next slot at
    // 0, uiBack 0 gives slot 39 and uiBack 39 gives slot 0. The copy is made under the lock
    // because a later AddActivity may replace the slot's characters.
    return m_strActivities[(m_uiNextActivity + kNbActivities - 1 - uiBack) % kNbActivities].Copy();
}

void StackTracer::PrintRecentActivity()
{
    if (!EventLog::Admits(EventLog::Always))
        return;
    StringStream text;
    text << "Recent activity at " << Time::GetTime() << ":";
    {
        // The lock ends with this block, so it is not held while the log writes.
        ScopedCS lock(m_csRing);
        for (qUnsignedInt32 i = 0; i < kNbActivities; ++i) {
            // The next slot to be written holds the oldest entry once the ring is full. With the
            // index at 3 the order is 3 to 39, then 0 to 2.
            const String& entry = m_strActivities[(m_uiNextActivity + i) % kNbActivities];
            if (!entry.IsNull() && entry.GetLength() != 0)
                text << "\n   " << entry;
        }
    }
    EventLog::GetInstance()->Printf(EventLog::Always, "%s", text.CStr());
}

StackTracer* StackTracer::Instance()
{
    return s_pBaseTracer.load(std::memory_order_acquire);
}

void StackTracer::StartUp()
{
    // A repeated call keeps the existing tracers.
    if (s_pBaseTracer.load(std::memory_order_acquire) != nullptr)
        return;
    s_pBaseTracer.store(new StackTracer(), std::memory_order_release);
    s_pPlatformInstance.store(new WinStackTracer(), std::memory_order_release);
}

void StackTracer::ShutDown()
{
    // The exchange empties the slot before the object is deleted, so a second ShutDown only
    // deletes null.
    delete s_pPlatformInstance.exchange(nullptr, std::memory_order_acq_rel);
    delete s_pBaseTracer.exchange(nullptr, std::memory_order_acq_rel);
}

void WinStackTracer::PrintCallStack(const qChar* szTitle)
{
    // Counted before the level check, so a call counts even when the log refuses the output.
    s_uiUseCount.fetch_add(1);
    void* frames[kMaxFrames];
    const int count = platform::os::captureCallStack(frames, kMaxFrames, 1);
    if (!EventLog::Admits(EventLog::Fatal))
        return;
    EventLog::GetInstance()->Printf(EventLog::Fatal, "Call stack info(thread=0x%X) : %s", CurrentThreadId(),
                                    szTitle != nullptr ? szTitle : "");
    for (int i = 0; i < count; ++i)
        LogTracerLine(EventLog::Fatal, platform::os::describeCodeAddress(frames[i]).c_str());
}

void WinStackTracer::PrintMinimalCallStack(const qChar* szTitle, void* const* ppAddresses, qUnsignedInt32 uiCount)
{
    s_uiUseCount.fetch_add(1);
    if (!EventLog::Admits(EventLog::Always))
        return;
    EventLog::GetInstance()->Printf(EventLog::Always, "Minimal call stack info : %s", szTitle != nullptr ? szTitle : "");
    for (qUnsignedInt32 i = 0; i < uiCount; ++i)
        EventLog::GetInstance()->Printf(EventLog::Always, "\t%s at 0x%llx",
                                        platform::os::describeCodeAddress(ppAddresses[i]).c_str(),
                                        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(ppAddresses[i])));
}

void WinStackTracer::ReportException(qUnsignedInt32 uiCode, const qChar* szWhat, bool bHeader)
{
    // bHeader governs this line only; the stack and the activity follow either way, each under its
    // own level check.
    if (bHeader && EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "EXCEPTION 0x%X in context", uiCode);
    PrintCallStack(szWhat);
    PrintRecentActivity();
}

qUnsignedInt32 WinStackTracer::GetUseCount()
{
    return s_uiUseCount.load();
}

WinStackTracer* WinStackTracer::PlatformInstance()
{
    return s_pPlatformInstance.load(std::memory_order_acquire);
}

} // namespace Vexmar
