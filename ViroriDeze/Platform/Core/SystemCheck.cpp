#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include "ViroriDeze/Bridge/eallog.h"
#include "ViroriDeze/Platform/Core/BadEvents.h"
#include "ViroriDeze/Platform/Core/CurrentThreadId.h"
#include "ViroriDeze/Platform/Core/StackTracer.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"

#include "platform/os/osSignal.h"
#include "platform/os/osThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Vexmar {

namespace {

// The thread handling a failed check now; 0 when none.
std::atomic<qUnsignedInt32> s_uiCheckOwner{0};
std::atomic<SystemCheckHook> s_pUserHook{nullptr};

constexpr qUnsignedInt32 kOwnershipPollMs = 10;

// Counts the failure in the bad-event counters when a host made them; answers whether a failed
// check was expected there.
bool SignalFailedCheckToBadEvents()
{
    BadEvents* events = BadEvents::GetInstance();
    if (events == nullptr)
        return false;
    events->Signal(0);
    return events->IsExpected(0);
}

// Prints the call stack titled by the expression through the process-wide stack tracer.
void PrintCheckCallStack(const char* expression)
{
    if (StackTracer* tracer = StackTracer::Instance())
        tracer->PrintCallStack(expression);
}

void LogAtInfo(const char* expression, const char* file, qInt line, const char* ending)
{
    if (EventLog::Admits(EventLog::Info))
        EventLog::GetInstance()->Printf(EventLog::Info, "%s : System check failed (%s, #%d)%s", expression, file,
                                        line, ending);
}

[[noreturn]] void EndProcess(const char* expression, const char* file, qInt line)
{
    if (EventLog* log = EventLog::GetInstance()) {
        log->Printf(EventLog::Fatal, "%s : System check failed (%s, #%d)", expression, file, line);
    } else {
        // Without the event log the reason would be lost; the bridge still writes it.
        char text[1024];
        std::snprintf(text, sizeof(text), "%s : System check failed (%s, #%d)", expression, file, line);
        EalLogPrint(kSdkModuleTag, EAL_LOG_ERROR, text, nullptr, nullptr);
    }
    if (platform::os::isCrashHandlerInstalled()) {
        // The game's case: its crash handler writes the report and ends the process with status 1.
        char text[1024];
        const int length = std::snprintf(text, sizeof(text), "%s : System check failed (%s, #%d)\n", expression,
                                         file, line);
        platform::os::abortWithMessage(text, length > 0 && length < int(sizeof(text)) ? std::size_t(length)
                                                                                        : sizeof(text) - 1);
    }
    std::exit(1);
}

qInt DefaultHandler(const char* expression, const char* file, qInt line)
{
    const SystemCheckHook hook = s_pUserHook.load(std::memory_order_acquire);
    if (SignalFailedCheckToBadEvents()) {
        LogAtInfo(expression, file, line, " but was expected");
        return hook != nullptr ? hook(expression, file, line) : 0;
    }
    LogAtInfo(expression, file, line, "");
    if (hook != nullptr)
        return hook(expression, file, line);
    PrintCheckCallStack(expression);
    EndProcess(expression, file, line);
}

} // namespace

bool EalCheckEnabled(qUnsignedInt32, const char*, const char*, qInt, const bool* ignore)
{
    return ignore == nullptr || !*ignore;
}

qInt SystemCheckFailed(const char* expression, const char* file, qInt line)
{
    const qUnsignedInt32 self = CurrentThreadId();
    // A check failing while this thread handles one returns at once.
    if (s_uiCheckOwner.load(std::memory_order_acquire) == self)
        return 0;
    // Handling is serialised by polling the owner every 10 ms, a fixed period of the protocol;
    // the sleep goes through the SDK clock so that a test clock ends it without wall time.
    qUnsignedInt32 expected = 0;
    while (!s_uiCheckOwner.compare_exchange_strong(expected, self, std::memory_order_acq_rel)) {
        expected = 0;
        SystemClock::Sleep(kOwnershipPollMs);
    }
    const qInt result = DefaultHandler(expression, file, line);
    s_uiCheckOwner.store(0, std::memory_order_release);
    return result;
}

SystemCheckHook SetSystemCheckHook(SystemCheckHook hook)
{
    return s_pUserHook.exchange(hook, std::memory_order_acq_rel);
}

SystemCheckHook GetSystemCheckHook()
{
    return s_pUserHook.load(std::memory_order_acquire);
}

} // namespace Vexmar
