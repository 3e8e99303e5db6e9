/*
 * Moves a blocking gateway operation off the scheduler: one step launches it on a thread, the next
 * polls its state, and the last hands its result to the call context found by its id. A stop
 * request seen while polling aborts the operation, but the call is completed only after the
 * operation has ended and StopThread has run. Completion, cancelling, relaunching and destruction
 * share that one stop routine, which gives up both thread pointers.
 */
#include "ViroriDeze/UPnP/JobLaunchUPnPThread.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

namespace {

constexpr qUnsignedInt32 kPollMs = 5;
constexpr qUnsignedInt32 kAbortPollMs = 1;


// The caller's call context with one reference taken, or null when it is gone.
CallContext* FindCallContext(qUnsignedInt32 uiCallId)
{
    Core* pCore = Core::_GetInstance();
    CallContextRegister* pRegister = pCore ? pCore->GetCallContextRegister() : nullptr;
    // With no register there is nothing to search; callers take null to mean that no call is left
    // to complete.
    if (!pRegister)
        return nullptr;
    // Lookup and AddRef share one hold of the system lock, so no other holder can drop the context
    // between them. The caller owes a Release for a non-null result.
    ScopedCS oLock(pCore->GetScheduler()->SystemLock());
    CallContext* pContext = pRegister->GetCallContext(uiCallId);
    if (pContext)
        pContext->AddRef();
    return pContext;
}

} // namespace

// Address and description are kept as members because the operation is built later, in the first
// step. A null description becomes an empty string, since std::string must not be built from null.
JobLaunchUPnPThread::JobLaunchUPnPThread(qUnsignedInt32 uiCallId, qUnsignedInt32 uiOperation,
                                         const SocketAddress& oInternalAddress, qUnsignedInt16 uiFirstPort,
                                         const char* szDescription, qUnsignedInt16 uiLastPort,
                                         ThreadPerformUPnP::ResultFields oResultFields)
    : StepSequenceJob(0, "JobLaunchUPnPThread"), m_uiCallId(uiCallId), m_uiOperation(uiOperation),
      m_oInternalAddress(oInternalAddress), m_uiFirstPort(uiFirstPort), m_strDescription(szDescription ? szDescription : ""),
      m_uiLastPort(uiLastPort), m_oResultFields(oResultFields)
{
    SetStep(VX_STEP(JobLaunchUPnPThread::StepLaunchUPnPThread));
}

// A job released without being discarded (taken off the scheduler, or never queued) stops its
// thread the same way, so the thread never outlives the objects it writes.
JobLaunchUPnPThread::~JobLaunchUPnPThread() { StopThread(); }

void JobLaunchUPnPThread::OnCancel() { StopThread(); }

// The gateway's calls cannot be woken: the abort is checked between them.
void JobLaunchUPnPThread::StopThread()
{
    const auto abort = [](void* pOperation) {
        auto* pThread = static_cast<ThreadPerformUPnP*>(pOperation);
        if (pThread != nullptr && pThread->GetState() != ThreadPerformUPnP::Ended)
            pThread->Abort();
    };
    // When the thread could not be stopped, deleting the operation would leave that thread working
    // on freed memory, so the operation is kept alive instead.
    if (ObjectThreadRoot::StopAndDelete(m_pObjectThread, abort, m_pThread))
        delete m_pThread;
    else
        ObjectThreadRoot::KeepAlive(m_pThread);
    // Cleared so that a later call, such as the destructor's after StepCompleted, does not handle
    // the same objects twice.
    m_pObjectThread = nullptr;
    m_pThread = nullptr;
}

void JobLaunchUPnPThread::RunThread(void* pOperation)
{
    // Use only the argument here: m_pThread is cleared by StopThread, and a thread left running
    // can outlast the job.
    static_cast<ThreadPerformUPnP*>(pOperation)->Run();
}

void JobLaunchUPnPThread::StepLaunchUPnPThread()
{
    UPnPTrace("UPnP - StepLaunchUPnPThread: using UPnP thread.");
    StopThread();
    m_pThread = new ThreadPerformUPnP(m_uiOperation, m_oInternalAddress, m_uiFirstPort, m_strDescription.c_str(),
                                      m_uiLastPort, m_oResultFields);
    m_pObjectThread = new ObjectThread("ThreadPerformUPnP");
    m_pObjectThread->Launch(this, &JobLaunchUPnPThread::RunThread, m_pThread);
    SetStep(VX_STEP(JobLaunchUPnPThread::StepCheckForCompletion));
}

void JobLaunchUPnPThread::StepCheckForCompletion()
{
    if (!m_pThread) {
        SetStep(VX_STEP(JobLaunchUPnPThread::StepLaunchUPnPThread));
        return;
    }
    // One read serves both tests below, because the thread may change its state between them.
    const ThreadPerformUPnP::State eState = m_pThread->GetState();
    if (eState == ThreadPerformUPnP::Ended) {
        const qResult iResult = m_pThread->GetResult();
        UPnPTrace(iResult == ThreadPerformUPnP::kSuccess ? std::string("UPnP - Thread completed successfully.")
                                                      : "UPnP - Thread completed with error " + std::to_string(iResult));
        SetStep(VX_STEP(JobLaunchUPnPThread::StepCompleted));
        return;
    }
    // The abort is under way, so the call context is not asked again; the step just polls faster
    // until the state is Ended.
    if (eState == ThreadPerformUPnP::Aborted) {
        SetWaiting(kAbortPollMs);
        return;
    }
    if (CallContext* pContext = FindCallContext(m_uiCallId)) {
        if (pContext->FlagIsSet(kStopRequestFlag)) {
            m_pThread->Abort();
            // Remembered so that StepCompleted cancels the call whatever result the operation ends
            // with. If Ended is seen before the stop flag, the flag is not read and the real
            // result counts.
            m_bAborted = true;
        }
        pContext->Release();
    }
    SetWaiting(kPollMs);
}

void JobLaunchUPnPThread::StepCompleted()
{
    // Must be read before StopThread, which gives up the operation and nulls the pointer.
    const qResult iResult = m_pThread ? m_pThread->GetResult() : ThreadPerformUPnP::kNotRun;
    StopThread();
    if (CallContext* pContext = FindCallContext(m_uiCallId)) {
        if (m_bAborted) {
            pContext->ClearFlags(CallContext::CancellationNotAllowed);
            pContext->Cancel(CallContext::CallCancelled, ThreadPerformUPnP::kOperationAborted);
        } else if (iResult < 0) {
            // Negative results are failures; zero and above complete the call as a success.
            pContext->SetFailure(iResult, __FILE__, __LINE__);
        } else {
            pContext->SetSuccess(iResult, __FILE__, __LINE__);
        }
        pContext->Release();
    }
    SetComplete();
}

} // namespace Vexmar
