/*
 * Runs queued jobs under the system lock on the thread that calls Dispatch. Queue files a job by
 * its state as ready, waiting or suspended; DispatchPass takes ready jobs from the front, and once
 * none is left TimedPass moves due or resumed jobs there. ProcessJob executes a job, then releases
 * it or files it again. Lists change under m_csQueue, and locks nest in the order global, system,
 * queue. The one reference handed to Queue travels with the job from list to list until it
 * completes, is removed or the scheduler ends.
 */
#include "ViroriDeze/Core/Scheduler.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Core/WorkerThreads.h"
#include "ViroriDeze/Platform/Core/EventHandler.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include <algorithm>

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kQueueLockLevel = 0x20;
// Compared with the gap between the end of one dispatch and the start of the next, in whole
// milliseconds.
constexpr qUnsignedInt64 kLongDelayMs = 1000;
constexpr qUnsignedInt32 kJobsPeriodMs = 60000;
constexpr qUnsignedInt32 kBusyRatioPeriodMs = 2000;
constexpr qUnsignedInt32 kProfilingPeriodMs = 60000;

// The mark is moved by unsigned differences, so the two directions are kept apart to avoid
// wrapping: from 40 to 25 it subtracts 15, and an equal value makes no call.
void SetWaterMark(WaterMark& mark, qUnsignedInt32 uiValue)
{
    const qUnsignedInt32 uiCurrent = mark.GetCurrent();
    if (uiValue > uiCurrent)
        mark.Add(uiValue - uiCurrent);
    else if (uiValue < uiCurrent)
        mark.Subtract(uiCurrent - uiValue);
}
} // namespace

// Members are initialized in the order the class declares them, so the event handler must stay
// declared before its event and the dispatch start before the dispatch end. The WorkerThreads
// constructor receives this before the locks and lists below it exist.
Scheduler::Scheduler(qUnsignedInt32 uiSystemLockLevel, WorkerThreads* pWorkerThreads)
    : m_pWorkerThreads(pWorkerThreads != nullptr ? pWorkerThreads : new WorkerThreads(this)),
      m_pEventHandler(new EventHandler(1)),
      m_pWakeUpEvent(m_pEventHandler->CreateEvent(0, 0)),
      m_csSystem(uiSystemLockLevel),
      m_csQueue(kQueueLockLevel),
      m_wmJobs("Scheduler Jobs", true, true, kJobsPeriodMs),
      m_wmBusyRatio("Scheduler Busy Ratio", true, true, kBusyRatioPeriodMs),
      m_puJobProcessing("JobProcessing", kProfilingPeriodMs, "usec"),
      m_puDispatch("SchedulerDispatch", kProfilingPeriodMs, "usec"),
      m_puOperationTimer("OperationTimer", kProfilingPeriodMs, "usec"),
      m_tiLastDispatchStart(Time::GetTime()),
      m_tiLastDispatchEnd(m_tiLastDispatchStart),
      m_icContext(PseudoSingleton::GetCurrentContext())
{
    // With a depth of one, a job that calls Dispatch on its own scheduler trips the check in
    // Enter.
    m_callPolicy.SetMaximumRecursionLevel(1);
}

Scheduler::~Scheduler()
{
    // The workers stop first, so that no dispatch runs while the lists are emptied.
    TraceLine(TRACE_TEARDOWN, "Stopping the worker threads");
    m_pWorkerThreads->Stop();
    VX_SYSTEMCHECK_TEXT(m_pWorkerThreads->GetState() == WorkerThreads::Stopped, "m_eState==Stopped");
    // The Core keeps a scheduler whose worker was left running; an owner that deletes one leaves
    // that worker reading freed memory.
    VX_SYSTEMCHECK_TEXT(!m_pWorkerThreads->HasThreadLeftRunning(), "the worker threads ended before their scheduler");
    delete m_pWorkerThreads;
    {
        // Each job is taken out of its list before OnCancel and the release, because the release
        // may destroy it. Jobs that are already Complete are released without a cancel.
        ScopedCS lock(m_csQueue);
        DiscardChain(m_lstReady);
        DiscardChain(m_lstSuspended);
        DiscardChain(m_lstDeferred);
        while (!m_mapTimed.empty()) {
            Job* job = m_mapTimed.begin()->second;
            m_mapTimed.erase(m_mapTimed.begin());
            m_wmJobs.Subtract(1);
            if (job->GetState() != Job::Complete) {
                TraceJobEvent(job, "cancel");
                job->OnCancel();
            }
            ReleaseDeleted(job);
        }
        // Special jobs are not counted in m_wmJobs and get no cancel; only the reference held by
        // the chain is dropped.
        while (!m_lstSpecialDispatchJobs.IsEmpty()) {
            Job* job = m_lstSpecialDispatchJobs.Begin();
            m_lstSpecialDispatchJobs.Erase(job);
            ReleaseDeleted(job);
        }
    }
    // The event goes back to the handler that created it, so it must be deleted before the
    // handler.
    m_pEventHandler->DeleteEvent(m_pWakeUpEvent);
    delete m_pEventHandler;
}

Scheduler* Scheduler::GetInstance()
{
    Core* core = Core::_GetInstance();
    return core != nullptr ? core->GetScheduler() : nullptr;
}

bool Scheduler::WorkerThreadIsRunning() const { return m_pWorkerThreads->GetState() == WorkerThreads::Running; }

// The policy holds thread 0 while nobody is dispatching, so the answer is then false for a thread
// with a nonzero id.
bool Scheduler::IsDispatchingThread() const
{
    return m_callPolicy.GetCurrentThread() == ObjectThreadRoot::GetCurrentThreadID();
}

void Scheduler::WakeUp() { m_pEventHandler->Signal(m_pWakeUpEvent); }

// The handler has a single event, so which one ended the wait carries no information and pEvent is
// dropped.
bool Scheduler::WaitForWakeUp(qUnsignedInt32 uiLimitMs)
{
    Event* pEvent = nullptr;
    return m_pEventHandler->Wait(uiLimitMs, pEvent);
}

void Scheduler::TraceJobEvent(const Job* pJob, const qChar* szVerb) const
{
    // TRACE_ALWAYS has to be admitted in either case; beyond that, a job with m_bTrace set is
    // traced even while TRACE_SCHEDULER is off.
    if (!(TraceLog::Admits(TRACE_SCHEDULER) || pJob->m_bTrace) || !TraceLog::Admits(TRACE_ALWAYS))
        return;
    StringStream line;
    line << "The scheduler will " << szVerb << " the following job:";
    TraceLine(line);
    pJob->Trace(TRACE_ALWAYS);
}

// Drops one reference held by a list. The trace comes first because the job may be gone after
// Release; it says "delete" even if another holder keeps the job alive.
void Scheduler::ReleaseDeleted(Job* pJob)
{
    TraceJobEvent(pJob, "delete");
    pJob->Release();
}

// The caller holds m_csQueue. The links are stored in the job itself, so it is unlinked before its
// reference is dropped.
void Scheduler::DiscardChain(JobChain& chain)
{
    while (!chain.IsEmpty()) {
        Job* job = chain.Begin();
        chain.Erase(job);
        m_wmJobs.Subtract(1);
        if (job->GetState() != Job::Complete) {
            TraceJobEvent(job, "cancel");
            job->OnCancel();
        }
        ReleaseDeleted(job);
    }
}

void Scheduler::Queue(Job* pJob, bool bToFront)
{
    VX_SYSTEMCHECK(PseudoSingleton::GetCurrentContext() == m_icContext);
    {
        ScopedCS lock(m_csQueue);
        TraceJobEvent(pJob, bToFront ? "queue (to front)" : "queue");
        QueueLocked(pJob, bToFront);
    }
    // Signalled after the lock is left, so that a woken thread does not run straight into
    // m_csQueue.
    WakeUp();
}

// The caller holds m_csQueue and has set the state that selects the list. The list takes over the
// caller's reference, and the job is counted once here; whoever takes it out subtracts that one
// again.
void Scheduler::QueueLocked(Job* pJob, bool bToFront)
{
    m_wmJobs.Add(1);
    switch (pJob->GetState()) {
    case Job::Initial:
        pJob->SetReady();
        [[fallthrough]];
    case Job::Ready:
        bToFront ? m_lstReady.PushFront(pJob) : m_lstReady.PushBack(pJob);
        break;
    case Job::Waiting:
        // The key is the due time: a delay of 250 queued at 1000 gives 1250. Jobs with equal keys
        // keep their insertion order, and bToFront has no effect here.
        m_mapTimed.insert(TimedEntry(Time::GetTime() + static_cast<qInt64>(pJob->GetWaitingDelay()), pJob));
        break;
    case Job::Suspended:
        bToFront ? m_lstSuspended.PushFront(pJob) : m_lstSuspended.PushBack(pJob);
        break;
    default:
        VX_SYSTEMCHECK_TEXT(false, "false");
        // Nothing would ever run or release it: the reference handed over is dropped.
        m_wmJobs.Subtract(1);
        ReleaseDeleted(pJob);
        break;
    }
}

bool Scheduler::Remove(Job* pJob)
{
    ScopedCS lock(m_csQueue);
    // The running job is in no list. Clearing the flag tells ProcessJob and DispatchPass that the
    // queue's reference is gone, so it is dropped once even if Remove is called again;
    // DispatchPass holds its own reference, which keeps the job alive until it returns.
    if (pJob == m_pCurrentJob) {
        if (m_bOwnsCurrentJob) {
            m_bOwnsCurrentJob = false;
            pJob->Release();
        }
        return true;
    }
    bool bFound = false;
    for (JobChain* chain : {&m_lstReady, &m_lstSuspended, &m_lstDeferred}) {
        for (Job* it = chain->Begin(); it != chain->End() && !bFound; it = it->m_pNext) {
            if (it == pJob) {
                chain->Erase(it);
                bFound = true;
            }
        }
    }
    for (TimedMap::iterator it = m_mapTimed.begin(); it != m_mapTimed.end() && !bFound; ++it) {
        if (it->second == pJob) {
            m_mapTimed.erase(it);
            bFound = true;
        }
    }
    if (!bFound)
        return false;
    m_wmJobs.Subtract(1);
    ReleaseDeleted(pJob);
    return true;
}

// No reference is added: the chain takes over the caller's, and RemoveSpecialDispatchJob or the
// destructor releases it. Nothing is woken, so the job first runs with the next Dispatch.
void Scheduler::AddSpecialDispatchJob(Job* pJob)
{
    ScopedCS lock(m_csQueue);
    m_lstSpecialDispatchJobs.PushBack(pJob);
}

void Scheduler::RemoveSpecialDispatchJob(Job* pJob)
{
    ScopedCS lock(m_csQueue);
    bool bFound = false;
    // Membership is established first, since erasing a job that is not linked here would damage
    // the chain.
    for (Job* it = m_lstSpecialDispatchJobs.Begin(); it != m_lstSpecialDispatchJobs.End(); it = it->m_pNext)
        bFound = bFound || it == pJob;
    VX_SYSTEMCHECK_TEXT(bFound, "false");
    if (!bFound)
        return;
    m_lstSpecialDispatchJobs.Erase(pJob);
    ReleaseDeleted(pJob);
}

// ClassFlagSet is tested first and wins if both flags are given; with neither flag every job
// passes.
bool Scheduler::PassesFilter(const Job* pJob, qUnsignedInt32 uiFlags)
{
    if ((uiFlags & ClassFlagSet) != 0)
        return pJob->m_bDispatchClass;
    if ((uiFlags & ClassFlagClear) != 0)
        return !pJob->m_bDispatchClass;
    return true;
}

// Moves jobs that can run again to the ready chain and drops completed ones. The result is true
// when at least one job became ready, which tells DispatchPass to go on.
bool Scheduler::TimedPass()
{
    ScopedCS system(m_csSystem);
    ScopedCS lock(m_csQueue);
    bool bReadied = false;
    const Time tNow = Time::GetTime();
    while (!m_mapTimed.empty()) {
        const TimedMap::iterator first = m_mapTimed.begin();
        Job* job = first->second;
        // The map is sorted by due time, so the first job that is not yet due ends the search. A
        // Complete job at the front is dropped without waiting for its time.
        if (job->GetState() != Job::Complete && first->first > tNow)
            break;
        m_mapTimed.erase(first);
        m_wmJobs.Subtract(1);
        if (job->GetState() == Job::Waiting) {
            // The state has to change before QueueLocked, which would otherwise put the job back
            // into the timed map. The subtraction above and the addition in QueueLocked leave the
            // job count unchanged.
            job->SetReady();
            QueueLocked(job, false);
            bReadied = true;
        } else {
            VX_SYSTEMCHECK(job->GetState()==Job::Complete);
            ReleaseDeleted(job);
        }
    }
    Job* it = m_lstSuspended.Begin();
    while (it != m_lstSuspended.End()) {
        Job* job = it;
        if (job->GetState() == Job::Suspended)
            job->PollWhileSuspended();
        // The poll may have changed the state, so it is read again. Jobs still suspended keep
        // their place.
        if (job->GetState() == Job::Suspended) {
            it = job->m_pNext;
            continue;
        }
        it = m_lstSuspended.Erase(job);
        m_wmJobs.Subtract(1);
        if (job->GetState() == Job::Ready) {
            QueueLocked(job, false);
            bReadied = true;
        } else {
            VX_SYSTEMCHECK_TEXT(job->GetState() == Job::Complete, "false");
            ReleaseDeleted(job);
        }
    }
    return bReadied;
}

// Consumes the queue's reference: a Complete job is released, any other is filed again with the
// same reference. The caller holds the system lock, but m_csQueue is free during Execute, so other
// threads can queue jobs meanwhile.
void Scheduler::ProcessJob(Job* pJob, Time tDeadline)
{
    TraceJobEvent(pJob, "process");
    if (pJob->GetState() == Job::Ready) {
        pJob->SetRunning();
        if (m_bRecordJobActivity)
            pJob->RecordActivity();
        TraceJobEvent(pJob, "execute");
        // Set before Execute so that the job can see how long this dispatch may last. Without a
        // limit the value is a default Time.
        pJob->m_tDispatchDeadline = tDeadline;
        pJob->Execute();
        // A job that leaves its state alone during Execute is finished. To run again it must leave
        // Execute as Ready, Waiting or Suspended.
        if (pJob->GetState() == Job::Running)
            pJob->SetComplete();
        ++pJob->m_uiExecutionCount;
        TraceJobEvent(pJob, "completed execution");
    }
    ScopedCS lock(m_csQueue);
    // A current job removed while it ran no longer belongs to the queue.
    if (pJob == m_pCurrentJob && !m_bOwnsCurrentJob)
        return;
    const Job::State eState = pJob->GetState();
    if (eState == Job::Complete) {
        ReleaseDeleted(pJob);
        return;
    }
    VX_SYSTEMCHECK_TEXT(eState == Job::Waiting || eState == Job::Ready || eState == Job::Suspended,
                        "pJob->GetState()==Job::Waiting || pJob->GetState()==Job::Ready || pJob->GetState()==Job::Suspended");
    TraceJobEvent(pJob, "queue");
    QueueLocked(pJob, false);
}

void Scheduler::RunSpecialJobs(qUnsignedInt32 uiFlags, Time tDeadline)
{
    ScopedCS system(m_csSystem);
    for (Job* job = m_lstSpecialDispatchJobs.Begin(); job != m_lstSpecialDispatchJobs.End(); job = job->m_pNext) {
        if (!PassesFilter(job, uiFlags))
            continue;
        VX_SYSTEMCHECK_TEXT(job != NULL, "pSpecialDispatchJob!=NULL");
        // ProcessJob releases one reference when the job completes, so this extra one preserves
        // the chain's own. A special job must complete in a single run, and the reset to Initial
        // prepares it for the next round.
        job->AddRef();
        job->SetReady();
        ProcessJob(job, tDeadline);
        VX_SYSTEMCHECK_TEXT(job->GetState() == Job::Complete, "pSpecialDispatchJob->GetState()==Job::Complete");
        job->ResetToInitial();
    }
}

// Runs ready jobs until none is left or the deadline has passed. The deadline is checked between
// jobs, so a running job is not interrupted, and a limit of 0 still lets the first job run.
bool Scheduler::DispatchPass(bool bHasDeadline, Time tDeadline, qUnsignedInt32 uiFlags)
{
    VX_SYSTEMCHECK(PseudoSingleton::GetCurrentContext() == m_icContext);
    TimedPass();
    for (;;) {
        Job* job = nullptr;
        {
            ScopedCS lock(m_csQueue);
            job = m_lstReady.Begin();
            if (job != nullptr) {
                m_lstReady.Erase(job);
                m_pCurrentJob = job;
                VX_SYSTEMCHECK(m_pCurrentJob!=NULL);
                // This second reference belongs to the pass and is released after the job was
                // handled. The queue's own is tracked by m_bOwnsCurrentJob, since Remove may drop
                // it at any time from here on.
                job->AddRef();
                m_bOwnsCurrentJob = true;
                m_wmJobs.Subtract(1);
            }
        }
        if (job != nullptr) {
            ProfilingTimer timer;
            if (PassesFilter(job, uiFlags)) {
                // The global lock is taken before the system lock, as in Dispatch; the reverse
                // order could deadlock with it.
                ScopedOptionalCS global(job->m_bRunUnderGlobalLock ? SdkSwitches::GlobalLock() : nullptr);
                ScopedCS system(m_csSystem);
                // While this thread waited for the locks, another may have removed the job, which
                // must then not run.
                if (m_bOwnsCurrentJob)
                    ProcessJob(job, tDeadline);
                ScopedCS lock(m_csQueue);
                m_pCurrentJob = nullptr;
                m_bOwnsCurrentJob = false;
            } else {
                ScopedCS lock(m_csQueue);
                // Filtered jobs are parked in the deferred chain; left in the ready chain, they
                // would be taken again and again by this loop.
                if (m_bOwnsCurrentJob)
                    m_lstDeferred.PushBack(job);
                m_pCurrentJob = nullptr;
                m_bOwnsCurrentJob = false;
            }
            job->Release();
            m_puJobProcessing.AddSample(timer.Elapsed());
        } else if (!TimedPass()) {
            break;
        }
        if (bHasDeadline && Time::GetTime() > tDeadline)
            break;
    }
    ScopedCS lock(m_csQueue);
    while (!m_lstDeferred.IsEmpty()) {
        // Going from last to first while pushing to the front restores the original order:
        // deferred A, B and ready C become B, C and then A, B, C.
        Job* job = m_lstDeferred.Last();
        m_lstDeferred.Erase(job);
        if (job->GetState() == Job::Complete)
            ReleaseDeleted(job);
        else
            QueueLocked(job, true);
    }
    return true;
}

// Called before a pass, it rates the previous one: 30 ms busy and 70 ms idle since give 30
// percent. When both spans are 0 the mark stays as it is, which avoids a division by zero.
void Scheduler::UpdateBusyRatio()
{
    const Time tNow = Time::GetTime();
    VX_SYSTEMCHECK(m_tiLastDispatchEnd>=m_tiLastDispatchStart);
    const TimeInterval tiBusy = m_tiLastDispatchEnd - m_tiLastDispatchStart;
    const TimeInterval tiIdle = tNow - m_tiLastDispatchEnd;
    VX_SYSTEMCHECK(tiBusy>=0);
    VX_SYSTEMCHECK(tiIdle>=0);
    if (tiBusy + tiIdle > 0)
        SetWaterMark(m_wmBusyRatio, static_cast<qUnsignedInt32>(tiBusy * 100 / (tiBusy + tiIdle)));
    m_tiLastDispatchStart = tNow;
}

void Scheduler::Dispatch(qInt32 iLimitMs, qUnsignedInt32 uiFlags)
{
    Scheduler* current = GetInstance();
    if ((uiFlags & OtherContext) == 0 || current == this || current == nullptr) {
        DispatchHere(iLimitMs, uiFlags);
        return;
    }
    // The global lock comes first, so that two threads dispatching each other's schedulers do not
    // take the two system locks in opposite orders. RunSpecialJobs and the passes enter m_csSystem
    // again on this thread.
    ScopedOptionalCS global(SdkSwitches::GlobalLock());
    ScopedCS own(m_csSystem);
    ScopedCS other(current->m_csSystem);
    DispatchHere(iLimitMs, uiFlags);
}

void Scheduler::DispatchHere(qInt32 iLimitMs, qUnsignedInt32 uiFlags)
{
    m_callPolicy.Enter();
    // The timer is first started at the end of a dispatch, so the first call has no gap to
    // measure.
    if (m_bOneDispatchEnded) {
        const qUnsignedInt64 uiMicroseconds = m_interDispatchTimer.Elapsed();
        m_puDispatch.AddSample(uiMicroseconds);
        const qUnsignedInt64 uiMilliseconds = uiMicroseconds / 1000;
        // The division truncates: 1,000,999 microseconds count as 1000 ms and stay quiet,
        // 1,001,000 give the warning.
        if (uiMilliseconds > kLongDelayMs && EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning,
                                            "A long delay has been observed between two calls to Scheduler::Dispatch (%llu ms)",
                                            static_cast<unsigned long long>(uiMilliseconds));
    }
    const bool bHasDeadline = iLimitMs >= 0;
    const Time tDeadline = bHasDeadline ? Time::GetTime() + static_cast<qInt64>(iLimitMs) : Time();
    const auto deadlinePassed = [&] { return bHasDeadline && Time::GetTime() > tDeadline; };
    const auto stopping = [&] { return m_pWorkerThreads->GetState() == WorkerThreads::Stopping; };

    RunSpecialJobs(uiFlags, tDeadline);
    if ((uiFlags & SpecialJobsOnly) == 0) {
        for (;;) {
            const bool bOutermost = m_callPolicy.GetCurrentRecursionLevel() == 1;
            if (bOutermost)
                UpdateBusyRatio();
            DispatchPass(bHasDeadline, tDeadline, uiFlags);
            if (bOutermost)
                m_tiLastDispatchEnd = Time::GetTime();
            if ((uiFlags & KeepDispatching) == 0 || deadlinePassed() || stopping())
                break;
            // Sleeps no longer than the remaining limit or the next due time: with 80 ms left and
            // a job due in 30, it waits 30, and for an overdue job 0. Suspended jobs have no due
            // time and do not shorten the wait, but a wake-up ends it early.
            TimeInterval tiWait = bHasDeadline ? tDeadline - Time::GetTime() : 100;
            {
                // Held just for reading the map; keeping it during the wait would block the Queue
                // call that should end the wait.
                ScopedCS lock(m_csQueue);
                if (!m_mapTimed.empty()) {
                    const TimeInterval tiDue = m_mapTimed.begin()->first - Time::GetTime();
                    tiWait = std::min(tiWait, tiDue > 0 ? tiDue : 0);
                }
            }
            Event* event = nullptr;
            m_pEventHandler->Wait(static_cast<qUnsignedInt32>(tiWait > 0 ? tiWait : 0), event);
            if (deadlinePassed() || stopping())
                break;
        }
    }
    // Special jobs get a second turn after the ordinary ones, unless the flag forbids it or the
    // time is used up.
    if ((uiFlags & SkipSecondSpecialPass) == 0 && !deadlinePassed())
        RunSpecialJobs(uiFlags, tDeadline);
    if (m_puOperationTimer.GetTotal() != 0) {
        if (TraceLog::Admits(TRACE_OPERATION)) {
            StringStream line;
            line << "Scheduler spent " << m_puOperationTimer.GetTotal() << " usec in operation callbacks and RMCs this frame";
            TraceLine(line);
        }
        // Replaced by a fresh unit so that the total covers one dispatch only.
        m_puOperationTimer = ProfilingUnit("OperationTimer", kProfilingPeriodMs, "usec");
    }
    // Started last, so that the next gap excludes the work done in this call.
    m_interDispatchTimer.Start();
    m_bOneDispatchEnded = true;
    m_callPolicy.Leave();
}

// The global lock covers both finding the Core and AcquireCore, so nobody holding that lock can
// come between the two. It is left before the dispatch, and every return path leaves it too.
void Scheduler::DispatchCurrentContext(qInt32 iLimitMs)
{
    CriticalSection* global = SdkSwitches::GlobalLock();
    if (global != nullptr)
        global->Enter();
    Core* core = InstanceTable::IsValidContext(PseudoSingleton::GetCurrentContext()) ? Core::_GetInstance() : nullptr;
    Scheduler* scheduler = core != nullptr ? core->GetScheduler() : nullptr;
    if (scheduler == nullptr || scheduler->WorkerThreadIsRunning()) {
        if (global != nullptr)
            global->Leave();
        return;
    }
    Core::AcquireCore();
    if (global != nullptr)
        global->Leave();
    VX_SYSTEMCHECK_TEXT(!scheduler->WorkerThreadIsRunning(), "!pScheduler->WorkerThreadIsRunning()");
    scheduler->Dispatch(iLimitMs, 0);
    Core::ReleaseCore();
}

// Visits contexts 0 to uiNbExtra inclusive, so no extra contexts still means one round. The limit
// applies to each context: 10 ms over three contexts may take 30 ms or more. The caller's context
// is put back at the end.
void Scheduler::DispatchForWait(qInt32 iLimitMs)
{
    if (!SdkSwitches::IsDispatchingAllContexts()) {
        DispatchCurrentContext(iLimitMs);
        return;
    }
    const qInstanceContext icRemembered = PseudoSingleton::GetCurrentContext();
    const qUnsignedInt32 uiNbExtra = PseudoSingleton::GetNbExtraContexts();
    for (qInstanceContext i = 0; i <= uiNbExtra; ++i) {
        if (!PseudoSingleton::IsValidContext(i))
            continue;
        PseudoSingleton::SetCurrentContext(i);
        DispatchCurrentContext(iLimitMs);
    }
    PseudoSingleton::SetCurrentContext(icRemembered);
}

void Scheduler::TraceQueues(qUnsignedInt32 uiMask)
{
    if (!TraceLog::Admits(uiMask))
        return;
    // Held for the whole dump, so no job can move between lists and appear twice or not at all.
    ScopedCS lock(m_csQueue);
    TraceLine(uiMask, "Content of waiting queue");
    for (const TimedEntry& entry : m_mapTimed) {
        StringStream line;
        line << "At time " << entry.first << ":";
        TraceLine(line);
        entry.second->Trace(uiMask);
    }
    const std::pair<const qChar*, const JobChain*> chains[] = {{"Content of ready queue:", &m_lstReady},
                                                                {"Content of suspended queue:", &m_lstSuspended},
                                                                {"Content of delayed queue:", &m_lstDeferred}};
    for (const auto& [szTitle, pChain] : chains) {
        TraceLine(uiMask, szTitle);
        for (Job* job = pChain->Begin(); job != pChain->End(); job = job->m_pNext)
            job->Trace(uiMask);
    }
}

} // namespace Vexmar
