/*
 * Tracks the jobs that run for callers, keyed by the caller's call context, with one reference
 * held on each job. StartCallerCall initiates the caller's call and registers a completion
 * callback, Add records the job, and OnCallCompleted takes the entry out again when the call ends.
 * CancelCallerCalls drives the same exit by cancelling the calls. The instance methods share the
 * client's lock, which is entered again on the same thread during a cancellation and so must be
 * recursive.
 */
#include "Galdermoot/Core/Client/ServiceJobMap.h"

#include "Galdermoot/Core/Client/ServiceCallJob.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

namespace Vexmar {

// Only gives the references back: no call is cancelled or completed here, so an owner that wants
// its callers' calls ended must use CancelCallerCalls first.
ServiceJobMap::~ServiceJobMap()
{
    for (auto& entry : m_mapJobs)
        entry.second->Release();
}

bool ServiceJobMap::StartCallerCall(CallContext* pContext, CallContext::Callback pfCallback, void* pClient)
{
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "(context != NULL) && _T(\"invalid context\")");
    if (pContext == nullptr)
        return false;
    const bool bInitiated = pContext->InitiateCall();
    VX_SYSTEMCHECK_TEXT(bInitiated, "context->InitiateCall()");
    if (!bInitiated)
        return false;
    // Registered only after the call has started, so a refused context gets no callback. The
    // client travels as a plain integer that holds no reference, so it must still exist when the
    // callback runs.
    pContext->RegisterCallback(pfCallback, reinterpret_cast<std::uintptr_t>(pClient));
    return true;
}

void* ServiceJobMap::CheckCallback(CallContext* pContext, std::uintptr_t* pArgument)
{
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "(context != NULL) && _T(\"Invalid CallContext\")");
    void* pClient = pArgument != nullptr ? reinterpret_cast<void*>(*pArgument) : nullptr;
    VX_SYSTEMCHECK_TEXT(pClient != nullptr, "(userContext != NULL) && _T(\"Invalid UserContext\")");
    return pContext != nullptr ? pClient : nullptr;
}

void ServiceJobMap::Add(CallContext* pContext, ServiceCallJob* pJob)
{
    ScopedCS lock(m_lock);
    pJob->AddRef();
    auto [it, bAdded] = m_mapJobs.emplace(pContext, pJob);
    // The context already had a job: the old one loses the map's reference and the new one takes
    // the slot. With the same job added twice, the count goes up by one and down by one, leaving
    // the map with a single reference.
    if (!bAdded) {
        it->second->Release();
        it->second = pJob;
    }
}

bool ServiceJobMap::OnCallCompleted(CallContext* pContext)
{
    ScopedCS lock(m_lock);
    const auto it = m_mapJobs.find(pContext);
    if (it == m_mapJobs.end())
        return false;
    ServiceCallJob* pJob = it->second;
    VX_SYSTEMCHECK_TEXT(pJob != nullptr, "job != NULL");
    // The entry goes first, so a nested completion for this context finds nothing. The map's
    // reference now belongs to this function and keeps the job alive through OnCancel and the
    // removal from the scheduler, until the release at the end.
    m_mapJobs.erase(it);
    if (pJob == nullptr)
        return true;
    if (pContext->GetState() == CallContext::CallCancelled) {
        pJob->OnCancel();
        if (Scheduler* pScheduler = Scheduler::GetInstance())
            pScheduler->Remove(pJob);
    }
    pJob->Release();
    return true;
}

ServiceCallJob* ServiceJobMap::Find(CallContext* pContext) const
{
    ScopedCS lock(m_lock);
    const auto it = m_mapJobs.find(pContext);
    // No reference is added and this method's own lock ends with the return, so without an outer
    // lock the job could be released before the caller uses it.
    return it != m_mapJobs.end() ? it->second : nullptr;
}

void ServiceJobMap::CancelCallerCalls()
{
    ScopedCS lock(m_lock);
    // Cancelling re-enters OnCallCompleted on this thread, so the walk goes over a copy.
    const std::map<CallContext*, ServiceCallJob*> copy = m_mapJobs;
    for (const auto& entry : copy) {
        VX_SYSTEMCHECK_TEXT(entry.second != nullptr, "pJob != NULL");
        if (entry.second == nullptr)
            continue;
        // The call is looked up by its id, so one that is no longer registered is passed over. The
        // lookup hands out a reference, which the release after Cancel returns.
        if (CallContext* pCaller = FindRegisteredCall(entry.second->GetCallerCallId())) {
            pCaller->Cancel();
            pCaller->Release();
        }
    }
}

std::size_t ServiceJobMap::GetSize() const
{
    ScopedCS lock(m_lock);
    return m_mapJobs.size();
}

} // namespace Vexmar
