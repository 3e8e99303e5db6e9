/*
 * Reports a log-in or log-out to the operation manager as one begin and one end. Announce ties the
 * record to a call context, and the end comes from that context's completion callback or, when the
 * call never started, from Withdraw. Both lead to End, which acts once for each announcement.
 */
#include "Galdermoot/Core/Client/BackEndOperation.h"

#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/OperationManager.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

BackEndOperation::BackEndOperation(qUnsignedInt32 uiKind, const qChar* szName, BackEndServices* pServices)
    : Operation(uiKind), m_strName(szName), m_pServices(pServices)
{
}

void BackEndOperation::Trace(Event eEvent, qUnsignedInt32 uiMask) const
{
    if (TraceLog::Admits(uiMask))
        TraceLog::GetInstance()->Printf("%s->%s", m_strName.CStr(), GetEventName(eEvent));
}

void BackEndOperation::Announce(CallContext* pContext)
{
    pContext->RegisterCallback(&BackEndOperation::OnCallCompletion, reinterpret_cast<std::uintptr_t>(this), false);
    ScopedOptionalCS lock(CurrentSystemLock());
    m_pAnnouncedOn = pContext;
    if (OperationManager* pManager = GetGaldermootOperationManager())
        pManager->BeginOperation(this);
    TraceEvent(BeginOperation);
}

void BackEndOperation::Withdraw(CallContext* pContext) { End(pContext); }

void BackEndOperation::End(CallContext* pContext)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    // After Withdraw the callback is still on the context; it finds no match here and does
    // nothing. Without this test the manager would be told of a second end.
    if (m_pAnnouncedOn != pContext)
        return;
    m_pAnnouncedOn = nullptr;
    if (OperationManager* pManager = GetGaldermootOperationManager())
        pManager->EndOperation(this);
    TraceEvent(EndOperation);
}

void BackEndOperation::OnCallCompletion(CallContext* pContext, std::uintptr_t* pArgument)
{
    reinterpret_cast<BackEndOperation*>(*pArgument)->End(pContext);
}

} // namespace Vexmar
