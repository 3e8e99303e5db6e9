/*
 * Hands out ids for pending calls, finds a call by its id and ends calls that have expired or lost
 * their connection. Initialization queues a periodic job whose runs scan the map for passed
 * deadlines; that scan and the one for a lost connection share FailCalls. Termination takes the
 * job back and has to come before destruction, which cancels the calls still in the map. The map
 * holds plain pointers without a reference, so a context must be unregistered before it is freed.
 */
#include "ViroriDeze/Core/CallContextRegister.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/PeriodicJob.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/BadEvents.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <vector>

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kPendingCallsAtTeardownEvent = 6;
} // namespace

const qChar* const CallContextRegister::s_szClassName = "CallContextRegister";

CallContextRegister::CallContextRegister(Scheduler* scheduler)
    : SystemComponent("CallContextRegister"), m_scheduler(scheduler)
{
    VX_SYSTEMCHECK(scheduler != NULL);
}

CallContextRegister::~CallContextRegister()
{
    VX_SYSTEMCHECK(m_pCheckExpiredCallsJob==NULL);
    if (!m_mapCallContextes.empty()) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "Canceling pending calls on teardown.");
        if (BadEvents* events = BadEvents::GetInstance())
            events->Signal(kPendingCallsAtTeardownEvent);
    }
    while (!m_mapCallContextes.empty()) {
        const qUnsignedInt32 uiId = m_mapCallContextes.begin()->first;
        CallContext* context = m_mapCallContextes.begin()->second;
        context->Trace(TRACE_ALWAYS);
        // Ending the call unregisters it, so the walk always takes the first entry.
        context->AddRef();
        context->SetState(CallContext::CallCancelled, Result(QResult::Unknown, __FILE__, __LINE__), true);
        // If ending the call left its entry in place, it is erased here; the loop runs until the
        // map is empty and would otherwise take the same entry forever. The id was copied
        // beforehand because the entry may be gone by now.
        const auto it = m_mapCallContextes.find(uiId);
        if (it != m_mapCallContextes.end() && it->second == context) {
            m_mapCallContextes.erase(it);
            context->ForgetRegistration();
        }
        context->Release();
    }
    VX_SYSTEMCHECK(m_mapCallContextes.empty());
    m_scheduler = nullptr;
}

const qChar* CallContextRegister::GetClassName() const { return s_szClassName; }

bool CallContextRegister::IsAKindOf(const qChar* szClassName) const
{
    // Compares addresses, not text: callers pass the s_szClassName constant of a class itself.
    return szClassName == s_szClassName || szClassName == SystemComponent::s_szClassName;
}

bool CallContextRegister::BeginInitialization()
{
    VX_SYSTEMCHECK(m_pCheckExpiredCallsJob == NULL);
    if (m_pCheckExpiredCallsJob != nullptr)
        return true;
    auto* job = new PeriodicMemberJob<CallContextRegister>(0, "CallContextRegister::CheckExpiredCalls", this,
                                                            &CallContextRegister::CheckExpiredCalls, 0);
    job->m_iPeriod = kExpiryPeriodMs;
    job->SetWaiting(0);
    job->m_bDispatchClass = true;
    // The register keeps one reference, the scheduler's queue takes the other.
    job->AddRef();
    m_pCheckExpiredCallsJob = job;
    m_scheduler->Queue(job);
    return true;
}

bool CallContextRegister::BeginTermination()
{
    VX_SYSTEMCHECK(m_pCheckExpiredCallsJob!=NULL);
    PeriodicJob* job = m_pCheckExpiredCallsJob;
    if (job == nullptr)
        return true;
    if (!m_scheduler->Remove(job)) {
        job->m_iPeriod = 0;
        if (job->GetState() != Job::Complete)
            job->SetComplete();
    }
    // Drops the reference taken in BeginInitialization, whether or not Remove succeeded. The
    // pointer is then cleared, as the destructor checks.
    job->Release();
    m_pCheckExpiredCallsJob = nullptr;
    return true;
}

qUnsignedInt32 CallContextRegister::RegisterCallContext(CallContext* pContext)
{
    VX_SYSTEMCHECK(m_scheduler->IsLockedByCurrentThread());
    // Skips 0 and ids still in use. After 0xFFFFFFFF is given the count wraps to 0; the next call
    // passes over 0 and, if 1 is still registered, gives 2.
    while (m_uiNextCallId == 0 || m_mapCallContextes.count(m_uiNextCallId) != 0)
        ++m_uiNextCallId;
    const qUnsignedInt32 uiId = m_uiNextCallId++;
    m_mapCallContextes[uiId] = pContext;
    return uiId;
}

void CallContextRegister::UnregisterCallContext(qUnsignedInt32 uiCallId)
{
    VX_SYSTEMCHECK(m_scheduler->IsLockedByCurrentThread());
    const auto it = m_mapCallContextes.find(uiCallId);
    VX_SYSTEMCHECK(it!=m_mapCallContextes.end());
    if (it != m_mapCallContextes.end())
        m_mapCallContextes.erase(it);
}

CallContext* CallContextRegister::GetCallContext(qUnsignedInt32 uiCallId) const
{
    VX_SYSTEMCHECK(m_scheduler->IsLockedByCurrentThread());
    const auto it = m_mapCallContextes.find(uiCallId);
    return it != m_mapCallContextes.end() ? it->second : nullptr;
}

template <typename Predicate>
void CallContextRegister::FailCalls(Predicate matches, qResult iCode, const qChar* szFile, qInt iLine)
{
    // The failures run callbacks that may register or end other calls: the walk is over a list
    // taken first, and each context is held until its turn.
    std::vector<CallContext*> due;
    for (const auto& [uiId, context] : m_mapCallContextes) {
        if (context->GetState() == CallContext::CallInProgress && matches(*context)) {
            context->AddRef();
            due.push_back(context);
        }
    }
    for (CallContext* context : due) {
        // An earlier failure in this loop may have ended this call too, so its state is tested
        // again; the reference is dropped either way. Calls registered by the callbacks are not in
        // the list and wait for a later scan.
        if (context->GetState() == CallContext::CallInProgress)
            context->SetFailure(iCode, szFile, iLine);
        context->Release();
    }
}

void CallContextRegister::CancelCallsOfConnection(EndPoint* pEndPoint, std::uintptr_t uiKey)
{
    VX_SYSTEMCHECK(m_scheduler->IsLockedByCurrentThread());
    FailCalls(
        [&](const CallContext& context) {
            // A null end point or a key of 0 selects nothing. Without these guards, a null end
            // point would match every call in progress that has no dependent connection.
            return (pEndPoint != nullptr && context.GetDependentConnection() == pEndPoint)
                   || (uiKey != 0 && context.GetConnectionKey() == uiKey);
        },
        QResult::OperationAborted, __FILE__, __LINE__);
}

void CallContextRegister::CheckExpiredCalls(std::uintptr_t)
{
    VX_SYSTEMCHECK(m_scheduler->IsLockedByCurrentThread());
    const Time tNow = Time::GetTime();
    FailCalls(
        [&](const CallContext& context) {
            // A default Time means the call has no deadline. The comparison is strict: with a
            // deadline of 1000 ms, a check at 1000 leaves the call alone and the next one, about
            // 100 ms later, fails it.
            return context.GetDeadline() != Time() && context.GetDeadline() < tNow;
        },
        QResult::Timeout, __FILE__, __LINE__);
}

} // namespace Vexmar
