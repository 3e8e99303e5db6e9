#include "CallTestSupport.h"

#include "ViroriDeze/Core/StepSequenceJob.h"

namespace vxtest_steps {

using namespace Vexmar;
using vxtest::CallTest;
using Events = std::vector<std::string>;

// A job of three steps: Start repeats until its third call, then starts a call and suspends until
// it ends; Read notes the call's outcome and completes the job.
class CallingJob : public StepSequenceJob {
public:
    CallingJob(Events& events, CallContext& context) : StepSequenceJob(0, "CallingJob"), m_events(events), m_context(context)
    {
        SetStep(VX_STEP(CallingJob::Start));
    }
    ~CallingJob() override { m_events.push_back("destroyed"); }

    void BeforeStep() override { ++m_uiBeforeSteps; }

    void Start()
    {
        m_events.push_back("start");
        if (++m_uiStarts < 3)
            return;
        m_context.Reset();
        SetNextStepOnCallCompletion(&m_context, VX_STEP(CallingJob::Read));
        m_context.InitiateCall();
        SetSuspended();
    }
    void Read()
    {
        m_events.push_back(std::string("read ") + CallContext::GetStateName(m_context.GetState()));
        SetComplete();
    }

    qUnsignedInt32 m_uiBeforeSteps = 0;

private:
    Events& m_events;
    CallContext& m_context;
    qUnsignedInt32 m_uiStarts = 0;
};

TEST_F(CallTest, AStepThatChangesNothingRunsAgainAndACompletionResumesTheJobHoweverTheCallEnds)
{
    struct Case {
        const char* name;
        void (*end)(CallContext&);
        const char* read;
    };
    const Case cases[] = {
        {"success", [](CallContext& c) { c.SetSuccess(QResult::Success, __FILE__, __LINE__); }, "read CallSuccess"},
        {"failure", [](CallContext& c) { c.SetFailure(QResult::ConnectionFailure, __FILE__, __LINE__); }, "read CallFailure"},
        {"cancellation", [](CallContext& c) { c.Cancel(); }, "read CallCancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events events;
        CallContext context;
        auto* job = new CallingJob(events, context);
        job->AddRef();
        m_scheduler.Queue(job);
        m_scheduler.Dispatch(-1, 0);
        // One execution: the first step ran three times, the job waits for the call.
        EXPECT_EQ(events, (Events{"start", "start", "start"}));
        EXPECT_EQ(job->GetExecutionCount(), 1u);
        EXPECT_EQ(job->GetStepExecutionCount(), 3u);
        EXPECT_EQ(job->m_uiBeforeSteps, 3u);
        EXPECT_EQ(job->GetState(), Job::Suspended);
        // The test's, the queue's, and the one the pending completion holds.
        EXPECT_EQ(job->GetRefCount(), 3);
        m_scheduler.Dispatch(-1, 0);
        EXPECT_EQ(job->GetState(), Job::Suspended);

        c.end(context);
        EXPECT_EQ(job->GetState(), Job::Ready);
        EXPECT_STREQ(job->GetCurrentStep().m_szName, "CallingJob::Read");
        EXPECT_EQ(job->GetRefCount(), 2);
        m_scheduler.Dispatch(-1, 0);
        EXPECT_EQ(events, (Events{"start", "start", "start", c.read}));
        EXPECT_EQ(job->GetState(), Job::Complete);
        job->Release();
        EXPECT_EQ(events.back(), "destroyed");
    }
}

TEST_F(CallTest, AStepJobDescribesItsCurrentStep)
{
    Events events;
    CallContext context;
    auto* job = new CallingJob(events, context);
    EXPECT_NE(std::string(job->ToString().CStr()).find("\tCurrent step: CallingJob::Start (step execution count = 0)"),
              std::string::npos);
    job->SetTraceMask(TRACE_ALWAYS);
    m_log.take();
    job->Trace(TRACE_ALWAYS);
    EXPECT_TRUE(vxtest::HasLine(m_log.take(), "\tCurrent step: CallingJob::Start (step execution count = 0)"));
    job->Release();
}

TEST_F(CallTest, AJobWithoutAStepCompletesInsteadOfSpinning)
{
    auto* job = new StepSequenceJob(0, "empty");
    job->AddRef();
    m_scheduler.Queue(job);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(job->GetState(), Job::Complete);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"m_step.m_pfStep != NULL"});
    job->Release();
}

} // namespace vxtest_steps
