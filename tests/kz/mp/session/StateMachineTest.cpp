/*
 * Runs small state machines through requests, polls and resets and compares the current state, the
 * stack of entered states, statuses, events and log text with what is expected. Members and links
 * come first, then the build call that fixes the number of states, and requests only after that.
 * Links made without a type complete inside the request call, whereas TypeLocal ones wait for a
 * user, so the link type decides whether a request is still running when the next line looks at
 * it. A waiting step is finished by setReady and a poll, or at once by a request of the ready
 * type.
 */
#include "tests/kz/mp/session/MachineFixture.h"
#include "tests/support/LogCapture.h"

namespace statemachinetest {
namespace {

using namespace machinetest;
using T = TransitionSettings;
using zvtest::LogCapture;

// Reads back the path left by the last findPath. Only entered states appear, not the starting one,
// so an empty result means there is no step to take.
std::vector<int> targets(StateMachine& m)
{
    std::vector<int> out;
    for (int i = 0; i < m.getPathLength(); ++i)
        out.push_back(m.getPathEntry(i)->getTargetIndex());
    return out;
}

// Six states: 0->1, 1->2, 2->4, 4->5, 5->0; state 3 only through the machine's default
// transition; 3 leads nowhere.
class SixStates : public MachineTest {
public:
    // The type applies to the five links only. The default transition into state 3 keeps the
    // fixture's own type, whichever type a test passes.
    RecordingMachine& graph(int type = T::TypeSimple)
    {
        // The second argument marks a remote member and the third the host, so member 0 is the
        // local host here.
        addMember(0, false, true);
        m_group.setHost(true);
        link(0, 1, type);
        link(1, 2, type);
        link(2, 4, type);
        link(4, 5, type);
        link(5, 0, type);
        fallback(3);
        return build(6);
    }
};

TEST_F(SixStates, PathsGoDirectThroughStatesByTheDefaultAndAgainFromStateZero)
{
    RecordingMachine& m = graph();
    struct Case {
        int target;
        std::vector<int> path;
    };
    // Being in the target already counts as success with an empty path, which is why the row for
    // state 0 still expects true from findPath.
    const Case fromZero[] = {{1, {1}}, {4, {1, 2, 4}}, {0, {}}, {3, {3}}};
    // findPath only computes. The current state stays 0 through the loop, and each call replaces
    // the earlier path instead of adding to it.
    for (const Case& c : fromZero) {
        EXPECT_TRUE(m.findPath(c.target)) << c.target;
        EXPECT_EQ(targets(m), c.path) << c.target;
    }
    // The last path searched was {3}, yet the transition 2->4 is found, so this lookup does not
    // depend on the stored path.
    EXPECT_EQ(m.findTransitionInto(4), transition(2, 4));
    EXPECT_EQ(m.findTransitionInto(3), m.getDefaultTransitionTo(3));
    // From state 0 there is neither a direct link to 4 nor a default transition into it, so
    // nothing can be bound, although a path of three steps exists.
    EXPECT_EQ(m.findTransitionFor(4), nullptr) << "binding takes only a direct or default transition";

    // Into state 3, from which nothing leads on: the search starts again from state 0.
    ASSERT_TRUE(request(3, TransitionRequest::TypeRequestActivate, TransitionRequest::ModeParallel));
    ASSERT_EQ(current(), 3);
    EXPECT_TRUE(m.findPath(5));
    EXPECT_EQ(targets(m), (std::vector<int>{1, 2, 4, 5}));
}

TEST_F(SixStates, IntermediateStatesAreRequestedAlongThePathUnlessAlreadyRequested)
{
    // The executions wait for a ready user.
    RecordingMachine& m = graph(T::TypeLocal);
    // The path is {1, 2, 4}. The target is not counted, which leaves 1 and 2: the first becomes
    // active and the second queues behind it.
    EXPECT_EQ(m.requestIntermediateStates(4), 2);
    EXPECT_TRUE(m.hasActiveRequest(1));
    EXPECT_TRUE(m.hasQueuedRequest(2));
    // Both states now have requests, so the repeated call adds none and returns 0.
    EXPECT_EQ(m.requestIntermediateStates(4), 0);
}

TEST_F(MachineTest, TransientStatesLeaveTheStackVirtualStatesKeepTheCurrentAndPopStateUnwinds)
{
    addMember(0, false, true);
    m_group.setHost(true);
    state(1, "transient").m_options.at(kz::StateSettings::OptionTransient).set(1);
    state(3, "virtual").m_options.at(kz::StateSettings::OptionVirtual).set(1);
    link(0, 1);
    link(1, 2);
    link(2, 3);
    link(2, 4);
    link(4, 0);
    RecordingMachine& m = build(5);
    // The stack runs from state 0 at the bottom to the current state at the end.
    EXPECT_EQ(stack(), (std::vector<int>{0}));
    ASSERT_TRUE(request(1));
    EXPECT_EQ(stack(), (std::vector<int>{0, 1}));
    ASSERT_TRUE(request(2));
    EXPECT_EQ(stack(), (std::vector<int>{0, 2})) << "the transient state is dropped when left";
    EXPECT_EQ(m.getState(1)->getStatus(), kz::State::StatusLeft);

    // A virtual state runs its step without becoming current, and may be requested again.
    ASSERT_TRUE(request(3));
    EXPECT_EQ(current(), 2);
    EXPECT_TRUE(m.sawEvent("7:3"));
    ASSERT_TRUE(request(3));
    EXPECT_EQ(stack(), (std::vector<int>{0, 2}));

    // This relies on the virtual steps having left state 2 current: the link into 4 starts at 2,
    // and none leaves 3.
    ASSERT_TRUE(request(4));
    EXPECT_EQ(stack(), (std::vector<int>{0, 2, 4}));
    // Back to state 0 on the stack: backward, unwinding everything above it.
    CountingAction back(true);
    setAction(0, Transition::DirectionBackward, back);
    // The accepting action would make the step wait for its user. The ready type brings that
    // readiness along, so the step completes within the call.
    ASSERT_TRUE(request(0, TransitionRequest::TypeRequestReady));
    EXPECT_EQ(back.m_calls, 1);
    EXPECT_EQ(stack(), (std::vector<int>{0}));
    EXPECT_EQ(m.getState(2)->getStatus(), kz::State::StatusInited) << "reset with the machine";

    ASSERT_TRUE(request(1));
    ASSERT_TRUE(request(2));
    ASSERT_TRUE(request(4));
    // The requests above rebuilt the stack to {0, 2, 4}. Popping 2 also removes 4 above it, and
    // both end as left, unlike the return to state 0, which set them back to inited.
    m.popState(2);
    EXPECT_EQ(stack(), (std::vector<int>{0}));
    EXPECT_EQ(m.getState(4)->getStatus(), kz::State::StatusLeft);
    EXPECT_EQ(m.getState(2)->getStatus(), kz::State::StatusLeft);
    m.popState(3); // not on the stack: nothing
    EXPECT_EQ(stack(), (std::vector<int>{0}));
}

// The action of the entered state for each direction, with none, false and true.
TEST_F(MachineTest, ActionsAnswerMinusOneZeroOrOneInEachDirection)
{
    enum Kind { None, Refuses, Accepts };
    struct Case {
        int direction;
        Kind kind;
        // Compared only where the transition is still activated after the run.
        int execAction;
        // Backward rows start in state 1, so 1 means the step did not happen. Reflexive rows give
        // 0 either way and rely on the other checks.
        int endState; // where the machine is after the step
    };
    const Case cases[] = {
        {Transition::DirectionForward, None, -1, 0},    // waits for its user
        {Transition::DirectionForward, Refuses, 0, 0},  // fails
        {Transition::DirectionForward, Accepts, 1, 0},  // waits for its user
        {Transition::DirectionBackward, None, -1, 0},   // made ready: steps back
        {Transition::DirectionBackward, Refuses, 0, 1}, // fails: stays
        {Transition::DirectionBackward, Accepts, 1, 1}, // waits for its user
        {Transition::DirectionReflexive, None, -1, 0},  // made ready: steps
        {Transition::DirectionReflexive, Refuses, 0, 0},
        {Transition::DirectionReflexive, Accepts, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.direction) + "/" + std::to_string(c.kind));
        // A fresh rig for each row keeps actions, readiness and the stack of one row from
        // affecting the next.
        MachineRig rig;
        rig.addMember(0, false, true);
        rig.m_group.setHost(true);
        rig.link(0, 1, T::TypeLocal);
        rig.link(1, 0, T::TypeLocal);
        rig.link(0, 0, T::TypeLocal);
        RecordingMachine& m = rig.build(2);
        CountingAction action(c.kind == Accepts);
        // The direction is not passed to the machine but follows from the states: 0 to 1 is
        // forward, 1 back to 0 is backward, and 0 to 0 is reflexive.
        const int target = c.direction == Transition::DirectionForward ? 1 : 0;
        if (c.direction == Transition::DirectionBackward) {
            ASSERT_TRUE(rig.request(1, TransitionRequest::TypeRequestReady));
            ASSERT_EQ(rig.current(), 1);
        }
        if (c.kind != None)
            rig.setAction(target, c.direction, action);
        // Must be looked up before the request. Once a backward step has completed, the current
        // state is 0 and the same call would find 0->0 instead of 1->0.
        Transition* t = rig.transition(rig.current(), target);
        ASSERT_TRUE(rig.request(target));
        rig.run(20);
        EXPECT_EQ(rig.current(), c.endState);
        // Counted before execAction is called below, because that call asks the action again.
        EXPECT_EQ(action.m_calls, c.kind == None ? 0 : 1);
        if (t->getStatus() == Transition::StatusActivated) {
            EXPECT_EQ(t->getDirection(), c.direction);
            EXPECT_EQ(t->execAction(nullptr), c.execAction);
        }
        if (c.kind == Refuses) {
            EXPECT_TRUE(m.sawEvent("3:" + std::to_string(target)));
        }
    }
}

TEST_F(MachineTest, APendingResetParksRequestsAndRunsThemInTargetOrderAfterwards)
{
    addMember(0, false, true);
    m_group.setHost(true);
    for (int s = 1; s <= 5; ++s)
        link(0, s);
    // The local type lets the reset's step back to state 0 stay unfinished while the requests
    // below arrive.
    link(1, 0, T::TypeLocal);
    RecordingMachine& m = build(6);
    ASSERT_TRUE(request(1));
    // The reset waits in the action of state 0 for its user.
    CountingAction waits(true);
    setAction(0, Transition::DirectionBackward, waits);

    ASSERT_TRUE(m.reset(false));
    EXPECT_TRUE(m.isResetPending());
    LogCapture log;
    EXPECT_FALSE(m.reset(false)) << "a soft reset over a pending one";
    // A parked request reports true although nothing has started yet.
    EXPECT_TRUE(request(5));
    EXPECT_TRUE(request(2));
    EXPECT_TRUE(request(5, TransitionRequest::TypeRequestReady)) << "replaces the earlier one";
    // Three requests came in, but they are kept one per target, so the two for state 5 count once.
    EXPECT_EQ(m.getPendingCount(), 2);
    EXPECT_FALSE(m.reset(true)) << "passes over the soft reset, but a reset is pending";
    std::string text = log.finish();
    EXPECT_NE(text.find("Resetting state machine (hard, requested=1)\n"), std::string::npos);
    EXPECT_NE(text.find("Reset requested when one reset is already pending -- not queueing\n"), std::string::npos);

    LogCapture after;
    // Supplies the readiness the reset waits for. The poll then completes the step to state 0, and
    // the parked requests start from there.
    transition(1, 0)->setReady(-1);
    m.poll(g_now);
    text = after.finish();
    EXPECT_EQ(m.getPendingCount(), 0);
    const size_t two = text.find("Requesting transition to state 's2' (2)");
    const size_t five = text.find("Requesting transition to state 's5' (5)");
    // Both must be found before they are compared: a missing second line would give npos, the
    // largest value, and the order check would pass wrongly.
    ASSERT_NE(two, std::string::npos);
    ASSERT_NE(five, std::string::npos);
    EXPECT_LT(two, five);
    EXPECT_EQ(current(), 2) << "both ran; the first to finish cancelled the other";
    EXPECT_EQ(m.getState(5)->getStatus(), kz::State::StatusInited);
}

TEST_F(MachineTest, RequestRefusalsAndAnUnreachableTargetCancelledWhenItsTurnComes)
{
    addMember(0, false, true);
    m_group.setHost(true);
    link(0, 1, T::TypeLocal);
    link(0, 0);
    RecordingMachine& m = build(3);
    LogCapture log;
    EXPECT_FALSE(request(7)) << "no such state";
    ASSERT_TRUE(request(1));
    EXPECT_FALSE(request(1)) << "already requested";
    // Nothing leads into state 2, but a queued request is accepted anyway, since the way there
    // depends on the state the machine is in when its turn comes.
    ASSERT_TRUE(request(2)) << "queued behind the running one";
    EXPECT_TRUE(m.hasQueuedRequest(2));
    transition(0, 1)->setReady(-1);
    // The poll finishes 0->1 and then takes up the request for 2. State 1 has no link to it and
    // there is no default transition, so the request is dropped.
    m.poll(g_now);
    EXPECT_EQ(current(), 1);
    EXPECT_FALSE(m.hasQueuedRequest(2));
    EXPECT_EQ(m.getState(2)->getStatus(), kz::State::StatusInited);
    EXPECT_FALSE(request(1)) << "the current state";
    const std::string text = log.finish();
    EXPECT_NE(text.find("\talready requested (current state 0)\n"), std::string::npos);
    EXPECT_NE(text.find("Invalid transition to state 's2' -- cancelling request\n"), std::string::npos);
    EXPECT_TRUE(m.sawEvent("4:1") == false);
}

TEST_F(MachineTest, StateZeroMayBeRequestedFromItself)
{
    addMember(0, false, true);
    m_group.setHost(true);
    link(0, 0);
    RecordingMachine& m = build(1);
    EXPECT_TRUE(request(0));
    // The current state is 0 before and after, so only the event shows that the step ran.
    EXPECT_TRUE(m.sawEvent("7:0"));
    EXPECT_EQ(current(), 0);
}

TEST_F(MachineTest, ParallelRequestsRunTogetherAndTheFirstToFinishCancelsTheOther)
{
    addMember(0, false, true);
    m_group.setHost(true);
    link(0, 1, T::TypeLocal);
    fallback(2, T::TypeLocal);
    RecordingMachine& m = build(3);
    ASSERT_TRUE(request(1));
    ASSERT_TRUE(request(2, TransitionRequest::TypeRequestActivate, TransitionRequest::ModeParallel));
    EXPECT_EQ(m.getActiveCount(), 2);
    EXPECT_EQ(m.getMainActiveRequest()->getKind(), 1);
    // Only the later request is made ready, so it overtakes the one that started first.
    m.getDefaultTransitionTo(2)->setReady(-1);
    m.poll(g_now);
    EXPECT_EQ(current(), 2);
    m.poll(g_now);
    EXPECT_EQ(m.getActiveCount(), 0);
    EXPECT_TRUE(m.sawEvent("4:1")) << "the other request is cancelled";
    EXPECT_EQ(transition(0, 1)->getStatus(), Transition::StatusInited);
}

// Writes its name to a shared journal at each event and returns a fixed answer. It can also
// register one further listener from inside the callback. The journal is held by reference and
// must outlive it.
class Listener : public StateMachine::EventListener {
public:
    Listener(bool answer, std::vector<std::string>& journal, const char* name)
        : m_answer(answer), m_journal(journal), m_name(name)
    {
    }
    bool onStateMachineEvent(StateMachine& machine, kz::TransitionEvent&) override
    {
        m_journal.push_back(m_name);
        if (m_add != nullptr) {
            machine.addEventListener(m_add);
            // Cleared so that the extra listener is registered during the first event only.
            m_add = nullptr;
        }
        return m_answer;
    }
    bool m_answer;
    std::vector<std::string>& m_journal;
    const char* m_name;
    StateMachine::EventListener* m_add = nullptr;
};

TEST_F(MachineTest, EventsGoToASnapshotOfTheListenersAndAnswerTheirAnd)
{
    addMember(0, false, true);
    RecordingMachine& m = build(1);
    std::vector<std::string> journal;
    Listener a(true, journal, "a"), b(false, journal, "b");
    StateMachine::EventTransitionRequested event;
    EXPECT_TRUE(m.raiseEvent(event, nullptr)) << "no listeners";
    a.m_add = &b;
    m.addEventListener(&a);
    // Adding the same listener again has no effect: the journal below holds a single "a" for the
    // first event.
    m.addEventListener(&a);
    EXPECT_TRUE(m.raiseEvent(event, nullptr)) << "b joined during the event";
    EXPECT_EQ(journal, (std::vector<std::string>{"a"}));
    // Now b takes part, and its false outweighs the true from a, which is still called first.
    EXPECT_FALSE(m.raiseEvent(event, nullptr));
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(m.m_events.size(), 3u) << "onEvent after the listeners, whatever they answer";
    EXPECT_STREQ(event.getTypeName(), "EventTypeTransitionRequested");
}

TEST_F(MachineTest, StateInfoListsEveryMemberSlotInUse)
{
    addMember(0, false, true);
    addMember(1, false);
    addMember(3, true);
    m_group.setHost(true);
    link(0, 1, T::TypeLocal);
    RecordingMachine& m = build(2);
    StateMachine::StateInfo info;
    m.getStateInfo(info);
    EXPECT_EQ(info.m_current, 0);
    EXPECT_FALSE(info.m_hasActiveRequest);
    EXPECT_EQ(info.m_target, 0);
    ASSERT_TRUE(request(1));
    // Sets member 3 apart from the others, so that its row proves the slot number and the status
    // belong together.
    transition(0, 1)->setReadyForStatus(3, Transition::StatusExecuted);
    m.getStateInfo(info);
    EXPECT_TRUE(info.m_hasActiveRequest);
    EXPECT_EQ(info.m_target, 1);
    // The list has no gaps: slot 3 is found at position 2.
    ASSERT_EQ(info.m_members.size(), 3u) << "slot 2 was never used";
    const int expected[3][3] = {{0, 0, Transition::StatusActivated}, {1, 0, Transition::StatusActivated},
                                {3, 0, Transition::StatusExecuted}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(info.m_members[i].m_index, expected[i][0]);
        EXPECT_EQ(info.m_members[i].m_state, expected[i][1]);
        EXPECT_EQ(info.m_members[i].m_readyStatus, expected[i][2]);
    }
}

TEST_F(MachineTest, MoreThanTwoHundredFiftySixStatesAreRefused)
{
    addMember(0, false, true);
    // Made directly instead of through build, so that the result of createStates can be checked.
    StateMachine m(&m_group, &m_timers);
    LogCapture log;
    EXPECT_FALSE(m.createStates(257));
    EXPECT_NE(log.finish().find("Cannot create 257 states: a machine has at most 256\n"), std::string::npos);
    // The refusal leaves the machine usable. State indexes are passed as uint8_t in the transition
    // messages, which holds 0 to 255, so 256 states still fit.
    EXPECT_TRUE(m.createStates(256));
    EXPECT_EQ(m.getStateCount(), 256);
}

} // namespace
} // namespace statemachinetest
