/*
 * Gives web-services jobs their waiting, completion and cancelling on top of the SDK's step
 * sequence. A step either waits for a child result, retries after a pause or calls complete, which
 * ends the result before the job. Cancelling runs from the parent down: the children first, then
 * the job's own place in the scheduler.
 */
#include "client-sdk/private/hovservices/core/JobSequenceBase.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"

#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace hs {

namespace {
// Web-services jobs are of the SDK's job kind 2.
constexpr Vexmar::qInt32 kJobKind = 2;
} // namespace

JobSequenceBase::JobSequenceBase(const Vexmar::String& strName) : StepSequenceJob(kJobKind, strName.CStr()) {}

JobSequenceBase::~JobSequenceBase() = default;

void JobSequenceBase::waitForResult(const AsyncResultBase& child, const Step& step)
{
    if (child.isFinished()) {
        SetStep(step);
        return;
    }
    // The stored handle keeps the child's call context alive while the job is suspended on it, and
    // lets cancel reach the child.
    m_children.push_back(child);
    SetNextStepOnCallCompletion(child.callContext(), step);
    SetSuspended();
}

void JobSequenceBase::complete(const ErrorDetails& details)
{
    AsyncResultBase& result = resultBase();
    // The result lets go of its reference on this job here, before the job itself is marked
    // complete.
    result.setToComplete(details);
    HS_TRACE(1, "Core", "Set to completed: " << result.toString());
    SetComplete();
}

void JobSequenceBase::retryIn10ms(const Step& step)
{
    SetWaiting(10);
    SetStep(step);
}

void JobSequenceBase::cancel()
{
    Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
    for (AsyncResultBase& child : m_children)
        child.cancel();
    HS_TRACE(1, "Core", "JobSequence<T>::cancel() after canceling all children " << GetName());
    const AsyncResultBase& result = resultBase();
    if (result.isFinished()) {
        HS_TRACE(1, "Core", "Job is already completed. Too late to cancel! " << result.toString());
        return;
    }
    Vexmar::Scheduler* pScheduler = Vexmar::Scheduler::GetInstance();
    if (pScheduler == nullptr || !pScheduler->Remove(this))
        HS_TRACE(3, "Core", "Job to cancel not found by the scheduler. " << result.toString());
}

// Passing the job lets the result ignore the call when it has already ended and detached it.
void JobSequenceBase::OnCancel() { resultBase().detachJob(this); }

void JobSequenceBase::Trace(Vexmar::qUnsignedInt32) const
{
    // The mask argument is ignored; m_uiTraceLevel decides whether the line is written. A step
    // without a name prints as empty text.
    HS_TRACE(m_uiTraceLevel, "Task",
             "ChildCnt(" << childCount() << "), {ExeCnt(" << GetExecutionCount() << "), State(" << GetStateName(GetState())
                         << "), Step(" << (GetCurrentStep().m_szName != nullptr ? GetCurrentStep().m_szName : "")
                         << "), Desc(" << GetName() << ")}");
}

} // namespace hs
