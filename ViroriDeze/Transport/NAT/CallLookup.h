#pragma once

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The registered call context of the id with one reference taken, or null when it is gone.
// Looked up under the scheduler's system lock; the caller completes it after letting that go, so
// that the call's callbacks do not run under the lock.
CallContext* FindRegisteredCall(qUnsignedInt32 uiCallId);

// Ends the call registered under the id in the state given (success, failure or cancelled) with
// the outcome, when it is still registered; a job keeps only its caller's call id and completes
// the call through this, so a caller that went away is simply skipped. The call's callbacks run
// after the system lock is let go.
void CompleteRegisteredCall(qUnsignedInt32 uiCallId, CallContext::State eState, qResult iOutcome);

} // namespace Vexmar
