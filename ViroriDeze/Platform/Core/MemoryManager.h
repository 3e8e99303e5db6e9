#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <cstddef>

namespace Vexmar {

class MutexPrimitive;
class WaterMark;

// Hands out heap blocks behind a header (total size, a tag word, and the release function recorded
// at allocation) and counts the bytes in use, header included, in its water mark. The header is
// 16 bytes on 64-bit builds, so blocks keep the heap's 16-byte alignment.
class MemoryManager {
public:
    using AllocationHook = void* (*)(std::size_t size);
    using ReleaseHook = void (*)(void* block);

    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::size_t kDefaultAlignment = 4;

    enum State { Normal, Destroying, Destroyed };

    explicit MemoryManager(const qChar* szName);
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Size rounded up to 4 plus the header, from the allocation hook or the heap; accounted to the
    // manager when one is given. The tag is kept in the header for the caller (GetTag). A failed
    // allocation fails the check "pPtr != NULL" and answers null when the handler returns.
    static void* Allocate(MemoryManager* pManager, std::size_t size, const qChar* szFile, qInt iLine,
                          qUnsignedInt32 uiTag = 0);
    // Null does nothing. Releases through the block's recorded function, else to the heap.
    static void Free(MemoryManager* pManager, void* pointer);
    // The tag and total size written by Allocate.
    static qUnsignedInt32 GetTag(const void* pointer);
    static qUnsignedInt32 GetTotalSize(const void* pointer);
    // Total accounted for a request of size bytes.
    static constexpr qUnsignedInt64 TotalFor(std::size_t size)
    {
        return ((qUnsignedInt64(size) + 3) & ~qUnsignedInt64(3)) + kHeaderSize;
    }

    // The process-wide "Default memory manager", made on first use. While it is being made, its
    // own allocations see no manager and are not accounted.
    static MemoryManager* GetDefault();
    // Null when none exists now.
    static MemoryManager* PeekDefault();
    static void DestroyDefault();
    static State GetDefaultState();

    // Process-wide hooks, empty by default: the allocation hook replaces the heap's malloc; the
    // release hook is recorded in every new block. Both answer the hook that was in place.
    static AllocationHook SetAllocationHook(AllocationHook hook);
    static ReleaseHook SetReleaseHook(ReleaseHook hook);

    const qChar* GetName() const { return m_szName; }
    qUnsignedInt32 GetBytesInUse() const { return m_uiBytesInUse; }
    const WaterMark& GetWaterMark() const { return *m_pWaterMark; }

private:
    void Account(qUnsignedInt32 uiTotal, bool bAdd);

    const qChar* m_szName;
    qUnsignedInt32 m_uiBytesInUse = 0;
    WaterMark* m_pWaterMark;
    MutexPrimitive* m_pMutex;
};

// Zero-filled blocks of the default manager with the size in a 16-byte prefix, for libraries that
// keep structures in them (the compression library's allocation callbacks use this pair).
// Null for size 0 and for sizes the header cannot hold.
void* AllocateZeroedWithSize(std::size_t size);
void FreeZeroedWithSize(void* pointer);
// The compression library's callbacks: items x size bytes, null when either is 0 or the product
// overflows; the release ignores null.
void* CompressionAlloc(void* opaque, unsigned int items, unsigned int size);
void CompressionFree(void* opaque, void* address);

// Size-prefixed, zero-filled blocks through the bridge (kind 1, "DirectCall") for the port-mapping
// library, with its calloc and realloc rules.
void* PrefixedAlloc(std::size_t size, const qChar* szFile, qInt iLine);
void PrefixedFree(void* address, const qChar* szFile, qInt iLine);
// Null when either is 0 or the product overflows.
void* PrefixedAllocZeroed(std::size_t count, std::size_t size, const qChar* szFile, qInt iLine);
// Size 0 answers null and keeps the old block; a null address allocates; otherwise a new block
// with min(size, old size) bytes copied, and the old one released.
void* PrefixedRealloc(void* address, std::size_t size, const qChar* szFile, qInt iLine);

// The prefix in front of blocks that hold structures.
constexpr std::size_t kStructurePrefix = 16;

} // namespace Vexmar
