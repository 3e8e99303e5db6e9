/*
 * Drives a component through a state machine from Uninitialized through Ready to Terminated. An
 * Initialize or Terminate call starts a phase with its Begin hook; if that answers false the state
 * stays pending, and later calls go to the Continue hook until it answers true. Use and ReleaseUse
 * count the users, and a component in use puts off its termination until the count is zero. State
 * changes pass through SetState, which asks ValidTransition unless forced.
 */
#include "ViroriDeze/Core/SystemComponent.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Core/WaitDeadline.h"
#include "ViroriDeze/Core/WorkerThreads.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

namespace Vexmar {

const qChar* const SystemComponent::s_szClassName = "SystemComponent";
const qChar* const ComponentState::s_szClassName = "ComponentState";

SystemComponent::SystemComponent(const qChar* szName) : m_strName(szName) {}

SystemComponent::~SystemComponent()
{
    const bool bDead = m_eState == Terminated || m_eState == Faulty || m_eState == Uninitialized;
    // In a destructor virtual calls stop at this class, so the line carries this class's name and
    // a derived TraceDump does not run.
    if (!bDead)
        Dump(TRACE_ALWAYS, true);
    VX_SYSTEMCHECK_TEXT(bDead, "GetState()==Terminated || GetState()==Faulty || GetState()==Uninitialized");
}

const qChar* SystemComponent::GetClassName() const { return s_szClassName; }

// Compares addresses, not text: callers pass a class's own s_szClassName, as an equal string from
// elsewhere may not match.
bool SystemComponent::IsAKindOf(const qChar* szClassName) const { return szClassName == s_szClassName; }

void SystemComponent::TraceDump(qUnsignedInt32) const {}

const qChar* SystemComponent::GetStateName(qUnsignedInt32 uiState)
{
    switch (uiState) {
    case Uninitialized: return "Uninitialized";
    case Initializing: return "Initializing";
    case Ready: return "Ready";
    case ReadyInUse: return "ReadyInUse";
    case Terminating: return "Terminating";
    case TerminatingInUse: return "TerminatingInUse";
    case Terminated: return "Terminated";
    case Faulty: return "Faulty";
    case Unknown: return "Unknown";
    default:
        VX_SYSTEMCHECK_TEXT(false, "false");
        return "Invalid";
    }
}

bool SystemComponent::ValidTransition(State eNewState) const
{
    if (eNewState == Faulty || eNewState == Unknown)
        return true;
    switch (m_eState) {
    case Uninitialized: return eNewState == Initializing || eNewState == Terminating || eNewState == Terminated;
    case Initializing: return eNewState == Ready;
    case Ready: return eNewState == ReadyInUse || eNewState == Terminating;
    case ReadyInUse: return eNewState == Ready || eNewState == TerminatingInUse;
    case Terminating: return eNewState == Terminated;
    // The last user has to be counted out first, which is why ReleaseUse decrements before it
    // changes the state.
    case TerminatingInUse: return eNewState == Terminating && m_uiInUseCount == 0;
    case Terminated: return eNewState == Uninitialized || eNewState == Initializing;
    case Faulty:
    case Unknown: return true;
    default:
        VX_SYSTEMCHECK_TEXT(false, "false");
        return false;
    }
}

bool SystemComponent::SetState(State eNewState, bool bForce)
{
    if (!bForce && !ValidTransition(eNewState))
        return false;
    if (TraceLog::Admits(TRACE_SYSTEM_STATE)) {
        StringStream line;
        line << GetClassName() << " " << m_strName << ": State transition from " << GetStateName(m_eState) << " to "
             << GetStateName(eNewState);
        TraceLine(line);
    }
    // The hook runs before the assignment, so inside it GetState still gives the old state and the
    // new one comes as the argument.
    OnStateChange(eNewState);
    m_eState = eNewState;
    return true;
}

void SystemComponent::Dump(qUnsignedInt32 uiMask, bool bDumpOwn) const
{
    if (TraceLog::Admits(uiMask)) {
        StringStream line;
        line << GetClassName() << " " << m_strName << " is in state " << GetStateName(m_eState)
             << ".  Use count = " << m_uiInUseCount;
        TraceLine(line);
    }
    // Independent of the test above: TraceDump runs even when the mask is not admitted, and gets
    // the mask to test for itself.
    if (bDumpOwn)
        TraceDump(uiMask);
}

void SystemComponent::FailUnexpectedState() const
{
    Dump(TRACE_ALWAYS, false);
    VX_SYSTEMCHECK_TEXT(false, "false");
}

void SystemComponent::FinishInitialization()
{
    // Skipped when a hook has already moved the state to Ready, as Ready to Ready is not a valid
    // transition.
    if (ValidTransition(Ready))
        SetState(Ready);
    VX_SYSTEMCHECK(IsReady());
}

SystemComponent::State SystemComponent::Initialize()
{
    OnInitialize();
    switch (m_eState) {
    case Uninitialized:
    case Terminated:
        if (ValidTransition(Initializing))
            SetState(Initializing);
        // An answer of false leaves the state at Initializing, and the next Initialize call takes
        // the branch below.
        if (BeginInitialization())
            FinishInitialization();
        break;
    case Initializing:
        if (ContinueInitialization())
            FinishInitialization();
        break;
    case Ready:
    case ReadyInUse:
        break;
    default:
        FailUnexpectedState();
        break;
    }
    return m_eState;
}

void SystemComponent::FinishTermination(bool bReachedEnd)
{
    if (bReachedEnd && ValidTransition(Terminated))
        SetState(Terminated);
}

SystemComponent::State SystemComponent::Terminate()
{
    OnTerminate();
    switch (m_eState) {
    case Uninitialized:
    case Initializing:
    case Ready:
    case Faulty:
    case Unknown:
        // Forced because the table has no way from Initializing to Terminating, and a start that
        // is under way must still be able to end.
        SetState(Terminating, true);
        FinishTermination(BeginTermination());
        break;
    case ReadyInUse:
        // BeginTermination does not run yet, since users still hold the component; Use answers
        // false from here on.
        if (ValidTransition(TerminatingInUse))
            SetState(TerminatingInUse);
        break;
    case Terminating:
        FinishTermination(ContinueTermination());
        break;
    case TerminatingInUse:
        if (m_uiInUseCount == 0) {
            if (ValidTransition(Terminating))
                SetState(Terminating);
            FinishTermination(BeginTermination());
        }
        break;
    case Terminated:
        break;
    default:
        FailUnexpectedState();
        break;
    }
    return m_eState;
}

bool SystemComponent::Use(const qChar* szUser)
{
    if (m_eState != Ready && m_eState != ReadyInUse)
        return false;
    if (szUser != nullptr && TraceLog::Admits(TRACE_SYSTEM_STATE)) {
        StringStream line;
        line << GetClassName() << " " << m_strName << " is used by " << szUser;
        TraceLine(line);
    }
    if (m_eState == Ready)
        SetState(ReadyInUse);
    ++m_uiInUseCount;
    return true;
}

void SystemComponent::ReleaseUse(const qChar* szUser)
{
    VX_SYSTEMCHECK(m_eState==ReadyInUse || m_eState==TerminatingInUse);
    VX_SYSTEMCHECK(m_uiInUseCount>0);
    // The count is unsigned, so a decrement from 0 would wrap and the component would look in use.
    if (m_uiInUseCount == 0)
        return;
    if (szUser != nullptr && TraceLog::Admits(TRACE_SYSTEM_STATE)) {
        StringStream line;
        line << GetClassName() << " " << m_strName << " has been released by " << szUser;
        TraceLine(line);
    }
    // With two users and a Terminate in between, the first release takes the count from 2 to 1 and
    // returns; the second reaches 0 and moves TerminatingInUse to Terminating.
    if (--m_uiInUseCount != 0)
        return;
    if (m_eState == ReadyInUse) {
        SetState(Ready);
    } else {
        VX_SYSTEMCHECK(m_eState==TerminatingInUse);
        SetState(Terminating);
    }
}

// Asks for termination once, then only polls TestState until it gives Terminated or the time runs
// out. Remaining phases have to be driven elsewhere, for example by dispatched jobs. A zero
// timeout gives one poll without sleeping.
Result SystemComponent::WaitForTerminatedState(Scheduler* scheduler, qUnsignedInt32 uiTimeoutMs)
{
    Terminate();
    VX_SYSTEMCHECK(scheduler != NULL);
    if (scheduler == nullptr)
        return Result(QResult::Timeout, __FILE__, __LINE__);
    if (uiTimeoutMs != 0)
        VX_SYSTEMCHECK(scheduler->SystemLock().ValidateOwnership(false));
    const WaitDeadline deadline(uiTimeoutMs);

    const bool bDispatching = scheduler->IsDispatchingThread();
    if (uiTimeoutMs != 0 && (!scheduler->WorkerThreadIsRunning() || bDispatching)) {
        // A dispatching thread is refused at once rather than made to dispatch from within a
        // dispatch.
        if (bDispatching) {
            SystemError::Signal(Scheduler::kWaitFromDispatchingThread);
            return Result(QResult::Timeout, __FILE__, __LINE__);
        }
        for (;;) {
            // The state is tested before the deadline, so a component that ends just as time runs
            // out still counts as a success.
            if (TestState() == Terminated)
                return Result(QResult::Success, __FILE__, __LINE__);
            if (!deadline.TimeLeft()) {
                SystemError::Signal(SystemError::Timeout);
                return Result(QResult::Timeout, __FILE__, __LINE__);
            }
            SystemClock::Sleep(Scheduler::kPollStepMs);
            // No worker thread is running to take the jobs, so this thread dispatches, limited to
            // the time the wait has left.
            Scheduler::DispatchForWait(deadline.Remaining());
        }
    }
    for (;;) {
        if (TestState()!=Terminated) {
            if (!deadline.TimeLeft()) {
                SystemError::Signal(SystemError::Timeout);
                return Result(QResult::Timeout, __FILE__, __LINE__);
            }
            SystemClock::Sleep(Scheduler::kPollStepMs);
            continue;
        }
        return Result(QResult::Success, __FILE__, __LINE__);
    }
}

const qChar* ComponentState::GetClassName() const { return s_szClassName; }

bool ComponentState::IsAKindOf(const qChar* szClassName) const
{
    return szClassName == s_szClassName || szClassName == SystemComponent::s_szClassName;
}

} // namespace Vexmar
