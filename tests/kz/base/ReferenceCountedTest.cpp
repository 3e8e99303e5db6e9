#include "kz/base/kzReferenceCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class Probe : public kz::ReferenceCounted {
public:
    explicit Probe(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~Probe() override
    {
        m_magic = 0;
        m_destroyed->fetch_add(1);
    }
    Probe(const Probe&) = default;

    uint32_t m_magic = 0x600DF00D;

private:
    std::atomic<int>* m_destroyed;
};

size_t countOccurrences(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(ReferenceCounted, LastReleaseDeletesExactlyOnce)
{
    struct Case {
        int holders;
    };
    for (Case c : {Case{1}, Case{2}, Case{5}}) {
        SCOPED_TRACE(c.holders);
        std::atomic<int> destroyed{0};
        Probe* probe = new Probe(&destroyed);
        EXPECT_EQ(probe->getReferenceCount(), 0);
        for (int i = 0; i < c.holders; ++i)
            probe->addRef();
        EXPECT_EQ(probe->getReferenceCount(), c.holders);
        for (int i = 0; i < c.holders - 1; ++i)
            probe->release();
        EXPECT_EQ(destroyed.load(), 0);
        EXPECT_EQ(probe->getReferenceCount(), 1);
        probe->release();
        EXPECT_EQ(destroyed.load(), 1);
    }
}

TEST(ReferenceCounted, ReleaseWithoutAReferenceReportsAndKeepsTheObject)
{
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);

    testing::internal::CaptureStderr();
    probe->release();
    std::string output = testing::internal::GetCapturedStderr();

    EXPECT_EQ(countOccurrences(output, "DOUBLE DELETE!"), 1u) << output;
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(probe->getReferenceCount(), -1);
    EXPECT_EQ(probe->m_magic, 0x600DF00Du);
    delete probe;
}

TEST(ReferenceCounted, CopyStartsWithoutHolders)
{
    std::atomic<int> destroyed{0};
    Probe* original = new Probe(&destroyed);
    original->addRef();
    original->addRef();
    Probe* copy = new Probe(*original);
    EXPECT_EQ(copy->getReferenceCount(), 0);
    *copy = *original;
    EXPECT_EQ(copy->getReferenceCount(), 0);
    copy->addRef();
    copy->release();
    EXPECT_EQ(destroyed.load(), 1);
    original->release();
    original->release();
    EXPECT_EQ(destroyed.load(), 2);
}

// The main thread keeps one reference throughout; if any release by the workers ever deleted the
// object, the address sanitizer or the magic word would catch the use after free.
TEST(ReferenceCounted, ConcurrentTakeAndReleaseNeverDeletesWhileHeld)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    probe->addRef();

    std::atomic<bool> go{false};
    std::atomic<int> badMagic{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                probe->addRef();
                if (probe->m_magic != 0x600DF00Du)
                    badMagic.fetch_add(1);
                probe->release();
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(badMagic.load(), 0);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(probe->getReferenceCount(), 1);
    probe->release();
    EXPECT_EQ(destroyed.load(), 1);
}

// Holders on several threads give their references back at the same moment; whichever drops the
// last one deletes the object, exactly once.
TEST(ReferenceCounted, LastReleaseOnAnyThreadDeletesOnce)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::atomic<int> destroyed{0};
    Probe* probe = nullptr;
    std::barrier sync(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                sync.arrive_and_wait();
                probe->release();
                sync.arrive_and_wait();
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        destroyed.store(0);
        probe = new Probe(&destroyed);
        for (int t = 0; t < kThreads; ++t)
            probe->addRef();
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        if (destroyed.load() != 1) {
            ADD_FAILURE() << "round " << round << ": destroyed " << destroyed.load() << " times";
            break;
        }
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

namespace {

TEST(ReferenceCounted, TryAddRefTakesAReferenceOnlyWhileHeld)
{
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    EXPECT_FALSE(probe->tryAddRef());
    EXPECT_EQ(probe->getReferenceCount(), 0);

    probe->addRef();
    EXPECT_TRUE(probe->tryAddRef());
    EXPECT_EQ(probe->getReferenceCount(), 2);
    probe->release();
    probe->release();
    EXPECT_EQ(destroyed.load(), 1);
}

// A cache that keeps an uncounted pointer and forgets it when the object is destroyed: a look-up
// under the cache's lock may meet the object after its last release but before its destructor has
// taken the lock. Taking the reference with a count test and addRef would hand out an object that
// is then deleted; tryAddRef refuses it.
class CachedProbe : public kz::ReferenceCounted {
public:
    CachedProbe(std::mutex& lock, CachedProbe*& slot, std::atomic<int>& destroyed)
        : m_lock(lock), m_slot(slot), m_destroyed(destroyed)
    {
    }
    ~CachedProbe() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_slot == this)
            m_slot = nullptr;
        m_magic = 0;
        m_destroyed.fetch_add(1);
    }
    uint32_t m_magic = 0x600DF00D;

private:
    std::mutex& m_lock;
    CachedProbe*& m_slot;
    std::atomic<int>& m_destroyed;
};

TEST(ReferenceCounted, TryAddRefRefusesAnObjectWhoseDestructorIsWaiting)
{
    std::mutex lock;
    CachedProbe* slot = nullptr;
    std::atomic<int> destroyed{0};
    CachedProbe* probe = new CachedProbe(lock, slot, destroyed);
    probe->addRef();
    slot = probe;

    lock.lock();
    std::thread owner([&] { probe->release(); });
    // The destructor now waits for the lock; the object is still in the slot with count 0.
    while (probe->getReferenceCount() != 0)
        std::this_thread::yield();
    EXPECT_FALSE(slot->tryAddRef());
    EXPECT_EQ(probe->getReferenceCount(), 0);
    lock.unlock();
    owner.join();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(slot, nullptr);
}

TEST(ReferenceCounted, TryAddRefRacingTheLastReleaseNeverRevivesTheObject)
{
    constexpr int kRounds = 2000;
    std::mutex lock;
    CachedProbe* slot = nullptr;
    CachedProbe* probe = nullptr;
    std::atomic<int> destroyed{0};
    std::barrier sync(2);
    std::thread owner([&] {
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();
            probe->release();
            sync.arrive_and_wait();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        probe = new CachedProbe(lock, slot, destroyed);
        probe->addRef();
        slot = probe;
        sync.arrive_and_wait();
        CachedProbe* found = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (slot && slot->tryAddRef())
                found = slot;
        }
        if (found) {
            EXPECT_EQ(found->m_magic, 0x600DF00Du);
            found->release();
        }
        sync.arrive_and_wait();
        // The owner thread waits for every round, so a failing round does not end the loop.
        EXPECT_EQ(destroyed.load(), round + 1) << "round " << round;
        slot = nullptr;
    }
    owner.join();
}

} // namespace
