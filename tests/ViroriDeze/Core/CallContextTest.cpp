/*
 * Exercises the life of a call context on a fake clock and on a real worker thread. A context
 * starts with InitiateCall, is listed in the core's register while in progress, and ends through
 * success, failure, cancel, deadline, lost connection or core teardown. The end stores the
 * outcome, unregisters the context and runs its callbacks, after which Reset or a new InitiateCall
 * makes it usable again. Single-threaded tests drive the scheduler themselves and read the
 * recorded log lines and failed checks. Threaded tests acquire the core first and release it last,
 * because the worker ends the calls there.
 */
#include "CallTestSupport.h"

#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace vxtest_call {

using namespace Vexmar;
using vxtest::CallTest;
using vxtest::ScriptedJob;
using vxtest::TracedContext;
using Events = std::vector<std::string>;

// Walks the full 5 by 5 table of states, so a newly permitted pair fails as surely as a newly
// forbidden one. Valid are the start from Available, the end from CallInProgress into a terminal
// state, and the return from a terminal state to Available. Staying in the same state counts as
// invalid too.
TEST_F(CallTest, OnlyTheFourTransitionKindsAreValidAndTheOthersAreTraced)
{
    const CallContext::State all[] = {CallContext::Available, CallContext::CallInProgress, CallContext::CallSuccess,
                                      CallContext::CallFailure, CallContext::CallCancelled};
    for (CallContext::State from : all) {
        for (CallContext::State to : all) {
            const bool expected = (from == CallContext::Available && to == CallContext::CallInProgress)
                                  || (from == CallContext::CallInProgress && CallContext::StateIsTerminal(to))
                                  || (CallContext::StateIsTerminal(from) && to == CallContext::Available);
            SCOPED_TRACE(std::string(CallContext::GetStateName(from)) + " to " + CallContext::GetStateName(to));
            EXPECT_EQ(CallContext::TransitionIsValid(from, to), expected);
            const std::string line = std::string("Invalid transition from ") + CallContext::GetStateName(from) + " to "
                                     + CallContext::GetStateName(to);
            // The trace line has to appear exactly when the transition is refused, so a valid pair
            // that logs also fails here.
            EXPECT_EQ(vxtest::HasLine(m_log.take(), line), !expected);
        }
    }
    // 5 is one past the last state. The name lookup answers with a fixed text instead of reading
    // beyond its names.
    EXPECT_STREQ(CallContext::GetStateName(5), "InvalidState");
    // One recorded check for the whole test: the refused transitions above only log, while the
    // out-of-range state name also trips a check.
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"false"});
}

// Runs the same start, end and reset around each way of ending a call, so only the end step and
// its expected state and outcome differ between cases.
TEST_F(CallTest, EachWayOfEndingACallLeavesItsStateAndOutcomeAndUnregistersIt)
{
    // No object exists at this address. The pointer serves purely as an identity to match a
    // connection with its calls, and the test never reads through it.
    auto* endPoint = reinterpret_cast<EndPoint*>(0x1000);
    struct Case {
        const char* path;
        std::function<void(CallContext&)> end;
        CallContext::State state;
        qResult outcome;
    };
    // A lost connection ends its calls as failures with OperationAborted, not as cancelled calls.
    // An explicit cancel leaves the outcome at Unknown, the same value a context has after a
    // reset. SetOutcome is given just a code, and a failure code leads to CallFailure.
    const Case cases[] = {
        {"success", [](CallContext& c) { c.SetSuccess(0x00010005, __FILE__, __LINE__); },
         CallContext::CallSuccess, 0x00010005},
        {"failure", [](CallContext& c) { c.SetOutcome(QResult::ConnectionFailure, __FILE__, __LINE__); },
         CallContext::CallFailure, QResult::ConnectionFailure},
        {"cancel", [](CallContext& c) { EXPECT_TRUE(c.Cancel()); }, CallContext::CallCancelled,
         QResult::Unknown},
        {"deadline",
         [this](CallContext& c) {
             // The deadline is an exclusive bound. With the clock moved by exactly 50 ms the
             // dispatch must leave the call running, and it may expire from 51 ms on.
             c.SetDeadline(50);
             m_pClock->advance(50);
             m_scheduler.Dispatch(-1, 0);
             EXPECT_EQ(c.GetState(), CallContext::CallInProgress) << "not yet past the deadline";
             m_pClock->advance(1);
             // Failed within one expiry period of the deadline.
             for (int i = 0; i < 10 && c.GetState() == CallContext::CallInProgress; ++i) {
                 // Expiry is noticed during a dispatch, not at the moment the clock passes the
                 // deadline. The first round dispatches at 61 ms and the tenth at 151 ms, so the
                 // loop gives the expiry up to ten chances and then lets the state check below
                 // fail.
                 m_pClock->advance(10);
                 m_scheduler.Dispatch(-1, 0);
             }
         },
         CallContext::CallFailure, QResult::Timeout},
        {"lost end point",
         [this, endPoint](CallContext& c) {
             // Ties the call to an end point with key 0. The next case does the reverse, a null
             // end point with key 77, so matching by pointer and matching by key are tested apart.
             c.SetDependentConnection(endPoint, 0);
             CancelCallsOfConnection(endPoint, 0);
         },
         CallContext::CallFailure, QResult::OperationAborted},
        {"lost key",
         [this](CallContext& c) {
             c.SetDependentConnection(nullptr, 77);
             CancelCallsOfConnection(nullptr, 77);
         },
         CallContext::CallFailure, QResult::OperationAborted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CallContext context;
        ASSERT_TRUE(context.InitiateCall());
        EXPECT_TRUE(context.IsRegistered());
        // While the call runs, its id leads back to this very object, not to a copy.
        EXPECT_EQ(Lookup(context.GetCallId()), &context);
        c.end(context);
        EXPECT_EQ(context.GetState(), c.state);
        EXPECT_EQ(context.GetOutcome().GetReturnCode(), c.outcome);
        // Unregistering belongs to the end of the call, so it must be visible before Reset is
        // called.
        EXPECT_FALSE(context.IsRegistered());
        EXPECT_EQ(m_register.GetNbCallContexts(), 0u);

        // Reset clears what the last call left behind, including the deadline, which would
        // otherwise carry over into the next call.
        EXPECT_TRUE(context.Reset());
        EXPECT_EQ(context.GetState(), CallContext::Available);
        EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Unknown);
        EXPECT_EQ(context.GetDeadline(), Time());
    }
}

// Covers the order InitiateCall and Reset insist on: a running call can be neither restarted nor
// reset, while an idle or finished context can start.
TEST_F(CallTest, ResetDuringACallIsRefusedAndAReusedContextGetsANewId)
{
    CallContext context;
    // Resetting a context that was never started succeeds and changes nothing that matters to the
    // start below.
    EXPECT_TRUE(context.Reset());
    ASSERT_TRUE(context.InitiateCall());
    const qUnsignedInt32 first = context.GetCallId();
    EXPECT_FALSE(context.InitiateCall());
    EXPECT_FALSE(context.Reset());
    // The refused reset reports its reason through the system error code as well as through its
    // return value.
    EXPECT_EQ(SystemError::GetCode(), 0xE000000Eu);
    EXPECT_EQ(context.GetState(), CallContext::CallInProgress);
    context.SetSuccess(QResult::Success, __FILE__, __LINE__);
    // A finished context starts again without an explicit reset.
    ASSERT_TRUE(context.InitiateCall());
    // Exactly one higher: the refused second start above used up no id, and the finished context
    // did not keep its old one.
    EXPECT_EQ(context.GetCallId(), first + 1);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Unknown);
    context.Cancel();
}

// Each callback writes its argument, a "locked" mark if the system lock is held, and the state it
// sees. The expected texts carry no mark, so a callback run under the lock fails the comparison.
TEST_F(CallTest, CallbacksRunInChainOrderOutsideTheLockWithTheirArgument)
{
    // The callback captures nothing and reaches the test's locals through these statics, which are
    // pointed at the current locals before any call starts.
    static Events* s_events = nullptr;
    static Scheduler* s_scheduler = nullptr;
    Events events;
    s_events = &events;
    s_scheduler = &m_scheduler;
    const CallContext::Callback record = [](CallContext* context, std::uintptr_t* argument) {
        s_events->push_back(std::to_string(*argument) + (s_scheduler->IsLockedByCurrentThread() ? " locked" : "")
                            + " " + CallContext::GetStateName(context->GetState()));
    };
    CallContext context;
    context.RegisterCallback(record, 1);
    context.RegisterCallback(record, 2);
    // The false puts this callback at the head of the chain. Registered last, it still runs first,
    // giving the order 3, 1, 2.
    context.RegisterCallback(record, 3, false);
    ASSERT_TRUE(context.InitiateCall());
    context.SetSuccess(QResult::Success, __FILE__, __LINE__);
    EXPECT_EQ(events, (Events{"3 CallSuccess", "1 CallSuccess", "2 CallSuccess"}));
    context.Reset();
    // No callback is left after the reset, so a context that is reused needs its callbacks
    // registered again.
    EXPECT_EQ(context.GetNbCallbacks(), 0u);
}

// Two ways of giving up the last reference while callbacks are still due. In both, the second
// callback must still find a living object, and destruction must come after OnCallbacksDone.
TEST_F(CallTest, AContextLivesUntilItsLastCallbackAndAReleaseOnCompletionContextDiesRightAfter)
{
    Events events;
    struct Case {
        const char* name;
        bool releaseOnCompletion;
        bool ownerReleasesInCallback;
    };
    for (const Case& c : {Case{"release on completion", true, false}, Case{"owner releases in a callback", false, true}}) {
        SCOPED_TRACE(c.name);
        // Both passes share one vector, so the events of the first must go before the second
        // starts.
        events.clear();
        auto* context = new TracedContext(events);
        static TracedContext* s_context = nullptr;
        static Events* s_events = nullptr;
        static bool s_release = false;
        s_context = context;
        s_events = &events;
        // Statics in a loop body are initialised once, so they are assigned again on each pass.
        // Otherwise the second case would run with the first one's pointer and flag.
        s_release = c.ownerReleasesInCallback;
        context->RegisterCallback([](CallContext*, std::uintptr_t*) {
            s_events->push_back("first");
            // Drops the owner's reference in the middle of the chain. The second callback still
            // reads the state afterwards, which works only if the context is held until the chain
            // is done.
            if (s_release)
                s_context->Release();
        }, 0);
        context->RegisterCallback([](CallContext* self, std::uintptr_t*) {
            s_events->push_back(std::string("second ") + CallContext::GetStateName(self->GetState()));
        }, 0);
        // With this flag nobody in the test calls Release: completing the call gives up the
        // owner's reference.
        if (c.releaseOnCompletion)
            context->SetFlags(CallContext::ReleaseOnCompletion);
        ASSERT_TRUE(context->InitiateCall());
        // The context is gone when this returns, so the check below reads the events vector and no
        // longer touches the pointer.
        context->SetFailure(QResult::ConnectionFailure, __FILE__, __LINE__);
        EXPECT_EQ(events, (Events{"first", "second CallFailure", "callbacks done", "destroyed"}));
    }
}

// Cancel answers whether the call is over, not whether this very cancel ended it: false for a
// context never started, true for one already finished, and false where cancelling is forbidden.
TEST_F(CallTest, CancelAnswersByStateAndAContextThatForbidsItStaysInProgress)
{
    CallContext available;
    EXPECT_FALSE(available.Cancel());
    EXPECT_EQ(available.GetState(), CallContext::Available);

    CallContext finished;
    ASSERT_TRUE(finished.InitiateCall());
    finished.SetSuccess(0x00010002, __FILE__, __LINE__);
    // Cancelling a finished call reports true but must not overwrite the success or its outcome.
    EXPECT_TRUE(finished.Cancel());
    EXPECT_EQ(finished.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(finished.GetOutcome().GetReturnCode(), 0x00010002);

    CallContext forbidden;
    forbidden.SetFlags(CallContext::CancellationNotAllowed);
    ASSERT_TRUE(forbidden.InitiateCall());
    // Empties the log, so the line looked for next can only come from the refused cancel.
    m_log.take();
    EXPECT_FALSE(forbidden.Cancel());
    EXPECT_TRUE(vxtest::HasLine(m_log.take(), "Cancellation not allowed for this call context."));
    EXPECT_EQ(forbidden.GetState(), CallContext::CallInProgress);
    EXPECT_TRUE(forbidden.IsRegistered());
    // The flag is consulted at the time of the cancel. Clearing it in mid-call is enough to let
    // the same call be cancelled.
    forbidden.ClearFlags(CallContext::CancellationNotAllowed);
    EXPECT_TRUE(forbidden.Cancel());
    EXPECT_EQ(forbidden.GetState(), CallContext::CallCancelled);
    EXPECT_EQ(forbidden.GetOutcome().GetReturnCode(), QResult::Unknown);
    // Takes whatever checks were recorded on the way without asserting anything about them.
    m_checks.take();
}

// The first end wins. A later one returns false, fails the transition check, leaves state and
// outcome alone and does not run the callbacks again.
TEST_F(CallTest, EndingACallTwiceFailsTheTransitionCheckAndKeepsTheFirstEnd)
{
    Events events;
    static Events* s_events = nullptr;
    s_events = &events;
    CallContext context;
    context.RegisterCallback([](CallContext*, std::uintptr_t*) { s_events->push_back("callback"); }, 0);
    ASSERT_TRUE(context.InitiateCall());
    EXPECT_TRUE(context.SetSuccess(QResult::Success, __FILE__, __LINE__));
    EXPECT_FALSE(context.SetFailure(QResult::ConnectionFailure, __FILE__, __LINE__));
    // The recorded text is the checked expression itself, so renaming its parts in CallContext
    // means changing this string too.
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"TransitionIsValid(m_eState,eNewState)"});
    EXPECT_TRUE(vxtest::HasLine(m_log.take(), "Invalid transition from CallSuccess to CallFailure"));
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Success);
    EXPECT_EQ(events, Events{"callback"});
}

// Wait(0) is a single poll: one dispatch, one sleep of a poll step, then the answer. Its return
// value tells whether the call has ended.
TEST_F(CallTest, AZeroWaitMakesOneDispatchAndOneSleepAndAlwaysSignalsTheTimeOut)
{
    for (bool completedByTheDispatch : {true, false}) {
        SCOPED_TRACE(completedByTheDispatch ? "completed" : "still in progress");
        CallContext context;
        ASSERT_TRUE(context.InitiateCall());
        std::vector<std::string> runs;
        if (completedByTheDispatch) {
            // Queued before the wait, so the one dispatch inside Wait(0) is what runs this job and
            // completes the call.
            m_scheduler.Queue(new ScriptedJob("complete", runs, [&](ScriptedJob&) {
                context.SetSuccess(QResult::Success, __FILE__, __LINE__);
            }));
        }
        // Clears the error code, so the value read after the wait was set by the wait.
        SystemError::Signal(0);
        const std::uint64_t sleeps = m_pClock->sleeps();
        const std::uint64_t before = m_pClock->now();
        EXPECT_EQ(context.Wait(0), completedByTheDispatch);
        EXPECT_EQ(m_pClock->sleeps(), sleeps + 1);
        EXPECT_EQ(m_pClock->now(), before + Scheduler::kPollStepMs);
        // Expected in both passes, even where the wait returned true. A caller therefore has to go
        // by the return value and not by the error code.
        EXPECT_EQ(SystemError::GetCode(), 0xE000000Cu);
        EXPECT_EQ(runs.size(), completedByTheDispatch ? 1u : 0u);
        // Ends the call of the second pass before its context goes out of scope. In the first pass
        // the call is already over and this has no effect.
        context.Cancel();
    }
}

// Covers the three ways out of a timed wait: the time runs out, the call ends during the wait, or
// there was no running call to wait for.
TEST_F(CallTest, ATimedWaitRunsOutOnTheClockOrEndsWithTheCall)
{
    CallContext context;
    ASSERT_TRUE(context.InitiateCall());
    const std::uint64_t before = m_pClock->now();
    SystemError::Signal(0);
    EXPECT_FALSE(context.Wait(50));
    EXPECT_EQ(SystemError::GetCode(), 0xE000000Cu);
    EXPECT_GE(m_pClock->now(), before + 50);
    // The wait advances the clock in poll steps, so it may overshoot 50 ms, but by less than two
    // steps.
    EXPECT_LT(m_pClock->now(), before + 50 + 2 * Scheduler::kPollStepMs);

    // A job due in 30 ms ends the call while the wait dispatches.
    std::vector<std::string> runs;
    auto* job = new ScriptedJob("complete later", runs, [&](ScriptedJob&) {
        context.SetFailure(QResult::ConnectionFailure, __FILE__, __LINE__);
    });
    job->SetWaiting(30);
    m_scheduler.Queue(job);
    // The wait's own sleeps move the fake clock. That is how the 30 ms pass and the job comes due,
    // though nothing else advances the time.
    EXPECT_TRUE(context.Wait(CallContext::kInfinite));
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(context.GetState(), CallContext::CallFailure);

    // A context that is not in progress answers at once.
    const std::uint64_t sleeps = m_pClock->sleeps();
    // A finished call answers true and an idle context false. The unchanged sleep count shows that
    // neither used any of the 100 ms.
    EXPECT_TRUE(context.Wait(100));
    context.Reset();
    EXPECT_FALSE(context.Wait(100));
    EXPECT_EQ(m_pClock->sleeps(), sleeps);
}

// A job runs inside a dispatch, and a wait there would have to dispatch again. It is refused with
// false and an error code instead.
TEST_F(CallTest, AWaitFromInsideTheDispatchIsRefused)
{
    CallContext context;
    ASSERT_TRUE(context.InitiateCall());
    std::vector<std::string> runs;
    // Starts as true, so the false checked below must have come from the refused wait.
    bool answer = true;
    qUnsignedInt32 error = 0;
    m_scheduler.Queue(new ScriptedJob("waiter", runs, [&](ScriptedJob&) {
        answer = context.Wait(50);
        // Read inside the job, straight after the wait, before later code can signal another
        // error.
        error = SystemError::GetCode();
    }));
    m_scheduler.Dispatch(-1, 0);
    EXPECT_FALSE(answer);
    EXPECT_EQ(error, 0xE000001Au);
    // Job bodies hold the system lock, which a timed wait must not.
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"Scheduler::GetInstance()->SystemLock().ValidateOwnership(false)"});
    context.Cancel();
}

// Release gives up the only reference while the call still runs. The object cannot be asked for
// its state afterwards, so the register's count is the evidence: an entry left behind would point
// at freed memory.
TEST_F(CallTest, DestroyingACallInProgressCancelsAndUnregistersIt)
{
    auto* context = new CallContext();
    ASSERT_TRUE(context->InitiateCall());
    EXPECT_EQ(m_register.GetNbCallContexts(), 1u);
    context->Release();
    EXPECT_EQ(m_register.GetNbCallContexts(), 0u);
}

using CallTeardownTest = zvtest::SingleThreadedSdkTest;

// Both contexts live on the stack and outlast the core, so their destructors run after
// ReleaseCore. The teardown must have ended and unregistered the pending call by then, and must
// leave the finished one as it was.
TEST_F(CallTeardownTest, TheCoresTeardownCancelsPendingCallsAndRunsTheirCallbacks)
{
    Core::AcquireCore();
    static int s_callbacks = 0;
    // A static keeps its value if the test is repeated in one process, so the count is set back
    // explicitly.
    s_callbacks = 0;
    CallContext pending;
    CallContext finished;
    pending.RegisterCallback([](CallContext*, std::uintptr_t*) { ++s_callbacks; }, 0);
    ASSERT_TRUE(pending.InitiateCall());
    ASSERT_TRUE(finished.InitiateCall());
    finished.SetSuccess(QResult::Success, __FILE__, __LINE__);
    m_log.takeLines();
    Core::ReleaseCore();
    EXPECT_EQ(pending.GetState(), CallContext::CallCancelled);
    EXPECT_EQ(pending.GetOutcome().GetReturnCode(), QResult::Unknown);
    EXPECT_FALSE(pending.IsRegistered());
    EXPECT_EQ(s_callbacks, 1);
    EXPECT_EQ(finished.GetState(), CallContext::CallSuccess);
    bool logged = false;
    // Asks for the level together with the text: the message has to be logged as an error.
    for (const auto& line : m_log.takeLines())
        logged = logged || (line.m_level == EventLog::Error && line.m_text.find("Canceling pending calls on teardown.") != std::string::npos);
    EXPECT_TRUE(logged);
}

using ThreadedCallTest = zvtest::ThreadedSdkTest;

// The waiting thread only polls. The worker runs the job, ends the call and also runs the
// callback, which the thread ids prove.
TEST_F(ThreadedCallTest, AWaitingThreadPollsUntilTheWorkerEndsTheCallAndCallbacksRunOnTheWorker)
{
    Core* core = Core::AcquireCore();
    static std::promise<qUnsignedInt32>* s_callbackThread = nullptr;
    std::promise<qUnsignedInt32> callbackThread;
    s_callbackThread = &callbackThread;
    {
        // The inner block destroys the context before the core is released.
        CallContext context;
        context.RegisterCallback([](CallContext*, std::uintptr_t*) { s_callbackThread->set_value(CurrentThreadId()); }, 0);
        ASSERT_TRUE(context.InitiateCall());
        std::vector<std::string> runs;
        core->GetScheduler()->Queue(new ScriptedJob("complete", runs, [&](ScriptedJob&) {
            context.SetSuccess(QResult::Success, __FILE__, __LINE__);
        }));
        EXPECT_TRUE(context.Wait(CallContext::kInfinite));
        EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
        EXPECT_EQ(context.GetOutcome().GetReturnCode(), QResult::Success);
        // Getting the future blocks until the callback has set it, so the comparison holds however
        // the callback and the end of the wait fall in time.
        EXPECT_NE(callbackThread.get_future().get(), CurrentThreadId());
    }
    Core::ReleaseCore();
}

// The worker ends the call under the system lock and goes on with the context there (a failure
// walk drops its hold of it last): the waiter returns only once the worker has let go of the lock,
// so that the context may be destroyed as soon as the wait returns.
TEST_F(ThreadedCallTest, AWaitReturnsOnlyOnceTheThreadThatEndedTheCallHasLeftTheSystemLock)
{
    Core* core = Core::AcquireCore();
    {
        CallContext context;
        ASSERT_TRUE(context.InitiateCall());
        std::atomic<bool> left{false};
        std::vector<std::string> runs;
        core->GetScheduler()->Queue(new ScriptedJob("fail and hold", runs, [&](ScriptedJob&) {
            // Destroyed at the end of the job body, after the flag is stored. The lock is thus
            // still held when left becomes true.
            ScopedCS held(core->GetScheduler()->SystemLock());
            context.AddRef();
            context.SetFailure(QResult::OperationAborted, __FILE__, __LINE__);
            // Real time, not the fake clock. The call has already failed here, so a waiter that
            // looked at the state alone would return within these 200 ms and find left still
            // false.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            context.Release();
            left.store(true);
        }));
        EXPECT_TRUE(context.Wait(CallContext::kInfinite));
        EXPECT_EQ(context.GetState(), CallContext::CallFailure);
        EXPECT_TRUE(left.load()) << "the wait returned while the worker still held the context";
    }
    Core::ReleaseCore();
}

// The context is declared outside any inner block and survives the core, so it can be inspected
// after the teardown.
TEST_F(ThreadedCallTest, TheTeardownOfAThreadedCoreCancelsPendingCalls)
{
    Core::AcquireCore();
    CallContext pending;
    ASSERT_TRUE(pending.InitiateCall());
    Core::ReleaseCore();
    EXPECT_EQ(pending.GetState(), CallContext::CallCancelled);
    EXPECT_FALSE(pending.IsRegistered());
    // The release must also have ended the worker thread, not merely asked it to stop.
    EXPECT_EQ(ObjectThreadRoot::GetNbRunningThreads(), 0u);
}

} // namespace vxtest_call
