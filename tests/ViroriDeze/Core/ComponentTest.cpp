/*
 * Checks how a component moves between its states, from initialisation through use to termination,
 * with a double whose phases end on flags the tests set. A phase held open ends on a later
 * Initialize() or Terminate() call, so the tests repeat those calls to push the component on.
 * Failed checks do not stop a test: their expressions collect in m_checks, and take() hands them
 * over and empties the list. The waiting tests also run jobs on the fixture's scheduler. A
 * component still ready at the end of its scope fails a check, which is why tests end with
 * Terminate().
 */
#include "SchedulerTestJobs.h"

#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

namespace {

using namespace Vexmar;
using vxtest::ScriptedJob;
using ComponentTest = vxtest::SchedulerTest;
using S = SystemComponent;

// A component whose phases end only when the test says so.
class SteppedComponent : public ComponentState {
public:
    using ComponentState::ComponentState;
    // Begin and Continue answer from the same flag: true ends the phase within the call, false
    // leaves the component in Initializing until a later Initialize() finds the flag set.
    bool BeginInitialization() override { return m_bInitDone; }
    bool ContinueInitialization() override { return m_bInitDone; }
    bool BeginTermination() override { return m_bTermDone; }
    bool ContinueTermination() override { return m_bTermDone; }
    // Both flags start true, so one call completes a phase unless a test clears a flag first.
    bool m_bInitDone = true;
    bool m_bTermDone = true;
};

TEST_F(ComponentTest, TransitionTable)
{
    // The states serve as bit flags, so a row can join its legal targets with | and test one of
    // them with &.
    const S::State states[] = {S::Uninitialized, S::Initializing, S::Ready, S::ReadyInUse, S::Terminating,
                               S::TerminatingInUse, S::Terminated, S::Faulty, S::Unknown};
    struct Row {
        S::State from;
        unsigned valid;
    };
    // Faulty and Unknown can be entered from each row. The first seven rows lack their own bit, so
    // Ready to Ready, for instance, is refused.
    const unsigned always = S::Faulty | S::Unknown;
    const Row rows[] = {
        {S::Uninitialized, S::Initializing | S::Terminating | S::Terminated | always},
        {S::Initializing, S::Ready | always},
        {S::Ready, S::ReadyInUse | S::Terminating | always},
        {S::ReadyInUse, S::Ready | S::TerminatingInUse | always},
        {S::Terminating, S::Terminated | always},
        {S::TerminatingInUse, S::Terminating | always},
        {S::Terminated, S::Uninitialized | S::Initializing | always},
        {S::Faulty, ~0u},
        {S::Unknown, ~0u},
    };
    for (const Row& row : rows) {
        for (S::State to : states) {
            SteppedComponent component("table");
            // The second argument forces the state, since a new component cannot enter ReadyInUse
            // and some others directly.
            component.SetState(row.from, true);
            // Ask before SetState(), which would change the state the question is judged from.
            EXPECT_EQ(component.ValidTransition(to), (row.valid & to) != 0)
                << S::GetStateName(row.from) << " to " << S::GetStateName(to);
            EXPECT_EQ(component.SetState(to), (row.valid & to) != 0);
            // Force an end state the destructor accepts, or pairs that finish in a live state
            // would add failed checks to the list compared below.
            component.SetState(S::Terminated, true);
        }
    }
    // 3 is no single state. Its failed check is the one entry expected, so the refused SetState()
    // calls above recorded none.
    EXPECT_STREQ(S::GetStateName(3), "Invalid");
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"false"});
}

TEST_F(ComponentTest, TerminatingInUseHoldsUntilTheLastUserReleases)
{
    SteppedComponent component("held");
    EXPECT_EQ(component.Initialize(), S::Ready);
    EXPECT_TRUE(component.Use("a"));
    EXPECT_TRUE(component.Use("b"));
    EXPECT_EQ(component.GetState(), S::ReadyInUse);
    EXPECT_EQ(component.Terminate(), S::TerminatingInUse);
    // The transition table allows this step, but two users still hold the component: the answer
    // depends on the use count as well.
    EXPECT_FALSE(component.ValidTransition(S::Terminating));
    EXPECT_EQ(component.Terminate(), S::TerminatingInUse);
    component.ReleaseUse("a");
    EXPECT_EQ(component.GetState(), S::TerminatingInUse);
    // The last release moves on to Terminating and stops there. It takes another Terminate() to
    // reach Terminated, though m_bTermDone is true.
    component.ReleaseUse("b");
    EXPECT_EQ(component.GetState(), S::Terminating);
    EXPECT_EQ(component.Terminate(), S::Terminated);
    // Terminated may be initialised again.
    EXPECT_EQ(component.Initialize(), S::Ready);
    component.Terminate();
}

TEST_F(ComponentTest, UseIsRefusedUntilInitialisationEnds)
{
    SteppedComponent component("slow");
    component.m_bInitDone = false;
    EXPECT_EQ(component.Initialize(), S::Initializing);
    // A refused Use() adds nothing to the count, so it must not be paired with a ReleaseUse().
    EXPECT_FALSE(component.Use("early"));
    EXPECT_EQ(component.GetInUseCount(), 0u);
    component.m_bInitDone = true;
    EXPECT_EQ(component.Initialize(), S::Ready);
    EXPECT_TRUE(component.Use("late"));
    component.ReleaseUse("late");
    // One release too many: the state is Ready again and the count 0, so the check on the state
    // and the one on the count fail, in that order.
    component.ReleaseUse("twice");
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"m_eState==ReadyInUse || m_eState==TerminatingInUse",
                                                         "m_uiInUseCount>0"}));
    EXPECT_TRUE(component.IsAKindOf(ComponentState::s_szClassName));
    EXPECT_TRUE(component.IsAKindOf(SystemComponent::s_szClassName));
    component.Terminate();
}

TEST_F(ComponentTest, WaitingForTerminationDrivesTheSchedulerUntilDoneOrTimesOut)
{
    SteppedComponent component("waited");
    component.Initialize();
    component.Use("job");
    // Runs inside the wait below, which dispatches the scheduler until the job falls due after 40
    // ms, well within the limit of 1000. The lambda's reference to the local component is still
    // valid then.
    auto* releaser = new ScriptedJob("releaser", m_runs, [&](ScriptedJob&) {
        component.ReleaseUse("job");
        component.Terminate();
    });
    releaser->SetWaiting(40);
    m_scheduler.Queue(releaser);
    const Result done = component.WaitForTerminatedState(&m_scheduler, 1000);
    EXPECT_EQ(done.GetReturnCode(), QResult::Success);
    EXPECT_EQ(m_runs, std::vector<std::string>{"releaser"});

    SteppedComponent stuck("stuck");
    stuck.m_bTermDone = false;
    const std::uint64_t start = m_pClock->now();
    EXPECT_EQ(stuck.WaitForTerminatedState(&m_scheduler, 50).GetReturnCode(), QResult::Timeout);
    EXPECT_EQ(SystemError::GetCode(), SystemError::Timeout);
    EXPECT_GE(m_pClock->now() - start, 50u);
    EXPECT_EQ(stuck.WaitForTerminatedState(&m_scheduler, 0).GetReturnCode(), QResult::Timeout);
    // Let the phase end, so that Terminate() leaves a state the destructor accepts.
    stuck.m_bTermDone = true;
    stuck.Terminate();
}

TEST_F(ComponentTest, WaitingForTerminationFromTheDispatchingThreadFailsAtOnce)
{
    SteppedComponent component("inside");
    component.m_bTermDone = false;
    qResult result = 0;
    qUnsignedInt32 code = 0;
    m_scheduler.Queue(new ScriptedJob("waiter", m_runs, [&](ScriptedJob&) {
        // This wait is nested in the Dispatch() call below on the same thread, so it is refused.
        // The result is still Timeout; the error code, read before a later call can replace it,
        // tells the two cases apart.
        result = component.WaitForTerminatedState(&m_scheduler, 100).GetReturnCode();
        code = SystemError::GetCode();
    }));
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(result, QResult::Timeout);
    EXPECT_EQ(code, Scheduler::kWaitFromDispatchingThread);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"scheduler->SystemLock().ValidateOwnership(false)"});
    component.m_bTermDone = true;
    component.Terminate();
}

TEST_F(ComponentTest, DestroyingALiveComponentFailsItsCheck)
{
    {
        // The inner block makes the destructor run, in state Ready, before the checks are taken.
        SteppedComponent component("live");
        component.Initialize();
    }
    EXPECT_EQ(m_checks.take(),
              std::vector<std::string>{"GetState()==Terminated || GetState()==Faulty || GetState()==Uninitialized"});
}

} // namespace
