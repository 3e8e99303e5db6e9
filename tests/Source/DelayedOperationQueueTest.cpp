/*
 * Checks the queue that holds operations in numbered rows until a pass over the row runs them:
 * order, delays, ownership, storage, refused rows and queueing from other threads. The tests queue
 * small operations that leave a trace in a log or counter, drive the passes by hand and compare
 * the trace after each step. A delay of n frames means that n passes skip the operation before one
 * runs it. An operation may queue others while it runs, and the row it picks decides whether they
 * still belong to the current processAll.
 */
#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Appends its name to a shared log when it runs and may run a follow-up action.
class Recorder : public DelayedOperation {
public:
    Recorder(std::vector<std::string>& log, std::string name, std::function<void()> then = {},
             std::atomic<int>* deleted = nullptr)
        : m_log(log), m_name(std::move(name)), m_then(std::move(then)), m_deleted(deleted)
    {
    }
    // Counts deletions, which is how the tests see whether the queue or the producer owned the
    // operation. Without a counter it does nothing.
    ~Recorder() override
    {
        if (m_deleted != nullptr)
            ++*m_deleted;
    }
    void run() override
    {
        // The name is logged before the follow-up action, so an operation comes ahead of
        // everything it queues.
        m_log.push_back(m_name);
        if (m_then)
            m_then();
    }

private:
    // A reference, so the log must still exist whenever the operation runs.
    std::vector<std::string>& m_log;
    std::string m_name;
    std::function<void()> m_then;
    std::atomic<int>* m_deleted;
};

using Log = std::vector<std::string>;

TEST(DelayedOperationQueue, DelayedOperationsKeepTheirOrderAndRunAfterTheirFrames)
{
    DelayedOperationQueue queue;
    Log log;
    queue.queueOperation(new Recorder(log, "A"), 6, 0);
    queue.queueOperation(new Recorder(log, "B"), 6, 1);
    queue.queueOperation(new Recorder(log, "C"), 6, 0);
    queue.queueOperation(new Recorder(log, "D"), 6, 2);
    queue.queueOperation(new Recorder(log, "E"), 6, 1);

    // The first pass runs A and C, whose delay is 0, and uses up one frame of the others: B and E
    // drop from 1 to 0, D from 2 to 1. Those left keep their order, so B runs before E in the
    // second pass and D follows in the third.
    queue.processRow(6);
    EXPECT_EQ(log, (Log{"A", "C"}));
    EXPECT_EQ(queue.getCount(6), 3u);
    queue.processRow(6);
    EXPECT_EQ(log, (Log{"A", "C", "B", "E"}));
    queue.processRow(6);
    EXPECT_EQ(log, (Log{"A", "C", "B", "E", "D"}));
    EXPECT_EQ(queue.getCount(6), 0u);
}

TEST(DelayedOperationQueue, FramesOfZeroOrLessKeepTheConstructorsCount)
{
    for (int frames : {0, -3}) {
        DelayedOperationQueue queue;
        Log log;
        Recorder* op = new Recorder(log, "X");
        // Set before queueing. A frames argument of 0 or -3 must not overwrite it, so the first
        // pass skips the operation and the second runs it.
        op->m_framesToWait = 1;
        queue.queueOperation(op, 2, frames);
        queue.processRow(2);
        EXPECT_TRUE(log.empty()) << frames;
        queue.processRow(2);
        EXPECT_EQ(log, (Log{"X"})) << frames;
    }
}

TEST(DelayedOperationQueue, RunsQueueIntoRowsOfTheSamePass)
{
    DelayedOperationQueue queue;
    Log log;
    // Row 0 queues into row 0 without delay (same pass), row 0 with one frame (next pass), the
    // later row 4 (same processAll) and the earlier row 0 from row 4 (next processAll).
    queue.queueOperation(new Recorder(log, "start",
                                      [&] {
                                          // Joins row 0 behind "second", which was queued before
                                          // the pass began.
                                          queue.queueOperation(new Recorder(log, "switch"), 0, 0);
                                          queue.queueOperation(new Recorder(log, "late"), 0, 1);
                                          queue.queueOperation(new Recorder(log, "load",
                                                                            [&] {
                                                                                // Row 0 has already been processed by the time row 4
                                                                                // runs, so "back" waits for the next call.
                                                                                queue.queueOperation(
                                                                                    new Recorder(log, "back"), 0, 0);
                                                                            }),
                                                               4, 0);
                                      }),
                         0, 0);
    queue.queueOperation(new Recorder(log, "second"), 0, 0);

    queue.processAll();
    EXPECT_EQ(log, (Log{"start", "second", "switch", "load"}));
    // "late" spent its single frame in the first call. It was also queued before "back", so it
    // runs first.
    queue.processAll();
    EXPECT_EQ(log, (Log{"start", "second", "switch", "load", "late", "back"}));
}

TEST(DelayedOperationQueue, OperationsKeptByTheirProducerAreNotDeletedAndMayBeQueuedAgain)
{
    std::atomic<int> deleted{0};
    Log log;
    {
        // Declared first: the queue still holds it when the queue is destroyed.
        Recorder kept(log, "kept");
        // The object lives on the stack, so the queue must not delete it, neither after a run nor
        // in its own destructor.
        kept.m_deleteAfterRun = false;
        DelayedOperationQueue queue;
        queue.queueOperation(&kept, 3, 0);
        queue.processRow(3);
        queue.queueOperation(&kept, 3, 0);
        queue.processRow(3);
        EXPECT_EQ(log, (Log{"kept", "kept"}));

        queue.queueOperation(new Recorder(log, "owned", {}, &deleted), 3, 0);
        queue.processRow(3);
        EXPECT_EQ(deleted.load(), 1);

        // Still queued at destruction: never run; deleted when the queue owns it.
        queue.queueOperation(new Recorder(log, "pending", {}, &deleted), 5, 4);
        kept.m_deleteAfterRun = false;
        queue.queueOperation(&kept, 5, 4);
    }
    // One deletion comes from "owned" after its run, the other from "pending" when the queue was
    // destroyed.
    EXPECT_EQ(deleted.load(), 2);
    // Two runs of "kept" and one of "owned"; "pending" never ran.
    EXPECT_EQ(log.size(), 2u + 1u);
}

TEST(DelayedOperationQueue, RowsGrowByDoublingAndPassesKeepTheirStorage)
{
    DelayedOperationQueue queue;
    Log log;
    // The capacity after each insertion: the third operation doubles 2 to 4, the fourth still
    // fits, and the fifth doubles 4 to 8.
    const uint32_t expected[] = {1, 2, 4, 4, 8};
    for (uint32_t i = 0; i < 5; ++i) {
        queue.queueOperation(new Recorder(log, "op"), 7, 0);
        EXPECT_EQ(queue.getCapacity(7), expected[i]) << i;
    }
    queue.processRow(7);
    EXPECT_EQ(queue.getCount(7), 0u);
    EXPECT_EQ(queue.getCapacity(7), 8u);

    // An empty row: a pass changes nothing.
    queue.processRow(1);
    EXPECT_EQ(queue.getCount(1), 0u);
    // A row that never held anything has no storage.
    EXPECT_EQ(queue.getCapacity(1), 0u);
}

TEST(DelayedOperationQueue, RowsOutsideTheTableAreRefused)
{
    std::atomic<int> deleted{0};
    DelayedOperationQueue queue;
    Log log;
    testing::internal::CaptureStderr();
    // The queue takes ownership even when it refuses the row, so both operations are deleted
    // during the call. Rows 9 and -1 try both ends of the table.
    queue.queueOperation(new Recorder(log, "lost", {}, &deleted), 9, 0);
    queue.queueOperation(new Recorder(log, "lost", {}, &deleted), -1, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_NE(err.find("row 9"), std::string::npos);
}

// Job completions on worker threads queue into row 0 while the main thread runs processAll.
class Counter : public DelayedOperation {
public:
    explicit Counter(std::atomic<int>& runs) : m_runs(runs) {}
    void run() override { ++m_runs; }

private:
    // Shared by all counters of a test, and must outlive the queue that may still hold them.
    std::atomic<int>& m_runs;
};

TEST(DelayedOperationQueue, WorkerThreadsQueueWhileProcessAllRuns)
{
    DelayedOperationQueue queue;
    std::atomic<int> runs{0};
    // Holds the producers back until all of them exist, so that they queue at the same time as
    // each other and as the passes below.
    std::atomic<bool> go{false};
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // Spreads the work over the rows with delays of 0, 1 and 2 frames.
            for (int i = 0; i < kPerThread; ++i)
                queue.queueOperation(new Counter(runs), (t + i) % DelayedOperationQueue::kMainThreadRowCount, i % 3);
        });
    go.store(true);
    int passes = 0;
    // Ends after 8000 runs. The limit on passes makes a lost operation fail the check below
    // instead of hanging the test.
    while (runs.load() < kThreads * kPerThread && passes < 1000000) {
        queue.processAll();
        ++passes;
        if (passes % 64 == 0)
            std::this_thread::yield();
    }
    // After the joins nothing can be queued any more, so the passes that follow see the final
    // contents.
    for (std::thread& producer : producers)
        producer.join();
    // The longest delay is 2 frames, so an operation queued last runs by the third pass; four are
    // enough.
    for (int i = 0; i < 4; ++i)
        queue.processAll();
    EXPECT_EQ(runs.load(), kThreads * kPerThread);
    for (int row = 0; row < DelayedOperationQueue::kMainThreadRowCount; ++row)
        EXPECT_EQ(queue.getCount(row), 0u) << row;
}

} // namespace
