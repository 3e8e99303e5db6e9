/*
 * Tests the WorkManagerImpl pool from the hand-over of a job to the shutdown: queue order, what a
 * job sees in run and onDone, jobs added by a worker, idle waits, history and stuck jobs. The
 * fixture sets up the clock and the ThreadManager first, because the workers are that manager's
 * threads. Pausing workers freezes the queue for inspection, and semaphores hold a job in the
 * middle of its run. Most jobs belong to the test and not to the pool, so a test waits for them or
 * shuts the pool down before they go.
 */
#include "kz/thread/kzWorkManager.h"

#include "kz/base/kzTime.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzThreadManager.h"
#include "platform/os/osThread.h"
#include "tests/kz/thread/ThreadTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShutdownWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::thread::Job;
using kz::thread::ThreadManager;
using kz::thread::WorkManager;
using kz::thread::WorkManagerImpl;
using threadtest::makeSemaphore;

// The order in which jobs ran, shared by the jobs of one test.
class RunLog {
public:
    void add(int id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ids.push_back(id);
    }
    // Returns a copy made under the lock, so the caller can compare it while jobs may still be
    // adding.
    std::vector<int> ids()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ids;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_ids;
};

// Returns ten times its id, so a result can be traced to its job, and records which thread called
// it and what was visible in onDone. The records are atomic because a worker writes them and the
// test reads them; m_body is plain and has to be set before the job is handed over.
class TestJob : public Job {
public:
    TestJob(int id, int32_t priority, RunLog* log = nullptr, const char* name = "TestJob::TestJob")
        : Job(name), m_id(id), m_priority(priority), m_log(log)
    {
    }

    int32_t run() override
    {
        m_runThread = kz::thread::getCurrentThreadNumber();
        // Logged before the body runs, so a parent comes ahead of the children that its body adds.
        if (m_log != nullptr)
            m_log->add(m_id);
        if (m_body)
            m_body();
        return m_id * 10;
    }

    void onDone() override
    {
        // Read inside the call, to show that the result and the done mark are stored before onDone
        // is called.
        m_doneSeenInOnDone = isDone();
        m_resultSeenInOnDone = getResult();
        m_onDoneThread = kz::thread::getCurrentThreadNumber();
        ++m_onDoneCalls;
    }

    int32_t getPriority() override { return m_priority; }

    int m_id;
    int32_t m_priority;
    RunLog* m_log;
    std::function<void()> m_body;
    std::atomic<int32_t> m_runThread{-1};
    std::atomic<int32_t> m_onDoneThread{-1};
    std::atomic<bool> m_doneSeenInOnDone{false};
    std::atomic<int32_t> m_resultSeenInOnDone{0};
    std::atomic<int> m_onDoneCalls{0};
};

class WorkManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        kz::time::initClock();
        ThreadManager::createInstance();
    }
    // The pool is a local of the test and is gone by now, so its workers have ended or been given
    // up before the manager goes.
    void TearDown() override { ThreadManager::destroyInstance(); }

    static std::unique_ptr<WorkManagerImpl> makePool(int workers)
    {
        // The cast relies on create returning a WorkManagerImpl.
        return std::unique_ptr<WorkManagerImpl>(static_cast<WorkManagerImpl*>(WorkManager::create(workers)));
    }
};

TEST_F(WorkManagerTest, HighestPriorityFirstAndLaterFirstAmongEquals)
{
    struct Case {
        std::vector<int32_t> priorities; // job i gets id i
        std::vector<int> expectedOrder;
    };
    // For {1, 5, 3} job 1 has the highest priority, then job 2, then job 0. For {2, 7, 7, 1} jobs
    // 1 and 2 are equal, and job 2 goes first because it was added later.
    const Case cases[] = {
        {{1, 5, 3}, {1, 2, 0}},
        {{0, 0}, {1, 0}},
        {{2, 7, 7, 1}, {2, 1, 0, 3}},
        // The heap keeps later-first only as far as its sift rules reach: the two -4s come out
        // in hand-over order here.
        {{-4, 9, 0, 9, 9, -4}, {4, 3, 1, 2, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.priorities));
        auto pool = makePool(3);
        // With every worker paused the whole queue builds up before a job is taken; otherwise the
        // first job could start early and the order would depend on timing.
        for (int i = 0; i < pool->getWorkerCount(); ++i)
            pool->setWorkerPaused(i, true);

        RunLog log;
        std::vector<std::unique_ptr<TestJob>> jobs;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            jobs.push_back(std::make_unique<TestJob>(static_cast<int>(i), c.priorities[i], &log));
            pool->addJob(jobs.back().get(), false);
        }
        EXPECT_EQ(pool->getQueuedCount(), static_cast<int32_t>(c.priorities.size()));
        EXPECT_FALSE(pool->isIdle());

        // A single worker is let go, so the jobs run one after another and the log shows the order
        // in which they left the queue.
        pool->setWorkerPaused(1, false);
        pool->waitUntilIdle();
        EXPECT_EQ(log.ids(), c.expectedOrder);
        EXPECT_EQ(pool->getQueuedCount(), 0);
        for (const auto& job : jobs) {
            EXPECT_TRUE(job->isDone());
            EXPECT_EQ(job->getResult(), job->m_id * 10);
        }
    }
}

TEST_F(WorkManagerTest, OnDoneFollowsRunOnTheSameWorkerWithResultAndDoneSet)
{
    auto pool = makePool(4);
    std::vector<std::unique_ptr<TestJob>> jobs;
    for (int i = 0; i < 40; ++i) {
        // Ids start at 1, so no expected result is 0, the value m_resultSeenInOnDone begins with.
        jobs.push_back(std::make_unique<TestJob>(i + 1, i % 3));
        pool->addJob(jobs.back().get(), false);
    }
    pool->waitUntilIdle();
    for (const auto& job : jobs) {
        EXPECT_TRUE(job->isDone());
        EXPECT_TRUE(job->m_doneSeenInOnDone.load());
        EXPECT_EQ(job->m_resultSeenInOnDone.load(), job->m_id * 10);
        EXPECT_EQ(job->m_onDoneCalls.load(), 1);
        EXPECT_EQ(job->m_onDoneThread.load(), job->m_runThread.load());
        EXPECT_NE(job->m_runThread.load(), kz::thread::getCurrentThreadNumber());
        // The main thread is number 1, so a worker has a higher number; -1 would mean that run was
        // never called.
        EXPECT_GT(job->m_runThread.load(), 1);
    }
}

// A job its owner deletes once the job's own work says it is ready, as a texture's data is: the
// worker still stores the result, sets done and calls onDone after run has told the owner, so the
// owner's delete waits for the turn's end. Without that wait the worker writes into the freed job
// (AddressSanitizer: heap-use-after-free in Job::execute), in nearly every round.
class ReadyInRunJob : public Job {
public:
    ReadyInRunJob(kz::thread::Semaphore& ready, kz::thread::Semaphore& go)
        : Job("ReadyInRunJob::ReadyInRunJob"), m_ready(ready), m_go(go)
    {
    }
    // The wait belongs in the destructor of the most derived class: once that has finished, a
    // virtual call such as onDone would no longer reach this class, and its members would be gone.
    ~ReadyInRunJob() override { waitEnded(); }
    int32_t run() override
    {
        m_ready.signal();
        // The owner has gone on to the delete before the turn ends.
        m_go.wait();
        return 1;
    }

private:
    kz::thread::Semaphore& m_ready;
    kz::thread::Semaphore& m_go;
};

TEST_F(WorkManagerTest, AJobDeletedOnceItsRunSaysReadyIsDeletedOnlyAfterItsTurnHasEnded)
{
    auto pool = makePool(2);
    std::unique_ptr<kz::thread::Semaphore> ready = makeSemaphore();
    std::unique_ptr<kz::thread::Semaphore> go = makeSemaphore();
    // Both semaphores serve all rounds. Each round signals and waits once on each, so they are
    // back at 0 when the next begins.
    for (int round = 0; round < 50; ++round) {
        auto* job = new ReadyInRunJob(*ready, *go);
        pool->addJob(job, true);
        ready->wait();
        // Lets run return just before the delete, so that the end of the turn and the destructor
        // overlap.
        go->signal();
        delete job;
    }
    pool->waitUntilIdle();
}

TEST_F(WorkManagerTest, WithoutAPoolTheCallerRunsTheJobItself)
{
    TestJob job(7, 0);
    // With a null pool the job is complete when submit returns, onDone included, so no wait is
    // needed: id 7 gives 70.
    WorkManager::submit(nullptr, &job);
    EXPECT_TRUE(job.isDone());
    EXPECT_EQ(job.getResult(), 70);
    EXPECT_EQ(job.m_runThread.load(), kz::thread::getCurrentThreadNumber());
    EXPECT_EQ(job.m_onDoneCalls.load(), 1);
}

TEST_F(WorkManagerTest, JobAddedByAWorkerRunsInsideAddJobUnlessItMustQueue)
{
    // One worker: a queued child cannot run before its parent has ended.
    auto pool = makePool(1);
    RunLog log;

    TestJob grandchild(3, 0, &log);
    TestJob inlineChild(2, 0, &log);
    // The child adds a job of its own, which shows that running inside addJob also works one level
    // deeper, on the same worker.
    inlineChild.m_body = [&] {
        pool->addJob(&grandchild, false);
        EXPECT_TRUE(grandchild.isDone());
    };
    TestJob queuedChild(4, 0, &log);

    // The flags start with the opposite of what is expected, so one that was never written fails
    // its check.
    std::atomic<bool> inlineDoneAfterAdd{false};
    std::atomic<bool> queuedDoneAfterAdd{true};
    std::atomic<int32_t> queuedWhileParentRuns{-1};
    TestJob parent(1, 0, &log);
    parent.m_body = [&] {
        pool->addJob(&inlineChild, false);
        inlineDoneAfterAdd = inlineChild.isDone();
        // The true forces the job into the queue. The only worker is busy with the parent, so the
        // child is not done when addJob returns and the queued count is 1.
        pool->addJob(&queuedChild, true);
        queuedDoneAfterAdd = queuedChild.isDone();
        queuedWhileParentRuns = pool->getQueuedCount();
    };

    // Called from the test's thread, which is no worker, so the job goes to the pool even though
    // the argument is false.
    pool->addJob(&parent, false);
    pool->waitUntilIdle();

    EXPECT_TRUE(inlineDoneAfterAdd.load());
    EXPECT_FALSE(queuedDoneAfterAdd.load());
    EXPECT_EQ(queuedWhileParentRuns.load(), 1);
    EXPECT_EQ(log.ids(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(inlineChild.m_runThread.load(), parent.m_runThread.load());
    EXPECT_EQ(grandchild.m_runThread.load(), parent.m_runThread.load());
    EXPECT_TRUE(queuedChild.isDone());
}

TEST_F(WorkManagerTest, IdleOnlyWhenNoJobIsQueuedOrRunning)
{
    auto pool = makePool(2);
    EXPECT_TRUE(pool->isIdle());

    auto entered = makeSemaphore();
    auto proceed = makeSemaphore();
    TestJob gated(1, 0);
    gated.m_body = [&] {
        entered->signal();
        proceed->wait();
    };
    pool->addJob(&gated, false);
    ASSERT_TRUE(entered->wait());
    // A running job has already left the queue, so a queued count of 0 does not mean idle: isIdle
    // also has to count jobs in progress.
    EXPECT_EQ(pool->getQueuedCount(), 0);
    EXPECT_FALSE(pool->isIdle());
    EXPECT_FALSE(gated.isDone());

    proceed->signal();
    pool->waitUntilIdle();
    EXPECT_TRUE(gated.isDone());
    EXPECT_TRUE(pool->isIdle());
}

TEST_F(WorkManagerTest, WaitUntilIdleReturnsOnlyAfterEveryJobHasRun)
{
    auto pool = makePool(4);
    std::atomic<int> finished{0};
    for (int round = 0; round < 20; ++round) {
        // Can be reset without a race, because the previous round waited until no job was left.
        finished = 0;
        // The jobs are destroyed at the end of each round, so an idle wait that returned early
        // would leave workers with deleted jobs.
        std::vector<std::unique_ptr<TestJob>> jobs;
        for (int i = 0; i < 50; ++i) {
            jobs.push_back(std::make_unique<TestJob>(i, i % 4));
            jobs.back()->m_body = [&] { ++finished; };
            pool->addJob(jobs.back().get(), false);
        }
        pool->waitUntilIdle();
        ASSERT_EQ(finished.load(), 50) << "round " << round;
    }
}

TEST_F(WorkManagerTest, QueueDoublesWhenFullAndHistoryKeepsTheLatest64)
{
    auto pool = makePool(2);
    // Both workers are paused, so no job leaves the queue and its size can be foretold.
    pool->setWorkerPaused(0, true);
    pool->setWorkerPaused(1, true);
    EXPECT_EQ(pool->getQueueCapacity(), 256);

    // One more than the capacity of 256, so the last job is the one that makes the queue grow.
    constexpr int kJobs = 257;
    std::vector<std::string> names;
    // All names are stored before the first c_str is taken, since a growing vector may move its
    // strings and leave such a pointer dangling.
    for (int i = 0; i < kJobs; ++i)
        names.push_back("Job" + std::to_string(i) + "::Job" + std::to_string(i));
    std::vector<std::unique_ptr<TestJob>> jobs;
    for (int i = 0; i < kJobs; ++i) {
        jobs.push_back(std::make_unique<TestJob>(i, 0, nullptr, names[i].c_str()));
        pool->addJob(jobs.back().get(), false);
        // Index 255 is the 256th job: the queue is now exactly full and must not have grown yet.
        if (i == 255) {
            EXPECT_EQ(pool->getQueueCapacity(), 256);
        }
    }
    EXPECT_EQ(pool->getQueueCapacity(), 512);
    EXPECT_EQ(pool->getQueuedCount(), kJobs);

    // Eight places more than the history holds, to show that the returned count is limited by the
    // history and not by the array.
    WorkManager::HistoryRecord records[WorkManager::kHistorySize + 8];
    ASSERT_EQ(pool->copyHistory(records, WorkManager::kHistorySize + 8), WorkManager::kHistorySize);
    for (int i = 0; i < WorkManager::kHistorySize; ++i)
        EXPECT_EQ(records[i].m_state, WorkManager::HistoryHandedOver);

    pool->setWorkerPaused(0, false);
    pool->setWorkerPaused(1, false);
    pool->waitUntilIdle();
    for (const auto& job : jobs)
        ASSERT_TRUE(job->isDone());

    ASSERT_EQ(pool->copyHistory(records, WorkManager::kHistorySize), WorkManager::kHistorySize);
    for (int i = 0; i < WorkManager::kHistorySize; ++i) {
        // The records run from the oldest kept job to the newest. With a history of 64, records[0]
        // is job 257 - 64 = 193, whose history index is 193 % 64 = 1.
        const int job = kJobs - WorkManager::kHistorySize + i;
        EXPECT_STREQ(records[i].m_name.getData(), names[job].c_str());
        EXPECT_EQ(records[i].m_state, WorkManager::HistoryDone);
        EXPECT_GE(records[i].m_time, 0);
        EXPECT_EQ(jobs[job]->getHistoryIndex(), (job % WorkManager::kHistorySize));
    }
}

TEST_F(WorkManagerTest, ShutdownStopsAndJoinsPausedIdleAndBusyWorkers)
{
    ThreadManager* threads = ThreadManager::getInstance();
    struct Case {
        const char* name;
        bool terminateFirst;
    };
    for (const Case& c : {Case{"destroy", false}, Case{"terminate, then destroy", true}}) {
        SCOPED_TRACE(c.name);
        // The manager is shared by both cases, so its retired count carries over and only the
        // increase can be checked.
        const int32_t retiredBefore = threads->getRetiredCount();
        auto pool = makePool(4);

        auto entered = makeSemaphore();
        auto proceed = makeSemaphore();
        TestJob busy(1, 0);
        busy.m_body = [&] {
            entered->signal();
            proceed->wait();
        };
        pool->addJob(&busy, false);
        ASSERT_TRUE(entered->wait());
        // Every worker paused, one of them inside a job; another job waits in the queue.
        for (int i = 0; i < 4; ++i)
            pool->setWorkerPaused(i, true);
        // Stays in the queue because every worker is paused; shutdown has to drop it without
        // running it.
        TestJob neverRun(2, 0);
        pool->addJob(&neverRun, false);
        // Lets the busy job return, so its worker can end within the stop's deadline.
        proceed->signal();

        zvtest::finishesWithin(std::chrono::seconds(60), c.name, [&] {
            if (c.terminateFirst) {
                pool->terminateWorkers();
                EXPECT_EQ(threads->getRetiredCount(), retiredBefore + 4);
                testing::internal::CaptureStderr();
                // One job is still queued and no worker is left to take it, so waiting for idle
                // would never end. The call has to log that and return.
                pool->waitUntilIdle();
                EXPECT_NE(testing::internal::GetCapturedStderr().find("no worker left"), std::string::npos);
            }
            // After terminateWorkers this must not retire the workers a second time: the increase
            // stays 4 in both cases.
            pool.reset();
        });
        EXPECT_EQ(threads->getRetiredCount(), retiredBefore + 4);
        EXPECT_TRUE(busy.isDone());
        EXPECT_FALSE(neverRun.isDone());
    }
}

// A job that ignores the stop: the pool's destruction returns at the deadline, the worker is
// named and left running, and it finishes its job on the pool it was left with.
TEST_F(WorkManagerTest, AWorkerStillInAJobAtDestructionIsLeftRunningWithThePool)
{
    // Built directly and not with makePool, which has no way to pass a clock.
    auto pool = std::make_unique<WorkManagerImpl>(2, zvtest::jumpingClock());
    auto entered = makeSemaphore();
    auto release = makeSemaphore();
    std::weak_ptr<kz::thread::Thread> worker;
    TestJob stuck(1, 0);
    stuck.m_body = [&] {
        // Taken on the worker itself, and weak, so the test does not keep the thread object alive.
        worker = kz::thread::getCurrentThread();
        entered->signal();
        release->wait();
    };
    pool->addJob(&stuck, false);
    ASSERT_TRUE(entered->wait());

    zvtest::LogCapture log;
    zvtest::finishesWithin(std::chrono::seconds(30), "the pool's destruction", [&] { pool.reset(); });
    const std::string text = log.finish();
    // Only the stuck worker is reported; the other one is idle and ends in time.
    EXPECT_EQ(zvtest::countInLog(text, "did not end within 5000 ms; it is left running"), 1) << text;
    EXPECT_NE(text.find("Thread 'Worker' ("), std::string::npos) << text;

    release->signal();
    kz::thread::ThreadRef thread = worker.lock();
    ASSERT_TRUE(thread) << "the worker's thread object is kept past the pool";
    // The worker still uses stuck and release, so it has to end before they leave this scope. It
    // also finishes the job's turn, onDone included, after the owner's pointer to the pool is
    // gone.
    EXPECT_TRUE(thread->joinFor(30000));
    EXPECT_TRUE(stuck.isDone());
    EXPECT_EQ(stuck.m_onDoneCalls.load(), 1);
}

// Shutdown's wait for the pool's jobs: a stuck job ends the wait at its deadline, named in the log
// with the job queued behind it; once the job returns, the same wait answers at once.
TEST_F(WorkManagerTest, TheBoundedIdleWaitEndsAtItsDeadlineAndNamesWhatIsStillRunning)
{
    // With one worker, the second job cannot be taken while the first is stuck, so the log must
    // name one running and one queued job.
    auto pool = std::make_unique<WorkManagerImpl>(1, zvtest::jumpingClock());
    auto entered = makeSemaphore();
    auto release = makeSemaphore();
    TestJob stuck(1, 0, nullptr, "StuckJob::run");
    stuck.m_body = [&] {
        entered->signal();
        release->wait();
    };
    TestJob behind(2, 0, nullptr, "BehindJob::run");
    pool->addJob(&stuck, false);
    ASSERT_TRUE(entered->wait());
    pool->addJob(&behind, true);

    zvtest::LogCapture log;
    // Starts as true, so only an answer of false from the wait passes the check.
    bool idle = true;
    zvtest::finishesWithin(std::chrono::seconds(30), "the bounded idle wait", [&] { idle = pool->waitUntilIdleFor(5000); });
    const std::string text = log.finish();
    EXPECT_FALSE(idle);
    EXPECT_NE(text.find("not idle within 5000 ms"), std::string::npos) << text;
    EXPECT_NE(text.find("still running: StuckJob::run"), std::string::npos) << text;
    EXPECT_NE(text.find("still queued: BehindJob::run"), std::string::npos) << text;

    release->signal();
    // Covers both jobs: the stuck one has to return and the one behind it has to run before the
    // pool counts as idle.
    EXPECT_TRUE(pool->waitUntilIdleFor(5000000));
    EXPECT_TRUE(stuck.isDone());
    EXPECT_TRUE(behind.isDone());
}

TEST_F(WorkManagerTest, UnknownWorkerIndexIsRefused)
{
    auto pool = makePool(2);
    // Two workers have the indices 0 and 1, so -1 and 2 are the nearest values outside.
    for (int32_t index : {-1, 2, 100}) {
        testing::internal::CaptureStderr();
        pool->setWorkerPaused(index, true);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("No worker"), std::string::npos) << index;
    }
    // Shows that the refused calls paused no worker: the pool still runs a job.
    TestJob job(1, 0);
    pool->addJob(&job, false);
    pool->waitUntilIdle();
    EXPECT_TRUE(job.isDone());
}

// Frames wait for some of the pool's jobs: its workers run them no lower than the thread that
// made the pool (normal priority, or what the process was started with when it cannot rise).
TEST_F(WorkManagerTest, AJobRunsAtNoLowerPriorityThanTheThreadThatMadeThePool)
{
    const int own = platform::os::getThreadPriority();
    auto pool = makePool(2);
    TestJob job(1, 0);
    // The lowest possible value, so the comparison at the end fails if the job never stored a
    // priority.
    std::atomic<int> seen{INT32_MIN};
    job.m_body = [&seen] { seen = platform::os::getThreadPriority(); };
    pool->addJob(&job, false);
    pool->waitUntilIdle();
    ASSERT_TRUE(job.isDone());
    // The bound is the lower of the two: a test thread above normal asks only for normal, and one
    // started below normal asks only for its own priority.
    EXPECT_GE(seen.load(), std::min(own, platform::os::kThreadPriorityNormal)) << "the test thread's priority " << own;
}

} // namespace
