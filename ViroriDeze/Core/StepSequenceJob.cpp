/*
 * Runs a job as a chain of steps: Run calls the current step and, while the job stays Running,
 * goes round again with whatever step SetStep left. A step that waits for a call suspends the job,
 * which ends the loop. The call's completion then stores the next step, makes the job ready and
 * wakes the scheduler. A reference taken at registration keeps the job alive in between.
 */
#include "ViroriDeze/Core/StepSequenceJob.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

// The record of the step a call's completion resumes with, allocated through the SDK allocator.
struct StepSequenceJob::StepRecord : RootObject {
    Step m_step;
};

// What a call's completion callback carries: the job, its resume operation and the step record.
class StepSequenceJob::StepOnCompletion : public RootObject {
public:
    using Resume = void (StepSequenceJob::*)(StepRecord*);

    StepOnCompletion(StepSequenceJob* pJob, Resume pfResume, StepRecord* pRecord)
        : m_pJob(pJob), m_pfResume(pfResume), m_pRecord(pRecord)
    {
    }

    static void OnCallCompletion(CallContext*, std::uintptr_t* pArgument)
    {
        auto* self = reinterpret_cast<StepOnCompletion*>(*pArgument);
        (self->m_pJob->*self->m_pfResume)(self->m_pRecord);
        // The job may be gone by now, since the resume operation drops a reference, but this
        // object is separate memory.
        delete self;
    }

private:
    StepSequenceJob* m_pJob;
    Resume m_pfResume;
    StepRecord* m_pRecord;
};

StepSequenceJob::StepSequenceJob(qInt32 iJobKind, const qChar* szName) : Job(iJobKind, szName) {}

StepSequenceJob::~StepSequenceJob() = default;

void StepSequenceJob::SetStep(const Step& step)
{
    m_step = step;
    m_tStepTime = Time::GetTime();
}

void StepSequenceJob::ContinueAfterCall(CallContext* pContext, const Step& step)
{
    if (pContext->GetState() != CallContext::CallInProgress) {
        // The job stays Running, so the loop in Run takes this step without a pause.
        SetStep(step);
        return;
    }
    SetNextStepOnCallCompletion(pContext, step);
    SetSuspended();
}

void StepSequenceJob::SetNextStepOnCallCompletion(CallContext* pContext, const Step& step)
{
    VX_SYSTEMCHECK_TEXT(pContext->GetState() == CallContext::CallInProgress
                            || pContext->GetState() == CallContext::Available,
                        "pContext->GetState()==CallContext::CallInProgress || pContext->GetState()==CallContext::Available");
    // Taken before the callback is registered, because the completion releases it and m_pJob is a
    // plain pointer.
    AddRef();
    auto* record = new StepRecord();
    record->m_step = step;
    auto* bound = new StepOnCompletion(this, &StepSequenceJob::ResumeOnCallCompletion, record);
    pContext->RegisterCallback(&StepOnCompletion::OnCallCompletion, reinterpret_cast<std::uintptr_t>(bound), true);
}

void StepSequenceJob::ResumeOnCallCompletion(StepRecord* pRecord)
{
    {
        Scheduler* scheduler = Scheduler::GetInstance();
        // Readiness and the new step change under one lock, so a thread holding the system lock
        // does not find the job ready with its old step.
        ScopedOptionalCS lock(scheduler != nullptr ? &scheduler->SystemLock() : nullptr);
        SetReady();
        SetStep(pRecord->m_step);
        delete pRecord;
        if (scheduler != nullptr)
            scheduler->WakeUp();
    }
    // Runs after the lock's scope has closed: this may be the last reference, and nothing may
    // touch the job afterwards.
    Release();
}

void StepSequenceJob::Run()
{
    if (GetExecutionCount() == 0)
        Trace(m_uiTraceMask);
    // A step that stays Running without setting another step is called again at once.
    do {
        BeforeStep();
        if (GetState() != Running)
            break;
        if (m_step.m_pfStep == nullptr) {
            // Nothing would ever end the job.
            VX_SYSTEMCHECK(m_step.m_pfStep != NULL);
            SetComplete();
            break;
        }
        Scheduler* scheduler = Scheduler::GetInstance();
        if (scheduler != nullptr && scheduler->m_bRecordJobActivity)
            RecordActivity();
        (this->*m_step.m_pfStep)();
        // Counted after the step returns: when the first step sets a second, the trace shows the
        // second's name with a count of 1.
        ++m_uiStepExecutionCount;
        Trace(m_uiTraceMask);
    } while (GetState() == Running);
}

String StepSequenceJob::StepText() const
{
    StringStream text;
    text << "\tCurrent step: " << (m_step.m_szName != nullptr ? m_step.m_szName : "")
         << " (step execution count = " << m_uiStepExecutionCount << ")";
    return String(text.CStr());
}

String StepSequenceJob::ToString() const
{
    String text = Job::ToString();
    text += StepText().CStr();
    return text;
}

void StepSequenceJob::Trace(qUnsignedInt32 uiMask) const
{
    Job::Trace(uiMask);
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << StepText();
    TraceLine(line);
}

} // namespace Vexmar
