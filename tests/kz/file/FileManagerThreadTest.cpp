/*
 * Exercises the file manager's request thread through its public interface: queuing, service
 * order, cancelling, completions, growth, waiting, shutdown, and files whose operations are
 * carried to that thread. A request's callback runs execute on the file manager thread; if that
 * answers true, onComplete runs later, when the thread that queued it calls
 * dispatchCompletedCallbacks. Tests needing a known queue first park the thread in a GateCallback,
 * queue their requests, open the gate and wait for the queue to drain. Most callbacks are locals
 * declared after the manager, so they are destroyed before it: waitForAllRequests has to come
 * before the end of such a scope.
 */
#include "FileManagerTestSupport.h"

#include "kz/base/kzTime.h"
#include "kz/file/kzFileOperationCallback.h"
#include "kz/file/kzFileRequest.h"
#include "kz/file/kzManagerFile.h"
#include "kz/thread/kzThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using kz::file::File;
using kz::file::FileManagerImpl;
using kz::file::FileOperationCallback;
using kz::file::ManagerFile;
using kz::file::MemoryFile;

namespace {

// Holds the file manager thread inside its execute until released, so that what is queued
// meanwhile waits in the queue.
class GateCallback : public FileOperationCallback {
public:
    // The position is what the scheduler sees as the last one served once the gate has run, so a
    // test can set the point from which distances to the queued requests are measured.
    explicit GateCallback(int32_t position = 0) : m_position(position) {}

    // Announces that the thread has arrived, then sleeps until open is called. The wait releases
    // the mutex, which is what lets waitUntilEntered and open get in meanwhile.
    bool execute(void*, uint32_t) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        // Both waits share one condition variable, hence notify_all and a predicate of its own for
        // each wait.
        m_changed.notify_all();
        // The flag is tested before sleeping, so a gate opened early does not block and the
        // wake-up cannot be lost.
        m_changed.wait(lock, [this] { return m_open; });
        // False means no completion is wanted, so a gate adds nothing to the counts returned by
        // dispatchCompletedCallbacks.
        return false;
    }
    int32_t getPosition() override { return m_position; }

    // After this returns, the gate's request has left the queue and the thread is busy. Requests
    // queued from then on stay in place, which makes getRequestCount and cancelRequest
    // predictable. Without this call the thread could serve a request before the test had queued
    // the rest.
    void waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    // Opening is permanent: m_open is not set back, so a gate serves for a single hold.
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    int32_t m_position;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// Records the order in which requests are served.
class Journal {
public:
    // Called from execute on the file manager thread while the journal belongs to the test's
    // thread, hence the lock.
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Notes what the file manager did with a callback: how often, on which thread, with which buffer
// and count, and whether it was busy at the time. The notes other than the two counters are plain
// fields, so a test reads them after waitForAllRequests or a join, not while the request may still
// be running.
class RecordingCallback : public FileOperationCallback {
public:
    // The journal may be null when the order does not matter. With notify set, execute asks for
    // onComplete, and the callback must then stay alive until the thread that queued it has
    // dispatched.
    RecordingCallback(Journal* journal, std::string name, int32_t position = 0, bool notify = false)
        : m_journal(journal), m_name(std::move(name)), m_position(position), m_notify(notify)
    {
    }

    // Runs on the file manager thread. The busy state is sampled here because it is expected to be
    // true during the run and false once the request is finished.
    bool execute(void* buffer, uint32_t bytes) override
    {
        m_executeThread = std::this_thread::get_id();
        m_busyInExecute = isBusy();
        m_buffer = buffer;
        m_bytes = bytes;
        ++m_executions;
        if (m_journal)
            m_journal->add(m_name);
        return m_notify;
    }
    // Returning false vetoes the cancel and leaves the request queued. The count separates a
    // callback that was asked and refused from one that was not asked at all.
    bool cancel() override
    {
        m_busyInCancel = isBusy();
        ++m_cancels;
        return m_allowCancel;
    }
    // Runs inside dispatchCompletedCallbacks; the recorded thread id lets tests prove that it is
    // the queuing thread.
    void onComplete() override
    {
        m_completeThread = std::this_thread::get_id();
        ++m_completions;
    }
    int32_t getPosition() override { return m_position; }

    Journal* m_journal;
    std::string m_name;
    int32_t m_position;
    bool m_notify;
    bool m_allowCancel = true;
    // Atomic because the writer and the reader can be different threads: executions are counted on
    // the file manager thread and completions on the thread that queued.
    std::atomic<int> m_executions{0};
    std::atomic<int> m_completions{0};
    int m_cancels = 0;
    bool m_busyInExecute = false;
    bool m_busyInCancel = false;
    void* m_buffer = nullptr;
    uint32_t m_bytes = 0;
    std::thread::id m_executeThread;
    std::thread::id m_completeThread;
};

// A memory file of zeroes whose reads are journalled and whose disk position is fixed.
class PositionedFile : public MemoryFile {
public:
    // The size is given both as content and as capacity, so a read of up to that many bytes can be
    // filled. The optional counter must outlive the file, since the destructor increments it.
    PositionedFile(uint32_t size, int32_t diskPosition, std::atomic<int>* deletions = nullptr)
        : MemoryFile(nullptr, static_cast<int32_t>(size), static_cast<int32_t>(size), kz::file::FILE_MODE_READ,
                     nullptr),
          m_diskPosition(diskPosition),
          m_deletions(deletions)
    {
    }
    // Counts destructions, so a test can tell a file deleted exactly once from one leaked or still
    // waiting. The counter is atomic because the deletion may happen on another thread.
    ~PositionedFile() override
    {
        if (m_deletions)
            ++*m_deletions;
    }
    // Gives the scheduler a chosen position instead of one derived from real storage, which makes
    // the service order repeatable.
    int32_t getDiskPosition() override { return m_diskPosition; }

private:
    int32_t m_diskPosition;
    std::atomic<int>* m_deletions;
};

// Whole milliseconds since an earlier counter value. Multiplying before dividing keeps the
// fraction of a second: at 1000000 ticks a second, 30500 ticks give 30500000 / 1000000 = 30,
// whereas dividing first would give 0. The start must not lie in the future, as the subtraction is
// unsigned.
uint64_t elapsedMs(uint64_t start)
{
    return (platform::os::queryPerformanceCounter() - start) * 1000 / platform::os::queryPerformanceFrequency();
}

// --- Scheduling -----------------------------------------------------------------------------

struct QueuedItem {
    const char* name;
    int32_t position; // callback requests
    uint32_t readSize; // read requests when not 0 (they carry position 0)
};

// One scenario: where the gate leaves the last served position, what is queued behind it, and the
// names in the order they should be served.
struct OrderCase {
    const char* title;
    int32_t gatePosition;
    std::vector<QueuedItem> queued;
    std::vector<std::string> served;
};

TEST(FileManagerThreadTest, ServesTheCheapestRequestFirst)
{
    // Distances are counted from the gate. From 1000000, "near" at 1000100 is 100 away and "far"
    // at 50 is 999950 away. From 500, "below" and "above" are both 100 away; "at" is served first
    // and leaves the position at 500, so the tie remains and queue order settles it.
    const std::vector<OrderCase> cases = {
        {"larger read first", 0, {{"small", 0, 100}, {"large", 0, 4000}}, {"large", "small"}},
        {"nearest to the last position", 1000000, {{"far", 50, 0}, {"near", 1000100, 0}}, {"near", "far"}},
        {"equal costs keep queue order", 500, {{"below", 400, 0}, {"above", 600, 0}, {"at", 500, 0}},
         {"at", "below", "above"}},
        {"size outweighs distance", 0, {{"callback", 10, 0}, {"read", 0, 50}}, {"read", "callback"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new manager for each case, so that the last position and the queue of one case cannot
        // influence the next.
        FileManagerImpl manager;
        Journal journal;
        GateCallback gate(c.gatePosition);
        manager.queueRequest(&gate);
        gate.waitUntilEntered();

        // These three own what the queued requests point to and must live until waitForAllRequests
        // has returned. Growing the outer vectors is harmless: the callbacks and files are held by
        // pointer, and moving an inner buffer keeps its storage where it was.
        std::vector<std::unique_ptr<RecordingCallback>> callbacks;
        std::vector<std::unique_ptr<File>> files;
        std::vector<std::vector<char>> buffers;
        for (const QueuedItem& item : c.queued) {
            callbacks.push_back(std::make_unique<RecordingCallback>(&journal, item.name, item.position));
            // A size of 0 marks a plain callback request, placed by the callback's own position;
            // otherwise a file at disk position 0 is read.
            if (item.readSize == 0) {
                manager.queueRequest(callbacks.back().get());
                continue;
            }
            files.push_back(std::make_unique<PositionedFile>(item.readSize, 0));
            buffers.emplace_back(item.readSize);
            manager.queueRead(files.back().get(), callbacks.back().get(), buffers.back().data(), item.readSize);
        }
        // The gate's request is not counted, having been taken off the queue when the thread
        // entered it.
        EXPECT_EQ(c.queued.size(), manager.getRequestCount());
        gate.open();
        manager.waitForAllRequests();
        EXPECT_EQ(c.served, journal.entries());
        EXPECT_EQ(0u, manager.getRequestCount());
    }
}

TEST(FileManagerThreadTest, ReadsAndWritesReportTheirByteCounts)
{
    FileManagerImpl manager;
    const std::string text = "file manager thread";
    // The file works directly on the string's bytes. The const_cast is acceptable because the file
    // is opened for reading and the test does not write to it.
    MemoryFile source(const_cast<char*>(text.data()), static_cast<int32_t>(text.size()),
                      static_cast<int32_t>(text.size()), kz::file::FILE_MODE_READ, nullptr);
    MemoryFile target(nullptr, 0, 8, kz::file::FILE_MODE_WRITE, nullptr);
    char buffer[64] = {};
    RecordingCallback read(nullptr, "read");
    RecordingCallback write(nullptr, "write");
    // Asks for 64 bytes from a file of 19: the callback must be told 19, the count delivered.
    manager.queueRead(&source, &read, buffer, sizeof(buffer));
    manager.waitForAllRequests();
    EXPECT_EQ(text.size(), read.m_bytes);
    EXPECT_EQ(buffer, read.m_buffer);
    EXPECT_EQ(text, std::string(buffer, read.m_bytes));
    EXPECT_TRUE(read.m_busyInExecute);
    EXPECT_FALSE(read.isBusy());

    // The target holds 8 bytes: the count is what the file took, not what was asked.
    manager.queueWrite(&target, &write, text.data(), static_cast<uint32_t>(text.size()));
    // Exercises the path where a transfer is served with nobody to report to; the wait below still
    // has to cover it.
    manager.queueRead(&source, nullptr, buffer, 4); // no callback to tell
    manager.waitForAllRequests();
    EXPECT_EQ(8u, write.m_bytes);
    EXPECT_EQ(0, std::memcmp(target.getBlock(), text.data(), 8));
}

// --- Completion on the owner thread ---------------------------------------------------------

TEST(FileManagerThreadTest, CompletionsRunOnTheThreadThatQueued)
{
    // Two threads queue on the same manager, and each must get back its own callbacks and no
    // others. The stages hold the owner thread between having its request served and dispatching
    // it, so that the main thread can check that the completion stays pending meanwhile.
    FileManagerImpl manager;
    RecordingCallback mine(nullptr, "mine", 0, true);
    RecordingCallback quiet(nullptr, "quiet", 0, false);
    RecordingCallback theirs(nullptr, "theirs", 0, true);
    manager.queueRequest(&mine);
    manager.queueRequest(&quiet);

    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0; // 1: theirs queued and served; 2: dispatch now
    int theirDispatch = -1;
    std::thread::id ownerId;
    std::thread owner([&] {
        ownerId = std::this_thread::get_id();
        manager.queueRequest(&theirs);
        manager.waitForAllRequests();
        // Setting the stage under the mutex also publishes ownerId, written earlier on this
        // thread, to the main thread, which reads it after seeing stage 1.
        std::unique_lock<std::mutex> lock(mutex);
        stage = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return stage == 2; });
        // The lock is released first, so that no completion runs while the test's mutex is held.
        lock.unlock();
        theirDispatch = manager.dispatchCompletedCallbacks();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stage == 1; });
    }
    manager.waitForAllRequests();

    // Executes ran on the file manager thread, never on a queuing thread.
    for (RecordingCallback* callback : {&mine, &quiet, &theirs}) {
        EXPECT_EQ(1, callback->m_executions.load()) << callback->m_name;
        EXPECT_NE(std::this_thread::get_id(), callback->m_executeThread) << callback->m_name;
        EXPECT_NE(ownerId, callback->m_executeThread) << callback->m_name;
    }
    // Requests from different threads are served by one and the same thread.
    EXPECT_EQ(mine.m_executeThread, theirs.m_executeThread);

    // A thread with nothing of its own completed runs nothing and leaves the others in place.
    int strangerDispatch = -1;
    std::thread stranger([&] { strangerDispatch = manager.dispatchCompletedCallbacks(); });
    stranger.join();
    EXPECT_EQ(0, strangerDispatch);
    EXPECT_EQ(0, mine.m_completions.load());
    EXPECT_EQ(0, theirs.m_completions.load());

    // One and not two: "quiet" was also queued here but answered false, and "theirs" belongs to
    // the other thread.
    EXPECT_EQ(1, manager.dispatchCompletedCallbacks());
    EXPECT_EQ(1, mine.m_completions.load());
    EXPECT_EQ(std::this_thread::get_id(), mine.m_completeThread);
    EXPECT_EQ(0, theirs.m_completions.load());
    // A completion is handed out once; a second dispatch finds nothing left for this thread.
    EXPECT_EQ(0, manager.dispatchCompletedCallbacks());

    {
        std::lock_guard<std::mutex> lock(mutex);
        stage = 2;
        changed.notify_all();
    }
    // The join makes theirDispatch and the callback's recorded thread id readable here.
    owner.join();
    EXPECT_EQ(1, theirDispatch);
    EXPECT_EQ(1, theirs.m_completions.load());
    EXPECT_EQ(ownerId, theirs.m_completeThread);
    // A callback whose execute answered false is never handed back.
    EXPECT_EQ(0, quiet.m_completions.load());
}

// Guards the freedom of onComplete to queue new work and to destroy its own callback. The
// dispatcher therefore must not hold a lock that queueRequest needs, nor touch the callback once
// onComplete has returned.
TEST(FileManagerThreadTest, CompletionMayQueueAndDeleteItsCallback)
{
    FileManagerImpl manager;
    struct Chain : FileOperationCallback {
        FileManagerImpl* manager = nullptr;
        int* remaining = nullptr;
        bool execute(void*, uint32_t) override { return true; }
        void onComplete() override
        {
            // Counts down from 5: the completions that leave 4, 3, 2 and 1 each queue a successor,
            // and the one that reaches 0 does not. That makes five callbacks and five completions.
            if (--*remaining > 0) {
                auto* next = new Chain;
                next->manager = manager;
                next->remaining = remaining;
                manager->queueRequest(next);
            }
            // Has to be the last statement, as the members are gone after it. The successor was
            // given its own copies of both pointers.
            delete this;
        }
    };
    int remaining = 5;
    auto* first = new Chain;
    first->manager = &manager;
    first->remaining = &remaining;
    manager.queueRequest(first);
    int dispatched = 0;
    // Each pass waits for the current link to be executed and then completes it, which may queue
    // the next. Since onComplete runs on this thread, remaining needs no lock.
    while (remaining > 0) {
        manager.waitForAllRequests();
        dispatched += manager.dispatchCompletedCallbacks();
    }
    EXPECT_EQ(5, dispatched);
}

// --- Cancelling -----------------------------------------------------------------------------

TEST(FileManagerThreadTest, CancelRemovesOnlyQueuedRequestsThatAgree)
{
    // Covers the answers of cancelRequest: true for a queued request whose callback agrees, false
    // for one that refuses, was not queued, is null, was cancelled before, or is already running.
    FileManagerImpl manager;
    GateCallback gate;
    manager.queueRequest(&gate);
    gate.waitUntilEntered();

    RecordingCallback agrees(nullptr, "agrees");
    RecordingCallback refuses(nullptr, "refuses");
    RecordingCallback neverQueued(nullptr, "never");
    refuses.m_allowCancel = false;
    manager.queueRequest(&agrees);
    manager.queueRequest(&refuses);
    // Three are in use here: the gate's, which is running, and the two queued ones. A successful
    // cancel must bring this down to two at once, without waiting for the thread.
    const int32_t inUse = manager.getRequestPool().getInUseCount();

    EXPECT_TRUE(manager.cancelRequest(&agrees));
    EXPECT_TRUE(agrees.m_busyInCancel);
    EXPECT_FALSE(agrees.isBusy());
    EXPECT_EQ(inUse - 1, manager.getRequestPool().getInUseCount()) << "the request went back to the pool";
    EXPECT_FALSE(manager.cancelRequest(&agrees)) << "no longer queued";
    EXPECT_FALSE(manager.cancelRequest(&refuses));
    EXPECT_EQ(1, refuses.m_cancels);
    EXPECT_FALSE(manager.cancelRequest(&neverQueued));
    // The callback is asked only if a request of its own is found in the queue, so this one's
    // cancel is not called.
    EXPECT_EQ(0, neverQueued.m_cancels);
    EXPECT_FALSE(manager.cancelRequest(nullptr));
    // Already taken by the thread.
    EXPECT_FALSE(manager.cancelRequest(&gate));
    // What remains is the refused request; the gate is running and no longer counted.
    EXPECT_EQ(1u, manager.getRequestCount());

    gate.open();
    manager.waitForAllRequests();
    EXPECT_EQ(0, agrees.m_executions.load());
    EXPECT_EQ(1, refuses.m_executions.load());
    EXPECT_EQ(0, manager.getRequestPool().getInUseCount());
}

// --- Growth ---------------------------------------------------------------------------------

TEST(FileManagerThreadTest, PoolAndQueueGrowUnderLoad)
{
    // Checks the sizes of both growing structures. The queue doubles its capacity when full, while
    // the pool adds ever larger blocks and leaves the existing ones in place, so pointers to
    // requests in use stay valid.
    FileManagerImpl manager;
    EXPECT_EQ(FileManagerImpl::kInitialQueueCapacity, manager.getRequestCapacity());
    EXPECT_EQ(1, manager.getRequestPool().getBlockCount());
    GateCallback gate;
    manager.queueRequest(&gate);
    gate.waitUntilEntered();

    std::vector<std::unique_ptr<RecordingCallback>> callbacks;
    for (int i = 0; i < 513; ++i) {
        callbacks.push_back(std::make_unique<RecordingCallback>(nullptr, "c"));
        manager.queueRequest(callbacks.back().get());
        // At this point 512 requests wait in 512 places: a queue that is exactly full must not
        // have grown yet.
        if (i == 511) {
            EXPECT_EQ(512u, manager.getRequestCapacity());
        }
    }
    EXPECT_EQ(513u, manager.getRequestCount());
    EXPECT_EQ(1024u, manager.getRequestCapacity()) << "the 513th request doubles the queue";

    // 514 requests in use (the gate's too): blocks of 8 to 256 hold 504, so a block of 512 came.
    kz::file::FileRequestPool& pool = manager.getRequestPool();
    EXPECT_EQ(514, pool.getInUseCount());
    ASSERT_EQ(7, pool.getBlockCount());
    // Newest block first. The sizes add up to 1016, which is the free count expected once
    // everything has been given back.
    const uint32_t expectedSizes[] = {512, 256, 128, 64, 32, 16, 8};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(expectedSizes[i], pool.getBlockSize(i)) << i;

    gate.open();
    manager.waitForAllRequests();
    for (const auto& callback : callbacks)
        ASSERT_EQ(1, callback->m_executions.load());
    EXPECT_EQ(0, pool.getInUseCount());
    EXPECT_EQ(1016, pool.getFreeCount());
    EXPECT_EQ(7, pool.getBlockCount()) << "blocks are kept";
}

// --- Concurrent producers -------------------------------------------------------------------

TEST(FileManagerThreadTest, ConcurrentProducersEachGetTheirOwnCompletions)
{
    // Six threads queue 300 requests each, a mix of reads and plain callbacks, and dispatch while
    // others are still queuing. Lost, doubled or misdelivered completions show up in the counts or
    // in the recorded thread ids.
    FileManagerImpl manager;
    constexpr int kProducers = 6;
    constexpr int kPerProducer = 300;
    // Sized before the threads start, so each producer works in its own slot and the outer vectors
    // are not reallocated under another thread.
    std::vector<std::vector<std::unique_ptr<RecordingCallback>>> callbacks(kProducers);
    std::vector<std::unique_ptr<PositionedFile>> files;
    std::vector<int> dispatched(kProducers, 0);
    std::vector<std::thread::id> producerIds(kProducers);
    for (int p = 0; p < kProducers; ++p)
        files.push_back(std::make_unique<PositionedFile>(16, 0));

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            producerIds[p] = std::this_thread::get_id();
            // Shared by this producer's reads, as the content is not checked. It must outlive
            // them, which the loop at the end ensures by staying until every completion has
            // arrived.
            char buffer[16];
            for (int i = 0; i < kPerProducer; ++i) {
                // Scatters the positions over 0 to 4999 without randomness, for example 0, 2919
                // and 838 for the first three, so that the service order differs from the queue
                // order.
                callbacks[p].push_back(std::make_unique<RecordingCallback>(nullptr, "c", (i * 7919) % 5000, true));
                RecordingCallback* callback = callbacks[p].back().get();
                if (i % 3 == 0)
                    manager.queueRead(files[p].get(), callback, buffer, sizeof(buffer));
                else
                    manager.queueRequest(callback);
                // Dispatching now and then in the middle of queuing makes completions and new
                // requests overlap.
                if (i % 50 == 0)
                    dispatched[p] += manager.dispatchCompletedCallbacks();
            }
            // Completions must be collected by the thread that queued them, so a producer cannot
            // leave this to the main thread. Waiting in slices lets it look again even if the
            // completion it waits for came in between.
            while (dispatched[p] < kPerProducer) {
                manager.waitForRequestCompletion(FileManagerImpl::kWaitSliceMs);
                dispatched[p] += manager.dispatchCompletedCallbacks();
            }
        });
    }
    for (std::thread& producer : producers)
        producer.join();

    for (int p = 0; p < kProducers; ++p) {
        EXPECT_EQ(kPerProducer, dispatched[p]);
        for (const auto& callback : callbacks[p]) {
            ASSERT_EQ(1, callback->m_executions.load());
            ASSERT_EQ(1, callback->m_completions.load());
            ASSERT_EQ(producerIds[p], callback->m_completeThread);
        }
    }
    EXPECT_EQ(0u, manager.getRequestCount());
    EXPECT_EQ(0, manager.getRequestPool().getInUseCount());
}

// --- Waiting --------------------------------------------------------------------------------

TEST(FileManagerThreadTest, WaitForAllRequestsWaitsForTheLastToFinish)
{
    // Covers both ends of the wait: nothing queued at all, and a queue that is already empty while
    // its last request is still running.
    FileManagerImpl manager;
    const uint64_t start = platform::os::queryPerformanceCounter();
    manager.waitForAllRequests();
    EXPECT_LT(elapsedMs(start), 1000u) << "an empty queue returns at once";

    // The last request leaves the queue before it runs: the wait must cover its run too.
    struct Slow : FileOperationCallback {
        std::atomic<bool> finished{false};
        bool execute(void*, uint32_t) override
        {
            const uint64_t begin = platform::os::queryPerformanceCounter();
            // Spins for 30 ms, long enough for a wait that looked at the queue length alone to
            // return before finished is set.
            while (elapsedMs(begin) < 30)
                std::this_thread::yield();
            finished = true;
            return false;
        }
    } slow;
    manager.queueRequest(&slow);
    manager.waitForAllRequests();
    EXPECT_TRUE(slow.finished.load());
}

// --- Shutdown -------------------------------------------------------------------------------

TEST(FileManagerThreadTest, ShutdownLeavesQueuedRequestsAndDoesNotHang)
{
    // Created on the heap so that the test picks the moment of destruction and can measure it
    // while the callbacks are still alive.
    auto* manager = new FileManagerImpl();
    // Returns once the destructor has asked the thread to stop.
    struct HoldUntilStop : FileOperationCallback {
        FileManagerImpl* manager;
        std::atomic<bool> entered{false};
        explicit HoldUntilStop(FileManagerImpl* m) : manager(m) {}
        bool execute(void*, uint32_t) override
        {
            entered = true;
            // Keeps the thread occupied until the destructor clears the running state, so the 100
            // requests queued meanwhile cannot be served before shutdown begins.
            while (manager->isRunning())
                std::this_thread::yield();
            return false;
        }
    } hold(manager);
    manager->queueRequest(&hold);
    // Queuing the rest sooner would risk some of them being chosen ahead of the holding request.
    while (!hold.entered.load())
        std::this_thread::yield();
    std::vector<std::unique_ptr<RecordingCallback>> queued;
    for (int i = 0; i < 100; ++i) {
        queued.push_back(std::make_unique<RecordingCallback>(nullptr, "left"));
        manager->queueRequest(queued.back().get());
    }
    testing::internal::CaptureStderr();
    const uint64_t start = platform::os::queryPerformanceCounter();
    delete manager;
    const uint64_t took = elapsedMs(start);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_LT(took, uint64_t(FileManagerImpl::kStopWaitMs));
    EXPECT_EQ(std::string::npos, log.find("did not stop")) << log;
    // Shutdown drops what is queued instead of draining it. The callbacks remain the property of
    // the test, which frees them after the manager is gone.
    for (const auto& callback : queued)
        ASSERT_EQ(0, callback->m_executions.load());
}

TEST(FileManagerThreadTest, ShutdownLeavesAThreadThatDoesNotStopRunningAndReturns)
{
    // The deadline is measured on the engine clock, and the thread is registered, as in the game.
    kz::time::initClock();
    // Has to exist before the manager is created, so that the manager's thread is registered and
    // getCurrentThread finds it.
    kz::thread::ThreadManager::createInstance();
    auto* manager = new FileManagerImpl();
    // Holds the thread and notes which it is, so that the test can wait for its end at last.
    struct Stuck : GateCallback {
        bool execute(void* buffer, uint32_t bytes) override
        {
            // Kept as a weak reference, so the test does not itself prolong the thread object's
            // life. That the lock succeeds later shows that something else keeps it.
            m_thread = kz::thread::getCurrentThread();
            return GateCallback::execute(buffer, bytes);
        }
        std::weak_ptr<kz::thread::Thread> m_thread;
    };
    // The thread touches its callback after execute returns: the callback goes once it has ended.
    auto* const held = new Stuck();
    Stuck& stuck = *held;
    manager->queueRequest(&stuck);
    stuck.waitUntilEntered();
    RecordingCallback left(nullptr, "left");
    manager->queueRequest(&left);

    // The destructor runs on a thread of its own, so that a destructor that waits for ever fails
    // this test instead of hanging it.
    std::mutex mutex;
    std::condition_variable changed;
    bool deleted = false;
    testing::internal::CaptureStderr();
    const uint64_t start = platform::os::queryPerformanceCounter();
    std::thread deleter([&] {
        delete manager;
        std::lock_guard<std::mutex> lock(mutex);
        deleted = true;
        changed.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Allows five seconds beyond the stop deadline before judging the destructor stuck.
        returned = changed.wait_for(lock, std::chrono::milliseconds(FileManagerImpl::kStopWaitMs + 5000),
                                    [&] { return deleted; });
    }
    // Taken before the gate is opened, so it measures the destructor's own wait and not the
    // release of the thread.
    const uint64_t took = elapsedMs(start);
    // Past the deadline the thread is named and left running; let go, it ends on the queue it kept.
    stuck.open();
    deleter.join();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(returned) << "the destructor waited for the thread past its deadline";
    // The 50 ms allow for rounding and for the difference between the two clocks.
    EXPECT_GE(took + 50, uint64_t(FileManagerImpl::kStopWaitMs));
    EXPECT_NE(std::string::npos, log.find("'FileManagerThread'")) << log;
    const kz::thread::ThreadRef thread = stuck.m_thread.lock();
    ASSERT_TRUE(thread) << "the thread object is kept past the manager";
    // The callback may be deleted once the thread has really ended, hence this wait before the
    // delete.
    ASSERT_TRUE(thread->joinFor(30000));
    delete held;
    // Although the thread went on running after the gate opened, it must not serve the request
    // that was still queued at shutdown.
    EXPECT_EQ(0, left.m_executions.load());
    kz::thread::ThreadManager::destroyInstance();
}

// An idle thread sleeps waiting for work and must be woken by the stop request. Repeating it 20
// times gives a missed wake-up, which depends on timing, more chances to show.
TEST(FileManagerThreadTest, IdleManagerStopsAtOnce)
{
    for (int i = 0; i < 20; ++i) {
        const uint64_t start = platform::os::queryPerformanceCounter();
        { FileManagerImpl manager; }
        EXPECT_LT(elapsedMs(start), uint64_t(FileManagerImpl::kStopWaitMs));
    }
}

TEST(FileManagerThreadTest, ThreadIsRegisteredWithTheThreadManager)
{
    // The thread manager surrounds the file manager's scope on both sides: it exists before the
    // thread is started and goes after the file manager has been destroyed.
    kz::thread::ThreadManager::createInstance();
    {
        FileManagerImpl manager;
        ASSERT_TRUE(manager.hasThread());
        struct Name : FileOperationCallback {
            std::string name;
            bool onThread = false;
            FileManagerImpl* manager = nullptr;
            bool execute(void*, uint32_t) override
            {
                // Looked up from inside execute, since the current thread is the file manager's
                // here. The results are copied into the probe and read after the wait.
                kz::thread::ThreadRef thread = kz::thread::getCurrentThread();
                name = thread ? thread->getName().getData() : "<unregistered>";
                onThread = manager->isManagerThread();
                return false;
            }
        } probe;
        probe.manager = &manager;
        manager.queueRequest(&probe);
        manager.waitForAllRequests();
        EXPECT_EQ("FileManagerThread", probe.name);
        EXPECT_TRUE(probe.onThread);
        EXPECT_FALSE(manager.isManagerThread());
    }
    kz::thread::ThreadManager::destroyInstance();
}

// --- Threaded open and ManagerFile ----------------------------------------------------------

TEST(FileManagerThreadTest, ThreadedOpenRunsEveryOperationOnTheThread)
{
    // Walks one wrapped file through its operations and follows the position across them, so a
    // wrapper that kept a stale position or passed a wrong argument would fail at the next step.
    fmtest::ScratchFolder scratch;
    scratch.write("threaded.bin", "0123456789");
    FileManagerImpl manager;
    const std::string path = scratch / "threaded.bin";

    File* file = manager.openThreadedFile(path.c_str(), kz::file::FILE_MODE_READ);
    ASSERT_NE(nullptr, file);
    auto* wrapper = dynamic_cast<ManagerFile*>(file);
    ASSERT_NE(nullptr, wrapper) << "an opened file comes wrapped";
    EXPECT_EQ(10u, file->getSize());
    EXPECT_EQ(0, file->getDiskPosition());
    char bytes[4] = {};
    EXPECT_EQ(4u, file->read(bytes, 4));
    EXPECT_EQ("0123", std::string(bytes, 4));
    EXPECT_EQ(4, file->getPosition());
    EXPECT_EQ('4', file->readByte());
    // A negative offset keeps its sign on the way to the real file.
    EXPECT_TRUE(file->seek(-2, kz::file::SeekEnd));
    EXPECT_EQ(8, file->getPosition());
    EXPECT_EQ('8', file->readByte());
    EXPECT_TRUE(file->seek(-3, kz::file::SeekCurrent));
    EXPECT_EQ('6', file->readByte());
    EXPECT_TRUE(file->seek(0, kz::file::SeekEnd));
    EXPECT_TRUE(file->isEOF());
    EXPECT_EQ(0, file->readByte());
    // 99 is not a seek origin; the refusal of the real file must come back through the wrapper.
    EXPECT_FALSE(file->seek(0, 99));
    EXPECT_NE(std::string::npos, std::string(file->getName().getData()).find("threaded.bin"));
    EXPECT_FALSE(file->isPacked());
    delete file;

    // Neither an empty nor a missing path may yield a wrapper around nothing: the caller gets
    // null.
    EXPECT_EQ(nullptr, manager.openThreadedFile("", kz::file::FILE_MODE_READ));
    EXPECT_EQ(nullptr, manager.openThreadedFile((scratch / "missing.bin").c_str(), kz::file::FILE_MODE_READ));
}

TEST(FileManagerThreadTest, ThreadedWritesAndRemove)
{
    fmtest::ScratchFolder scratch;
    FileManagerImpl manager;
    const std::string path = scratch / "written.bin";
    File* file = manager.openThreadedFile(path.c_str(), kz::file::FILE_MODE_WRITE);
    ASSERT_NE(nullptr, file);
    // Asked before anything is written, so that a size remembered from this call would be exposed
    // by the check after the writes, which expects 5 + 1 = 6.
    EXPECT_EQ(0u, file->getSize());
    EXPECT_EQ(5u, file->write("hello", 5));
    EXPECT_TRUE(file->writeByte('!'));
    EXPECT_EQ(6u, file->getSize()) << "after writing, the size is asked again";
    // Closing comes first, so that the whole content is on disk when the file is opened again.
    delete file;
    EXPECT_EQ("hello!", fmtest::openAndRead(manager, path.c_str()));

    file = manager.openThreadedFile(path.c_str(), kz::file::FILE_MODE_READ);
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->remove());
    // Removing the file on disk does not free the object; the caller still owns it.
    delete file;
    EXPECT_FALSE(manager.fileExists(path.c_str(), true));
}

TEST(FileManagerThreadTest, CachedFilesAreNotWrapped)
{
    fmtest::ScratchFolder scratch;
    scratch.write("cached.txt", "cached");
    FileManagerImpl manager;
    const std::string path = scratch / "cached.txt";
    // Once cached, the file is served from memory, so there is no disk access to carry over to the
    // file manager thread and the opened file is handed out as it is.
    ASSERT_TRUE(manager.cacheFile(path.c_str()));
    File* file = manager.openThreadedFile(path.c_str(), kz::file::FILE_MODE_READ);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(nullptr, dynamic_cast<ManagerFile*>(file));
    EXPECT_EQ("cached", fmtest::readAll(file));
    delete file;
}

TEST(FileManagerThreadTest, AsynchronousReadCompletesOnTheOwner)
{
    fmtest::ScratchFolder scratch;
    scratch.write("async.bin", "abcdefgh");
    FileManagerImpl manager;
    File* file = manager.openThreadedFile((scratch / "async.bin").c_str(), kz::file::FILE_MODE_READ);
    ASSERT_NE(nullptr, file);
    char buffer[8] = {};
    // Asks for a completion, so this thread must dispatch before the callback goes out of scope.
    RecordingCallback callback(nullptr, "async", 0, true);
    EXPECT_TRUE(file->readAsync(&callback, buffer, sizeof(buffer)));
    manager.waitForAllRequests();
    EXPECT_EQ(8u, callback.m_bytes);
    EXPECT_EQ(1, manager.dispatchCompletedCallbacks());
    EXPECT_EQ("abcdefgh", std::string(buffer, 8));

    fmtest::ScratchFolder out;
    File* target = manager.openThreadedFile((out / "async-out.bin").c_str(), kz::file::FILE_MODE_WRITE);
    ASSERT_NE(nullptr, target);
    // Asks for no completion, so its count can be read as soon as the file has been deleted,
    // without a dispatch.
    RecordingCallback written(nullptr, "written");
    EXPECT_TRUE(target->writeAsync(&written, "xyz", 3));
    delete target; // the queued write is served before the real file goes
    EXPECT_EQ(3u, written.m_bytes);
    EXPECT_EQ("xyz", fmtest::openAndRead(manager, (out / "async-out.bin").c_str()));
    delete file;
}

TEST(FileManagerThreadTest, DeletingTheWrapperServesItsQueuedTransfersFirst)
{
    FileManagerImpl manager;
    std::atomic<int> deletions{0};
    // Near the last served position, the delete would be chosen before the read.
    auto* real = new PositionedFile(10, 1000, &deletions);
    auto* file = new ManagerFile(&manager, real);
    GateCallback gate(1000);
    manager.queueRequest(&gate);
    gate.waitUntilEntered();

    char buffer[10];
    RecordingCallback read(nullptr, "read");
    file->readAsync(&read, buffer, sizeof(buffer));
    // Deleted on a second thread, because the destructor has to wait for the queued read, which
    // cannot run while the gate is closed. Done here, it would block before gate.open was reached.
    std::thread closer([&] { delete file; });
    gate.open();
    closer.join();
    EXPECT_EQ(1, read.m_executions.load());
    EXPECT_EQ(10u, read.m_bytes);
    // The real file went with its wrapper, exactly once, after the read had received its 10 bytes.
    EXPECT_EQ(1, deletions.load());
}

TEST(FileManagerThreadTest, WorkOnTheThreadItselfRunsDirectly)
{
    // Code already on the file manager thread uses a wrapped file, opens another and waits for the
    // queue. Queuing any of that and waiting would hang, since the thread that should serve it is
    // the one waiting.
    fmtest::ScratchFolder scratch;
    scratch.write("inner.txt", "inner");
    FileManagerImpl manager;
    File* wrapped = manager.openThreadedFile((scratch / "inner.txt").c_str(), kz::file::FILE_MODE_READ);
    ASSERT_NE(nullptr, wrapped);

    struct OnThread : FileOperationCallback {
        FileManagerImpl* manager = nullptr;
        File* wrapped = nullptr;
        std::string path;
        std::string wrappedText;
        std::string openedText;
        // Starts as true so that a failed open also fails the check, instead of passing for an
        // unwrapped file.
        bool openedWrapped = true;
        bool execute(void*, uint32_t) override
        {
            wrappedText = fmtest::readAll(wrapped);
            // The wrapper opened on the main thread is deleted here, so the test must not delete
            // it again.
            delete wrapped;
            File* opened = manager->openThreadedFile(path.c_str(), kz::file::FILE_MODE_READ);
            if (opened) {
                openedWrapped = dynamic_cast<ManagerFile*>(opened) != nullptr;
                openedText = fmtest::readAll(opened);
                delete opened;
            }
            manager->waitForAllRequests(); // would wait for itself
            return false;
        }
    } onThread;
    onThread.manager = &manager;
    onThread.wrapped = wrapped;
    onThread.path = scratch / "inner.txt";
    manager.queueRequest(&onThread);
    manager.waitForAllRequests();
    EXPECT_EQ("inner", onThread.wrappedText);
    EXPECT_EQ("inner", onThread.openedText);
    EXPECT_FALSE(onThread.openedWrapped);
}

// --- The request pool -----------------------------------------------------------------------

TEST(FileRequestPoolTest, BlocksDoubleUpToTheCapAndAFixedPoolRunsOut)
{
    // Starts with 2 items and doubles up to a cap of 8. Taking 23 uses blocks of 2, 4, 8 and 8, 22
    // items in all, and the last take brings one more block of 8: 30 items in five blocks, listed
    // newest first.
    kz::file::FileRequestPool growing(2, true, 8);
    std::vector<kz::file::FileRequest*> taken;
    for (int i = 0; i < 2 + 4 + 8 + 8 + 1; ++i)
        taken.push_back(growing.take());
    ASSERT_EQ(5, growing.getBlockCount());
    const uint32_t sizes[] = {8, 8, 8, 4, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sizes[i], growing.getBlockSize(i)) << i;
    for (kz::file::FileRequest* request : taken) {
        ASSERT_NE(nullptr, request);
        EXPECT_EQ(nullptr, request->m_callback) << "items come zero-filled";
        // Leaves a non-null value in the item, so that the take below can prove the clearing
        // happens there and not just in fresh blocks.
        request->m_callback = reinterpret_cast<FileOperationCallback*>(request);
        growing.giveBack(request);
    }
    EXPECT_EQ(0, growing.getInUseCount());
    EXPECT_EQ(30, growing.getFreeCount());
    EXPECT_EQ(nullptr, growing.take()->m_callback) << "an item given back is cleared when taken again";

    // With growth off, three items are all there is: the fourth take answers null and adds no
    // block.
    kz::file::FileRequestPool fixed(3, false, 8);
    kz::file::FileRequest* a = fixed.take();
    kz::file::FileRequest* b = fixed.take();
    kz::file::FileRequest* c = fixed.take();
    EXPECT_EQ(nullptr, fixed.take());
    EXPECT_EQ(1, fixed.getBlockCount());
    fixed.giveBack(b);
    // Only b is free at this point, so the pool has no other item to hand out.
    EXPECT_EQ(b, fixed.take());
    fixed.giveBack(a);
    fixed.giveBack(b);
    fixed.giveBack(c);
    EXPECT_EQ(3, fixed.getFreeCount());
}

TEST(FileRequestPoolTest, ConcurrentTakersNeverShareAnItem)
{
    // Take two, give them back in the other order: the pattern under which an unguarded
    // compare-and-swap head hands one item to two takers.
    kz::file::FileRequestPool pool(4, true, 64);
    // Eight threads with up to two items each have at most 16 out at once, so items are reused
    // constantly over the 20000 rounds.
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::mutex heldMutex;
    std::set<kz::file::FileRequest*> held;
    std::atomic<int> shared{0};
    // Keeps a set, separate from the pool, of the items now held. An insert that fails means
    // another taker already has the item; a null item is counted as an error as well.
    auto hold = [&](kz::file::FileRequest* request) {
        std::lock_guard<std::mutex> lock(heldMutex);
        if (!request || !held.insert(request).second)
            ++shared;
    };
    auto release = [&](kz::file::FileRequest* request) {
        {
            std::lock_guard<std::mutex> lock(heldMutex);
            // Erased before the item goes back. In the other order another thread could take it
            // and find it still in the set, which would be counted as sharing.
            held.erase(request);
        }
        pool.giveBack(request);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                kz::file::FileRequest* first = pool.take();
                hold(first);
                kz::file::FileRequest* second = pool.take();
                hold(second);
                if (!first || !second)
                    return;
                release(second);
                // Returned in the order taken last, given back first, as the pattern described
                // above requires.
                release(first);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, shared.load());
    EXPECT_EQ(0, pool.getInUseCount());
    // How many blocks were added depends on timing, so the expected free count is summed from the
    // blocks themselves; a lost item or one listed twice would break the equality.
    int32_t total = 0;
    for (int i = 0; i < pool.getBlockCount(); ++i)
        total += static_cast<int32_t>(pool.getBlockSize(i));
    EXPECT_EQ(total, pool.getFreeCount());
}

} // namespace
