/*
 * Finds a call in the register by its id and ends it in the state asked for. The lookup takes its
 * reference while the system lock is held, so the context stays valid once the lock is gone; each
 * successful lookup needs one Release.
 */
#include "ViroriDeze/Transport/NAT/CallLookup.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace Vexmar {

CallContext* FindRegisteredCall(qUnsignedInt32 uiCallId)
{
    Core* pCore = Core::_GetInstance();
    CallContextRegister* pRegister = pCore != nullptr ? pCore->GetCallContextRegister() : nullptr;
    if (pRegister == nullptr || pCore->GetScheduler() == nullptr)
        return nullptr;
    ScopedCS oLock(pCore->GetScheduler()->SystemLock());
    CallContext* pContext = pRegister->GetCallContext(uiCallId);
    if (pContext != nullptr)
        pContext->AddRef();
    return pContext;
}

void CompleteRegisteredCall(qUnsignedInt32 uiCallId, CallContext::State eState, qResult iOutcome)
{
    CallContext* pContext = FindRegisteredCall(uiCallId);
    if (pContext == nullptr)
        return;
    // Whatever state is neither success nor failure ends the call as CallCancelled, with the
    // outcome passed on.
    if (eState == CallContext::CallSuccess)
        pContext->SetSuccess(iOutcome, __FILE__, __LINE__);
    else if (eState == CallContext::CallFailure)
        pContext->SetFailure(iOutcome, __FILE__, __LINE__);
    else
        pContext->Cancel(CallContext::CallCancelled, iOutcome);
    pContext->Release();
}

} // namespace Vexmar
