#include "ViroriDeze/Bridge/ealmem.h"

#include "ViroriDeze/Platform/Core/MemoryManager.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Vexmar {

namespace {

std::atomic<int> s_memStarts{0};
// Set while the last stop destroys the default memory manager.
std::atomic<bool> s_destroyingDefault{false};

// Tag 0 is no category; tag n is kCategories[n - 1]; the last entry takes every other text.
constexpr const char* kCategories[] = {"RootObjectNewDelete", "qSpecialNewDelete", "qSpecialNewDeleteArray",
                                       "AllocatorClass",      "qAllocFree",        "DirectCall",
                                       "Other"};
constexpr std::uint32_t kCategoryCount = sizeof(kCategories) / sizeof(kCategories[0]);

std::atomic<std::uint64_t> s_calls[kCategoryCount];
std::atomic<std::int64_t> s_live[kCategoryCount];

std::uint32_t TagOf(const char* category)
{
    for (std::uint32_t i = 0; i + 1 < kCategoryCount; ++i) {
        if (category == kCategories[i] || (category != nullptr && std::strcmp(category, kCategories[i]) == 0))
            return i + 1;
    }
    return kCategoryCount;
}

std::atomic<std::uint64_t> s_uiStoppedCalls{0};

// The first misuse in the process is written out; later ones are only counted, so that a host
// that frees its last objects after the shutdown does not flood standard error.
void ReportStopped(const char* entry)
{
    if (s_uiStoppedCalls.fetch_add(1) == 0)
        std::fprintf(stderr, "%s called while the allocation bridge is not started\n", entry);
}

// Kinds 1 to 6 are known; the mapped value is not used further.
void ValidateKind(std::uint32_t kind)
{
    if (kind < EAL_MEM_ALLOC_PLAIN || kind > EAL_MEM_FREE_ARRAY)
        VX_SYSTEMCHECK_TEXT(false, "0 && _T(\"Should not happen\")");
}

} // namespace

void EalMemInit(std::uint32_t version)
{
    VX_SYSTEMCHECK_TEXT(version <= EAL_MEM_VERSION, "Version <= EAL_MEM_VERSION");
    if (s_memStarts.fetch_add(1) == 0)
        MemoryManager::GetDefault();
}

void EalMemShutdown()
{
    if (s_memStarts.fetch_sub(1) == 1) {
        // The default manager frees its own parts through the bridge as it goes: part of the stop,
        // not a misuse.
        s_destroyingDefault.store(true);
        MemoryManager::DestroyDefault();
        s_destroyingDefault.store(false);
    }
}

bool EalMemIsStarted()
{
    return s_memStarts.load() > 0;
}

void* EalMemAlloc(std::size_t size, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t kind,
                  const char* category, const char* file, int line)
{
    if (!EalMemIsStarted())
        ReportStopped("EalMemAlloc");
    ValidateKind(kind);
    const std::uint32_t tag = TagOf(category);
    void* block = MemoryManager::Allocate(MemoryManager::GetDefault(), size, file, line, tag);
    if (block != nullptr) {
        s_calls[tag - 1].fetch_add(1, std::memory_order_relaxed);
        s_live[tag - 1].fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void EalMemFree(void* pointer, std::uint32_t kind)
{
    if (pointer == nullptr)
        return;
    if (!EalMemIsStarted() && !s_destroyingDefault.load())
        ReportStopped("EalMemFree");
    ValidateKind(kind);
    const std::uint32_t tag = MemoryManager::GetTag(pointer);
    if (tag >= 1 && tag <= kCategoryCount)
        s_live[tag - 1].fetch_sub(1, std::memory_order_relaxed);
    MemoryManager::Free(MemoryManager::GetDefault(), pointer);
}

std::uint64_t EalMemGetStoppedCalls()
{
    return s_uiStoppedCalls.load();
}

EalMemCategoryCount EalMemGetCategoryCount(const char* category)
{
    const std::uint32_t tag = TagOf(category);
    return {s_calls[tag - 1].load(std::memory_order_relaxed), s_live[tag - 1].load(std::memory_order_relaxed)};
}

} // namespace Vexmar
