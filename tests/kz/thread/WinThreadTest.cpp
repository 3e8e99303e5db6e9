/*
 * Drives WinThread directly, without a ThreadManager: the priority mapping, start and join, the
 * operations it refuses, and destruction in each state. A new thread parks in StateWaiting until
 * start is called, but the constructor may return before it gets there, so the tests first call
 * waitUntilLeftCreated. For the destruction of a running thread, StderrPipe and RunsUntilLogged
 * work together: the line the destructor logs is what lets run return.
 */
#include "kz/thread/kzWinThread.h"

#include "platform/os/osThread.h"
#include "tests/kz/thread/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using kz::thread::Thread;
using kz::thread::WinThread;
using threadtest::GatedRunnable;
using threadtest::RecordingListener;

// Polls without a limit, so a thread that never left StateCreated would hang the test here.
void waitUntilLeftCreated(Thread& thread)
{
    while (thread.getState() == Thread::StateCreated)
        platform::os::yieldThread();
}

TEST(WinThread, PriorityTable)
{
    struct Case {
        int32_t priority;
        int level;
    };
    // Tests both ends of each band: 0 to 42 gives -15, 43 to 84 gives -2, 85 to 127 gives -1, 128
    // to 169 gives 0, 170 to 212 gives 1, 213 to 254 gives 2, and 255 alone gives 15. Values
    // outside 0 to 255 fall back to level 0.
    for (Case c : {Case{0, -15}, Case{42, -15}, Case{43, -2}, Case{84, -2}, Case{85, -1}, Case{127, -1},
                   Case{128, 0}, Case{169, 0}, Case{170, 1}, Case{212, 1}, Case{213, 2}, Case{254, 2},
                   Case{255, 15}, Case{256, 0}, Case{300, 0}, Case{-1, 0}}) {
        EXPECT_EQ(WinThread::levelForPriority(c.priority), c.level) << c.priority;
    }
    struct Back {
        int level;
        int32_t priority;
    };
    // This is not the inverse of the table above: priority 43 gives level -2, which comes back as
    // -85, and 128 comes back as 0.
    for (Back b : {Back{0, 0}, Back{2, 85}, Back{1, 42}, Back{-1, -42}, Back{-2, -85}, Back{15, 637},
                   Back{-15, -637}}) {
        EXPECT_EQ(WinThread::priorityForLevel(b.level), b.priority) << b.level;
    }
}

TEST(WinThread, StartLetsItRunOnce)
{
    GatedRunnable runnable(17, true);
    RecordingListener listener;
    WinThread thread(5, "Worker", &runnable, &listener);
    ASSERT_TRUE(thread.isValid());
    waitUntilLeftCreated(thread);
    EXPECT_EQ(thread.getState(), Thread::StateWaiting);
    EXPECT_FALSE(runnable.m_started->tryWait());
    EXPECT_NE(thread.getSystemId(), 0u);
    EXPECT_EQ(thread.getName(), "Worker");
    EXPECT_EQ(thread.getNumber(), 5);
    // The exit code reads 0 until run has returned one.
    EXPECT_EQ(thread.getExitCode(), 0);

    EXPECT_TRUE(thread.start());
    // The first call uses up the only start, whether or not the thread has already moved on.
    EXPECT_FALSE(thread.start());
    ASSERT_TRUE(runnable.m_started->wait());
    // The state is steady here, because run is held at the gate until m_proceed is signalled.
    EXPECT_EQ(thread.getState(), Thread::StateRunning);
    EXPECT_EQ(runnable.m_number.load(), 5);
    EXPECT_FALSE(thread.start());

    runnable.m_proceed->signal();
    // True when it waited, false when the thread had already ended: it has ended either way.
    thread.join();
    EXPECT_EQ(thread.getState(), Thread::StateFinished);
    EXPECT_EQ(thread.getExitCode(), 17);
    // Exactly one report, carrying the number given to the constructor.
    EXPECT_EQ(listener.exits(), std::vector<int32_t>{5});
    EXPECT_FALSE(thread.join());
    EXPECT_FALSE(thread.start());
}

TEST(WinThread, JoinAnswersFalseOnceTheThreadHasEnded)
{
    GatedRunnable runnable(2);
    RecordingListener listener;
    WinThread thread(8, "Quick", &runnable, &listener);
    waitUntilLeftCreated(thread);
    ASSERT_TRUE(thread.start());
    // The end is learned from the listener and not from a join, so the join below is the first one
    // and still answers false. The state must already be finished when the listener is told.
    ASSERT_TRUE(listener.m_exited->wait());
    EXPECT_EQ(thread.getState(), Thread::StateFinished);
    EXPECT_FALSE(thread.join());
    EXPECT_EQ(thread.getExitCode(), 2);
}

TEST(WinThread, OperationsWithoutASafeFormAnswerFalse)
{
    GatedRunnable runnable;
    WinThread thread(9, "Stubborn", &runnable, nullptr);
    waitUntilLeftCreated(thread);
    EXPECT_FALSE(thread.suspend());
    EXPECT_FALSE(thread.resume());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(thread.terminate());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("'Stubborn' (9) cannot be terminated"), std::string::npos);
    // The refused terminate must leave the thread as it was, still waiting for its start.
    EXPECT_EQ(thread.getState(), Thread::StateWaiting);

    // Only 0 to 7 are accepted; -1 and 8 are the first values outside.
    for (int32_t processor : {-1, 0, 3, 7, 8, 64})
        EXPECT_EQ(thread.setProcessor(processor), processor >= 0 && processor <= 7) << processor;
}

TEST(WinThread, WrappingTheCallingThread)
{
    // With a null runnable the object stands for the calling thread: it is running at once, and
    // that thread takes on the number 77.
    WinThread wrapper(77, "child_thread", nullptr, nullptr);
    EXPECT_TRUE(wrapper.isValid());
    EXPECT_EQ(wrapper.getState(), Thread::StateRunning);
    EXPECT_EQ(wrapper.getSystemId(), platform::os::getCurrentThreadId());
    EXPECT_EQ(kz::thread::getCurrentThreadNumber(), 77);
    // It can neither be started nor waited for: that would wait for itself.
    EXPECT_FALSE(wrapper.start());
    EXPECT_FALSE(wrapper.join());
    EXPECT_EQ(wrapper.getPriority(), WinThread::priorityForLevel(platform::os::getThreadPriority()));
}

TEST(WinThread, PrioritySetFromOutsideIsKeptPastTheEnd)
{
    GatedRunnable runnable;
    WinThread thread(3, "Low", &runnable, nullptr);
    waitUntilLeftCreated(thread);
    // Lowering needs no privileges.
    ASSERT_TRUE(thread.setPriority(0));
    EXPECT_EQ(thread.getPriority(), -637);
    // Raising a priority may be refused by the system, so both outcomes pass, but the reported
    // value has to match: 128 maps to level 0 and reads 0, while a refusal leaves -637.
    if (thread.setPriority(128))
        EXPECT_EQ(thread.getPriority(), 0);
    else
        EXPECT_EQ(thread.getPriority(), -637);
    const int32_t expected = thread.getPriority();
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(runnable.m_started->wait());
    thread.join();
    ASSERT_EQ(thread.getState(), Thread::StateFinished);
    // A joined thread keeps reporting the priority it ended with.
    EXPECT_EQ(thread.getPriority(), expected);
    EXPECT_FALSE(thread.setPriority(0));
}

// --- Destruction in each state ---------------------------------------------------------------

TEST(WinThreadDestruction, NotYetRunOrWaitingAtStartNeverRuns)
{
    // Without the wait the destructor may meet the thread still in StateCreated; with it the
    // thread is parked at its start. Neither case may run the runnable, report an exit or log
    // anything.
    for (bool waitForStartSemaphore : {false, true}) {
        SCOPED_TRACE(waitForStartSemaphore);
        GatedRunnable runnable;
        RecordingListener listener;
        testing::internal::CaptureStderr();
        {
            WinThread thread(4, "Idle", &runnable, &listener);
            if (waitForStartSemaphore) {
                waitUntilLeftCreated(thread);
                EXPECT_EQ(thread.getState(), Thread::StateWaiting);
            }
        }
        // Taken after the inner scope has closed, so that the destructor's output is included.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(runnable.m_started->tryWait());
        EXPECT_TRUE(listener.exits().empty());
    }
}

TEST(WinThreadDestruction, EndedThreadGoesQuietly)
{
    GatedRunnable runnable(8);
    RecordingListener listener;
    testing::internal::CaptureStderr();
    {
        WinThread thread(6, "Short", &runnable, &listener);
        waitUntilLeftCreated(thread);
        ASSERT_TRUE(thread.start());
        // Makes sure the thread has ended before the destructor runs, since a thread still running
        // is logged at its destruction.
        ASSERT_TRUE(listener.m_exited->wait());
        EXPECT_EQ(thread.getState(), Thread::StateFinished);
        EXPECT_EQ(thread.getExitCode(), 8);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(listener.exits(), std::vector<int32_t>{6});
}

// Sends standard error into a pipe that a test thread reads.
class StderrPipe {
public:
    StderrPipe()
    {
        // Text already buffered belongs to the old target, so it is flushed before the descriptor
        // changes.
        std::fflush(stderr);
        // With both ends at -1 the dup2 below fails and standard error stays where it was;
        // readUntil then returns an empty text at its limit.
        if (pipe(m_ends) != 0)
            m_ends[0] = m_ends[1] = -1;
        m_saved = dup(STDERR_FILENO);
        dup2(m_ends[1], STDERR_FILENO);
    }
    ~StderrPipe()
    {
        std::fflush(stderr);
        // Standard error is put back before the pipe is closed, so nothing is written to a pipe
        // that has no reader.
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        close(m_ends[0]);
        close(m_ends[1]);
    }
    // Reads until the text has appeared; gives up after a generous limit rather than hang.
    std::string readUntil(const std::string& text)
    {
        std::string read;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The search covers everything read so far, so a text split over two reads is found too.
        while (read.find(text) == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
            pollfd fd{m_ends[0], POLLIN, 0};
            // Waits at most 100 ms, so the limit is checked again even when nothing arrives; a
            // plain read would block.
            if (poll(&fd, 1, 100) == 1) {
                char buffer[256];
                const ssize_t count = ::read(m_ends[0], buffer, sizeof(buffer));
                if (count > 0)
                    read.append(buffer, static_cast<size_t>(count));
            }
        }
        return read;
    }

private:
    int m_ends[2];
    int m_saved;
};

// Runs until the destruction of its own thread has been logged.
class RunsUntilLogged : public kz::thread::Runnable {
public:
    explicit RunsUntilLogged(StderrPipe& pipe) : m_pipe(pipe) {}
    int32_t run() override
    {
        m_started->signal();
        m_log = m_pipe.readUntil("waiting for it to end");
        // Set as the last step before run returns, so the test can tell whether the destructor
        // waited for it.
        m_returned = true;
        return 5;
    }
    StderrPipe& m_pipe;
    std::unique_ptr<kz::thread::Semaphore> m_started = threadtest::makeSemaphore();
    std::string m_log;
    std::atomic<bool> m_returned{false};
};

TEST(WinThreadDestruction, RunningThreadIsLoggedByNameAndWaitedFor)
{
    RecordingListener listener;
    std::string log;
    bool returnedBeforeDestruction = false;
    {
        // Declared before the runnable and the thread, so it is destroyed after them: run reads
        // from it until the end.
        StderrPipe pipe;
        RunsUntilLogged runnable(pipe);
        {
            // The end of this scope destroys the thread while run is waiting for the log line. The
            // destructor therefore has to log first and wait afterwards; the other way round, run
            // would only return at the reader's limit, without the text.
            WinThread thread(12, "Runner", &runnable, &listener);
            waitUntilLeftCreated(thread);
            ASSERT_TRUE(thread.start());
            ASSERT_TRUE(runnable.m_started->wait());
            EXPECT_EQ(thread.getState(), Thread::StateRunning);
        }
        returnedBeforeDestruction = runnable.m_returned.load();
        log = runnable.m_log;
    }
    EXPECT_TRUE(returnedBeforeDestruction);
    EXPECT_NE(log.find("Thread 'Runner' (12) is still running at its destruction"), std::string::npos) << log;
    EXPECT_EQ(listener.exits(), std::vector<int32_t>{12});
}

// The runnable holds the only reference and releases it while it runs.
class ReleasesItsOwnThread : public kz::thread::Runnable {
public:
    int32_t run() override
    {
        // Drops the last reference, so the thread object is destroyed on its own thread and must
        // not wait for itself. What follows touches only the runnable, which lives on the test's
        // stack.
        m_ref.reset();
        m_done->signal();
        return 3;
    }
    kz::thread::ThreadRef m_ref;
    std::unique_ptr<kz::thread::Semaphore> m_done = threadtest::makeSemaphore();
};

TEST(WinThreadDestruction, ThreadDeletedByItselfEndsAlone)
{
    ReleasesItsOwnThread runnable;
    // Allocated on the heap because the reference deletes it.
    auto* thread = new WinThread(21, "Self", &runnable, nullptr);
    runnable.m_ref.reset(thread);
    // The raw pointer is good until start, as run cannot release the reference before that. After
    // start it must not be used.
    waitUntilLeftCreated(*thread);
    ASSERT_TRUE(thread->start());
    EXPECT_TRUE(runnable.m_done->wait());
    EXPECT_FALSE(runnable.m_ref);
}

} // namespace
