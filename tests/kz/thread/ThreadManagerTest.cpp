/*
 * Exercises the ThreadManager's bookkeeping: numbering, lookup by number and by system id, the
 * retired count, and threads it did not create. The fixture creates the manager on the test's own
 * thread, which becomes number 1, so later threads are numbered from 2. GatedRunnable records what
 * a thread sees from inside, and the tests compare that with the view from outside. The last test
 * uses no fixture, because it needs the manager to be absent.
 */
#include "kz/thread/kzThreadManager.h"

#include "kz/thread/kzWinThread.h"
#include "platform/os/osThread.h"
#include "tests/kz/thread/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using kz::thread::Thread;
using kz::thread::ThreadManager;
using kz::thread::ThreadRef;
using threadtest::GatedRunnable;

// Each test gets a new manager, so numbers and the retired count start afresh.
class ThreadManagerTest : public testing::Test {
protected:
    void SetUp() override { ThreadManager::createInstance(); }
    void TearDown() override { ThreadManager::destroyInstance(); }
};

TEST_F(ThreadManagerTest, MainThreadIsOneAndNumbersFollowFromTwo)
{
    EXPECT_EQ(kz::thread::getCurrentThreadNumber(), 1);
    ThreadRef main = ThreadManager::getInstance()->getThread(1);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->getName(), "main_thread");
    EXPECT_EQ(main->getNumber(), 1);
    EXPECT_EQ(main->getState(), Thread::StateRunning);
    EXPECT_EQ(main->getSystemId(), platform::os::getCurrentThreadId());
    EXPECT_EQ(kz::thread::getCurrentThread().get(), main.get());

    // Each round joins its thread before the next one is created, and still the numbers go on 2,
    // 3, 4: the number of an ended thread is not handed out again.
    for (int32_t expected : {2, 3, 4}) {
        GatedRunnable runnable;
        ThreadRef thread = kz::thread::createThread(&runnable, "Render", true);
        ASSERT_TRUE(thread);
        // run writes m_currentName, a plain string, before it signals, so it may be read only
        // after this wait.
        ASSERT_TRUE(runnable.m_started->wait());
        EXPECT_EQ(thread->getNumber(), expected);
        EXPECT_EQ(runnable.m_number.load(), expected);
        EXPECT_EQ(runnable.m_currentName, "Render");
        thread->join();
    }

    // 0 and -1 lie below the first number, and 5 is the first one not yet handed out after 2, 3
    // and 4.
    for (int32_t number : {0, -1, 5, 1000})
        EXPECT_FALSE(ThreadManager::getInstance()->getThread(number)) << number;
}

TEST_F(ThreadManagerTest, WorkerWaitsForStartThenRetires)
{
    ThreadManager* manager = ThreadManager::getInstance();
    GatedRunnable runnable(31, true);
    // The false leaves the thread parked until start is called; nothing of the runnable has run
    // before that.
    ThreadRef ref = manager->createThread(&runnable, "Worker", false);
    ASSERT_TRUE(ref);
    Thread* thread = ref.get();
    EXPECT_EQ(thread->getState(), Thread::StateWaiting);
    EXPECT_FALSE(runnable.m_started->tryWait());
    EXPECT_EQ(manager->getThreadBySystemId(thread->getSystemId()).get(), thread);
    EXPECT_EQ(manager->getThread(2).get(), thread);

    EXPECT_TRUE(thread->start());
    // The thread can be started once only, so a second call is refused even while run is still
    // held at its gate.
    EXPECT_FALSE(thread->start());
    ASSERT_TRUE(runnable.m_started->wait());
    runnable.m_proceed->signal();
    // False when the thread has already ended; either way it has ended afterwards.
    thread->join();

    // Its exit moved it to the retired list.
    EXPECT_EQ(thread->getState(), Thread::StateFinished);
    EXPECT_EQ(thread->getExitCode(), 31);
    // The number no longer leads to the thread although ref still holds the object: lookup by
    // number covers only threads that have not retired.
    EXPECT_FALSE(manager->getThread(2));
    EXPECT_EQ(manager->getRetiredCount(), 1);
}

TEST_F(ThreadManagerTest, ManyThreadsAreFoundByNumberAndId)
{
    ThreadManager* manager = ThreadManager::getInstance();
    constexpr int kThreads = 11;
    std::vector<std::unique_ptr<GatedRunnable>> runnables;
    std::vector<ThreadRef> refs;
    for (int i = 0; i < kThreads; ++i) {
        // The index serves as exit code, so a mix-up between threads would show in the results.
        runnables.push_back(std::make_unique<GatedRunnable>(i));
        refs.push_back(manager->createThread(runnables.back().get(), "Worker", false));
        ASSERT_TRUE(refs.back());
    }
    // The main thread has number 1, so refs[0] is number 2 and refs[10] is number 12. The lookup
    // happens while all of them wait for start, before one can retire.
    for (int i = 0; i < kThreads; ++i) {
        ThreadRef byNumber = manager->getThread(i + 2);
        ASSERT_TRUE(byNumber);
        EXPECT_EQ(byNumber.get(), refs[i].get());
        EXPECT_EQ(manager->getThreadBySystemId(byNumber->getSystemId()).get(), byNumber.get());
    }
    for (const ThreadRef& ref : refs)
        EXPECT_TRUE(ref->start());
    for (int i = 0; i < kThreads; ++i) {
        refs[i]->join();
        EXPECT_EQ(refs[i]->getState(), Thread::StateFinished);
        EXPECT_EQ(refs[i]->getExitCode(), i);
    }
    EXPECT_EQ(manager->getRetiredCount(), kThreads);
    for (int i = 0; i < kThreads; ++i)
        EXPECT_FALSE(manager->getThread(i + 2));
}

TEST_F(ThreadManagerTest, ForeignThreadIsRegisteredOnRequest)
{
    ThreadManager* manager = ThreadManager::getInstance();
    int32_t before = -1;
    bool emptyBefore = false;
    int32_t registered = -1;
    int32_t after = -1;
    std::string name;
    bool sameAgain = false;
    std::thread foreign([&] {
        // The order matters: the number is 0 and the reference empty only until the lookup by
        // system id, which registers the thread. From then on it has number 2.
        before = kz::thread::getCurrentThreadNumber();
        emptyBefore = !kz::thread::getCurrentThread();
        ThreadRef self = manager->getThreadBySystemId(platform::os::getCurrentThreadId());
        registered = self ? self->getNumber() : -1;
        name = self ? self->getName().getData() : "";
        after = kz::thread::getCurrentThreadNumber();
        // A second lookup must find the object registered above instead of registering another.
        sameAgain = manager->getThreadBySystemId(platform::os::getCurrentThreadId()).get() == self.get();
    });
    // The locals are plain variables written by the other thread; the join is what makes them
    // readable here.
    foreign.join();
    EXPECT_EQ(before, 0);
    EXPECT_TRUE(emptyBefore);
    EXPECT_EQ(registered, 2);
    EXPECT_EQ(name, "child_thread");
    EXPECT_EQ(after, 2);
    EXPECT_TRUE(sameAgain);
}

TEST_F(ThreadManagerTest, RunningThreadSeesThePrioritySetForIt)
{
    GatedRunnable runnable;
    ThreadRef thread = kz::thread::createThread(&runnable, "Particles", false);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(thread->setPriority(20));
    // Priorities go through a few levels: 20 falls into the lowest one, -15, which reads back as
    // -637, not as 20.
    EXPECT_EQ(thread->getPriority(), kz::thread::WinThread::priorityForLevel(-15));
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(runnable.m_started->wait());
    // Read by the thread itself in run, which shows that a priority set before start still holds
    // once it runs.
    EXPECT_EQ(runnable.m_priority.load(), -637);
    // The runnable lives on this stack: the thread must be over before it goes.
    thread->join();
}

TEST_F(ThreadManagerTest, DestroyingTheManagerReleasesUnstartedThreads)
{
    GatedRunnable runnable;
    // The manager holds the only reference.
    ASSERT_TRUE(kz::thread::createThread(&runnable, "VTLoader", false));
    // TearDown calls destroyInstance once more, so the call has to cope with a manager that is
    // already gone.
    ThreadManager::destroyInstance();
    // The thread was let go without running and waited for.
    EXPECT_FALSE(runnable.m_started->tryWait());
    // Without the manager not even the main thread has a thread object any more.
    EXPECT_FALSE(kz::thread::getCurrentThread());
}

TEST(ThreadManagerAbsent, CreatingAThreadNeedsAManager)
{
    GatedRunnable runnable;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kz::thread::createThread(&runnable, "Menu", true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("thread 'Menu' not created"), std::string::npos);
    EXPECT_FALSE(kz::thread::getCurrentThread());
}

} // namespace
