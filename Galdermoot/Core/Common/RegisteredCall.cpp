/*
 * Ends a call known only by its id; any state other than success or failure is treated as a
 * cancellation.
 */
#include "Galdermoot/Core/Common/RegisteredCall.h"

#include "ViroriDeze/Transport/NAT/CallLookup.h"

namespace Vexmar {

void CompleteRegisteredCall(qUnsignedInt32 uiCallId, CallContext::State eState, qResult iOutcome)
{
    CallContext* pContext = FindRegisteredCall(uiCallId);
    if (pContext == nullptr)
        return;
    if (eState == CallContext::CallSuccess)
        pContext->SetSuccess(iOutcome, __FILE__, __LINE__);
    else if (eState == CallContext::CallFailure)
        pContext->SetFailure(iOutcome, __FILE__, __LINE__);
    else
        pContext->Cancel(CallContext::CallCancelled, iOutcome);
    // Comes last, because the context may not outlive this reference.
    pContext->Release();
}

} // namespace Vexmar
