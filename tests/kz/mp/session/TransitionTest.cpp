/*
 * Checks a single transition from state 0 to state 1 on its own: who may request it, how readiness
 * is recorded and counted, and how time-outs, delayed synchronisation and lazy starts run. Members
 * and links have to be described before build(), because the transition is looked up in the
 * machine that build() makes. Time is fake: a test passes a time to checkTimeout(), moves g_now
 * itself or calls run(). Results are read from the transition's getters, the current state, the
 * recorded events and the captured log text.
 */
#include "tests/kz/mp/session/MachineFixture.h"
#include "tests/support/LogCapture.h"

namespace transitiontest {
namespace {

using namespace machinetest;
using T = TransitionSettings;
using zvtest::LogCapture;

// Answers false to the time-out event until its answer-th call.
class TimeoutListener : public StateMachine::EventListener {
public:
    explicit TimeoutListener(int acceptOnCall) : m_acceptOnCall(acceptOnCall) {}
    // Other events are accepted without being counted, so m_calls holds the number of time-out
    // events alone.
    bool onStateMachineEvent(StateMachine&, kz::TransitionEvent& event) override
    {
        if (event.m_type != kz::transition_message::EventTypeTransitionTimeouted)
            return true;
        // The present call is counted before the comparison: with 3 the answers are false, false,
        // true, and true from then on.
        return ++m_calls >= m_acceptOnCall;
    }
    int m_acceptOnCall;
    int m_calls = 0;
};

// One transition 0 -> 1 on a host with one local member.
class OneTransition : public MachineTest {
public:
    // Tests that need other members or options skip this and build by hand, since settings have to
    // be in place before build(). The arguments of addMember() are index, remote and host.
    Transition& make(int type = T::TypeLocal)
    {
        addMember(0, false, true);
        m_group.setHost(true);
        link(0, 1, type);
        build(2);
        return *transition(0, 1);
    }
};

TEST_F(OneTransition, ASecondRequestIsRefusedAndTheFirstRequesterStays)
{
    Transition& t = make();
    EXPECT_STREQ(t.getName(), "s1");
    EXPECT_TRUE(t.request(0));
    // Capturing starts after the accepted request, so the exact comparison covers the refusal
    // alone.
    LogCapture log;
    EXPECT_FALSE(t.request(-1));
    EXPECT_EQ(log.finish(), "Transition started by user -1 when already requested by 0\n");
    EXPECT_EQ(t.getRequestingUser(), 0);
}

// A report counts only if its status is higher than the one recorded for that user; an equal or
// lower one returns false and logs nothing.
TEST_F(OneTransition, ReadinessThatIsNotNewerIsIgnoredSilently)
{
    Transition& t = make();
    EXPECT_TRUE(t.setReadyForStatus(5, Transition::StatusActivated));
    EXPECT_EQ(t.getReadyCount(), 1);
    LogCapture log;
    EXPECT_FALSE(t.setReadyForStatus(5, Transition::StatusActivated));
    EXPECT_FALSE(t.setReadyForStatus(5, Transition::StatusRequested));
    EXPECT_EQ(log.finish(), "");
    EXPECT_TRUE(t.setReadyForStatus(5, Transition::StatusExecuted));
    EXPECT_EQ(t.getReadyStatus(5), Transition::StatusExecuted);
    // The count is of users, not of reports: user 5 has moved from activated to executed and still
    // counts once.
    EXPECT_EQ(t.getReadyCount(), 1);
    // No readiness was recorded for -3, so the refusal comes from the negative index and not from
    // an older status.
    EXPECT_FALSE(t.setReadyForStatus(-3, Transition::StatusExecuted));
}

TEST_F(OneTransition, TwoTransitionsToOneStateAreBothKeptAndLookupsFindTheFirst)
{
    addMember(0, false, true);
    link(0, 1, T::TypeLocal);
    link(0, 1, T::TypeSimple);
    LogCapture log;
    RecordingMachine& m = build(2);
    EXPECT_NE(log.finish().find("Adding two transitions to the same state 's1'\n"), std::string::npos);
    ASSERT_EQ(m.getState(0)->getTransitionCount(), 2);
    EXPECT_EQ(m.getState(0)->findTransitionTo(1), m.getState(0)->getTransition(0));
    // The two links differ in type so that this check can tell which of them the lookup returned.
    EXPECT_EQ(m.getState(0)->findTransitionTo(1)->getSettings().m_type.value, T::TypeLocal);
}

// The deadline is exclusive. At +100 no event is raised, +101 and +102 are refused by the
// listener, +103 is its third call and accepted, and +104 answers true from the stored result.
TEST_F(OneTransition, ATimeoutCountsOnlyOnceTheListenersAcceptIt)
{
    Transition& t = make();
    TimeoutListener listener(3);
    m_machine->addEventListener(&listener);
    t.startTimeout(100);
    EXPECT_EQ(t.getDeadline(), g_now + 100);
    EXPECT_FALSE(t.checkTimeout(g_now + 100)) << "not before the deadline has passed";
    EXPECT_FALSE(t.checkTimeout(g_now + 101));
    EXPECT_FALSE(t.checkTimeout(g_now + 102));
    EXPECT_EQ(listener.m_calls, 2);
    EXPECT_TRUE(t.checkTimeout(g_now + 103));
    EXPECT_TRUE(t.checkTimeout(g_now + 104));
    EXPECT_EQ(listener.m_calls, 3) << "accepted: no more events";
    EXPECT_EQ(m_machine->m_events.size(), 3u);
}

// A zero time-out sets the deadline to the present but neither time-out flag, so it does not
// expire however late it is checked.
TEST_F(OneTransition, AZeroTimeoutOnlyRecordsTheDeadlineAndPauseResumeKeepTheRemainingTime)
{
    Transition& t = make();
    t.startTimeout(0);
    EXPECT_EQ(t.getDeadline(), g_now);
    EXPECT_EQ(t.getFlags() & (Transition::FlagTimeoutRunning | Transition::FlagTimeoutStarted), 0u);
    EXPECT_FALSE(t.checkTimeout(g_now + 50));

    t.startTimeout(1000);
    // Pausing after 300 of 1000 leaves 700. The 5000 that pass while paused cost nothing, and
    // resuming sets a fresh deadline of now + 700.
    g_now += 300;
    t.pauseTimeout();
    EXPECT_EQ(t.getTimeout(), 700u);
    EXPECT_EQ(t.getFlags() & Transition::FlagTimeoutRunning, 0u);
    g_now += 5000;
    EXPECT_FALSE(t.checkTimeout(g_now)) << "paused";
    t.resumeTimeout();
    EXPECT_EQ(t.getDeadline(), g_now + 700);
    EXPECT_FALSE(t.checkTimeout(g_now + 700));
    EXPECT_TRUE(t.checkTimeout(g_now + 701));
}

TEST_F(OneTransition, ATimeoutConditionReadiesTheLocalUsersWhenItRunsOut)
{
    addMember(0, false, true);
    m_group.setHost(true);
    // The condition and the option are written through this reference before build(), which is why
    // make() is not used here.
    TransitionSettings& s = link(0, 1, T::TypeLocal);
    s.m_execCondition.set(T::ConditionTypeTimeout);
    s.m_options.at(T::OptionTimeout).set(500);
    build(2);
    Transition& t = *transition(0, 1);
    ASSERT_TRUE(request(1));
    EXPECT_EQ(t.getStatus(), Transition::StatusActivated);
    // 495 stays short of the 500 set above; the next run brings the total to 515 and the step is
    // taken without anyone reporting readiness.
    run(495);
    EXPECT_EQ(current(), 0);
    run(20);
    EXPECT_EQ(current(), 1);
    EXPECT_TRUE(m_machine->sawEvent("1:1"));
}

TEST_F(OneTransition, ARequestByAClientUserOfAHostControlledTransitionIsRefused)
{
    addMember(0, true, true);
    addMember(1, false);
    link(0, 1, T::TypeHost);
    build(2);
    Transition& t = *transition(0, 1);
    EXPECT_EQ(t.getRule(Transition::StatusActivated).m_control, T::ControlHost);
    LogCapture log;
    EXPECT_FALSE(t.request(1));
    EXPECT_FALSE(t.request(-1));
    // The line names the control of the next status: before the request that is Requested,
    // which no rule governs.
    EXPECT_EQ(log.finish(), "[s1]: Transition start by user 1 disallowed (control=ControlNone)!\n"
                            "[s1]: Transition start by user -1 disallowed (control=ControlNone)!\n");
    // The member who asks decides, not the machine: member 0 is remote here and still accepted.
    // The two refusals before it left no request behind.
    EXPECT_TRUE(t.request(0)) << "the host member";
}

// The second call neither replaces nor shortens the timer. With 200 running and 50 asked for,
// nothing has fired at 195, and the sync is done by 205; only the shown deadline is lost.
TEST_F(OneTransition, ASecondDelayedSyncOnARunningTimerLeavesItAndShowsAnUnknownDeadline)
{
    Transition& t = make(T::TypeSyncPoint);
    const int32_t next = t.getNextStatus();
    t.setSyncedDelayed(next, 200);
    EXPECT_EQ(t.getDeadline(), g_now + 200);
    EXPECT_EQ(t.getSyncState(next), Transition::SyncScheduled);
    t.setSyncedDelayed(next, 50);
    EXPECT_EQ(t.getDeadline(), Transition::kDeadlineUnknown);
    run(195);
    EXPECT_EQ(t.getSyncState(next), Transition::SyncScheduled);
    run(10);
    EXPECT_EQ(t.getSyncState(next), Transition::SyncDone) << "the first timer fired";
    // Stopping the timers first lets the next call start afresh instead of counting as a second
    // delay.
    t.stopTimers();
    t.setSyncedDelayed(Transition::StatusExecuted, -40);
    EXPECT_EQ(t.getDeadline(), g_now) << "a negative delay runs at once";
}

// Readiness over groups of local, remote, host and client members.
TEST_F(MachineTest, ReadinessPredicatesCountConnectedMembersOfTheirLists)
{
    struct Member {
        int index;
        bool remote;
        bool host;
        bool ready;
    };
    struct Case {
        const char* name;
        bool thisIsHost;
        std::vector<Member> members;
        // Expected answers in the order of the checks below. A group without remote members counts
        // as remotely ready: "two local, one ready" gives local false, remote true, every false,
        // host true.
        bool local, remote, every, host;
    };
    const Case cases[] = {
        {"alone, ready", true, {{0, false, true, true}}, true, true, true, true},
        {"alone, not ready", true, {{0, false, true, false}}, false, true, false, false},
        {"two local, one ready", true, {{0, false, true, true}, {1, false, false, false}}, false, true, false, true},
        {"remote host ready, local not", false, {{0, true, true, true}, {1, false, false, false}}, false, true, false, true},
        {"remote client not ready", true, {{0, false, true, true}, {2, true, false, false}}, true, false, false, true},
        {"remote host not ready", false, {{0, true, true, false}, {1, false, false, true}}, true, false, false, false},
        {"all ready", false, {{0, true, true, true}, {1, false, false, true}, {2, true, false, true}}, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each row keeps members and readiness from leaking into the next one.
        MachineRig rig;
        rig.m_group.setHost(c.thisIsHost);
        for (const Member& m : c.members)
            rig.addMember(m.index, m.remote, m.host);
        rig.link(0, 1, T::TypeLocal);
        rig.build(2);
        Transition& t = *rig.transition(0, 1);
        // Readiness needs the transition, which exists only after build(), hence the second pass
        // over the members.
        for (const Member& m : c.members)
            if (m.ready)
                t.setReadyForStatus(m.index, Transition::StatusActivated);
        const int s = Transition::StatusActivated;
        EXPECT_EQ(t.isEveryLocalUserReady(s), c.local);
        EXPECT_EQ(t.isEveryRemoteMemberReady(s), c.remote);
        EXPECT_EQ(t.isEveryMemberReady(s), c.every);
        EXPECT_EQ(t.isHostReady(s), c.host);
        // Readiness for activation does not satisfy the later execution status. The guard exempts
        // a row without members, where nobody could be unready.
        EXPECT_FALSE(t.isEveryMemberReady(Transition::StatusExecuted) && !c.members.empty());
    }
    // A removed member no longer counts as ready, but stays in its list's size.
    MachineRig rig;
    rig.m_group.setHost(true);
    rig.addMember(0, false, true);
    rig.addMember(1, true);
    rig.link(0, 1, T::TypeLocal);
    rig.build(2);
    Transition& t = *rig.transition(0, 1);
    t.setReadyForStatus(0, Transition::StatusActivated);
    t.setReadyForStatus(1, Transition::StatusActivated);
    EXPECT_TRUE(t.isEveryMemberReady(Transition::StatusActivated));
    // Writing the state straight into the slot leaves member 1's recorded readiness alone, so the
    // changed answer comes from the member's state.
    rig.m_group.getSlot(1).m_state = kz::network::MessagingGroup::Member::StateRemoved;
    EXPECT_FALSE(t.isEveryMemberReady(Transition::StatusActivated));
}

TEST_F(MachineTest, AnyUserTransitionStartsLazilyWhenEveryMemberIsReadyForTheRequest)
{
    m_group.setHost(true);
    addMember(0, false, true);
    addMember(1, false);
    link(0, 1, T::TypeUserManaged);
    build(2);
    Transition& t = *transition(0, 1);
    t.setReadyForStatus(0, Transition::StatusRequested);
    // One of two members is ready, so nothing starts.
    t.pollLazyStart();
    EXPECT_EQ(t.getFlags() & Transition::FlagRequested, 0u);
    t.setReadyForStatus(1, Transition::StatusRequested);
    LogCapture log;
    // Nobody calls request(): poll() makes the lazy start itself, enters kLazyUser as the
    // requester and moves the status past inited in the same call.
    t.poll(g_now);
    EXPECT_NE(log.finish().find("Activating transition through lazy activation!\n"), std::string::npos);
    EXPECT_EQ(t.getRequestingUser(), Transition::kLazyUser);
    EXPECT_NE(t.getFlags() & Transition::FlagRequested, 0u);
    EXPECT_GT(t.getStatus(), Transition::StatusInited);
}

} // namespace
} // namespace transitiontest

namespace transitiontest {
namespace {

// A time-synchronised execution: the host schedules it when everyone is ready; a client waits
// for the host's notice.
TEST_F(MachineTest, ATimeSynchronisedStepIsScheduledByTheHostAndAwaitedByAClient)
{
    for (bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "client");
        MachineRig rig;
        rig.m_group.setHost(host);
        // Member 0 is the host in both rounds. Swapping the remote flags gives each rig one local
        // and one remote member, seen from either side.
        rig.addMember(0, !host, true);
        rig.addMember(1, host);
        rig.link(0, 1, T::TypeSyncPoint).m_options.at(T::OptionSyncDelay).set(300);
        rig.build(2);
        Transition& t = *rig.transition(0, 1);
        // This request type also readies the local user, so the transition reaches activated and
        // then waits for the remote member, whose readiness is set by hand below.
        ASSERT_TRUE(rig.request(1, kz::TransitionRequest::TypeRequestReady));
        ASSERT_EQ(t.getStatus(), Transition::StatusActivated);
        t.setReadyForStatus(host ? 1 : 0, Transition::StatusExecuted);
        t.poll(g_now);
        if (!host) {
            EXPECT_EQ(t.getSyncState(Transition::StatusExecuted), Transition::SyncWaiting);
            // Far longer than the 300 of the option: a client does not schedule the step itself,
            // even with everyone ready.
            rig.run(1000);
            EXPECT_EQ(rig.current(), 0);
            // The host's notice, as its handler takes it.
            t.setSyncedDelayed(Transition::StatusExecuted, 100);
            // The delay in the notice counts here, not the client's own option: 110 is enough for
            // 100, though short of 300.
            rig.run(110);
            EXPECT_EQ(rig.current(), 1);
            continue;
        }
        EXPECT_EQ(t.getSyncState(Transition::StatusExecuted), Transition::SyncScheduled);
        EXPECT_EQ(t.getDeadline(), g_now + 300);
        // 295 ends before the scheduled 300, and the next run passes it at 315.
        rig.run(295);
        EXPECT_EQ(rig.current(), 0);
        rig.run(20);
        EXPECT_EQ(rig.current(), 1);
        EXPECT_TRUE(rig.m_machine->sawEvent("6:1"));
    }
}

} // namespace
} // namespace transitiontest
