/*
 * Starts log-in and ticket jobs on a caller's call context and keeps tickets in a map by target
 * principal id. Login and AcquireTicket check their arguments, initiate the context's call and
 * queue a job that is given the call id. StoreTicket takes a reference for the map, FindTicket
 * lends a pointer without one, and ReleaseTicket removes a ticket once the map is its last holder.
 */
#include "Galdermoot/Core/Client/TicketManager.h"

#include "Galdermoot/Core/Client/JobTicketManagerAcquireTicket.h"
#include "Galdermoot/Core/Client/JobTicketManagerLogin.h"
#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

namespace {

// With no system lock there is nothing to hold, so the answer is true; otherwise the lock must
// pass its ownership check and have been entered at least once.
bool HoldsSystemLock()
{
    CriticalSection* pLock = CurrentSystemLock();
    return pLock == nullptr || (pLock->ValidateOwnership(true) && pLock->GetRecursionCount() > 0);
}

// Queues the job on the current scheduler, which takes the job's reference.
void QueueJob(Job* pJob)
{
    // Without a scheduler nothing takes over the reference the new job starts with, so it is
    // released here.
    if (Scheduler* pScheduler = Scheduler::GetInstance())
        pScheduler->Queue(pJob);
    else
        pJob->Release();
}

} // namespace

TicketManager::~TicketManager()
{
    for (auto& [pid, pTicket] : m_mapTickets)
        pTicket->Release();
}

bool TicketManager::Login(CallContext* pContext, Result* pqResult, const String& strName, const qChar* pszPassword,
                          qUnsignedInt32* ppid, GVConnectionData* pConnectionData, String* pstrReturnMsg,
                          const AnyObjectHolder* pCustomData)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "pContext!=NULL");
    if (pContext == nullptr || strName.GetLength() == 0 || pszPassword == nullptr || pqResult == nullptr)
        return false;
    // Initiated only after the argument checks, so a log-in refused for a bad argument leaves the
    // context unstarted and the caller can use it again.
    if (!pContext->InitiateCall())
        return false;
    QueueJob(new JobTicketManagerLogin(pContext->GetCallId(), this, strName, pszPassword, ppid, pConnectionData,
                                       pstrReturnMsg, pqResult, pCustomData));
    return true;
}

bool TicketManager::AcquireTicket(CallContext* pContext, qUnsignedInt32 idMyself, qUnsignedInt32 idTarget,
                                  Ticket** ppTicket)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "pContext!=NULL");
    if (pContext == nullptr || idMyself == AuthenticationClient::kInvalidPrincipalID ||
        idTarget == AuthenticationClient::kInvalidPrincipalID)
        return false;
    if (!pContext->InitiateCall())
        return false;
    Core* pCore = Core::_GetInstance();
    // The job receives the call id and not the context pointer, so the id must lead back to this
    // very context in the register.
    VX_SYSTEMCHECK_TEXT(pCore != nullptr && pCore->GetCallContextRegister()->GetCallContext(pContext->GetCallId()) == pContext,
                        "CallContextRegister::GetInstance()->GetCallContext(pContext->GetCallID()) == pContext");
    // The deadline is applied before the job is queued, so it is in place when the job first runs.
    m_pClient->ApplyDeadline(pContext);
    QueueJob(new JobTicketManagerAcquireTicket(pContext->GetCallId(), this, idMyself, idTarget, ppTicket));
    return true;
}

void TicketManager::ReleaseTicket(Ticket* pTicket)
{
    VX_SYSTEMCHECK_TEXT(HoldsSystemLock(), "the system lock is held");
    if (pTicket == nullptr)
        return;
    // Looked up before the release, which may destroy the ticket and its target id. If StoreTicket
    // has since put another ticket in the slot, the pointers differ and the map is left alone.
    const auto it = m_mapTickets.find(pTicket->GetTargetID());
    const bool bMapped = it != m_mapTickets.end() && it->second == pTicket;
    // The map's reference is the last one left once the caller's goes.
    if (pTicket->Release() == 1 && bMapped) {
        // A mapped ticket with one outside user has a count of 2: the caller's release leaves 1,
        // the entry goes and the second release ends the ticket. With two users the count falls
        // from 3 to 2 and the map keeps it.
        m_mapTickets.erase(it);
        pTicket->Release();
    }
}

Ticket* TicketManager::FindTicket(qUnsignedInt32 pidTarget) const
{
    const auto it = m_mapTickets.find(pidTarget);
    return it != m_mapTickets.end() ? it->second : nullptr;
}

void TicketManager::StoreTicket(qUnsignedInt32 pidTarget, Ticket* pTicket)
{
    // Taken before the slot's old ticket is released, so storing the ticket that is already there
    // cannot destroy it.
    pTicket->AddRef();
    Ticket*& pSlot = m_mapTickets[pidTarget];
    if (pSlot != nullptr)
        pSlot->Release();
    pSlot = pTicket;
}

} // namespace Vexmar
