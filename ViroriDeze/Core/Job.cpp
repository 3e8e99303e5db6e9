/*
 * Implements a job's state machine and the wait for its end. The setters go through Transition,
 * which tests the present state against a bit mask of legal ones, and completion then runs the
 * callback. WaitForCompletion polls while a worker thread dispatches, refuses on the dispatching
 * thread, and otherwise dispatches jobs itself between polls.
 */
#include "ViroriDeze/Core/Job.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Core/WaitDeadline.h"
#include "ViroriDeze/Platform/Core/StackTracer.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

namespace Vexmar {

namespace {
// One bit per state lets a set of states be written with |: Waiting and Running give 0x2 | 0x10 =
// 0x12.
constexpr qUnsignedInt32 Bit(Job::State eState) { return 1u << eState; }
} // namespace

Job::Job(qInt32 iJobKind, const qChar* szName) : m_iJobKind(iJobKind), m_strName(szName) {}

Job::~Job() = default;

void Job::Execute() { Run(); }

void Job::RecordActivity(const qChar* szSupplement)
{
    StackTracer* tracer = StackTracer::Instance();
    if (tracer == nullptr)
        return;
    // ToString is virtual, so a derived job's own text is what reaches the tracer.
    String text = ToString();
    if (szSupplement != nullptr) {
        text += ", suppl=";
        text += szSupplement;
    }
    tracer->AddActivity(text.CStr());
}

String Job::ToString() const
{
    StringStream text;
    text << "Job " << m_strName << "\tState " << GetStateName(m_eState) << "\tExecution count: " << m_uiExecutionCount;
    return String(text.CStr());
}

void Job::Trace(qUnsignedInt32 uiMask) const
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream name;
    name << "Job " << m_strName;
    TraceLine(name);
    StringStream state;
    state << "\tState " << GetStateName(m_eState);
    TraceLine(state);
    StringStream count;
    count << "\tExecution count: " << m_uiExecutionCount;
    TraceLine(count);
}

const qChar* Job::GetStateName(qUnsignedInt32 uiState)
{
    // Indexed by the State value, so the order must match the enum and a new state needs its name
    // here.
    static const qChar* const names[] = {"Initial", "Waiting", "Suspended", "Ready", "Running", "Complete"};
    VX_SYSTEMCHECK_TEXT(uiState <= Complete, "false");
    return uiState <= Complete ? names[uiState] : "Unknown";
}

void Job::Transition(qUnsignedInt32 uiLegalStates, State eTarget)
{
    // SetRunning on a Waiting job, for example, tests 0x8 & 0x2, which is 0, and so is reported as
    // illegal.
    if ((uiLegalStates & Bit(m_eState)) == 0) {
        if (TraceLog::Admits(TRACE_ALWAYS)) {
            StringStream line;
            line << "Illegal transition from " << GetStateName(m_eState) << " to " << GetStateName(eTarget);
            TraceLine(line);
        }
        VX_SYSTEMCHECK_TEXT(false, "false");
    }
    m_eState = eTarget;
}

void Job::SetWaiting(qUnsignedInt32 uiDelayMs)
{
    // Waiting is itself a legal start, so a waiting job can be given a new delay.
    Transition(Bit(Initial) | Bit(Waiting) | Bit(Running), Waiting);
    m_uiWaitingDelay = uiDelayMs;
}

void Job::SetSuspended() { Transition(Bit(Initial) | Bit(Running), Suspended); }

// Complete is the one state left out: a finished job has to pass through ResetToInitial before it
// can be made ready again.
void Job::SetReady() { Transition(Bit(Initial) | Bit(Waiting) | Bit(Suspended) | Bit(Ready) | Bit(Running), Ready); }

void Job::SetReadyFromSuspended()
{
    VX_SYSTEMCHECK(GetState()==Job::Suspended);
    SetReady();
}

void Job::SetRunning() { Transition(Bit(Ready), Running); }

void Job::SetComplete() { CompleteJob(); }

void Job::CompleteJob()
{
    Transition(Bit(Waiting) | Bit(Suspended) | Bit(Ready) | Bit(Running), Complete);
    // The state is already Complete here, so the callback sees a finished job and can legally call
    // ResetToInitial on it.
    if (m_pfCompletionCallback != nullptr)
        m_pfCompletionCallback(this, m_pCompletionArgument);
}

void Job::ResetToInitial() { Transition(Bit(Complete), Initial); }

bool Job::WaitForCompletion(qUnsignedInt32 uiTimeoutMs)
{
    // Timeout 0 is a single poll, which the loop at the end of this method also uses. An
    // unfinished job costs one sleep step, and the state is read again afterwards, so a job that
    // completes during the sleep still answers true.
    if (uiTimeoutMs == 0) {
        if (m_eState == Complete)
            return true;
        SystemClock::Sleep(Scheduler::kPollStepMs);
        SystemError::Signal(SystemError::Timeout);
        return m_eState == Complete;
    }
    Scheduler* scheduler = Scheduler::GetInstance();
    VX_SYSTEMCHECK_TEXT(scheduler == nullptr || scheduler->SystemLock().ValidateOwnership(false),
                        "Scheduler::GetInstance()->SystemLock().ValidateOwnership(false)");
    const WaitDeadline deadline(uiTimeoutMs);

    // Another thread drives the jobs here, so this one only has to sleep and look again until the
    // deadline.
    if (scheduler != nullptr && scheduler->WorkerThreadIsRunning() && !scheduler->IsDispatchingThread()) {
        while (GetState()!=Complete) {
            if (!deadline.TimeLeft()) {
                SystemError::Signal(SystemError::Timeout);
                return false;
            }
            SystemClock::Sleep(Scheduler::kPollStepMs);
        }
        return true;
    }
    // The dispatching thread would be waiting for work that it has to carry out itself, so a
    // non-zero wait from it fails at once, whatever the job's state.
    if (scheduler != nullptr && scheduler->IsDispatchingThread()) {
        SystemError::Signal(Scheduler::kWaitFromDispatchingThread);
        return false;
    }
    for (;;) {
        if (WaitForCompletion(0))
            return true;
        if (!deadline.TimeLeft()) {
            SystemError::Signal(SystemError::Timeout);
            return false;
        }
        // With no worker thread to advance the job, the waiting thread dispatches in its place,
        // passing on the time it has left.
        Scheduler::DispatchForWait(deadline.Remaining());
    }
}

} // namespace Vexmar
