/*
 * Decides whether an operation's event is traced and leaves the output to the derived class's
 * Trace. One process-wide filter serves all operations.
 */
#include "ViroriDeze/Core/Operation.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <atomic>

namespace Vexmar {

namespace {
std::atomic<Operation::TraceFilter> s_pOperationTraceFilter{nullptr};
} // namespace

Operation::Operation(qUnsignedInt32 uiOperationKind) : m_uiOperationKind(uiOperationKind) {}

Operation::~Operation() = default;

void Operation::TraceEvent(Event eEvent) const
{
    if (!TraceLog::Admits(TRACE_OPERATION))
        return;
    // Loaded once, so the pointer tested for null is the one called, even if another thread swaps
    // the filter in between.
    const TraceFilter filter = s_pOperationTraceFilter.load();
    if (filter == nullptr || filter(this))
        Trace(eEvent, TRACE_OPERATION);
}

const qChar* Operation::GetEventName(qUnsignedInt32 uiEvent)
{
    static const qChar* const names[] = {"begin operation", "end operation", "approved operation", "denied operation",
                                         "custom trace"};
    // The event's value is the index, so the names must keep the enum's order; 5 and above get the
    // fallback text.
    if (uiEvent <= CustomTrace)
        return names[uiEvent];
    VX_SYSTEMCHECK_TEXT(false, "false");
    return "invalid event";
}

Operation::TraceFilter Operation::SetTraceFilter(TraceFilter pFilter) { return s_pOperationTraceFilter.exchange(pFilter); }

} // namespace Vexmar
