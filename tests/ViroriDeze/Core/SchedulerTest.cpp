/*
 * Checks how the scheduler queues, orders, dispatches and releases jobs, and which job state
 * changes are legal. A job's body decides what follows: left Running, the job is completed and
 * dropped; set Ready, it goes round again. Tests move time through m_pClock, and the names of
 * executed jobs gather in m_runs, so order and timing can be compared exactly. Job counts are
 * measured against m_uiCoreJobs, the jobs present beforehand. Jobs passed to m_scheduler.Queue()
 * are released by the scheduler when done, while the fixture's Queue() leaves the test a reference
 * it must release.
 */
#include "SchedulerTestJobs.h"

#include "ViroriDeze/Platform/Core/SystemError.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <algorithm>

namespace {

using namespace Vexmar;
using vxtest::ScriptedJob;
using vxtest::SchedulerTest;
using Runs = std::vector<std::string>;

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    // Matches parts of lines, since a log line can hold more than the text looked for. An empty
    // list gives false.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST_F(SchedulerTest, AQueuedInitialJobIsReadyAndAJobLeftRunningIsCompletedAndReleased)
{
    bool destroyed = false;
    auto* job = new ScriptedJob("a", m_runs);
    // The flag outlives the job and tells of its destruction, when the job itself may no longer be
    // touched.
    job->m_pDestroyed = &destroyed;
    m_scheduler.Queue(job);
    EXPECT_EQ(job->GetState(), Job::Ready);
    EXPECT_EQ(m_scheduler.GetJobsWaterMark().GetCurrent(), m_uiCoreJobs + 1u);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(m_runs, Runs{"a"});
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(m_scheduler.GetJobsWaterMark().GetCurrent(), m_uiCoreJobs);
}

TEST_F(SchedulerTest, WaitingJobsRunWhenDueInDueOrderThenQueueingOrder)
{
    struct Case {
        const char* name;
        qUnsignedInt32 delay;
    };
    // They are queued at one clock reading, so they fall due at 0, 10 and 50. b50, c50 and d50 tie
    // and keep their queueing order.
    for (const Case& c : {Case{"b50", 50}, Case{"zero", 0}, Case{"c50", 50}, Case{"a10", 10}, Case{"d50", 50}}) {
        auto* job = new ScriptedJob(c.name, m_runs);
        job->SetWaiting(c.delay);
        m_scheduler.Queue(job);
    }
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(m_runs, Runs{"zero"});
    // At 49 a10 is overdue and the remaining three are 1 ms short. At exactly 50 they run, so the
    // due time itself counts as due.
    m_pClock->advance(49);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(m_runs, (Runs{"zero", "a10"}));
    m_pClock->advance(1);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(m_runs, (Runs{"zero", "a10", "b50", "c50", "d50"}));
}

TEST_F(SchedulerTest, APeriodicJobRunsAPeriodAfterEachExecutionUntilItsPeriodIsZero)
{
    struct Ticker {
        std::vector<Time> runs;
        PeriodicJob* job = nullptr;
        void Tick(std::uintptr_t argument)
        {
            runs.push_back(Time::GetTime());
            // The third run sets the period to 0, which completes the job instead of scheduling a
            // fourth.
            if (runs.size() == 3)
                job->m_iPeriod = 0;
            EXPECT_EQ(argument, 42u);
        }
    } ticker;
    bool completed = false;
    auto* job = new PeriodicMemberJob<Ticker>(0, "ticker", &ticker, &Ticker::Tick, 42);
    // The job needs the ticker's address to be built, so the pointer back is set afterwards,
    // before the first dispatch can call Tick().
    ticker.job = job;
    job->m_iPeriod = 100;
    job->SetCompletionCallback([](Job*, void* done) { *static_cast<bool*>(done) = true; }, &completed);
    // A periodic job starts out Waiting with delay 0, so the first dispatch runs it without a
    // period having passed.
    EXPECT_EQ(job->GetState(), Job::Waiting);
    EXPECT_EQ(job->GetWaitingDelay(), 0u);
    EXPECT_NE(std::string(job->ToString().CStr()).find("\tArgument: 42"), std::string::npos);
    m_scheduler.Queue(job);

    m_scheduler.Dispatch(-1, 0);
    ASSERT_EQ(ticker.runs.size(), 1u);
    m_pClock->advance(99);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(ticker.runs.size(), 1u);
    m_pClock->advance(1);
    m_scheduler.Dispatch(-1, 0);
    ASSERT_EQ(ticker.runs.size(), 2u);
    EXPECT_EQ(ticker.runs[1] - ticker.runs[0], 100);
    EXPECT_FALSE(completed);
    m_pClock->advance(100);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(ticker.runs.size(), 3u);
    EXPECT_TRUE(completed);
    // Back at the core count: the finished job is no longer waiting.
    EXPECT_EQ(m_scheduler.GetNbWaiting(), m_uiCoreJobs);
}

TEST_F(SchedulerTest, AJobLeftReadyRunsAgainInTheSamePassBehindTheOthers)
{
    int rounds = 0;
    m_scheduler.Queue(new ScriptedJob("again", m_runs, [&](ScriptedJob& job) {
        // The first round makes rounds 1 and asks for another; the second makes it 2, leaves the
        // job Running and so completes it. Without the counter the pass would find the job ready
        // again and again.
        if (++rounds < 2)
            job.SetReady();
    }));
    m_scheduler.Queue(new ScriptedJob("other", m_runs));
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(m_runs, (Runs{"again", "other", "again"}));
}

TEST_F(SchedulerTest, DispatchWithoutLimitReturnsAfterOnePass)
{
    auto* later = new ScriptedJob("later", m_runs);
    later->SetWaiting(10);
    m_scheduler.Queue(later);
    m_scheduler.Queue(new ScriptedJob("now", m_runs));
    // The clock stands still, so later is not due. Dispatch() returns with it waiting rather than
    // staying until it is.
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(m_runs, Runs{"now"});
    EXPECT_EQ(m_scheduler.GetNbWaiting(), m_uiCoreJobs + 1u);
}

TEST_F(SchedulerTest, ALongGapBetweenDispatchesIsLogged)
{
    // The first call gives the gap a starting point. A gap of 1000 ms is still accepted, 1001 is
    // logged.
    m_scheduler.Dispatch(-1, 0);
    m_pClock->advance(1000);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_FALSE(Contains(m_log.take(), "A long delay"));
    m_pClock->advance(1001);
    m_scheduler.Dispatch(-1, 0);
    EXPECT_TRUE(Contains(m_log.take(),
                         "A long delay has been observed between two calls to Scheduler::Dispatch (1001 ms)"));
}

TEST_F(SchedulerTest, RemovingTheExecutingJobLetsItFinishAndReleasesTheQueuesReference)
{
    ScriptedJob* job = Queue(new ScriptedJob("self", m_runs, [&](ScriptedJob& self) {
        // The queue gives up the job while its body is running. SetReady() would normally bring it
        // round again, but a removed job is not put back, so it runs once.
        EXPECT_TRUE(m_scheduler.Remove(&self));
        self.SetReady();
    }));
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(m_runs, Runs{"self"});
    // The remaining reference is the test's own, which is why the pointer may still be used here.
    EXPECT_EQ(job->GetRefCount(), 1);
    EXPECT_EQ(m_scheduler.GetNbReady(), 0u);
    EXPECT_FALSE(m_scheduler.Remove(job));
    job->Release();
}

TEST_F(SchedulerTest, RemovingAQueuedJobTakesItFromWhereverItWaits)
{
    ScriptedJob* ready = Queue(new ScriptedJob("ready", m_runs));
    auto* timedJob = new ScriptedJob("timed", m_runs);
    // The state is set before queueing, because it decides where the scheduler keeps the job.
    timedJob->SetWaiting(5);
    ScriptedJob* timed = Queue(timedJob);
    auto* suspendedJob = new ScriptedJob("suspended", m_runs);
    suspendedJob->SetSuspended();
    ScriptedJob* suspended = Queue(suspendedJob);
    for (ScriptedJob* job : {ready, timed, suspended}) {
        EXPECT_TRUE(m_scheduler.Remove(job));
        // The queue's reference is gone whichever place the job was in, and the test's own is left
        // to release.
        EXPECT_EQ(job->GetRefCount(), 1);
        job->Release();
    }
    EXPECT_EQ(m_scheduler.GetJobsWaterMark().GetCurrent(), m_uiCoreJobs);
}

// Brings a fresh job to the state by legal steps.
void Reach(Job& job, Job::State state)
{
    switch (state) {
    case Job::Initial: break;
    case Job::Waiting: job.SetWaiting(1); break;
    case Job::Suspended: job.SetSuspended(); break;
    case Job::Ready: job.SetReady(); break;
    // SetRunning() is legal from Ready alone, and SetComplete() is not legal from Initial. Going
    // through Ready keeps this set-up from recording failed checks of its own.
    case Job::Running: job.SetReady(); job.SetRunning(); break;
    case Job::Complete: job.SetReady(); job.SetComplete(); break;
    }
}

TEST_F(SchedulerTest, IllegalJobTransitionsAreTracedAndCheckedThenMade)
{
    struct Operation {
        const char* name;
        Job::State target;
        // Drives the expectations below: a state listed here means no log line and no failed
        // check, an unlisted one means the line and one failed check.
        std::vector<Job::State> legalFrom;
        void (*apply)(Job&);
    };
    const std::vector<Operation> operations = {
        {"SetWaiting", Job::Waiting, {Job::Initial, Job::Waiting, Job::Running}, [](Job& j) { j.SetWaiting(7); }},
        {"SetSuspended", Job::Suspended, {Job::Initial, Job::Running}, [](Job& j) { j.SetSuspended(); }},
        {"SetReady", Job::Ready, {Job::Initial, Job::Waiting, Job::Suspended, Job::Ready, Job::Running},
         [](Job& j) { j.SetReady(); }},
        {"SetRunning", Job::Running, {Job::Ready}, [](Job& j) { j.SetRunning(); }},
        {"SetComplete", Job::Complete, {Job::Waiting, Job::Suspended, Job::Ready, Job::Running},
         [](Job& j) { j.SetComplete(); }},
        {"ResetToInitial", Job::Initial, {Job::Complete}, [](Job& j) { j.ResetToInitial(); }},
    };
    for (const Operation& op : operations) {
        // Walks the states by number from Initial to Complete, so it relies on their values
        // following each other without gaps.
        for (qUnsignedInt32 s = Job::Initial; s <= Job::Complete; ++s) {
            const auto from = static_cast<Job::State>(s);
            SCOPED_TRACE(std::string(op.name) + " from " + Job::GetStateName(from));
            auto* job = new ScriptedJob("t", m_runs);
            Reach(*job, from);
            // Discard what preparing the job may have logged, so that the line searched for can
            // come from op alone.
            m_log.take();
            op.apply(*job);
            const bool legal = std::find(op.legalFrom.begin(), op.legalFrom.end(), from) != op.legalFrom.end();
            // Holds for illegal steps too: the complaint does not stop the change.
            EXPECT_EQ(job->GetState(), op.target);
            const std::string line = std::string("Illegal transition from ") + Job::GetStateName(from) + " to "
                + Job::GetStateName(op.target);
            EXPECT_EQ(Contains(m_log.take(), line), !legal);
            EXPECT_EQ(m_checks.take(), legal ? std::vector<std::string>{} : std::vector<std::string>{"false"});
            job->Release();
        }
    }
    auto* job = new ScriptedJob("s", m_runs);
    // A new job is Initial, not Suspended, so this stricter variant fails its own check where
    // SetReady() would pass.
    job->SetReadyFromSuspended();
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"GetState()==Job::Suspended"});
    job->Release();
}

TEST_F(SchedulerTest, DispatchFlagsFilterJobsAndDeferredJobsReturnToTheHeadInOrder)
{
    for (auto [name, dispatchClass] : {std::pair{"d1", false}, {"x", true}, {"d2", false}}) {
        auto* job = new ScriptedJob(name, m_runs);
        job->m_bDispatchClass = dispatchClass;
        m_scheduler.Queue(job);
    }
    // d1 and d2 have the flag clear, so this pass holds them back and runs x. They return to their
    // places ahead of y, which is queued later.
    m_scheduler.Dispatch(-1, Scheduler::ClassFlagSet);
    EXPECT_EQ(m_runs, Runs{"x"});
    m_scheduler.Queue(new ScriptedJob("y", m_runs));
    // y is held back this time, as a ScriptedJob has m_bDispatchClass set unless told otherwise.
    // The pass without flags then takes it.
    m_scheduler.Dispatch(-1, Scheduler::ClassFlagClear);
    EXPECT_EQ(m_runs, (Runs{"x", "d1", "d2"}));
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(m_runs, (Runs{"x", "d1", "d2", "y"}));
}

TEST_F(SchedulerTest, SpecialJobsRunAtBothEndsOfADispatchAndResetToInitial)
{
    auto* special = new ScriptedJob("special", m_runs);
    m_scheduler.AddSpecialDispatchJob(special);
    m_scheduler.Queue(new ScriptedJob("normal", m_runs));
    // The special job runs at the start and at the end while normal stays queued. The next
    // dispatch gets to normal and leaves out the second special run.
    m_scheduler.Dispatch(-1, Scheduler::SpecialJobsOnly);
    EXPECT_EQ(m_runs, (Runs{"special", "special"}));
    // From Initial the job can be made ready for the next pass; SetReady() from Complete would be
    // an illegal transition.
    EXPECT_EQ(special->GetState(), Job::Initial);
    m_runs.clear();
    m_scheduler.Dispatch(-1, Scheduler::SkipSecondSpecialPass);
    EXPECT_EQ(m_runs, (Runs{"special", "normal"}));
    m_runs.clear();
    // normal was completed in the previous dispatch, so the two special runs have nothing between
    // them.
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(m_runs, (Runs{"special", "special"}));
    m_scheduler.RemoveSpecialDispatchJob(special);
}

TEST_F(SchedulerTest, QueueEventsAreTracedOnlyWithTheSchedulerAndAlwaysCategories)
{
    struct Case {
        qUnsignedInt32 mask;
        bool traced;
    };
    for (const Case& c : {Case{TRACE_SCHEDULER, false}, Case{TRACE_ALWAYS, false},
                          Case{TRACE_SCHEDULER | TRACE_ALWAYS, true}}) {
        // Either category alone is not enough. The mask belongs to the shared log, so the test
        // ends by setting it to TRACE_ALWAYS.
        TraceLog::GetInstance()->SetMask(c.mask);
        m_log.take();
        m_scheduler.Queue(new ScriptedJob("traced", m_runs));
        m_scheduler.Dispatch(-1, 0);
        const std::vector<std::string> lines = m_log.take();
        EXPECT_EQ(Contains(lines, "The scheduler will queue the following job:"), c.traced) << c.mask;
        EXPECT_EQ(Contains(lines, "The scheduler will delete the following job:"), c.traced) << c.mask;
        EXPECT_EQ(Contains(lines, "Job traced"), c.traced) << c.mask;
    }
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
}

TEST_F(SchedulerTest, WaitingForCompletionDispatchesUntilDoneOrTimesOut)
{
    auto* timedJob = new ScriptedJob("timed", m_runs);
    timedJob->SetWaiting(50);
    ScriptedJob* timed = Queue(timedJob);
    // The test makes no Dispatch() call of its own: the wait does the dispatching until the job is
    // due after 50 ms.
    EXPECT_TRUE(timed->WaitForCompletion(1000));
    EXPECT_EQ(m_runs, Runs{"timed"});
    timed->Release();

    auto* stuckJob = new ScriptedJob("stuck", m_runs);
    // Nothing resumes the suspended job, so the wait runs into its limit.
    stuckJob->SetSuspended();
    ScriptedJob* stuck = Queue(stuckJob);
    const std::uint64_t start = m_pClock->now();
    EXPECT_FALSE(stuck->WaitForCompletion(30));
    EXPECT_EQ(SystemError::GetCode(), SystemError::Timeout);
    EXPECT_GE(m_pClock->now() - start, 30u);
    // The wait gave up but the job is still queued. Take it out first, then drop the test's
    // reference.
    EXPECT_TRUE(m_scheduler.Remove(stuck));
    stuck->Release();
}

TEST_F(SchedulerTest, WaitingForCompletionFromTheDispatchingThreadFailsAtOnce)
{
    auto* otherJob = new ScriptedJob("other", m_runs);
    otherJob->SetSuspended();
    ScriptedJob* other = Queue(otherJob);
    // Starts true, so a false below must come from the wait.
    bool waited = true;
    qUnsignedInt32 code = 0;
    m_scheduler.Queue(new ScriptedJob("waiter", m_runs, [&](ScriptedJob&) {
        // other is suspended and could not finish anyway. The error code shows that the wait was
        // refused, not that its 100 ms ran out, and it is read before a later call can replace it.
        waited = other->WaitForCompletion(100);
        code = SystemError::GetCode();
    }));
    m_scheduler.Dispatch(-1, 0);
    EXPECT_FALSE(waited);
    EXPECT_EQ(code, Scheduler::kWaitFromDispatchingThread);
    // Job bodies run under the system lock, which a wait with a time limit must not be held in.
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"Scheduler::GetInstance()->SystemLock().ValidateOwnership(false)"});
    m_scheduler.Remove(other);
    other->Release();
}

} // namespace
