/*
 * Covers the task manager with its settings, the task queue and the processors that run queued
 * tasks on threads. A manager reads its processor count from the settings when createProcessors is
 * called, and startProcessors then sets them to work on its concurrent queue. Queue tests call
 * take on the test's own thread, with a ThreadLife that can carry a stop request. Tasks sharing a
 * serial lock form a group, of which one may run at a time. Processor tests need a ThreadManager
 * instance, and the last ones destroy an owner while its task is still stuck in run.
 */
#include "kz/thread/kzTaskManager.h"
#include "kz/thread/kzTaskProcessor.h"
#include "kz/thread/kzThreadManager.h"

#include "ThreadTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShutdownWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::thread::SpinCriticalSection;
using kz::thread::Task;
using kz::thread::TaskManager;
using kz::thread::TaskProcessor;
using kz::thread::TaskQueue;
using kz::thread::ThreadLife;

class CountingTask : public Task {
public:
    void run() override { m_runs.fetch_add(1); }
    std::atomic<int> m_runs{0};
};

// --- The manager ----------------------------------------------------------------------------

TEST(TaskManager, RefusesEveryTaskWithOneWarningEach)
{
    TaskManager manager;
    CountingTask task;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manager.addTask(&task));
    EXPECT_FALSE(manager.addTask(&task));
    // Even null gets the same answer and the same warning: the refusal does not depend on the
    // task.
    EXPECT_FALSE(manager.addTask(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Task pool exhausted -- could not create concurrent task\n"
              "Task pool exhausted -- could not create concurrent task\n"
              "Task pool exhausted -- could not create concurrent task\n");
    EXPECT_EQ(task.m_runs.load(), 0);
    EXPECT_EQ(manager.getConcurrentQueue().getCount(), 0);
    EXPECT_EQ(manager.getSerialQueue().getCount(), 0);
}

TEST(TaskManager, CreatesTheConfiguredNumberOfProcessorsUnstarted)
{
    struct Case {
        const char* value; // null: never set
        int processors;
    };
    // An unset value and a negative one both give no processors, so a manager has none unless its
    // settings ask for them.
    for (Case c : {Case{nullptr, 0}, Case{"0", 0}, Case{"3", 3}, Case{"1", 1}, Case{"-2", 0}}) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        TaskManager manager;
        if (c.value != nullptr)
            manager.getSettings().setEntry("option", "numconcurrentprocessors", c.value);
        manager.createProcessors();
        ASSERT_EQ(manager.getProcessorCount(), c.processors);
        for (int i = 0; i < c.processors; ++i) {
            EXPECT_EQ(manager.getProcessor(i)->getState(), TaskProcessor::StateCreated);
            EXPECT_FALSE(manager.getProcessor(i)->isRunning());
            EXPECT_EQ(manager.getProcessor(i)->getQueue(), &manager.getConcurrentQueue());
        }
        // A second call makes no more than the setting asks for.
        manager.createProcessors();
        EXPECT_EQ(manager.getProcessorCount(), c.processors);
    }
}

TEST(TaskManager, SettingsPrintTheOptionsAndRejectUnknownOnes)
{
    TaskManager manager;
    TaskManager::Settings& settings = manager.getSettings();
    {
        kz::String out;
        settings.toString(out);
        // Before the first entry the option list is empty. Setting any option brings in others
        // with the value 0, as OptionNumSerialProcessors shows below.
        EXPECT_STREQ(out.getData(), "Options: { }; ");
    }
    // The group name is accepted both as "options" and as "option".
    settings.setEntry("options", "maxnumtasks", "64");
    settings.setEntry("option", "numconcurrentprocessors", "2");
    kz::String out;
    settings.toString(out);
    EXPECT_STREQ(out.getData(),
                 "Options: { OptionNumConcurrentProcessors=2 OptionNumSerialProcessors=0 OptionMaxNumTasks=64 }; ");

    testing::internal::CaptureStderr();
    settings.setEntry("option", "numworkers", "5");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid setting 'option' (tried to set numworkers=5)\n");
    EXPECT_EQ(kz::Settings::optionAt(settings.m_options, TaskManager::Settings::OptionMaxTaskSize).value, 0);
}

// A configuration loader as the manager uses one: by section name.
struct FakeLoader {
    bool loadSettings(const char* section, kz::Settings* settings)
    {
        m_section = section;
        // The entry is made before the answer is returned, so the value 4 is in the settings even
        // when the loader then reports failure. registerSettings only passes that answer on.
        settings->setEntry("option", "numconcurrentprocessors", "4");
        return m_answer;
    }
    std::string m_section;
    bool m_answer = true;
};

TEST(TaskManager, RegistersItsSettingsUnderTheTaskManagerSection)
{
    TaskManager manager;
    FakeLoader loader;
    EXPECT_TRUE(manager.registerSettings(loader));
    EXPECT_EQ(loader.m_section, "taskmanager");
    loader.m_answer = false;
    EXPECT_FALSE(manager.registerSettings(loader));
    manager.createProcessors();
    EXPECT_EQ(manager.getProcessorCount(), 4);
}

// --- Queues ---------------------------------------------------------------------------------

TEST(TaskQueue, DoublesWhenFullAndKeepsTheOrder)
{
    TaskQueue queue(8);
    std::vector<std::unique_ptr<CountingTask>> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(std::make_unique<CountingTask>());
    // Seven tasks fit into a capacity of 8 and the eighth push doubles it to 16, so the ring grows
    // before its last slot is used.
    for (int i = 0; i < 7; ++i)
        queue.push(tasks[i].get());
    EXPECT_EQ(queue.getCapacity(), 8);
    queue.push(tasks[7].get());
    EXPECT_EQ(queue.getCapacity(), 16);
    EXPECT_EQ(queue.getCount(), 8);
    EXPECT_EQ(queue.getAvailable(), 8);

    ThreadLife taker;
    for (int i = 0; i < 8; ++i) {
        Task* taken = nullptr;
        // The queue was filled beforehand, so take finds a task at once and never has to wait on
        // this single thread.
        ASSERT_EQ(queue.take(taken, taker), 1);
        EXPECT_EQ(taken, tasks[i].get());
    }
    EXPECT_EQ(queue.getAvailable(), 0);
}

TEST(TaskQueue, ATaskOfABusyGroupGoesBehindTheNextOne)
{
    SpinCriticalSection group;
    CountingTask first, second, loose;
    first.setSerialLock(&group);
    second.setSerialLock(&group);
    TaskQueue queue(8);
    queue.push(&first);
    queue.push(&second);
    queue.push(&loose);

    ThreadLife taker;
    Task* taken = nullptr;
    ASSERT_EQ(queue.take(taken, taker), 1);
    EXPECT_EQ(taken, &first);
    EXPECT_EQ(group.getLocked(), 1);

    // first has entered the group when it was taken, so second cannot be claimed. It moves behind
    // loose, which is handed out instead, and remains as the one task counted.
    ASSERT_EQ(queue.take(taken, taker), 1);
    EXPECT_EQ(taken, &loose);
    EXPECT_EQ(queue.getCount(), 1);

    // The group's task is taken once the group is free again.
    group.leave();
    ASSERT_EQ(queue.take(taken, taker), 1);
    EXPECT_EQ(taken, &second);
    EXPECT_EQ(group.getLocked(), 1);
    group.leave();
}

TEST(TaskQueue, AWaitingTakerLeavesEmptyHandedWhenToldToStop)
{
    TaskQueue queue(4);
    ThreadLife taker;
    // Asked for before take is called: with an empty queue and no stop request the call would wait
    // for a task that nobody pushes.
    taker.requestStop();
    Task* taken = nullptr;
    EXPECT_EQ(queue.take(taken, taker), 0);
    EXPECT_EQ(taken, nullptr);

    // Also while every queued task waits for a busy group; the task stays claimable.
    SpinCriticalSection group;
    group.enter();
    CountingTask blocked;
    blocked.setSerialLock(&group);
    queue.push(&blocked);
    EXPECT_EQ(queue.take(taken, taker), 0);
    // Still 1 after the failed take: a claim on a task that could not be handed out is given back,
    // or no later taker would come for it.
    EXPECT_EQ(queue.getAvailable(), 1);
    EXPECT_EQ(queue.getCount(), 1);
    group.leave();
    // The stop request would otherwise still stand for the next take, which is meant to succeed
    // now that the group is free.
    taker.clearStop();
    ASSERT_EQ(queue.take(taken, taker), 1);
    EXPECT_EQ(taken, &blocked);
    group.leave();
}

// --- Processors -----------------------------------------------------------------------------

class TaskProcessorTest : public testing::Test {
protected:
    // Processors get their threads through this one instance. It is made and destroyed around each
    // test, so the plain TaskProcessor test at the end finds none.
    void SetUp() override { kz::thread::ThreadManager::createInstance(); }
    void TearDown() override { kz::thread::ThreadManager::destroyInstance(); }
};

// Counts itself in and out of run and signals when done.
class GroupTask : public Task {
public:
    GroupTask(std::atomic<int>* inside, std::atomic<int>* overlaps, kz::thread::Semaphore* done)
        : m_inside(inside), m_overlaps(overlaps), m_done(done)
    {
    }
    void run() override
    {
        // fetch_add returns the count before the addition, so anything but 0 means that another
        // task with the same counter is inside run at this moment.
        if (m_inside->fetch_add(1) != 0)
            m_overlaps->fetch_add(1);
        // Long enough for the other processor to try the group meanwhile.
        for (int i = 0; i < 20000; ++i)
            m_spin.fetch_add(1, std::memory_order_relaxed);
        m_inside->fetch_sub(1);
        m_runs.fetch_add(1);
        // Comes last, so a test that has waited for all signals finds the run counts complete. The
        // processor still has work to do on the task after run returns.
        m_done->signal();
    }
    std::atomic<int>* m_inside;
    std::atomic<int>* m_overlaps;
    kz::thread::Semaphore* m_done;
    std::atomic<int> m_spin{0};
    std::atomic<int> m_runs{0};
};

TEST_F(TaskProcessorTest, TasksOfOneGroupNeverOverlapAndTasksAreResetOrKept)
{
    auto done = threadtest::makeSemaphore();
    std::atomic<int> inside{0}, overlaps{0}, looseInside{0}, looseOverlaps{0};
    SpinCriticalSection group;
    std::vector<std::unique_ptr<GroupTask>> tasks;
    // Declared after the semaphore, the group and the tasks, so that it is destroyed before them
    // if an assertion leaves the test early.
    auto manager = std::make_unique<TaskManager>();
    manager->getSettings().setEntry("option", "numconcurrentprocessors", "2");
    manager->createProcessors();
    manager->startProcessors();

    for (int i = 0; i < 40; ++i) {
        // Three of four tasks share the group: indices 0, 1 and 2 do, 3 does not. The loose ones
        // count in counters of their own, because they may overlap and are not checked for it.
        const bool grouped = i % 4 != 3;
        tasks.push_back(std::make_unique<GroupTask>(grouped ? &inside : &looseInside,
                                                    grouped ? &overlaps : &looseOverlaps, done.get()));
        if (grouped)
            tasks.back()->setSerialLock(&group);
        // Even indices are kept and odd ones reset, which crosses with the grouping: task 1 is
        // grouped and reset, task 2 grouped and kept, task 3 loose and reset. Lock and flags are
        // set before the push, since a processor may take the task right after it.
        if (i % 2 == 0)
            tasks.back()->setFlags(Task::kFlagKeep);
        manager->getConcurrentQueue().push(tasks.back().get());
    }
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(done->waitFor(30000)) << "task " << i;
    manager->stopProcessors();
    // Joins the processors: every task has been kept or reset by then.
    manager.reset();

    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(group.getLocked(), 0);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(tasks[i]->m_runs.load(), 1) << "task " << i;
        if (i % 2 == 0) {
            // A kept task ends as done with its flag still set. A reset one is free again and has
            // lost its flags and its serial lock.
            EXPECT_EQ(tasks[i]->getState(), Task::StateDone);
            EXPECT_EQ(tasks[i]->getFlags(), Task::kFlagKeep);
        } else {
            EXPECT_EQ(tasks[i]->getState(), Task::StateFree);
            EXPECT_EQ(tasks[i]->getFlags(), 0u);
            EXPECT_EQ(tasks[i]->getSerialLock(), nullptr);
        }
    }
}

TEST_F(TaskProcessorTest, AnIdleStartedProcessorStopsAndIsJoinedOnDestruction)
{
    TaskQueue queue(4);
    auto processor = std::make_unique<TaskProcessor>(&queue);
    ASSERT_TRUE(processor->start());
    EXPECT_TRUE(processor->isRunning());
    // A second start while the thread runs is refused.
    EXPECT_FALSE(processor->start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the thread sleeps in the queue, so that the destruction below has to wake it.
    // The deadline turns a processor that never gets there into a failed check.
    while (processor->getState() != TaskProcessor::StateWaiting && std::chrono::steady_clock::now() < deadline)
        kz::thread::sleep(1);
    EXPECT_EQ(processor->getState(), TaskProcessor::StateWaiting);
    // Stops the waiting thread and joins it; a hang here fails the test by its time-out.
    processor.reset();
}

// Runs until the test lets it go, whatever its processor is asked; notes its thread without
// holding it.
class StuckTask : public Task {
public:
    void run() override
    {
        m_thread = kz::thread::getCurrentThread();
        // Sent after m_thread has been stored, so a test that has waited for this signal can read
        // the pointer.
        m_entered->signal();
        m_release->wait();
    }
    std::weak_ptr<kz::thread::Thread> m_thread;
    std::unique_ptr<kz::thread::Semaphore> m_entered = threadtest::makeSemaphore();
    std::unique_ptr<kz::thread::Semaphore> m_release = threadtest::makeSemaphore();
};

// The owner's destruction has returned with the stuck task's thread left running: once let go,
// the thread finishes the task's turn on what was kept for it (the group let go on the queue, the
// task reset) and ends.
void expectLeftRunningThenEnds(const std::string& log, StuckTask& task, SpinCriticalSection& group)
{
    // Exactly one message is expected, also for the manager with two processors: the idle one must
    // end in time and only the stuck one is reported.
    EXPECT_EQ(zvtest::countInLog(log, "did not end within 5000 ms; it is left running"), 1) << log;
    task.m_release->signal();
    kz::thread::ThreadRef thread = task.m_thread.lock();
    ASSERT_TRUE(thread) << "the thread object is kept past its owner";
    // The state and the group are read only after the thread has ended, because it resets the task
    // and leaves the group after run returns.
    EXPECT_TRUE(thread->joinFor(30000));
    EXPECT_EQ(task.getState(), Task::StateFree);
    EXPECT_EQ(group.getLocked(), 0);
}

TEST_F(TaskProcessorTest, ATaskOutlastingTheDeadlineLeavesItsThreadRunningWithItsLoop)
{
    // Outlives the thread: the test waits for its end.
    TaskQueue queue(4);
    SpinCriticalSection group;
    StuckTask task;
    task.setSerialLock(&group);
    auto processor = std::make_unique<TaskProcessor>(&queue, zvtest::jumpingClock());
    ASSERT_TRUE(processor->start());
    queue.push(&task);
    // Destroying the processor before the task is inside run would only stop an idle thread, so
    // the test waits for the entry first.
    ASSERT_TRUE(task.m_entered->wait());

    // Opened before the destruction, since that is when the message about the thread left running
    // is written.
    zvtest::LogCapture log;
    zvtest::finishesWithin(std::chrono::seconds(30), "the processor's destruction", [&] { processor.reset(); });
    expectLeftRunningThenEnds(log.finish(), task, group);
}

TEST_F(TaskProcessorTest, AManagerWhoseProcessorIsLeftRunningKeepsItsQueues)
{
    SpinCriticalSection group;
    StuckTask task;
    task.setSerialLock(&group);
    auto manager = std::make_unique<TaskManager>(zvtest::jumpingClock());
    manager->getSettings().setEntry("option", "numconcurrentprocessors", "2");
    manager->createProcessors();
    manager->startProcessors();
    // This queue belongs to the manager. After manager.reset() the stuck thread still lets go of
    // the group on it, so the queue has to live on until that thread ends.
    manager->getConcurrentQueue().push(&task);
    ASSERT_TRUE(task.m_entered->wait());

    zvtest::LogCapture log;
    zvtest::finishesWithin(std::chrono::seconds(30), "the manager's destruction", [&] { manager.reset(); });
    expectLeftRunningThenEnds(log.finish(), task, group);
}

TEST(TaskProcessor, StartWithoutAThreadManagerFails)
{
    ASSERT_EQ(kz::thread::ThreadManager::getInstance(), nullptr);
    TaskQueue queue(4);
    TaskProcessor processor(&queue);
    // The failure may write to stderr; the text is captured and dropped, and only the result and
    // the unchanged state are checked.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(processor.start());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(processor.isRunning());
    EXPECT_EQ(processor.getState(), TaskProcessor::StateCreated);
}

} // namespace
