#pragma once

#include "ViroriDeze/Core/Job.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include <type_traits>

namespace Vexmar {

class CallContext;

// A job whose body is a sequence of member-function steps. A step does a little work and then
// names the next step (which runs at once, in the same execution), waits, suspends until a call
// completes, or completes the job.
class StepSequenceJob : public Job {
public:
    using StepMethod = void (StepSequenceJob::*)();
    // One step: the member function and its qualified name, for traces.
    struct Step {
        StepMethod m_pfStep = nullptr;
        const qChar* m_szName = nullptr;
    };

    template <typename T>
    static Step MakeStep(void (T::*pfStep)(), const qChar* szName)
    {
        static_assert(std::is_base_of_v<StepSequenceJob, T>, "a step is a member of a step-sequence job");
        return Step{static_cast<StepMethod>(pfStep), szName};
    }

    StepSequenceJob(qInt32 iJobKind, const qChar* szName);
    ~StepSequenceJob() override;

    void Run() override;
    String ToString() const override;
    void Trace(qUnsignedInt32 uiMask) const override;
    // Runs before every step; nothing here.
    virtual void BeforeStep() {}

    void SetStep(const Step& step);
    // The step to resume with once the call ends, however it ends. The job holds one more
    // reference until then; the caller normally suspends the job next.
    void SetNextStepOnCallCompletion(CallContext* pContext, const Step& step);
    // The step next: at once when the call has ended already, else once it ends (the job suspends).
    void ContinueAfterCall(CallContext* pContext, const Step& step);

    const Step& GetCurrentStep() const { return m_step; }
    Time GetStepTime() const { return m_tStepTime; }
    qUnsignedInt32 GetStepExecutionCount() const { return m_uiStepExecutionCount; }
    qUnsignedInt32 GetTraceMask() const { return m_uiTraceMask; }
    void SetTraceMask(qUnsignedInt32 uiMask) { m_uiTraceMask = uiMask; }

private:
    class StepOnCompletion;
    struct StepRecord;

    // Ready again with the step; frees the record and drops the reference the wait held.
    void ResumeOnCallCompletion(StepRecord* pRecord);
    String StepText() const;

    Time m_tStepTime;
    qUnsignedInt32 m_uiStepExecutionCount = 0;
    Step m_step;
    qUnsignedInt32 m_uiTraceMask = 0;
};

} // namespace Vexmar

// A step of a step-sequence job, named by its qualified member name: VX_STEP(JobLogin::Validate).
#define VX_STEP(member) ::Vexmar::StepSequenceJob::MakeStep(&member, #member)
