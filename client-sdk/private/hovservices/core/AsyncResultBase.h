#pragma once

#include "client-sdk/private/hovservices/core/ErrorDetails.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace hs {

class AsyncResultState;
class JobSequenceBase;

// A handle on the shared state of an asynchronous result. Copies share the state; the state lives
// as long as any handle, pool slot or job's child list refers to it.
class AsyncResultBase : public Vexmar::RootObject {
public:
    explicit AsyncResultBase(const Vexmar::String& strDescription);
    AsyncResultBase(const AsyncResultBase& other);
    AsyncResultBase& operator=(const AsyncResultBase& other);
    virtual ~AsyncResultBase();

    bool isProcessing() const { return state() == Vexmar::CallContext::CallInProgress; }
    bool hasSucceeded() const { return state() == Vexmar::CallContext::CallSuccess; }
    bool hasFailed() const;
    bool isCanceled() const { return state() == Vexmar::CallContext::CallCancelled; }
    bool isFinished() const { return Vexmar::CallContext::StateIsTerminal(state()); }
    ErrorDetails getError() const;
    // The code of the outcome; for a call that a client of the online SDK ended directly (no
    // details set), the call's own outcome.
    Vexmar::qResult getErrorCode() const;

    // Cancels a pending result and the job that would complete it.
    void cancel();
    // Attaches the job and queues it on the current scheduler; once per result (startJob).
    void startTask(JobSequenceBase* pJob);
    // Stores the outcome and ends the call: success for a non-negative code, cancelled for
    // 0x81000032, failure otherwise. Called by jobs.
    void setToComplete(const ErrorDetails& details);

    // "Async Result: 'description' (State), ErrorCode(...), RefCount(n) [Job(name)]".
    Vexmar::String toString() const;

    Vexmar::CallContext::State state() const;
    Vexmar::CallContext* callContext() const;
    const Vexmar::String& description() const;
    Vexmar::qInt32 refCount() const;
    // The scheduler dropped the job unfinished: the result lets it go.
    void detachJob(JobSequenceBase* pJob);

private:
    AsyncResultState* m_pState;
};

} // namespace hs
