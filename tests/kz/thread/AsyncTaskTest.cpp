/*
 * Steps AsyncTaskQueue by hand with scripted tasks and checks which calls they receive. The queue
 * is given raw pointers, so a test keeps its tasks alive itself and can read their final state
 * after they have left. One process call does one step on the front task: its start, one update,
 * or its removal once finished. Processing stays on the test's thread; only pushing is also tried
 * from others.
 */
#include "kz/thread/kzAsyncTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kz::thread::AsyncTask;
using kz::thread::AsyncTaskQueue;

// Sets the state its script asks for at start and after a number of updates, and writes every
// call into a journal shared by the tasks of a test.
class ScriptedTask : public AsyncTask {
public:
    // With the defaults start leaves the state alone and the first update ends the task as done,
    // because one update already reaches a threshold of 0. The journal is not owned and may be
    // null, which turns recording off.
    ScriptedTask(std::string name, std::vector<std::string>* journal, int32_t stateAfterStart = StateNew,
                 int updatesToFinish = 0, int32_t finalState = StateDone)
        : m_name(std::move(name)),
          m_journal(journal),
          m_stateAfterStart(stateAfterStart),
          m_updatesToFinish(updatesToFinish),
          m_finalState(finalState)
    {
    }

    void start() override
    {
        ++m_starts;
        if (m_journal != nullptr)
            m_journal->push_back(m_name + ".start");
        // StateNew stands for "set nothing"; the queue is then expected to move the task on to
        // StateRunning itself.
        if (m_stateAfterStart != StateNew)
            setState(m_stateAfterStart);
    }

    void update() override
    {
        ++m_updates;
        if (m_journal != nullptr)
            m_journal->push_back(m_name + ".update");
        if (m_updates >= m_updatesToFinish)
            setState(m_finalState);
    }

    std::string m_name;
    std::vector<std::string>* m_journal;
    int32_t m_stateAfterStart;
    int m_updatesToFinish;
    int32_t m_finalState;
    int m_starts = 0;
    int m_updates = 0;
};

TEST(AsyncTaskTest, ATaskGoesThroughItsStatesOneProcessAtATime)
{
    struct Case {
        const char* name;
        int32_t stateAfterStart;
        int updatesToFinish;
        int32_t finalState;
        int expectedUpdates;
        int processesToLeave;
    };
    // Besides its updates a task needs one process call for start and one for its removal: three
    // updates give 1 + 3 + 1 = 5 calls, a task finished inside start gives 1 + 0 + 1 = 2.
    const Case cases[] = {
        {"done after three updates", AsyncTask::StateNew, 3, AsyncTask::StateDone, 3, 5},
        {"failed after one update", AsyncTask::StateNew, 1, AsyncTask::StateFailed, 1, 3},
        {"done inside start", AsyncTask::StateDone, 0, AsyncTask::StateDone, 0, 2},
        {"failed inside start", AsyncTask::StateFailed, 0, AsyncTask::StateFailed, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsyncTaskQueue queue;
        ScriptedTask task("t", nullptr, c.stateAfterStart, c.updatesToFinish, c.finalState);
        queue.push(&task);

        int processes = 0;
        // The bound of 100 turns a task that never leaves into a wrong count instead of a hang.
        while (!queue.isEmpty() && processes < 100) {
            EXPECT_TRUE(queue.process());
            ++processes;
            if (processes == 1 && c.stateAfterStart == AsyncTask::StateNew) {
                EXPECT_EQ(task.getState(), AsyncTask::StateRunning);
            }
        }
        EXPECT_EQ(processes, c.processesToLeave);
        EXPECT_EQ(task.m_starts, 1);
        EXPECT_EQ(task.m_updates, c.expectedUpdates);
        EXPECT_EQ(task.getState(), c.finalState);
    }
}

TEST(AsyncTaskTest, TasksRunOneAfterAnotherInQueueOrderAndAreNotDeleted)
{
    std::vector<std::string> journal;
    // Room for 2 is too little for three tasks, so the order is checked across a growth of the
    // ring.
    AsyncTaskQueue queue(2);
    auto first = std::make_unique<ScriptedTask>("a", &journal, AsyncTask::StateNew, 2);
    auto second = std::make_unique<ScriptedTask>("b", &journal, AsyncTask::StateDone);
    auto third = std::make_unique<ScriptedTask>("c", &journal, AsyncTask::StateNew, 1, AsyncTask::StateFailed);
    queue.push(first.get());
    queue.push(second.get());
    queue.push(third.get());
    EXPECT_EQ(queue.getCount(), 3);
    EXPECT_GE(queue.getCapacity(), 4) << "the ring doubles when it is full";

    for (int i = 0; i < 20 && !queue.isEmpty(); ++i)
        queue.process();

    // b is finished by its own start and so gets no update. Each task starts only after the one
    // before it has ended.
    const std::vector<std::string> expected = {"a.start", "a.update", "a.update", "b.start", "c.start", "c.update"};
    EXPECT_EQ(journal, expected);
    // The owner still holds its tasks and sees how each ended.
    EXPECT_EQ(first->getState(), AsyncTask::StateDone);
    EXPECT_EQ(second->getState(), AsyncTask::StateDone);
    EXPECT_EQ(third->getState(), AsyncTask::StateFailed);
}

TEST(AsyncTaskTest, AnEmptyQueueProcessesAndPopsNothing)
{
    AsyncTaskQueue queue;
    EXPECT_TRUE(queue.process());
    EXPECT_TRUE(queue.isEmpty());

    ScriptedTask sentinel("s", nullptr);
    // Points at a real task beforehand, to show that a failed pop writes null instead of leaving
    // the argument alone.
    AsyncTask* out = &sentinel;
    EXPECT_EQ(queue.pop(out), 0);
    EXPECT_EQ(out, nullptr);
    // A pop on the empty ring must not have moved its head past its tail.
    EXPECT_EQ(queue.getCount(), 0);

    ScriptedTask task("t", nullptr);
    queue.push(&task);
    EXPECT_EQ(queue.pop(out), 1);
    EXPECT_EQ(out, &task);
    EXPECT_EQ(task.m_starts, 0) << "pop only removes";
}

TEST(AsyncTaskTest, CopyingATaskCopiesItsState)
{
    ScriptedTask task("t", nullptr);
    task.setState(AsyncTask::StateFailed);
    ScriptedTask copy(task);
    EXPECT_EQ(copy.getState(), AsyncTask::StateFailed);
    ScriptedTask other("o", nullptr);
    other = task;
    EXPECT_EQ(other.getState(), AsyncTask::StateFailed);
    EXPECT_TRUE(other.isFinished());
}

TEST(AsyncTaskTest, TasksPushedFromManyThreadsAreAllProcessed)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::unique_ptr<ScriptedTask>> tasks;
    for (int i = 0; i < kThreads * kPerThread; ++i)
        tasks.push_back(std::make_unique<ScriptedTask>("t", nullptr, AsyncTask::StateNew, 1));

    AsyncTaskQueue queue(1);
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t) {
        pushers.emplace_back([&queue, &tasks, t] {
            // Each thread pushes its own block of a vector that no longer changes: thread 2 covers
            // the indices 1000 to 1499.
            for (int i = 0; i < kPerThread; ++i)
                queue.push(tasks[t * kPerThread + i].get());
        });
    }
    // Processing runs while the pushers grow the ring under it.
    int finished = 0;
    for (bool pushing = true; pushing || !queue.isEmpty();) {
        queue.process();
        // An empty queue may only mean that the pushers are slower, so they are joined first. No
        // push can follow after that, and the loop drains what arrived meanwhile until isEmpty is
        // final.
        if (pushing && queue.isEmpty()) {
            for (std::thread& pusher : pushers)
                pusher.join();
            pushing = false;
        }
    }
    for (const auto& task : tasks) {
        // start and update ran on this thread, so the plain counters can be read without a lock.
        if (task->getState() == AsyncTask::StateDone && task->m_starts == 1 && task->m_updates == 1)
            ++finished;
    }
    EXPECT_EQ(finished, kThreads * kPerThread);
}

} // namespace
