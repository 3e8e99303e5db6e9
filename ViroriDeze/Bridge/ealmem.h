#pragma once

#include <cstddef>
#include <cstdint>

// The SDK's one allocation entry and one release entry. Every block carries a kind (1 plain,
// 2 object, 3 array; released with 4, 5, 6) and a category text.
namespace Vexmar {

constexpr std::uint32_t EAL_MEM_VERSION = 1;

enum EalMemKind : std::uint32_t {
    EAL_MEM_ALLOC_PLAIN = 1,
    EAL_MEM_ALLOC_OBJECT = 2,
    EAL_MEM_ALLOC_ARRAY = 3,
    EAL_MEM_FREE_PLAIN = 4,
    EAL_MEM_FREE_OBJECT = 5,
    EAL_MEM_FREE_ARRAY = 6,
};

// Counted start and stop of the bridge: the first start creates the default memory manager, the
// stop that brings the count to 0 destroys it. A version above EAL_MEM_VERSION fails a check.
// Calls to the entries while the bridge is stopped are a programming error: they go on, the
// first of them in the process writes one line to standard error, and all are counted.
void EalMemInit(std::uint32_t version);
void EalMemShutdown();

// alignment, flags and moduleTag are carried for the memory manager; the SDK passes 4, 0 and its
// module tag. A request of 0 bytes still gives a distinct block.
void* EalMemAlloc(std::size_t size, std::uint32_t alignment, std::uint32_t flags, std::uint32_t moduleTag,
                  std::uint32_t kind, const char* category, const char* file, int line);

// Null does nothing.
void EalMemFree(void* pointer, std::uint32_t kind);

bool EalMemIsStarted();
std::uint64_t EalMemGetStoppedCalls();

// Blocks by category: calls made and blocks live, for the categories the SDK uses ("RootObjectNewDelete",
// "qSpecialNewDelete", "qSpecialNewDeleteArray", "AllocatorClass", "qAllocFree", "DirectCall");
// any other text is counted under "Other".
struct EalMemCategoryCount {
    std::uint64_t calls;
    std::int64_t liveBlocks;
};
EalMemCategoryCount EalMemGetCategoryCount(const char* category);

} // namespace Vexmar
