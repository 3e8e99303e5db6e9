/*
 * Ties the base engine's pending requests to one periodic scheduler job: scheduling a request
 * queues the job if there is none, and releasing the last pending one ends it. Both paths take the
 * scheduler's system lock before the engine lock; code that needs both must keep that order, or
 * two threads can deadlock. Without a scheduler, requests still reach the base class but no job is
 * made.
 */
#include "ViroriDeze/HTTP/HTTPEngineGV.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/HTTP/HTTPEngineGVJob.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace Vexmar {

HTTPEngineGV::HTTPEngineGV(const HTTPEngineGVConfiguration* pConfiguration)
    : HTTPEngineCurlBase(pConfiguration != nullptr ? pConfiguration->Clone() : new HTTPEngineGVConfiguration())
{
}

HTTPEngineGV::~HTTPEngineGV()
{
    if (m_pJob != nullptr) {
        // The job holds a plain pointer to this engine, so it is taken off the scheduler before
        // the engine goes.
        if (Scheduler* scheduler = Scheduler::GetInstance())
            scheduler->Remove(m_pJob);
        m_pJob = nullptr;
    }
}

HTTPEngineGVJob* HTTPEngineGV::GetJob()
{
    ScopedCS engine(EngineLock());
    return m_pJob;
}

const HTTPEngineGVConfiguration& HTTPEngineGV::Configuration() const
{
    return static_cast<const HTTPEngineGVConfiguration&>(*m_configOptions);
}

bool HTTPEngineGV::ScheduleRequest(CallContext& context, qInt32 iRequestId, HTTPResult* pResult, HTTPClientImpl* pClient)
{
    Scheduler* scheduler = Scheduler::GetInstance();
    ScopedOptionalCS system(scheduler != nullptr ? &scheduler->SystemLock() : nullptr);
    ScopedCS engine(EngineLock());
    const bool bResult = HTTPEngineCurlBase::ScheduleRequest(context, iRequestId, pResult, pClient);
    if (m_pJob == nullptr && scheduler != nullptr) {
        m_pJob = new HTTPEngineGVJob(this);
        m_pJob->m_iPeriod = Configuration().GetJobPeriod();
        scheduler->Queue(m_pJob, false);
    }
    // A job already queued picks up the configured period here, so a changed period takes effect
    // at the next scheduling.
    if (m_pJob != nullptr)
        m_pJob->m_iPeriod = Configuration().GetJobPeriod();
    return bResult;
}

void HTTPEngineGV::ReleaseRequest(qInt32 iRequestId)
{
    // The job's state belongs to the scheduler, which changes it under its system lock.
    Scheduler* scheduler = Scheduler::GetInstance();
    ScopedOptionalCS system(scheduler != nullptr ? &scheduler->SystemLock() : nullptr);
    ScopedCS engine(EngineLock());
    HTTPEngineCurlBase::ReleaseRequest(iRequestId);
    if (GetNbPending() == 0 && m_pJob != nullptr) {
        // A periodic job only ends once its period is 0; the scheduler then releases it.
        m_pJob->m_iPeriod = 0;
        m_pJob->SetComplete();
        m_pJob = nullptr;
    }
}

} // namespace Vexmar
