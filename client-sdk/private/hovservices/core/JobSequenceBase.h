#pragma once

#include "client-sdk/private/hovservices/core/AsyncResultBase.h"

#include "ViroriDeze/Core/StepSequenceJob.h"

#include <vector>

namespace hs {

// What every web-services job shares whatever its result's value: the results it waited on, the
// wait, the cancel and the trace line. JobSequence<T> adds the typed result.
class JobSequenceBase : public Vexmar::StepSequenceJob {
public:
    ~JobSequenceBase() override;

    // Cancels every child, then takes the job off the scheduler unless its result is final; the
    // result itself is completed by its cancel, the only caller.
    virtual void cancel();

    // "ChildCnt(n), {ExeCnt(n), State(s), Step(s), Desc(name)}" at the job's trace level.
    void Trace(Vexmar::qUnsignedInt32 uiMask) const override;
    void OnCancel() override;

    Vexmar::qUnsignedInt32 childCount() const { return static_cast<Vexmar::qUnsignedInt32>(m_children.size()); }

protected:
    explicit JobSequenceBase(const Vexmar::String& strName);

    virtual AsyncResultBase& resultBase() = 0;
    const AsyncResultBase& resultBase() const { return const_cast<JobSequenceBase*>(this)->resultBase(); }

    // The step next: at once when the child has finished, else once it finishes (the job
    // suspends and keeps the child until it is destroyed).
    void waitForResult(const AsyncResultBase& child, const Step& step);
    // Completes the result, traces it and completes the job.
    void complete(const ErrorDetails& details);
    // Runs the step again in 10 ms.
    void retryIn10ms(const Step& step);

private:
    std::vector<AsyncResultBase> m_children;
    Vexmar::qUnsignedInt32 m_uiTraceLevel = 1;
};

} // namespace hs
