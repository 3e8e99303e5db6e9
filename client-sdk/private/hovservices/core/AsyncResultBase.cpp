/*
 * Carries an asynchronous operation from pending to its outcome through handles that share one
 * reference-counted AsyncResultState. startTask puts the call in progress, attaches the job and
 * queues it; the job later ends the call through setToComplete, while cancel and detachJob end it
 * with kCanceled. State queries read the call context, and error details come from the stored
 * ErrorDetails. The attached job pointer is read and changed under the system lock, which cancel
 * already holds when it calls toString, so that lock must allow re-entry.
 */
#include "client-sdk/private/hovservices/core/AsyncResultBase.h"

#include "client-sdk/private/hovservices/core/AsyncResultState.h"
#include "client-sdk/private/hovservices/core/HsTrace.h"
#include "client-sdk/private/hovservices/core/JobSequenceBase.h"

#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace hs {

using Vexmar::CallContext;

AsyncResultBase::AsyncResultBase(const Vexmar::String& strDescription) : m_pState(new AsyncResultState(strDescription))
{
    // A new state starts at count 0; this makes it 1, to be matched by the release in the
    // destructor.
    m_pState->addRef();
}

AsyncResultBase::AsyncResultBase(const AsyncResultBase& other) : m_pState(other.m_pState) { m_pState->addRef(); }

AsyncResultBase& AsyncResultBase::operator=(const AsyncResultBase& other)
{
    // The new state first: assigning a handle to itself (or to a sharer) must not free the state.
    AsyncResultState* pOld = m_pState;
    other.m_pState->addRef();
    m_pState = other.m_pState;
    pOld->release();
    return *this;
}

AsyncResultBase::~AsyncResultBase() { m_pState->release(); }

bool AsyncResultBase::hasFailed() const
{
    // Read once, so that both comparisons see the same state. A cancelled result counts as failed
    // too.
    const CallContext::State eState = state();
    return eState == CallContext::CallFailure || eState == CallContext::CallCancelled;
}

ErrorDetails AsyncResultBase::getError() const { return m_pState->error(); }

Vexmar::qResult AsyncResultBase::getErrorCode() const
{
    const Vexmar::qResult iCode = m_pState->error().code;
    return iCode != kUnsetCode ? iCode : m_pState->call().GetOutcome().GetReturnCode();
}

CallContext::State AsyncResultBase::state() const { return m_pState->call().GetState(); }

CallContext* AsyncResultBase::callContext() const { return &m_pState->call(); }

const Vexmar::String& AsyncResultBase::description() const { return m_pState->description(); }

Vexmar::qInt32 AsyncResultBase::refCount() const { return m_pState->refCount(); }

Vexmar::String AsyncResultBase::toString() const
{
    // setToComplete detaches the job under this lock before releasing it, so a job seen here
    // outlives the reading of its name.
    Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
    Vexmar::StringStream text;
    text << "Async Result: '" << description() << "' (" << CallContext::GetStateName(state()) << "), ErrorCode("
         << getError().toString() << "), RefCount(" << refCount() << ") ";
    if (m_pState->m_pJob != nullptr)
        text << "Job(" << m_pState->m_pJob->GetName() << ")";
    return Vexmar::String(text.CStr());
}

void AsyncResultBase::startTask(JobSequenceBase* pJob)
{
    if (!HS_ASSERT(pJob != nullptr, "Unexpected state"))
        return;
    Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
    if (!HS_ASSERT(m_pState->m_pJob == nullptr, "Cannot call startTask more than once on an async result.")) {
        // The refused job is not queued, so the caller's reference is dropped here; the first job
        // stays attached.
        pJob->Release();
        return;
    }
    m_pState->call().InitiateCall();
    m_pState->m_pJob = pJob;
    // One reference stays with m_pJob until the result ends; the other is for the scheduler and is
    // dropped at once when there is none.
    pJob->AddRef();
    if (Vexmar::Scheduler* pScheduler = Vexmar::Scheduler::GetInstance())
        pScheduler->Queue(pJob);
    else
        pJob->Release();
}

void AsyncResultBase::setToComplete(const ErrorDetails& details)
{
    CallContext& call = m_pState->call();
    // A result refused by a full pool gets here without startTask, so its call is started before
    // it is ended.
    if (call.GetState() == CallContext::Available) {
        HS_TRACE(1, "Core", "Initiate call while processing setToComplete.");
        call.InitiateCall();
    }
    m_pState->setError(details);
    const Vexmar::qChar* szFile = details.filename.CStr();
    // Codes are signed: 0x00010001 is positive and succeeds, 0x81000032 is negative and cancels,
    // 0x81000011 fails. Any non-negative code ends the call with kSuccess, while getErrorCode
    // still returns the stored one.
    if (details.code >= 0)
        call.SetSuccess(kSuccess, szFile, details.line);
    else if (details.code == kCanceled)
        call.Cancel(CallContext::CallCancelled, details.code);
    else
        call.SetFailure(details.code, szFile, details.line);
    JobSequenceBase* pJob = nullptr;
    {
        Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
        pJob = m_pState->m_pJob;
        // The job holds a handle on this state and the state a reference on the job; clearing the
        // pointer breaks that cycle.
        m_pState->m_pJob = nullptr;
    }
    // Last, because it may destroy the job and with it the handle this function was called on.
    if (pJob != nullptr)
        pJob->Release();
}

void AsyncResultBase::cancel()
{
    Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
    if (isFinished()) {
        HS_TRACE(1, "Core", "Call is in final state " << toString());
        return;
    }
    // Held by this function until the job is done with, whatever the job's cancel releases.
    JobSequenceBase* pJob = m_pState->m_pJob;
    if (pJob != nullptr)
        pJob->cancel();
    else
        HS_TRACE(1, "Core", "No corresponding job for this async call " << toString());
    m_pState->m_pJob = nullptr;
    // The outcome first, so that whoever sees the cancelled state reads its details.
    m_pState->setError(ErrorDetails(kCanceled, "AsyncResult is canceled"));
    m_pState->call().Cancel(CallContext::CallCancelled, kCanceled);
    if (pJob != nullptr)
        pJob->Release();
}

void AsyncResultBase::detachJob(JobSequenceBase* pJob)
{
    {
        Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
        // A result that setToComplete has already ended holds no job, so it does not match and
        // keeps its outcome.
        if (m_pState->m_pJob != pJob)
            return;
    }
    if (!isFinished())
        setToComplete(ErrorDetails(kCanceled, "AsyncResult is canceled"));
}

} // namespace hs
