#include "kz/base/kzMemory.h"

#include "kz/base/kzFifoAllocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the compiler from eliding allocations whose results are otherwise unused.
void* volatile g_sink;

// The optimiser may drop a new-expression whose block is deleted unused; publishing it prevents
// that.
template <typename T>
T* kept(T* pointer)
{
    g_sink = pointer;
    return pointer;
}

// Restores the process-wide knobs however a test ends.
class MemoryKnobs : public testing::Test {
protected:
    void TearDown() override
    {
        kz::memory::failNextAllocationsForTesting(0);
        kz::memory::setRetryLimitForTesting(kz::memory::kDefaultRetryLimit);
    }
};

struct alignas(64) Aligned64 {
    char bytes[64];
};

struct alignas(4096) AlignedPage {
    char bytes[100];
};

using MemoryTest = MemoryKnobs;
using MemoryDeathTest = MemoryKnobs;

TEST_F(MemoryTest, ZeroByteRequestsGetDistinctBlocks)
{
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    char* c = kept(new char[0]);
    char* d = kept(new (5) char[0]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(static_cast<void*>(c), a);
    EXPECT_NE(static_cast<void*>(c), b);
    EXPECT_NE(c, d);
    ::operator delete(a);
    ::operator delete(b);
    delete[] c;
    delete[] d;
}

TEST_F(MemoryTest, TaggedFormsAreReleasedByThePlainDelete)
{
    int* single = new (42) int(7);
    EXPECT_EQ(*single, 7);
    delete single;

    std::string* text = new (-1) std::string(100, 'x');
    EXPECT_EQ(text->size(), 100u);
    delete text;

    uint32_t* block = new (0) uint32_t[1000];
    for (uint32_t i = 0; i < 1000; ++i)
        block[i] = i;
    EXPECT_EQ(block[999], 999u);
    delete[] block;
}

TEST_F(MemoryTest, ReleasingNullDoesNothing)
{
    ::operator delete(nullptr);
    ::operator delete[](nullptr);
    ::operator delete(nullptr, sizeof(int));
    ::operator delete[](nullptr, sizeof(int));
    ::operator delete(nullptr, std::nothrow);
    ::operator delete(nullptr, std::align_val_t(64));
    ::operator delete(nullptr, sizeof(int), std::align_val_t(64));
    ::operator delete(nullptr, 3);
    ::operator delete[](nullptr, 3);
    int* none = nullptr;
    delete none;
    delete[] none;
}

TEST_F(MemoryTest, OverAlignedTypesGetTheirAlignment)
{
    auto isAligned = [](const void* p, size_t alignment) {
        return reinterpret_cast<uintptr_t>(p) % alignment == 0;
    };
    auto* one = new Aligned64;
    auto* many = new Aligned64[3];
    auto* page = new AlignedPage;
    void* raw = ::operator new(1, std::align_val_t(256));
    EXPECT_TRUE(isAligned(one, 64));
    EXPECT_TRUE(isAligned(many, 64));
    EXPECT_TRUE(isAligned(page, 4096));
    EXPECT_TRUE(isAligned(raw, 256));
    delete one;
    delete[] many;
    delete page;
    ::operator delete(raw, std::align_val_t(256));
}

// What the memory cost of objects is measured by: the block of any operator new form holds at
// least what was asked for; null is no block.
TEST_F(MemoryTest, UsableSizeOfEngineBlocksCoversTheRequest)
{
    EXPECT_EQ(kz::memory::getUsableSize(nullptr), 0u);
    auto* one = kept(new Aligned64);
    auto* page = kept(new AlignedPage);
    auto* bytes = kept(new char[5000]);
    EXPECT_GE(kz::memory::getUsableSize(one), sizeof(Aligned64));
    EXPECT_GE(kz::memory::getUsableSize(page), sizeof(AlignedPage));
    EXPECT_GE(kz::memory::getUsableSize(bytes), 5000u);
    delete one;
    delete page;
    delete[] bytes;
}

// A request the heap refuses once is retried; the injected refusal being used up shows that the
// call went through our operators and not through the C++ library's or a sanitizer's.
TEST_F(MemoryTest, EveryAllocationFormGoesThroughTheEngineHeap)
{
    struct Form {
        const char* name;
        std::function<void()> allocateAndRelease;
    };
    const Form forms[] = {
        {"new", [] { delete kept(new int(1)); }},
        {"new[]", [] { delete[] kept(new int[4]); }},
        {"nothrow new", [] { delete kept(new (std::nothrow) int(1)); }},
        {"nothrow new[]", [] { delete[] kept(new (std::nothrow) int[4]); }},
        {"aligned new", [] { delete kept(new Aligned64); }},
        {"aligned new[]", [] { delete[] kept(new Aligned64[2]); }},
        {"aligned nothrow new", [] { delete kept(new (std::nothrow) Aligned64); }},
        {"tagged new", [] { delete kept(new (9) int(1)); }},
        {"tagged new[]", [] { delete[] kept(new (9) int[4]); }},
        {"library container", [] { std::vector<int> v(16); g_sink = v.data(); }},
        {"shared pointer", [] { g_sink = std::make_shared<long>(5).get(); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        kz::memory::failNextAllocationsForTesting(1);
        form.allocateAndRelease();
        EXPECT_EQ(kz::memory::getPendingFailuresForTesting(), 0u);
    }
}

TEST_F(MemoryTest, WaitsAndRetriesUntilTheHeapRecovers)
{
    kz::memory::failNextAllocationsForTesting(3);
    auto start = std::chrono::steady_clock::now();
    int* value = kept(new int(11));
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 11);
    EXPECT_EQ(kz::memory::getPendingFailuresForTesting(), 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(3 * kz::memory::kRetryIntervalMs));
    delete value;
}

TEST_F(MemoryDeathTest, GivesUpAfterTheRetryLimitWithOneFatalLine)
{
    EXPECT_DEATH(
        {
            kz::memory::setRetryLimitForTesting(2);
            kz::memory::failNextAllocationsForTesting(3);
            g_sink = new int(1);
        },
        "FATAL: out of memory: an allocation kept failing for 10 s");
}

TEST_F(MemoryDeathTest, AHeapThatReallyRefusesEndsInTheFatalLine)
{
    // The sanitizer's allocator reports an impossible size itself unless told to return null; the
    // option is read at start-up, so the death test re-runs the program with it.
    std::string savedOptions;
    const char* options = std::getenv("ASAN_OPTIONS");
    bool hadOptions = options != nullptr;
    if (hadOptions)
        savedOptions = options;
    std::string newOptions = savedOptions.empty() ? "" : savedOptions + ":";
    newOptions += "allocator_may_return_null=1";
    setenv("ASAN_OPTIONS", newOptions.c_str(), 1);
    std::string previousStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    EXPECT_DEATH(
        {
            kz::memory::setRetryLimitForTesting(1);
            g_sink = ::operator new(SIZE_MAX / 2);
        },
        "FATAL: out of memory");

    GTEST_FLAG_SET(death_test_style, previousStyle);
    if (hadOptions)
        setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
}

// Owners embed the pool by value and fill in the buffer later; until then it must look empty.
TEST(FifoAllocator, StartsEmptyWithoutABufferAndWithAFreeLock)
{
    kz::FifoAllocator pool;
    EXPECT_EQ(pool.m_allocPosition, 0u);
    EXPECT_EQ(pool.m_releasePosition, 0u);
    EXPECT_EQ(pool.m_capacity, 0u);
    EXPECT_EQ(pool.m_buffer, nullptr);
    EXPECT_EQ(pool.m_lock.getLocked(), 0);
    EXPECT_EQ(pool.m_lock.getOwnerProcessor(), -1);
}

} // namespace
