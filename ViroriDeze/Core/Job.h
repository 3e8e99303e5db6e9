#pragma once

#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

// A unit of asynchronous work. The scheduler runs it while it is Ready and queues it again by the
// state it leaves itself in; Complete jobs are released.
class Job : public RefCountedObject {
public:
    enum State : qUnsignedInt32 {
        Initial = 0,
        Waiting = 1,
        Suspended = 2,
        Ready = 3,
        Running = 4,
        Complete = 5,
    };
    using CompletionCallback = void (*)(Job* pJob, void* pArgument);

    Job(qInt32 iJobKind, const qChar* szName);
    ~Job() override;

    virtual void Execute();
    virtual void Run() = 0;
    virtual void PollWhileSuspended() {}
    // A recent-activity entry of the stack tracer: the job's text and the supplement, if any.
    virtual void RecordActivity(const qChar* szSupplement = nullptr);
    virtual String ToString() const;
    // The three parts of ToString as lines, each when the mask shares a bit with the trace mask.
    virtual void Trace(qUnsignedInt32 uiMask) const;
    virtual void SetComplete();
    virtual bool IsDueAtOnce() const { return false; }
    // Called when the scheduler discards the job unfinished.
    virtual void OnCancel() {}

    void SetWaiting(qUnsignedInt32 uiDelayMs);
    void SetSuspended();
    void SetReady();
    void SetReadyFromSuspended();
    void SetRunning();
    void ResetToInitial();

    // True once Complete; see the scheduler for who dispatches while waiting. Timeout 0xFFFFFFFF
    // never runs out.
    bool WaitForCompletion(qUnsignedInt32 uiTimeoutMs);

    State GetState() const { return m_eState; }
    const String& GetName() const { return m_strName; }
    qInt32 GetJobKind() const { return m_iJobKind; }
    qUnsignedInt32 GetWaitingDelay() const { return m_uiWaitingDelay; }
    qUnsignedInt32 GetExecutionCount() const { return m_uiExecutionCount; }
    Time GetDispatchDeadline() const { return m_tDispatchDeadline; }
    void SetCompletionCallback(CompletionCallback pCallback, void* pArgument)
    {
        m_pfCompletionCallback = pCallback;
        m_pCompletionArgument = pArgument;
    }

    static const qChar* GetStateName(qUnsignedInt32 uiState);

    // Chain links of the scheduler's lists.
    Job* m_pNext = nullptr;
    Job* m_pPrevious = nullptr;

    bool m_bRunUnderGlobalLock = false;
    bool m_bTrace = false;
    bool m_bDispatchClass = true;

protected:
    // Completion as the base class does it, whatever an override does.
    void CompleteJob();

private:
    friend class Scheduler;
    // Traces an illegal transition and fails its check when the state is not among the legal ones
    // (a bit per state); the transition happens either way.
    void Transition(qUnsignedInt32 uiLegalStates, State eTarget);

    CompletionCallback m_pfCompletionCallback = nullptr;
    void* m_pCompletionArgument = nullptr;
    qInt32 m_iJobKind;
    String m_strName;
    State m_eState = Initial;
    qUnsignedInt32 m_uiWaitingDelay = 0;
    qUnsignedInt32 m_uiExecutionCount = 0;
    Time m_tDispatchDeadline;
};

} // namespace Vexmar
