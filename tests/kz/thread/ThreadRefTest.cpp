/*
 * Checks the link counting of ThreadRef with a thread class that only counts its own deletions.
 * The tests copy, assign and release references, then compare getLinkCount with the references
 * still alive and the counter with the objects that should be gone. The last test does so from
 * four threads sharing one root.
 */
#include "kz/thread/kzThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using kz::thread::ThreadRef;

// Gives fixed answers and runs nothing. The counter belongs to the test, because it is read after
// the object has been deleted.
class CountedThread : public kz::thread::Thread {
public:
    explicit CountedThread(std::atomic<int>& deletions) : m_deletions(deletions) {}
    ~CountedThread() override { ++m_deletions; }
    bool suspend() override { return false; }
    bool resume() override { return false; }
    bool join() override { return false; }
    bool joinFor(uint32_t) override { return true; }
    int32_t getState() override { return StateCreated; }
    bool setProcessor(int32_t) override { return false; }
    bool start() override { return false; }
    int32_t getExitCode() override { return 0; }
    kz::String getName() override { return kz::String("counted"); }
    bool setPriority(int32_t) override { return false; }
    int32_t getPriority() override { return 0; }
    bool terminate() override { return false; }
    int32_t getNumber() override { return 0; }
    uint32_t getSystemId() override { return 0; }

private:
    std::atomic<int>& m_deletions;
};

TEST(ThreadRef, LastReleaseDeletesTheThreadOnce)
{
    std::atomic<int> deletions{0};
    ThreadRef empty;
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.getLinkCount(), 0);
    {
        ThreadRef first(new CountedThread(deletions));
        EXPECT_EQ(first.getLinkCount(), 1);
        {
            ThreadRef second(first);
            ThreadRef third;
            third = second;
            // Assigning a reference to itself, or to another one of the same thread, must not
            // change the count: first, second and third still make 3.
            third = third;
            third = first;
            EXPECT_EQ(first.getLinkCount(), 3);
            EXPECT_EQ(second.get(), first.get());
        }
        EXPECT_EQ(first.getLinkCount(), 1);
        EXPECT_EQ(deletions.load(), 0);
        first.release();
        EXPECT_EQ(deletions.load(), 1);
        EXPECT_TRUE(first.isNull());
        // Releasing an empty reference does nothing, so the count of deletions stays at 1.
        first.release();
    }
    EXPECT_EQ(deletions.load(), 1);
}

TEST(ThreadRef, AssigningAnotherThreadReleasesTheOldOne)
{
    std::atomic<int> deletions{0};
    ThreadRef ref(new CountedThread(deletions));
    ThreadRef other(new CountedThread(deletions));
    ThreadRef copy(ref);
    // The copy leaves the first thread, whose count falls from 2 to 1, and joins the second, whose
    // count rises from 1 to 2. Nothing is deleted yet.
    copy = other;
    EXPECT_EQ(ref.getLinkCount(), 1);
    EXPECT_EQ(other.getLinkCount(), 2);
    // ref was the last link to the first thread, so that one is deleted; nullptr then deletes its
    // replacement.
    ref = new CountedThread(deletions);
    EXPECT_EQ(deletions.load(), 1);
    ref = nullptr;
    EXPECT_EQ(deletions.load(), 2);
    other.release();
    copy.release();
    EXPECT_EQ(deletions.load(), 3);
}

TEST(ThreadRef, CopiesFromManyThreadsKeepTheRingWhole)
{
    std::atomic<int> deletions{0};
    ThreadRef root(new CountedThread(deletions));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Each round adds two links to the shared root and drops both again. A link lost
                // or left over in the 8000 rounds would show as a final count other than 1.
                ThreadRef a(root);
                ThreadRef b;
                b = a;
                a.release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(root.getLinkCount(), 1);
    EXPECT_EQ(deletions.load(), 0);
    root.release();
    EXPECT_EQ(deletions.load(), 1);
}

} // namespace
