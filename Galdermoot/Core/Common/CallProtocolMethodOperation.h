#pragma once

#include "ViroriDeze/Core/Operation.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

// The operation of one received message: how often it was processed, whether the server protocol
// deferred it (and for how long), and the outcome its response carries.
class CallProtocolMethodOperation : public Operation {
public:
    static constexpr qUnsignedInt32 kOperationKind = 19;

    CallProtocolMethodOperation() : Operation(kOperationKind) {}

    const qChar* GetTypeName() const { return "CallProtocolMethod"; }
    void Trace(Event eEvent, qUnsignedInt32 uiMask) const override;

    // Before each processing of the request: one more use, not deferred, a success outcome.
    void Reset();
    // A server protocol asks for the same message again after the delay; no response goes out now.
    void Defer(qUnsignedInt32 uiDelayMs);
    // An error outcome for the response; a success is refused (the response would carry no values).
    void SetError(const Result& rResult);

    qUnsignedInt32 GetUseCount() const { return m_uiUseCount; }
    bool IsDeferred() const { return m_bDeferred; }
    qUnsignedInt32 GetDelay() const { return m_uiDelayMs; }
    const Result& GetOutcome() const { return m_oOutcome; }
    // When the message arrived; slow requests are measured from it.
    Time GetArrival() const { return m_tArrival; }
    void SetArrival(Time tArrival) { m_tArrival = tArrival; }

private:
    qUnsignedInt32 m_uiUseCount = 0;
    bool m_bDeferred = false;
    qUnsignedInt32 m_uiDelayMs = 0;
    Result m_oOutcome{QResult::Success, nullptr, 0};
    Time m_tArrival;
};

} // namespace Vexmar
