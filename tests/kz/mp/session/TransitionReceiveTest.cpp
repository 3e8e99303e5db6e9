#include "tests/kz/mp/session/MachineFixture.h"
#include "tests/support/LogCapture.h"

#include <string>

namespace transitionreceivetest {
namespace {

using namespace machinetest;
using T = TransitionSettings;
using zvtest::LogCapture;

template <typename M>
using Received = kz::TMessageStream<M>;

// The host's machine of five states: 0 -> 1 host-managed (its step rule set by the test),
// 0 -> 2 user-managed, a default transition into 3, and no way into 4. Members 1 and 2 are remote.
class Receiving : public MachineTest {
public:
    RecordingMachine& build5(int sync = T::SyncNone)
    {
        addMember(0, false, true);
        addMember(1, true);
        addMember(2, true);
        m_group.setHost(true);
        link(0, 1, T::TypeHostManaged).m_execSync.set(sync);
        link(0, 2, T::TypeUserManaged);
        fallback(3, T::TypeUserManaged);
        return build(5);
    }
    template <typename M, typename... A>
    bool deliver(int sender, A... fields)
    {
        Received<M> message(fields...);
        message.m_sender = static_cast<uint8_t>(sender);
        return m_machine->onMessageReceived(message);
    }
};

TEST_F(Receiving, StatesAndStatusesTheMachineDoesNotHaveAreLoggedAndHandled)
{
    RecordingMachine& m = build5();
    ASSERT_TRUE(request(2));
    for (int state : {5, 200, 255}) {
        SCOPED_TRACE(state);
        const auto s = static_cast<uint8_t>(state);
        LogCapture log;
        EXPECT_TRUE(deliver<kz::EventTransition>(1, s));
        EXPECT_TRUE(deliver<kz::MessageTransitionFailed>(1, s));
        EXPECT_TRUE(deliver<kz::MessageTransitionCancelled>(1, s));
        EXPECT_TRUE(deliver<kz::MessageTransitionRequest>(1, s));
        EXPECT_TRUE(deliver<kz::MessageTransitionReady>(1, uint8_t{4}, s, uint32_t{100}));
        EXPECT_TRUE(deliver<kz::MessageTransitionSynced>(1, uint8_t{4}, uint32_t{0}, s));
        const std::string text = log.finish();
        for (const char* type : {"EventTypeTransition", "MessageTypeTransitionFailed", "MessageTypeTransitionCancelled",
                                 "MessageTypeTransitionRequest", "MessageTypeTransitionReady", "MessageTypeTransitionSynced"})
            EXPECT_NE(text.find(std::string(type) + " from member 1 for unknown state " + std::to_string(state)),
                      std::string::npos)
                << type;
    }
    // A status past Executed, on a transition that exists.
    for (int status : {5, 255}) {
        SCOPED_TRACE(status);
        LogCapture log;
        EXPECT_TRUE(deliver<kz::MessageTransitionReady>(1, static_cast<uint8_t>(status), uint8_t{2}, uint32_t{100}));
        EXPECT_TRUE(deliver<kz::MessageTransitionSynced>(1, static_cast<uint8_t>(status), uint32_t{0}, uint8_t{2}));
        EXPECT_NE(log.finish().find("unknown state 2, status " + std::to_string(status)), std::string::npos);
    }
    // Nothing moved.
    Transition* t = transition(0, 2);
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(m.getMemberState(1), -1);
    EXPECT_EQ(t->getReadyStatus(1), Transition::StatusNone);
    EXPECT_EQ(t->getTimeout(), 0u);
    EXPECT_EQ(t->getFlags() & (Transition::FlagFailed | Transition::FlagCancelled), 0u);
    EXPECT_EQ(m.getState(4)->getStatus(), m.getState(1)->getStatus());
}

TEST_F(Receiving, MessagesAboutTransitionsThatDoNotExistWarnAndAreHandled)
{
    build5();
    LogCapture log;
    EXPECT_TRUE(deliver<kz::MessageTransitionFailed>(1, uint8_t{4}));
    EXPECT_TRUE(deliver<kz::MessageTransitionCancelled>(1, uint8_t{4}));
    EXPECT_TRUE(deliver<kz::MessageTransitionReady>(1, uint8_t{3}, uint8_t{4}, uint32_t{0}));
    EXPECT_TRUE(deliver<kz::MessageTransitionSynced>(1, uint8_t{4}, uint32_t{0}, uint8_t{4}));
    const std::string text = log.finish();
    EXPECT_NE(text.find("Received a transition failed for non-existing transition to state 's4'\n"), std::string::npos);
    EXPECT_NE(text.find("Received a transition cancel for non-existing transition to state 's4'\n"), std::string::npos);
    EXPECT_NE(text.find("Received a transition ready for non-existing transition to state 4\n"), std::string::npos);
    EXPECT_NE(text.find("Requested do transition to state 's4' which was not found\n"), std::string::npos);
}

TEST_F(Receiving, SyncedNoticesFollowTheTransitionsStepRule)
{
    // Not synchronised: a warning only.
    build5(T::SyncNone);
    Transition* t = transition(0, 1);
    {
        LogCapture log;
        EXPECT_TRUE(deliver<kz::MessageTransitionSynced>(1, uint8_t{4}, uint32_t{0}, uint8_t{1}));
        EXPECT_NE(log.finish().find("Synchronization requested for non-synchronized transition 's1'\n"), std::string::npos);
        EXPECT_EQ(t->getSyncState(Transition::StatusExecuted), 0);
    }
    // Synchronised: synced at once, with the line as it stands.
    t->getSettings().m_execSync.set(T::SyncSynchronized);
    {
        LogCapture log;
        EXPECT_TRUE(deliver<kz::MessageTransitionSynced>(1, uint8_t{3}, uint32_t{0}, uint8_t{1}));
        const std::string text = log.finish();
        EXPECT_NE(text.find("fROM MESSAGE set synchronized 3[s1]: Setting synced"), std::string::npos) << text;
        EXPECT_EQ(t->getSyncState(Transition::StatusActivated), Transition::SyncDone);
    }
}

TEST_F(Receiving, ATimeSynchronisedStepIsScheduledOnTheGroupsClock)
{
    build5(T::SyncTimeSynchronized);
    Transition* t = transition(0, 1);
    // The group's clock runs 40 ms ahead of the engine clock: a step 140 ms ahead on it is 100 ms
    // ahead here.
    m_group.setClockOffset(40);
    {
        LogCapture log;
        EXPECT_TRUE(deliver<kz::MessageTransitionSynced>(1, uint8_t{4}, g_now + 140, uint8_t{1}));
        EXPECT_NE(log.finish().find("Transition set to occur in 100ms, at " + std::to_string(g_now + 140) + "ms\n"),
                  std::string::npos);
    }
    EXPECT_EQ(t->getDeadline(), g_now + 100);
    EXPECT_EQ(t->getSyncState(Transition::StatusExecuted), Transition::SyncScheduled);
    t->stopTimers();

    // A step time already passed on arrival runs at the next timer poll.
    m_group.setClockOffset(-25);
    {
        LogCapture log;
        EXPECT_TRUE(deliver<kz::MessageTransitionSynced>(1, uint8_t{3}, g_now - 100, uint8_t{1}));
        EXPECT_NE(log.finish().find("Transition set to occur in -75ms"), std::string::npos);
    }
    EXPECT_EQ(t->getDeadline(), g_now);
    run(5);
    EXPECT_EQ(t->getSyncState(t->getNextStatus()), Transition::SyncDone);
}

TEST_F(Receiving, ReadyNoticesRecordTheSenderAndANonZeroTimeoutReplacesTheTransitions)
{
    build5();
    ASSERT_TRUE(request(2));
    Transition* t = transition(0, 2);
    t->setTimeout(700);
    EXPECT_TRUE(deliver<kz::MessageTransitionReady>(1, uint8_t{3}, uint8_t{2}, uint32_t{0}));
    EXPECT_EQ(t->getReadyStatus(1), Transition::StatusActivated);
    EXPECT_EQ(t->getTimeout(), 700u);
    EXPECT_TRUE(deliver<kz::MessageTransitionReady>(2, uint8_t{4}, uint8_t{2}, uint32_t{1500}));
    EXPECT_EQ(t->getReadyStatus(2), Transition::StatusExecuted);
    EXPECT_EQ(t->getTimeout(), 1500u);
}

TEST_F(Receiving, RemoteRequestsJoinOrStartAndADefaultTransitionRunsInParallel)
{
    RecordingMachine& m = build5();
    {
        LogCapture log;
        EXPECT_TRUE(deliver<kz::MessageTransitionRequest>(1, uint8_t{2}));
        EXPECT_NE(log.finish().find("Remote end 1 requested transition to state 2\n"), std::string::npos);
    }
    kz::TransitionRequest* first = m.findRequestForState(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m.getState(2)->getStatus(), kz::State::StatusRequested);

    // A second member joins the running request instead of starting another.
    EXPECT_TRUE(deliver<kz::MessageTransitionRequest>(2, uint8_t{2}));
    EXPECT_EQ(m.findRequestForState(2), first);

    // The default transition's target starts beside it.
    run(20);
    ASSERT_NE(m.findRequest(2), nullptr);
    {
        LogCapture log;
        EXPECT_TRUE(deliver<kz::MessageTransitionRequest>(2, uint8_t{3}));
        EXPECT_NE(log.finish().find("\tfound under default transitions -- executing parallel\n"), std::string::npos);
    }
    EXPECT_NE(m.findRequest(3), nullptr);
    EXPECT_NE(m.findRequest(2), nullptr);
}

TEST_F(Receiving, FailuresCancelsAndAnnouncedStatesComeFromTheSender)
{
    RecordingMachine& m = build5();
    ASSERT_TRUE(request(2));
    Transition* t = transition(0, 2);
    EXPECT_TRUE(deliver<kz::MessageTransitionFailed>(2, uint8_t{2}));
    EXPECT_NE(t->getFlags() & Transition::FlagFailed, 0u);
    EXPECT_TRUE(deliver<kz::MessageTransitionCancelled>(1, uint8_t{2}));
    EXPECT_NE(t->getFlags() & Transition::FlagCancelled, 0u);

    EXPECT_TRUE(deliver<kz::EventTransition>(2, uint8_t{3}));
    EXPECT_TRUE(deliver<kz::EventTransition>(1, uint8_t{4}));
    EXPECT_EQ(m.getMemberState(2), 3);
    EXPECT_EQ(m.getMemberState(1), 4);
    // A sender outside the group's slots is not recorded.
    LogCapture log;
    EXPECT_TRUE(deliver<kz::EventTransition>(200, uint8_t{1}));
    const std::string text = log.finish();
    EXPECT_NE(text.find("No member 200 to record state 1\n"), std::string::npos) << text;
    EXPECT_EQ(m.getMemberState(200), -1);
}

// The client's machine of a step every member takes together: 0 -> 1 collective, 0 -> 2
// host-managed, 1 -> 3 collective. Member 0 is the remote host, member 1 this machine's user.
class ReceivingCollective : public Receiving {
public:
    RecordingMachine& buildClient()
    {
        addMember(0, true, true);
        addMember(1, false);
        link(0, 1, T::TypeCollective);
        link(0, 2, T::TypeHostManaged);
        link(1, 3, T::TypeCollective);
        return build(4);
    }
    // The host is ready to execute the step into `target`.
    void hostReady(int target)
    {
        EXPECT_TRUE(deliver<kz::MessageTransitionReady>(0, uint8_t{4}, static_cast<uint8_t>(target), uint32_t{0}));
    }
};

TEST_F(ReceivingCollective, AMemberReadyForACollectiveStepOutOfTheCurrentStateMakesTheMachineAskForItToo)
{
    RecordingMachine& m = buildClient();
    // A ready for a step out of another state starts nothing.
    hostReady(3);
    EXPECT_NE(m.getState(3)->getStatus(), kz::State::StatusRequested);
    EXPECT_EQ(m.findRequestForState(3), nullptr);
    {
        LogCapture log;
        hostReady(1);
        EXPECT_NE(log.finish().find("[s1]: A member is ready for the step -- requesting it here\n"), std::string::npos);
    }
    // Asked for and activated here, so the local user sees the step; it waits for that user.
    kz::TransitionRequest* joined = m.findRequest(1);
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(m.sawEvent("0:1"));
    EXPECT_EQ(transition(0, 1)->getReadyStatus(0), Transition::StatusExecuted);
    run(50);
    EXPECT_EQ(current(), 0);
    // The local user's readiness (a vote) completes it with the host's.
    joined->ready();
    run(50);
    EXPECT_EQ(current(), 1);
}

TEST_F(ReceivingCollective, OnlyCollectiveStepsAreJoinedAndTheLocalRequestTakesTheJoinedOneOver)
{
    RecordingMachine& m = buildClient();
    // The host alone moves this one: its ready asks for nothing here.
    hostReady(2);
    EXPECT_EQ(m.findRequestForState(2), nullptr);
    EXPECT_NE(m.getState(2)->getStatus(), kz::State::StatusRequested);

    hostReady(1);
    ASSERT_NE(m.findRequest(1), nullptr);
    {
        // The local request that follows is the joined one: accepted, with its readiness applied.
        LogCapture log;
        EXPECT_TRUE(request(1, TransitionRequest::TypeRequestReady));
        EXPECT_NE(log.finish().find("\talready joined on a member's ready -- taking the request over\n"),
                  std::string::npos);
    }
    // A second local request is refused as any repeated one is.
    EXPECT_FALSE(request(1));
    run(50);
    EXPECT_EQ(current(), 1);
}

} // namespace
} // namespace transitionreceivetest
