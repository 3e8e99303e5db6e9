/*
 * Covers the life of an SDK thread (launch, wait, stop, relaunch, escaped exceptions) and the
 * pieces around it: per-thread variables, events and bandwidth counters. Worker and Lingerer
 * supply bodies that park on an atomic flag, so the test can look at a thread that is surely still
 * running, then release it. Plain fields written by a body are read after the thread has been
 * joined, which makes them visible without a lock. Process-wide settings such as the stop deadline
 * are put back at the end of the test that changes them.
 */
#include "ViroriDeze/Platform/Core/BandwidthCounter.h"
#include "ViroriDeze/Platform/Core/EventHandler.h"
#include "ViroriDeze/Platform/Core/ExceptionHandler.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/SystemError.h"
#include "ViroriDeze/Platform/Core/ThreadVariable.h"

#include "SdkTestFixture.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace Vexmar;
using ThreadTest = vxtest::SdkTest;

// A body that records what it saw and stays until released.
struct Worker {
    ThreadVariable<int>* m_pVariable = nullptr;
    // Atomic because the test sets it while the body waits on it. The other fields are written by
    // one side at a time, with the launch and the join in between.
    std::atomic<bool> m_bRelease{false};
    ObjectThreadRoot* m_pSeenCurrent = nullptr;
    qUnsignedInt32 m_uiRunningSeen = 0;
    void* m_pArgumentSeen = nullptr;

    void Body(void* argument)
    {
        m_pArgumentSeen = argument;
        m_pSeenCurrent = ObjectThreadRoot::GetCurrentThread();
        m_uiRunningSeen = ObjectThreadRoot::GetNbRunningThreads();
        if (m_pVariable != nullptr)
            m_pVariable->Set(5);
        // Returns at once if the flag is already true, so a release that comes before the body
        // gets here is not lost. A release needs both the store and the notify.
        m_bRelease.wait(false);
    }
    void Throw(void*) { throw std::runtime_error("escaped"); }
};

TEST_F(ThreadTest, LaunchWaitAndRelaunch)
{
    ThreadVariable<int> variable(0);
    Worker worker;
    worker.m_pVariable = &variable;
    ObjectThread thread("Test Thread");
    // The count is shared by the whole process, so the test compares against a starting value
    // instead of zero.
    const qUnsignedInt32 runningBefore = ObjectThreadRoot::GetNbRunningThreads();
    int argument = 0;

    ASSERT_TRUE(thread.Launch(&worker, &Worker::Body, &argument));
    EXPECT_TRUE(thread.IsLaunched());
    EXPECT_NE(thread.GetThreadId(), ObjectThreadRoot::GetCurrentThreadID());

    // A launch while the thread runs is refused and changes nothing: the body still reports
    // &argument, not the nullptr passed here.
    EXPECT_FALSE(thread.Launch(&worker, &Worker::Body, nullptr));
    EXPECT_EQ(SystemError::GetCode(), 0xE000000Eu);

    // A limit of 0 polls. Running out of time sets 0xE000000C, the same code an EventHandler wait
    // gives.
    EXPECT_FALSE(thread.Wait(0));
    EXPECT_EQ(SystemError::GetCode(), 0xE000000Cu);

    worker.m_bRelease = true;
    worker.m_bRelease.notify_all();
    EXPECT_TRUE(thread.Wait(ObjectThreadRoot::kInfinite));
    // Waiting again on a thread that has already been joined succeeds at once.
    EXPECT_TRUE(thread.Wait(0));
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_EQ(worker.m_pArgumentSeen, &argument);
    EXPECT_EQ(worker.m_pSeenCurrent, &thread);
    // The thread is counted before its body starts, so the body sees itself in the number.
    EXPECT_EQ(worker.m_uiRunningSeen, runningBefore + 1);
    EXPECT_EQ(ObjectThreadRoot::GetNbRunningThreads(), runningBefore);
    // The thread's entry went with it; this thread's stays.
    EXPECT_EQ(variable.GetNbEntries(), 1u);
    EXPECT_EQ(variable.Get(), 0);
    EXPECT_EQ(ObjectThreadRoot::GetCurrentThread(), nullptr);

    // A joined thread may be launched again.
    ASSERT_TRUE(thread.Launch(&worker, &Worker::Body, nullptr));
    EXPECT_TRUE(thread.Wait(ObjectThreadRoot::kInfinite));
}

// A body that ends only when released; the stop's wake may release it or not.
struct Lingerer {
    std::atomic<bool> m_bRelease{false};
    // Read after the release, so it becomes true only if the stop was requested before the body
    // was woken.
    std::atomic<bool> m_bSawStop{false};
    // Set before the launch, because the body asks this thread whether a stop was requested.
    ObjectThreadRoot* m_pThread = nullptr;

    void Body(void*)
    {
        m_bRelease.wait(false);
        m_bSawStop = m_pThread != nullptr && m_pThread->IsStopRequested();
    }
    // Static with a void pointer so that it can serve as the wake callback of Stop; the deadline
    // test also calls it directly.
    static void Release(void* pLingerer)
    {
        auto* self = static_cast<Lingerer*>(pLingerer);
        self->m_bRelease = true;
        self->m_bRelease.notify_all();
    }
};

TEST_F(ThreadTest, AStopRequestsWakesAndJoins)
{
    Lingerer lingerer;
    ObjectThread thread("Willing");
    lingerer.m_pThread = &thread;
    EXPECT_TRUE(thread.Stop()) << "no thread yet";
    ASSERT_TRUE(thread.Launch(&lingerer, &Lingerer::Body, nullptr));
    EXPECT_FALSE(thread.IsStopRequested());
    const auto start = std::chrono::steady_clock::now();
    // The body would wait forever without the wake. Ending within 5 seconds, far below the limit
    // of 60000 ms, shows that the wake ended it and not the deadline.
    EXPECT_TRUE(thread.Stop(&Lingerer::Release, &lingerer, 60000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_TRUE(lingerer.m_bSawStop);
    EXPECT_TRUE(m_log.take().empty());
    // Launched again, the thread starts without the old request.
    lingerer.m_bRelease = false;
    ASSERT_TRUE(thread.Launch(&lingerer, &Lingerer::Body, nullptr));
    EXPECT_FALSE(thread.IsStopRequested());
    EXPECT_TRUE(thread.Stop(&Lingerer::Release, &lingerer));
}

// A thread that ignores its stop: the owner's stop returns at the deadline, the thread is named,
// and its object stays valid for the thread, which still finishes once released.
TEST_F(ThreadTest, AThreadThatIgnoresItsStopIsNamedAndLeftRunningAtTheDeadline)
{
    // The deadline is static and would carry over into later tests, so the old value is kept for
    // the end.
    const qUnsignedInt32 previousDeadline = ObjectThreadRoot::GetStopDeadline();
    ObjectThreadRoot::SetStopDeadline(150);
    Lingerer lingerer;
    // On the heap because StopAndDelete takes a pointer it may delete. When it returns false the
    // object still exists, and the lines below go on using it.
    auto* thread = new ObjectThread("Stubborn");
    lingerer.m_pThread = thread;
    ASSERT_TRUE(thread->Launch(&lingerer, &Lingerer::Body, nullptr));
    // Taken after the launch, so it includes this thread: unchanged after the failed stop, one
    // less once the body ends.
    const qUnsignedInt32 runningBefore = ObjectThreadRoot::GetNbRunningThreads();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ObjectThreadRoot::StopAndDelete(thread));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the full deadline was waited out, the upper one that the stop did
    // not go on waiting for the body.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::seconds(3));
    const std::vector<std::string> lines = m_log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("(Error) Thread 'Stubborn' (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("did not end within 150 ms; it is left running"), std::string::npos) << lines[0];
    EXPECT_EQ(ObjectThreadRoot::GetNbRunningThreads(), runningBefore);

    // The body still uses lingerer, so it has to be released and finished before this function
    // returns and destroys it.
    Lingerer::Release(&lingerer);
    // Up to 5000 sleeps of 1 ms, so a thread that never finishes fails the test instead of hanging
    // it.
    for (int waited = 0; waited < 5000 && !thread->IsFinished(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(thread->IsFinished());
    EXPECT_TRUE(lingerer.m_bSawStop);
    // Holds because the count has already dropped by the time IsFinished turns true.
    EXPECT_EQ(ObjectThreadRoot::GetNbRunningThreads(), runningBefore - 1);
    ObjectThreadRoot::SetStopDeadline(previousDeadline);
}

TEST_F(ThreadTest, PriorityAndAffinityWithoutAThreadOrOffTheScale)
{
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_INIT);
    ObjectThread thread("Idle");
    thread.SetPriority(1);
    EXPECT_EQ(thread.SetThreadAffinity(1), 0u);
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{"Trying to call SetPriority on an invalid thread handle.",
                                                      "Trying to call SetThreadAffinity on an invalid thread handle."}));

    // One above the top of the scale, 2. The value is refused and the priority stays at 1.
    thread.SetPriority(3);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"uiPrio <= PRIORITY_HIGH"});
    const std::vector<std::string> lines = m_log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "(Fatal) Current priority = 3 PRIORITY_HIGH = 2");
    EXPECT_EQ(thread.GetPriority(), 1u);
}

TEST_F(ThreadTest, AnEscapedExceptionIsReportedAndLeavesTheBody)
{
    // With exit on exception left on, the throw would end the test process. Clearing the failure
    // flag first ties the result below to this launch.
    ExceptionHandler::SetExitOnException(false);
    ExceptionHandler::ClearRuntimeFailure();
    Worker worker;
    ObjectThread thread("Thrower");
    ASSERT_TRUE(thread.Launch(&worker, &Worker::Throw, nullptr));
    EXPECT_TRUE(thread.Wait(ObjectThreadRoot::kInfinite));
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_TRUE(ExceptionHandler::WasRuntimeFailureDetected());
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"No StackTracer Registered"});
    ExceptionHandler::SetExitOnException(true);
    ExceptionHandler::ClearRuntimeFailure();
}

TEST_F(ThreadTest, ThreadVariablesHoldOneValuePerThread)
{
    ThreadVariable<int> variable(9);
    variable.Set(1);
    // The temporary thread is joined in the same statement, so seen can be read afterwards without
    // a lock.
    int seen = 0;
    std::thread([&] {
        seen = variable.Get();
        variable.Set(2);
    }).join();
    // A thread that has set nothing reads the default of 9, and its own Set(2) leaves the 1 stored
    // here alone.
    EXPECT_EQ(seen, 9);
    EXPECT_EQ(variable.Get(), 1);
    // A thread the SDK did not start keeps its entry until the registry goes.
    EXPECT_EQ(variable.GetNbEntries(), 2u);
}

TEST_F(ThreadTest, EventsWakeOneWaitEach)
{
    // The argument is the number of events the handler can hold, so the second CreateEvent fails a
    // check and returns nullptr.
    EventHandler one(1);
    Event* event = one.CreateEvent(4, 40);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(one.CreateEvent(5, 50), nullptr);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"false"});

    one.Signal(event);
    Event* woken = nullptr;
    EXPECT_TRUE(one.Wait(0, woken));
    EXPECT_EQ(woken, event);
    EXPECT_EQ(woken->GetId(), 4u);
    EXPECT_EQ(woken->GetValue(), 40u);
    // The first wait used up the signal, so a second one runs out of time.
    EXPECT_FALSE(one.Wait(0, woken));
    EXPECT_EQ(SystemError::GetCode(), 0xE000000Cu);

    one.Signal(event);
    // Reset withdraws a signal that no wait has taken yet.
    one.Reset(event);
    EXPECT_FALSE(one.Wait(0, woken));

    // A signal from another thread ends a wait without limit.
    std::thread signaller([&] { one.Signal(event); });
    // Works whichever thread gets there first, since a signal is kept until a wait takes it.
    EXPECT_TRUE(one.Wait(0xFFFFFFFFu, woken));
    signaller.join();

    EventHandler other(1);
    Event* foreign = other.CreateEvent(1, 1);
    // Signalling an event through a handler that did not create it is refused with two failed
    // checks.
    one.Signal(foreign);
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"this == pEvent->GetEventHandler()", "false"}));
}

TEST_F(ThreadTest, ADeletedEventsSignalIsSkipped)
{
    EventHandler two(2);
    Event* first = two.CreateEvent(1, 0);
    Event* second = two.CreateEvent(2, 0);
    two.Signal(first);
    // The signal of first is still pending here. The wait must pass over it and return second, not
    // a pointer to the deleted event.
    two.DeleteEvent(first);
    two.Signal(second);
    Event* woken = nullptr;
    EXPECT_TRUE(two.Wait(0, woken));
    EXPECT_EQ(woken, second);
    // The freed slot is taken again.
    Event* third = two.CreateEvent(3, 0);
    EXPECT_NE(third, nullptr);
    // The new event does not inherit the signal of the one whose slot it took.
    EXPECT_FALSE(two.Wait(0, woken));
}

TEST_F(ThreadTest, BandwidthCountersAndTheirMap)
{
    BandwidthCounter counter("Sampled");
    // The extremes start reversed, so the first sample replaces both.
    EXPECT_EQ(counter.GetMinimum(), 0xFFFFFFFFu);
    EXPECT_EQ(counter.GetMaximum(), 0u);
    for (qUnsignedInt32 sample : {7u, 0xFFFFFFFFu, 3u})
        counter.AddSample(sample);
    EXPECT_EQ(counter.GetMinimum(), 3u);
    EXPECT_EQ(counter.GetMaximum(), 0xFFFFFFFFu);
    // In 32 bits 7 + 0xFFFFFFFF gives 6, and adding 3 gives 9.
    EXPECT_EQ(counter.GetTotal(), 9u) << "the total wraps";
    EXPECT_EQ(counter.GetCount(), 3u);

    {
        BandwidthCounterMap map("Protocol");
        BandwidthCounterPair& pair = map.Lookup(7);
        // Lookup creates the pair on first use and later returns the same object, so references to
        // it stay good while the map lives.
        EXPECT_EQ(&map.Lookup(7), &pair);
        EXPECT_STREQ(pair.m_incoming.GetName().CStr(), "Protocol 7/Incoming");
        EXPECT_EQ(BandwidthCounter::Find("Protocol 7/Outgoing"), &pair.m_outgoing);
    }
    // Destroying the map also takes its counters out of the lookup by name.
    EXPECT_EQ(BandwidthCounter::Find("Protocol 7/Incoming"), nullptr);
}

} // namespace
