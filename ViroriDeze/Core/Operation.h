#pragma once

#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// An operation of the protocol layer, reported to the listeners of an operation manager as it
// begins and ends. Derived classes say what they are and how they trace themselves.
class Operation : public RootObject {
public:
    enum Event : qUnsignedInt32 {
        BeginOperation = 0,
        EndOperation = 1,
        ApprovedOperation = 2,
        DeniedOperation = 3,
        CustomTrace = 4,
    };
    // Answers whether an operation's events are traced.
    using TraceFilter = bool (*)(const Operation* pOperation);

    explicit Operation(qUnsignedInt32 uiOperationKind);
    virtual ~Operation();

    virtual void Trace(Event eEvent, qUnsignedInt32 uiMask) const = 0;

    // Calls Trace with the event and TRACE_OPERATION when that category is on and the filter, if
    // any, agrees.
    void TraceEvent(Event eEvent) const;
    qUnsignedInt32 GetOperationKind() const { return m_uiOperationKind; }

    static const qChar* GetEventName(qUnsignedInt32 uiEvent);
    // Answers the filter that was in place; none at start.
    static TraceFilter SetTraceFilter(TraceFilter pFilter);

private:
    qUnsignedInt32 m_uiOperationKind;
};

// Told of operations by an operation manager; its priority places it in the manager's list.
class OperationListener {
public:
    explicit OperationListener(qInt32 iPriority) : m_iPriority(iPriority) {}
    virtual ~OperationListener() = default;

    virtual void Notify(Operation* pOperation) = 0;
    qInt32 GetPriority() const { return m_iPriority; }

private:
    qInt32 m_iPriority;
};

} // namespace Vexmar
