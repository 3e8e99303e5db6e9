#include "kz/base/kzReferenceCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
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
