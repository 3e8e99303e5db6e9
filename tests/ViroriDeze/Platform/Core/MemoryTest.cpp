#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/MemoryManager.h"
#include "ViroriDeze/Platform/Core/WaterMark.h"

#include "SdkTestFixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace Vexmar;
using MemoryTest = vxtest::SdkTest;

void* bridgeAlloc(std::size_t size, std::uint32_t kind = EAL_MEM_ALLOC_PLAIN, const char* category = "qAllocFree")
{
    return EalMemAlloc(size, 4, 0, kSdkModuleTag, kind, category, __FILE__, __LINE__);
}

std::uint32_t defaultBytes()
{
    return MemoryManager::GetDefault()->GetBytesInUse();
}

TEST_F(MemoryTest, BlocksAreAccountedWithTheirHeaderAndCategory)
{
    const std::uint32_t before = defaultBytes();
    const EalMemCategoryCount countBefore = EalMemGetCategoryCount("qAllocFree");

    void* empty1 = bridgeAlloc(0);
    void* empty2 = bridgeAlloc(0);
    ASSERT_NE(empty1, nullptr);
    EXPECT_NE(empty1, empty2);
    EXPECT_EQ(defaultBytes(), before + 2 * MemoryManager::kHeaderSize);

    void* five = bridgeAlloc(5);
    EXPECT_EQ(MemoryManager::TotalFor(5), 8 + MemoryManager::kHeaderSize);
    EXPECT_EQ(defaultBytes(), before + 2 * MemoryManager::kHeaderSize + MemoryManager::TotalFor(5));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(five) % 16, 0u);
    const EalMemCategoryCount during = EalMemGetCategoryCount("qAllocFree");
    EXPECT_EQ(during.calls, countBefore.calls + 3);
    EXPECT_EQ(during.liveBlocks, countBefore.liveBlocks + 3);

    EalMemFree(five, EAL_MEM_FREE_PLAIN);
    EalMemFree(empty1, EAL_MEM_FREE_PLAIN);
    EalMemFree(empty2, EAL_MEM_FREE_PLAIN);
    EalMemFree(nullptr, EAL_MEM_FREE_PLAIN);
    EXPECT_EQ(defaultBytes(), before);
    EXPECT_EQ(EalMemGetCategoryCount("qAllocFree").liveBlocks, countBefore.liveBlocks);

    // The standard-container adapter counts under its own category.
    const EalMemCategoryCount containers = EalMemGetCategoryCount("AllocatorClass");
    {
        std::vector<int, MemAllocator<int>> values(100, 7);
        EXPECT_EQ(EalMemGetCategoryCount("AllocatorClass").liveBlocks, containers.liveBlocks + 1);
    }
    EXPECT_EQ(EalMemGetCategoryCount("AllocatorClass").liveBlocks, containers.liveBlocks);
    EXPECT_GT(EalMemGetCategoryCount("AllocatorClass").calls, containers.calls);

    // Locks keep their system lock in a block of their own.
    const std::int64_t specialBefore = EalMemGetCategoryCount("qSpecialNewDelete").liveBlocks;
    {
        CriticalSection lock;
        EXPECT_EQ(EalMemGetCategoryCount("qSpecialNewDelete").liveBlocks, specialBefore + 1);
    }
    EXPECT_EQ(EalMemGetCategoryCount("qSpecialNewDelete").liveBlocks, specialBefore);
}

TEST_F(MemoryTest, UnknownKindsAndVersionsFailTheirChecks)
{
    void* block = bridgeAlloc(4);
    const std::uint32_t withBlock = defaultBytes();
    EalMemFree(block, 7);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"0 && _T(\"Should not happen\")"});
    // The release still happens.
    EXPECT_EQ(defaultBytes(), withBlock - MemoryManager::TotalFor(4));

    EalMemInit(EAL_MEM_VERSION + 1);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"Version <= EAL_MEM_VERSION"});
    EalMemShutdown();
}

// Records the default manager's state when the first block with this hook comes back, and
// releases the pending block of another manager right then.
MemoryManager* g_otherManager = nullptr;
void* g_pendingBlock = nullptr;
MemoryManager::State g_stateSeen = MemoryManager::Normal;

void releaseDuringDestruction(void* block)
{
    if (g_pendingBlock != nullptr) {
        g_stateSeen = MemoryManager::GetDefaultState();
        MemoryManager::Free(g_otherManager, g_pendingBlock);
        g_pendingBlock = nullptr;
    }
    std::free(block);
}

TEST_F(MemoryTest, AReleaseDuringTheDefaultManagersDestructionLeavesTheCounters)
{
    // A fresh default manager whose own blocks come back through the hook when it is destroyed.
    EalMemShutdown();
    MemoryManager::SetReleaseHook(&releaseDuringDestruction);
    EalMemInit(EAL_MEM_VERSION);
    MemoryManager::SetReleaseHook(nullptr);

    MemoryManager other("Other");
    g_otherManager = &other;
    g_pendingBlock = MemoryManager::Allocate(&other, 5, __FILE__, __LINE__);
    EXPECT_EQ(other.GetBytesInUse(), MemoryManager::TotalFor(5));

    EalMemShutdown();
    EXPECT_EQ(g_pendingBlock, nullptr);
    EXPECT_EQ(g_stateSeen, MemoryManager::Destroying);
    EXPECT_EQ(MemoryManager::GetDefaultState(), MemoryManager::Destroyed);
    EXPECT_EQ(other.GetBytesInUse(), MemoryManager::TotalFor(5));
    EalMemInit(EAL_MEM_VERSION);
    EXPECT_EQ(MemoryManager::GetDefaultState(), MemoryManager::Normal);
}

TEST_F(MemoryTest, WaterMarksWrapUnsignedAndStartOnTheirFirstChange)
{
    WaterMark late("Late", false, false);
    EXPECT_FALSE(late.IsStarted());
    late.Subtract(5);
    EXPECT_TRUE(late.IsStarted());
    EXPECT_EQ(late.GetCurrent(), 0xFFFFFFFBu);
    EXPECT_EQ(late.GetHigh(), 0xFFFFFFFBu);
    EXPECT_EQ(late.GetLow(), 0xFFFFFFFBu);
    late.Add(10);
    EXPECT_EQ(late.GetCurrent(), 5u);
    EXPECT_EQ(late.GetHigh(), 0xFFFFFFFBu);
    late.Subtract(1);
    EXPECT_EQ(late.GetLow(), 4u);

    WaterMark started("Started water mark");
    started.Add(7);
    started.Subtract(3);
    EXPECT_EQ(started.GetHigh(), 7u);
    EXPECT_EQ(started.GetLow(), 0u);
    started.Reset();
    EXPECT_EQ(started.GetHigh(), 4u);
    EXPECT_EQ(started.GetLow(), 4u);
    EXPECT_FLOAT_EQ(started.GetValueAtReset(), 4.0f);
    EXPECT_FLOAT_EQ(started.GetWeight(), 1.0f);
    EXPECT_EQ(started.GetPeriod(), 60000u);
    EXPECT_GT(started.GetSequenceNumber(), late.GetSequenceNumber());

    EXPECT_EQ(WaterMark::Find("Started water mark"), &started);
    EXPECT_EQ(WaterMark::Find("Late"), nullptr);
    EXPECT_NE(WaterMark::Find("Default memory manager"), nullptr);
}

// Packets are counted on the application's threads and on the transport thread at once: no change
// may be lost, and the extremes stay those of some order of the changes.
TEST_F(MemoryTest, WaterMarksChangedFromSeveralThreadsLoseNoChange)
{
    WaterMark shared("Shared", true, false);
    constexpr int kThreads = 4;
    constexpr int kRounds = 200000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < kRounds; ++i) {
                shared.Add(1);
                shared.Subtract(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.GetCurrent(), 0u);
    EXPECT_GE(shared.GetHigh(), 1u);
    EXPECT_LE(shared.GetHigh(), static_cast<qUnsignedInt32>(kThreads));
    EXPECT_EQ(shared.GetLow(), 0u);
}

TEST_F(MemoryTest, PoolsGrowAtTheHeadAndKeepTheirLastChunk)
{
    constexpr std::size_t kBlock = FixedSizeMemoryPool::RoundedBlockSize(1024);
    for (const bool newestFirst : {true, false}) {
        FixedSizeMemoryPool pool(kBlock, 32);
        const EalMemCategoryCount chunksBefore = EalMemGetCategoryCount("DirectCall");
        std::vector<void*> blocks;
        std::set<void*> distinct;
        for (int i = 0; i < 33; ++i) {
            blocks.push_back(pool.Allocate());
            distinct.insert(blocks.back());
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks.back()) % 16, 0u);
            std::memset(blocks.back(), 0xAB, kBlock);
        }
        EXPECT_EQ(distinct.size(), 33u);
        EXPECT_EQ(pool.GetNbChunks(), 2u);
        EXPECT_TRUE(pool.IsInHeadChunk(blocks[32]));
        EXPECT_FALSE(pool.IsInHeadChunk(blocks[0]));
        EXPECT_EQ(EalMemGetCategoryCount("DirectCall").liveBlocks, chunksBefore.liveBlocks + 2);

        if (newestFirst)
            for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
                pool.Free(*it);
        else
            for (void* block : blocks)
                pool.Free(block);
        EXPECT_EQ(pool.GetNbChunks(), 1u) << "newest first " << newestFirst;
        EXPECT_EQ(EalMemGetCategoryCount("DirectCall").liveBlocks, chunksBefore.liveBlocks + 1);
        // The first block of a fresh chunk is served first.
        void* again = pool.Allocate();
        pool.Free(again);
    }

    FixedSizeMemoryPool pool(16, 4);
    void* mine = pool.Allocate();
    int foreign = 0;
    pool.Free(&foreign);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"pCurrentChunk != NULL"});
    pool.Free(mine);
    pool.Free(nullptr);
}

TEST_F(MemoryTest, PoolFreesFindTheirChunkInAnyOrderAndRefuseBlocksOfAnEmptiedChunk)
{
    // Three chunks of four; the middle one empties first, then the others block by block from the
    // last allocated, and every block must land in its own chunk whatever the addresses' order.
    FixedSizeMemoryPool pool(16, 4);
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i)
        blocks.push_back(pool.Allocate());
    ASSERT_EQ(pool.GetNbChunks(), 3u);
    for (int i = 4; i < 8; ++i)
        pool.Free(blocks[i]);
    EXPECT_EQ(pool.GetNbChunks(), 2u);
    // A block of the released chunk belongs to no chunk in use.
    pool.Free(blocks[4]);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"pCurrentChunk != NULL"});
    for (int i : {11, 10, 9, 8, 0, 1, 2, 3})
        pool.Free(blocks[i]);
    EXPECT_EQ(pool.GetNbChunks(), 1u);
    EXPECT_TRUE(m_checks.take().empty());
    // The kept chunk serves again, and a block freed into it while it is wholly free is refused.
    void* again = pool.Allocate();
    pool.Free(again);
    pool.Free(again);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"pCurrentChunk != NULL"});
}

TEST_F(MemoryTest, PrefixedBlocksFollowTheirZeroAndReallocationRules)
{
    struct Case {
        std::size_t count, size;
        bool expectBlock;
    };
    for (const Case& c : {Case{0, 5, false}, Case{5, 0, false}, Case{3, 4, true},
                          Case{std::size_t(1) << 40, std::size_t(1) << 40, false}}) {
        auto* block = static_cast<unsigned char*>(PrefixedAllocZeroed(c.count, c.size, __FILE__, __LINE__));
        EXPECT_EQ(block != nullptr, c.expectBlock) << c.count << " x " << c.size;
        if (block != nullptr) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
            for (std::size_t i = 0; i < c.count * c.size; ++i)
                EXPECT_EQ(block[i], 0u);
        }
        PrefixedFree(block, __FILE__, __LINE__);

        void* compressed = CompressionAlloc(nullptr, unsigned(c.count > 0xFFFFFFFFu ? 0xFFFFFFFFu : c.count),
                                            unsigned(c.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : c.size));
        EXPECT_EQ(compressed != nullptr, c.expectBlock);
        CompressionFree(nullptr, compressed);
    }
    CompressionFree(nullptr, nullptr);

    const std::uint32_t before = defaultBytes();
    char* text = static_cast<char*>(PrefixedRealloc(nullptr, 4, __FILE__, __LINE__));
    ASSERT_NE(text, nullptr);
    std::memcpy(text, "abcd", 4);
    EXPECT_EQ(PrefixedRealloc(text, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(std::memcmp(text, "abcd", 4), 0) << "a size of 0 keeps the old block";
    char* grown = static_cast<char*>(PrefixedRealloc(text, 8, __FILE__, __LINE__));
    EXPECT_EQ(std::memcmp(grown, "abcd\0\0\0\0", 8), 0);
    char* shrunk = static_cast<char*>(PrefixedRealloc(grown, 2, __FILE__, __LINE__));
    EXPECT_EQ(std::memcmp(shrunk, "ab", 2), 0);
    PrefixedFree(shrunk, __FILE__, __LINE__);
    PrefixedFree(nullptr, __FILE__, __LINE__);
    EXPECT_EQ(defaultBytes(), before);
}

} // namespace
