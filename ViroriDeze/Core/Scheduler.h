#pragma once

#include "ViroriDeze/Core/InstanceTable.h"
#include "ViroriDeze/Core/Job.h"
#include "ViroriDeze/Core/SingleThreadCallPolicy.h"
#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/ProfilingUnit.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/WaterMark.h"
#include "ViroriDeze/Platform/Core/qChain.h"

#include <map>

namespace Vexmar {

class Event;
class EventHandler;
class WorkerThreads;

// The cooperative scheduler of one Core: ready, suspended, special and deferred jobs in chains,
// waiting jobs in a map by due time. Every job body runs under the system lock.
class Scheduler : public RootObject {
public:
    enum DispatchFlags : qUnsignedInt32 {
        KeepDispatching = 0x01,
        SpecialJobsOnly = 0x02,
        ClassFlagSet = 0x04,
        ClassFlagClear = 0x08,
        OtherContext = 0x10,
        SkipSecondSpecialPass = 0x20,
    };
    // What a wait made from the thread inside Dispatch signals; the step of the waits that poll.
    static constexpr qUnsignedInt32 kWaitFromDispatchingThread = 0xE000001Au;
    static constexpr qUnsignedInt32 kPollStepMs = 10;

    // Makes its own worker threads unless some are given (it then owns them).
    explicit Scheduler(qUnsignedInt32 uiSystemLockLevel, WorkerThreads* pWorkerThreads = nullptr);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The current Core's scheduler, or null.
    static Scheduler* GetInstance();

    // Takes over one reference of the caller's.
    void Queue(Job* pJob, bool bToFront = false);
    // False when the job is nowhere in this scheduler.
    bool Remove(Job* pJob);
    void AddSpecialDispatchJob(Job* pJob);
    void RemoveSpecialDispatchJob(Job* pJob);

    // -1: no limit. With KeepDispatching a limit must be given.
    void Dispatch(qInt32 iLimitMs, qUnsignedInt32 uiFlags);
    // Dispatches the calling thread's context when no worker thread runs it.
    static void DispatchCurrentContext(qInt32 iLimitMs);
    // What the waits of jobs, calls and components drive.
    static void DispatchForWait(qInt32 iLimitMs);

    void TraceQueues(qUnsignedInt32 uiMask);

    CriticalSection& SystemLock() { return m_csSystem; }
    bool IsLockedByCurrentThread() const { return m_csSystem.ValidateOwnership(true); }
    WorkerThreads& GetWorkerThreads() { return *m_pWorkerThreads; }
    bool WorkerThreadIsRunning() const;
    // The calling thread is inside Dispatch.
    bool IsDispatchingThread() const;
    qInstanceContext GetContext() const { return m_icContext; }
    void WakeUp();
    // For a thread that dispatches by hand: waits, at most uiLimitMs of real time, for the next
    // wake-up (a job queued, or resumed by the end of the call it waited for). True when woken.
    bool WaitForWakeUp(qUnsignedInt32 uiLimitMs);

    const WaterMark& GetJobsWaterMark() const { return m_wmJobs; }
    const WaterMark& GetBusyRatioWaterMark() const { return m_wmBusyRatio; }
    ProfilingUnit& GetJobProcessingUnit() { return m_puJobProcessing; }
    ProfilingUnit& GetDispatchUnit() { return m_puDispatch; }
    ProfilingUnit& GetOperationTimer() { return m_puOperationTimer; }
    qUnsignedInt32 GetNbReady() const { return m_lstReady.Size(); }
    qUnsignedInt32 GetNbWaiting() const { return static_cast<qUnsignedInt32>(m_mapTimed.size()); }
    qUnsignedInt32 GetNbSuspended() const { return m_lstSuspended.Size(); }
    Job* GetCurrentJob() const { return m_pCurrentJob; }

    bool m_bRecordJobActivity = false;

private:
    using JobChain = qChain<Job, qMemberLinks<Job>>;
    using TimedEntry = std::pair<const Time, Job*>;
    using TimedMap = std::multimap<Time, Job*, std::less<Time>, MemAllocator<TimedEntry>>;

    void DispatchHere(qInt32 iLimitMs, qUnsignedInt32 uiFlags);
    bool DispatchPass(bool bHasDeadline, Time tDeadline, qUnsignedInt32 uiFlags);
    bool TimedPass();
    void ProcessJob(Job* pJob, Time tDeadline);
    void RunSpecialJobs(qUnsignedInt32 uiFlags, Time tDeadline);
    void QueueLocked(Job* pJob, bool bToFront);
    void TraceJobEvent(const Job* pJob, const qChar* szVerb) const;
    void ReleaseDeleted(Job* pJob);
    void DiscardChain(JobChain& chain);
    void UpdateBusyRatio();
    static bool PassesFilter(const Job* pJob, qUnsignedInt32 uiFlags);

    Job* m_pCurrentJob = nullptr;
    bool m_bOwnsCurrentJob = false;
    WorkerThreads* m_pWorkerThreads;
    EventHandler* m_pEventHandler;
    Event* m_pWakeUpEvent;
    CriticalSection m_csSystem;
    CriticalSection m_csQueue;
    JobChain m_lstReady;
    JobChain m_lstSuspended;
    JobChain m_lstSpecialDispatchJobs;
    JobChain m_lstDeferred;
    TimedMap m_mapTimed;
    WaterMark m_wmJobs;
    WaterMark m_wmBusyRatio;
    ProfilingUnit m_puJobProcessing;
    ProfilingUnit m_puDispatch;
    ProfilingUnit m_puOperationTimer;
    Time m_tiLastDispatchStart;
    Time m_tiLastDispatchEnd;
    qInstanceContext m_icContext;
    SingleThreadCallPolicy m_callPolicy;
    ProfilingTimer m_interDispatchTimer;
    bool m_bOneDispatchEnded = false;
};

} // namespace Vexmar
