#pragma once

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <map>

namespace Vexmar {

class CriticalSection;
class ServiceCallJob;

// The jobs a service client runs for its callers, by the caller's call context, under the
// client's lock. Each entry holds a reference on its job. An entry leaves when its caller's call
// completes; a call that ended cancelled takes its job's transfer and the job itself off the
// scheduler with it.
class ServiceJobMap {
public:
    explicit ServiceJobMap(CriticalSection& lock) : m_lock(lock) {}
    ~ServiceJobMap();
    ServiceJobMap(const ServiceJobMap&) = delete;
    ServiceJobMap& operator=(const ServiceJobMap&) = delete;

    // Starts the caller's call on the context, the completion callback (with the client as its
    // argument) at the tail of its chain; false for a null context or for one that carries a call
    // already, whose call a job would otherwise complete.
    static bool StartCallerCall(CallContext* pContext, CallContext::Callback pfCallback, void* pClient);
    // The client given to StartCallerCall, checked with the context as a completion callback
    // receives them; null when either is missing.
    template <typename Client>
    static Client* ClientOfCallback(CallContext* pContext, std::uintptr_t* pArgument)
    {
        return static_cast<Client*>(CheckCallback(pContext, pArgument));
    }

    void Add(CallContext* pContext, ServiceCallJob* pJob);
    // The caller's call completed: false when the map holds no job of it.
    bool OnCallCompleted(CallContext* pContext);
    // The job of the context, or null; the caller holds the lock while it uses the job.
    ServiceCallJob* Find(CallContext* pContext) const;
    // Cancels the caller's call of every job whose call is still registered; each cancellation
    // runs its completion callbacks, which leave the map through OnCallCompleted.
    void CancelCallerCalls();
    std::size_t GetSize() const;

private:
    static void* CheckCallback(CallContext* pContext, std::uintptr_t* pArgument);

    CriticalSection& m_lock;
    std::map<CallContext*, ServiceCallJob*> m_mapJobs;
};

} // namespace Vexmar
