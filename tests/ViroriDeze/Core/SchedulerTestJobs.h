#pragma once

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/PeriodicJob.h"
#include "ViroriDeze/Core/Scheduler.h"

#include "tests/support/SdkSession.h"

#include <functional>
#include <string>
#include <vector>

namespace vxtest {

// A job that appends its name to a shared run list and then does what the test scripted.
class ScriptedJob : public Vexmar::Job {
public:
    ScriptedJob(const char* szName, std::vector<std::string>& runs, std::function<void(ScriptedJob&)> body = {})
        : Job(0, szName), m_runs(runs), m_body(std::move(body))
    {
    }
    ~ScriptedJob() override
    {
        if (m_pDestroyed != nullptr)
            *m_pDestroyed = true;
    }
    void Run() override
    {
        m_runs.push_back(GetName().CStr());
        if (m_body)
            m_body(*this);
    }

    bool* m_pDestroyed = nullptr;

private:
    std::vector<std::string>& m_runs;
    std::function<void(ScriptedJob&)> m_body;
};

// The SDK started single-threaded on the manual clock, with this context's Core acquired.
class SchedulerTest : public zvtest::SingleThreadedSdkTest {
protected:
    SchedulerTest()
        : m_pCore(Vexmar::Core::AcquireCore()), m_scheduler(*m_pCore->GetScheduler()),
          m_uiCoreJobs(m_scheduler.GetJobsWaterMark().GetCurrent())
    {
    }
    ~SchedulerTest() override { Vexmar::Core::ReleaseCore(); }

    // A job the test keeps a reference of, queued with the queue's own reference.
    ScriptedJob* Queue(ScriptedJob* job)
    {
        job->AddRef();
        m_scheduler.Queue(job);
        return job;
    }

    Vexmar::Core* m_pCore;
    Vexmar::Scheduler& m_scheduler;
    // The Core's own jobs (the call-register's expiry check), waiting from the start.
    const Vexmar::qUnsignedInt32 m_uiCoreJobs;
    std::vector<std::string> m_runs;
};

} // namespace vxtest
