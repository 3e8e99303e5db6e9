/*
 * Replaces the global operator new and delete so that all of them share one path over the C heap.
 * Each new form ends in allocate, which checks the alignment, tries the heap, and sleeps and
 * retries on failure until it has a block or the retry limit ends the process. Each delete form
 * ends in free. The only shared state is two atomics, the retry limit and the count of failures to
 * simulate.
 */
#include "kz/base/kzMemory.h"

#include "platform/os/osHeap.h"
#include "platform/os/osThread.h"

#include <atomic>
#include <cstdlib>

namespace kz::memory {

namespace {

// Constant-initialised: allocations happen during static initialisation of other files.
constinit std::atomic<uint32_t> s_retryLimit{kDefaultRetryLimit};
// Relaxed order is enough for both atomics: they are plain numbers and publish no other data
// between threads.
constinit std::atomic<uint32_t> s_pendingFailures{0};

// Takes one simulated failure if any is left. A failed exchange reloads pending, so two threads
// racing for the last one cannot both get it, and the count cannot wrap below zero.
bool consumeInjectedFailure()
{
    uint32_t pending = s_pendingFailures.load(std::memory_order_relaxed);
    while (pending != 0) {
        if (s_pendingFailures.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

// One attempt, null on failure. Retries come through here too, so with a single thread a pending
// count of 3 fails a request's first attempt and its first two retries.
void* tryAllocate(std::size_t size, std::size_t alignment)
{
    if (consumeInjectedFailure())
        return nullptr;
    // A request of 0 bytes still gets its own block.
    if (size == 0)
        size = 1;
    // malloc already aligns to the default for operator new; only stricter requests need
    // aligned_alloc.
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        return std::malloc(size);
    // aligned_alloc wants a whole number of alignment units.
    if (size > SIZE_MAX - (alignment - 1))
        return nullptr;
    // Rounds up to a multiple of the alignment: 100 bytes at 64 become 163 & ~63 = 128. The check
    // above keeps the addition from wrapping, and the mask works only for a power of two, which
    // allocate has ensured.
    return std::aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
}

// The text is static because nothing can be allocated at this point; the length leaves out the
// terminating zero.
[[noreturn]] void outOfMemory()
{
    static const char kText[] = "FATAL: out of memory: an allocation kept failing for 10 s\n";
    platform::os::abortWithMessage(kText, sizeof(kText) - 1);
}

[[noreturn]] void badAlignment()
{
    static const char kText[] = "FATAL: aligned allocation with an invalid alignment\n";
    platform::os::abortWithMessage(kText, sizeof(kText) - 1);
}

} // namespace

// Holds no lock of ours while waiting: other threads keep allocating and freeing meanwhile.
void* allocate(std::size_t size, std::size_t alignment)
{
    // 48 & 47 is 32, so 48 is refused, while 64 & 63 is 0. Zero needs its own test because 0 & (0
    // - 1) is also 0.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        badAlignment();
    void* block = tryAllocate(size, alignment);
    for (uint32_t retry = 0; block == nullptr; ++retry) {
        // The limit is read again on each round, so a change also reaches threads already waiting.
        // A limit of 0 ends the process after the first failed attempt.
        if (retry >= s_retryLimit.load(std::memory_order_relaxed))
            outOfMemory();
        platform::os::sleepMs(kRetryIntervalMs);
        block = tryAllocate(size, alignment);
    }
    return block;
}

std::size_t getUsableSize(const void* block)
{
    // Every operator new form draws on the C library's heap (tryAllocate).
    return platform::os::heapBlockUsableSize(block);
}

void setRetryLimitForTesting(uint32_t retries)
{
    s_retryLimit.store(retries, std::memory_order_relaxed);
}

uint32_t getRetryLimitForTesting()
{
    return s_retryLimit.load(std::memory_order_relaxed);
}

// Replaces the pending count rather than adding to it; 0 cancels what is left.
void failNextAllocationsForTesting(uint32_t count)
{
    s_pendingFailures.store(count, std::memory_order_relaxed);
}

uint32_t getPendingFailuresForTesting()
{
    return s_pendingFailures.load(std::memory_order_relaxed);
}

} // namespace kz::memory

namespace {

constexpr std::size_t kDefaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

inline void* allocateDefault(std::size_t size)
{
    return kz::memory::allocate(size, kDefaultAlignment);
}

inline void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    return kz::memory::allocate(size, static_cast<std::size_t>(alignment));
}

// malloc and aligned_alloc blocks are both released by free.
inline void releaseBlock(void* pointer) noexcept
{
    std::free(pointer);
}

} // namespace

void* operator new(std::size_t size) { return allocateDefault(size); }
void* operator new[](std::size_t size) { return allocateDefault(size); }
// The nothrow forms take the same path, so their callers wait as well and do not get null back.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateDefault(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateDefault(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, int) { return allocateDefault(size); }
void* operator new[](std::size_t size, int) { return allocateDefault(size); }

// Sizes, alignments and tags are ignored because free needs only the pointer, and it accepts null.
// Keep these forms in step with the new forms above: a block must return to the heap it came from.
void operator delete(void* pointer) noexcept { releaseBlock(pointer); }
void operator delete[](void* pointer) noexcept { releaseBlock(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { releaseBlock(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { releaseBlock(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { releaseBlock(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { releaseBlock(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { releaseBlock(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { releaseBlock(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { releaseBlock(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { releaseBlock(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { releaseBlock(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { releaseBlock(pointer); }
void operator delete(void* pointer, int) noexcept { releaseBlock(pointer); }
void operator delete[](void* pointer, int) noexcept { releaseBlock(pointer); }
