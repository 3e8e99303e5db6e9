/*
 * Carries one asynchronous call from Available through CallInProgress to a terminal state, and
 * back to Available for reuse. StartCall and InitiateCall open the call; SetSuccess, SetFailure,
 * SetOutcome and Cancel end it. Each of these changes goes through ApplyState, which checks the
 * transition and stores outcome and state under the system lock, and an ending is followed by
 * RunCallbacks. Wait polls the atomic state instead of being notified. Several methods take the
 * lock again while already holding it, so it must admit its own holder more than once.
 */
#include "ViroriDeze/Core/CallContext.h"

#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Core/WaitDeadline.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

namespace Vexmar {

CallContext::CallContext() = default;

CallContext::~CallContext()
{
    if (CriticalSection* lock = SystemLock()) {
        ScopedCS held(*lock);
        // The object is going: its callbacks are not run.
        if (GetState() == CallInProgress)
            ApplyState(CallCancelled, Result(QResult::Unknown, __FILE__, __LINE__), false);
        // ApplyState already unregisters a call it ends. This covers a context still registered in
        // another state, so that the register is not left with the id of a destroyed object.
        if (IsRegistered())
            Unregister();
    } else {
        VX_SYSTEMCHECK(GetState()!=CallInProgress);
        VX_SYSTEMCHECK(!IsRegistered());
    }
    m_tDeadline = Time();
    m_vCallbacks.clear();
}

bool CallContext::TestFlags() const
{
    // False only when FlagTestClear is set without FlagTestSet: flags 0x8 give false, while 0 and
    // 0xC give true.
    return !FlagIsSet(FlagTestClear) || FlagIsSet(FlagTestSet);
}

void CallContext::OnStateChange(State, const Result&, bool) {}

const qChar* CallContext::GetStateName(qUnsignedInt32 uiState)
{
    // Indexed by the State value, so the order must follow the enumeration.
    static const qChar* const names[] = {"Available", "CallInProgress", "CallSuccess", "CallFailure", "CallCancelled"};
    if (uiState <= CallCancelled)
        return names[uiState];
    VX_SYSTEMCHECK_TEXT(false, "false");
    return "InvalidState";
}

// A state never leads to itself, nor one terminal state to another: CallSuccess to CallCancelled
// is refused, and a finished call must pass through Available before it can start again.
bool CallContext::TransitionIsValid(State eFrom, State eTo)
{
    bool bValid = false;
    if (eFrom == Available)
        bValid = eTo == CallInProgress;
    else if (eFrom == CallInProgress)
        bValid = StateIsTerminal(eTo);
    else if (StateIsTerminal(eFrom))
        bValid = eTo == Available;
    if (!bValid && TraceLog::Admits(TRACE_ALWAYS)) {
        StringStream line;
        line << "Invalid transition from " << GetStateName(eFrom) << " to " << GetStateName(eTo);
        TraceLine(line);
    }
    return bValid;
}

CriticalSection* CallContext::SystemLock() const
{
    Scheduler* scheduler = m_pRegister != nullptr ? m_pRegister->GetScheduler() : Scheduler::GetInstance();
    return scheduler != nullptr ? &scheduler->SystemLock() : nullptr;
}

void CallContext::ForgetRegistration()
{
    m_pRegister = nullptr;
    m_uiCallId.store(0);
}

void CallContext::Unregister()
{
    // The register is asked with the stored id, so this must come before ForgetRegistration sets
    // it to 0.
    if (m_pRegister != nullptr)
        m_pRegister->UnregisterCallContext(m_uiCallId.load());
    ForgetRegistration();
}

bool CallContext::ApplyState(State eNewState, const Result& rOutcome, bool bStoreOutcome)
{
    // The lock is chosen once, before Unregister below clears m_pRegister; from then on SystemLock
    // may answer with another scheduler's lock, but this hold stays on the first until the return.
    ScopedOptionalCS lock(SystemLock());
    if (bStoreOutcome)
        VX_SYSTEMCHECK(StateIsTerminal(eNewState));
    const State eOld = GetState();
    if (!TransitionIsValid(eOld, eNewState)) {
        VX_SYSTEMCHECK_TEXT(false, "TransitionIsValid(m_eState,eNewState)");
        // Ending a call twice would run its callbacks twice and overwrite the outcome its owner
        // may already have read: the change is refused.
        return false;
    }
    if (eNewState == CallInProgress)
        VX_SYSTEMCHECK_TEXT(rOutcome.GetReturnCode() == QResult::Unknown, "rOutcome==QERROR(Core,Unknown)");
    if (eNewState == CallCancelled)
        VX_SYSTEMCHECK(!FlagIsSet(CancellationNotAllowed));
    // A reused context must not show the outcome of its previous call.
    if (eNewState == Available)
        m_rOutcome = Result(QResult::Unknown, __FILE__, __LINE__);
    // Done before the new state is stored, so a thread that sees the call ended also finds its
    // call id back at 0.
    if (eOld == CallInProgress && IsRegistered())
        Unregister();
    // GetState still gives the old state here, and for an ending call GetOutcome the old outcome;
    // an override learns the new ones from its arguments.
    OnStateChange(eNewState, rOutcome, bStoreOutcome);
    // The outcome first: a thread that polls the state reads it as soon as the state is terminal.
    if (bStoreOutcome)
        m_rOutcome = rOutcome;
    m_eState.store(eNewState);
    if (StateIsTerminal(eNewState))
        OnTerminalStateLocked();
    return true;
}

bool CallContext::SetState(State eNewState, const Result& rOutcome, bool bStoreOutcome)
{
    if (!ApplyState(eNewState, rOutcome, bStoreOutcome))
        return false;
    // ApplyState has given up its own hold by now. Of several threads ending the same call only
    // the one whose change was applied gets here, so the callbacks run once per ending.
    if (StateIsTerminal(eNewState))
        RunCallbacks();
    return true;
}

void CallContext::RunCallbacks()
{
    // A callback may release the last reference its owner held; the context stays alive until its
    // own release below.
    AddRef();
    std::vector<CallbackEntry> callbacks;
    {
        ScopedOptionalCS lock(SystemLock());
        // Callbacks may register others or reset the context, which would upset a loop over the
        // member itself. Entries added during the run are not called in this pass.
        callbacks = m_vCallbacks;
    }
    for (const CallbackEntry& entry : callbacks) {
        std::uintptr_t uiArgument = entry.m_uiArgument;
        entry.m_pCallback(this, &uiArgument);
    }
    OnCallbacksDone();
    // This gives up one reference beyond the one taken above. The flag is read after the
    // callbacks, so they can still set or clear it.
    if (FlagIsSet(ReleaseOnCompletion))
        Release();
    Release();
}

bool CallContext::StartCall()
{
    ScopedOptionalCS lock(SystemLock());
    if (GetState() == CallInProgress)
        return false;
    // Reset also drops the callbacks and the deadline, so those meant for the new call must not be
    // set on a finished context before it is started.
    if (StateIsTerminal(GetState()))
        Reset();
    VX_SYSTEMCHECK(GetState()==Available);
    return ApplyState(CallInProgress, Result(QResult::Unknown, __FILE__, __LINE__), false);
}

bool CallContext::InitiateCall()
{
    // Held across both steps, so that the call cannot be ended under this lock between its start
    // and its registration.
    ScopedOptionalCS lock(SystemLock());
    if (!StartCall())
        return false;
    Core* core = Core::_GetInstance();
    CallContextRegister* pRegister = core != nullptr ? core->GetCallContextRegister() : nullptr;
    VX_SYSTEMCHECK(pRegister != NULL);
    // Without a register the call still counts as started, with call id 0.
    if (pRegister != nullptr) {
        m_pRegister = pRegister;
        m_uiCallId.store(pRegister->RegisterCallContext(this));
    }
    return true;
}

bool CallContext::SetSuccess(qResult iCode, const qChar* szFile, qInt iLine)
{
    const Result outcome(iCode, szFile, iLine);
    VX_SYSTEMCHECK_TEXT(outcome.IsSuccess(), "rOutcome==true");
    return SetState(CallSuccess, outcome, true);
}

bool CallContext::SetFailure(qResult iCode, const qChar* szFile, qInt iLine)
{
    const Result outcome(iCode, szFile, iLine);
    VX_SYSTEMCHECK_TEXT(!outcome.IsSuccess(), "rOutcome==false");
    return SetState(CallFailure, outcome, true);
}

bool CallContext::SetOutcome(qResult iCode, const qChar* szFile, qInt iLine)
{
    // The sign decides: 0 and positive codes are successes, negative ones failures.
    return iCode >= 0 ? SetSuccess(iCode, szFile, iLine) : SetFailure(iCode, szFile, iLine);
}

bool CallContext::Cancel(State eTarget)
{
    return Cancel(eTarget, QResult::Unknown);
}

bool CallContext::Cancel(State eTarget, qResult iOutcome)
{
    {
        ScopedOptionalCS lock(SystemLock());
        if (StateIsTerminal(GetState()))
            return true;
        if (FlagIsSet(CancellationNotAllowed)) {
            TraceLine(TRACE_ALWAYS, "Cancellation not allowed for this call context.");
            return false;
        }
        // Tested here first, so that a refused cancellation answers false without reaching the
        // failed check in ApplyState.
        if (!TransitionIsValid(GetState(), eTarget))
            return false;
        // Without an outcome of its own the call keeps the one it had.
        const bool bStoreOutcome = iOutcome != QResult::Unknown && StateIsTerminal(eTarget);
        if (!ApplyState(eTarget, Result(iOutcome, __FILE__, __LINE__), bStoreOutcome))
            return false;
    }
    // The scope above has ended, so its hold on the lock is gone before the callbacks run.
    if (StateIsTerminal(eTarget))
        RunCallbacks();
    return true;
}

bool CallContext::Reset()
{
    ScopedOptionalCS lock(SystemLock());
    const State eState = GetState();
    if (eState == CallInProgress) {
        SystemError::Signal(SystemError::WrongState);
        return false;
    }
    // Callbacks and a deadline set on an Available context are kept, which lets them be prepared
    // before StartCall.
    if (eState == Available)
        return true;
    ApplyState(Available, Result(QResult::Unknown, __FILE__, __LINE__), false);
    m_tDeadline = Time();
    m_vCallbacks.clear();
    return true;
}

bool CallContext::EndOfWait()
{
    // Taken and dropped within this statement: only the passage through the lock matters, as the
    // state is atomic and can be read without it.
    if (CriticalSection* lock = SystemLock())
        ScopedCS held(*lock);
    return StateIsTerminal(GetState());
}

bool CallContext::Wait(qUnsignedInt32 uiTimeoutMs)
{
    // A context that was never started answers false at once instead of waiting.
    if (GetState() != CallInProgress)
        return EndOfWait();
    Scheduler* scheduler = Scheduler::GetInstance();
    const WaitDeadline deadline(uiTimeoutMs);

    if (uiTimeoutMs != 0) {
        // Ending a call takes the system lock, so a waiter that held it would keep other threads
        // from ending the very call it waits for.
        VX_SYSTEMCHECK_TEXT(scheduler == nullptr || scheduler->SystemLock().ValidateOwnership(false),
                            "Scheduler::GetInstance()->SystemLock().ValidateOwnership(false)");
        const bool bDispatching = scheduler != nullptr && scheduler->IsDispatchingThread();
        const bool bWorkersServe = scheduler != nullptr && scheduler->WorkerThreadIsRunning() && !bDispatching;
        if (!bWorkersServe) {
            if (bDispatching) {
                SystemError::Signal(Scheduler::kWaitFromDispatchingThread);
                return false;
            }
            for (;;) {
                // A wait of 0 skips this whole block and goes to the polling loop below, so the
                // recursion is one level deep.
                if (Wait(0))
                    return true;
                if (!deadline.TimeLeft()) {
                    SystemError::Signal(SystemError::Timeout);
                    return false;
                }
                Scheduler::DispatchForWait(deadline.Remaining());
            }
        }
    }
    for (;;) {
        Scheduler::DispatchForWait(deadline.Remaining());
        SystemClock::Sleep(Scheduler::kPollStepMs);
        if (!deadline.TimeLeft()) {
            SystemError::Signal(SystemError::Timeout);
            break;
        }
        if (GetState() != CallInProgress)
            return EndOfWait();
    }
    return StateIsTerminal(GetState());
}

// The head position runs before everything registered so far: A and B at the tail, then C at the
// head, run as C, A, B. A callback added after RunCallbacks has copied the list is not run for
// that call.
void CallContext::RegisterCallback(Callback pCallback, std::uintptr_t uiArgument, bool bAtTail)
{
    ScopedOptionalCS lock(SystemLock());
    const CallbackEntry entry{pCallback, uiArgument};
    if (bAtTail)
        m_vCallbacks.push_back(entry);
    else
        m_vCallbacks.insert(m_vCallbacks.begin(), entry);
}

void CallContext::SetDeadline(qUnsignedInt32 uiTimeoutMs)
{
    // A default Time stands for no deadline. The value is only stored: this class does not end the
    // call when it passes.
    m_tDeadline = uiTimeoutMs == kInfinite ? Time() : Time::GetTime() + static_cast<qInt64>(uiTimeoutMs);
}

void CallContext::SetDependentConnection(EndPoint* pEndPoint, std::uintptr_t uiKey)
{
    // No reference is taken on the end point, so this pointer does not keep it alive.
    m_pDependentConnection = pEndPoint;
    m_uiConnectionKey = uiKey;
}

// Adds to the flags already set: 0x1 and then 0x2 give 0x3, from which ClearFlags(0x1) leaves 0x2.
// Both are single atomic steps and need no lock.
void CallContext::SetFlags(qUnsignedInt32 uiFlags) { m_uiFlags.fetch_or(uiFlags); }

void CallContext::ClearFlags(qUnsignedInt32 uiFlags) { m_uiFlags.fetch_and(~uiFlags); }

void CallContext::Trace(qUnsignedInt32 uiMask) const
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream state;
    state << "\tID = " << GetCallId() << ", State: " << GetStateName(GetState()) << ".";
    TraceLine(state);
    StringStream flags;
    flags << "\tFlags: " << Hex << GetFlags();
    TraceLine(flags);
    StringStream connection;
    connection << "\tDependent connection: " << static_cast<const void*>(m_pDependentConnection);
    // Only the address is printed; the end point itself is not accessed.
    TraceLine(connection);
    StringStream deadline;
    deadline << "\tDeadline:" << m_tDeadline;
    TraceLine(deadline);
}

} // namespace Vexmar
