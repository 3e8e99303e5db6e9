#pragma once

#include "ViroriDeze/Core/CallContext.h"

namespace Vexmar {

// Ends the call registered under the id in the state given (success, failure or cancelled) with
// the outcome, when it is still registered; a job keeps only its caller's call id and completes
// the call through this, so a caller that went away is simply skipped. Takes the system lock to
// find the call and lets it go before the call's callbacks run.
void CompleteRegisteredCall(qUnsignedInt32 uiCallId, CallContext::State eState, qResult iOutcome);

} // namespace Vexmar
