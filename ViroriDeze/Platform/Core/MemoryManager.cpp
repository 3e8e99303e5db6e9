/*
 * Puts a small header in front of heap blocks, so that a release needs only the pointer to know
 * the size to subtract and the function to call. Allocate and Free are static and take the manager
 * whose counters they update, or null to leave the block uncounted. The default manager is made on
 * demand and can be destroyed and made again, with a state flag and a creator thread id guarding
 * the moments when it is only partly there. The prefixed allocators at the end add a second,
 * 16-byte size prefix and zeroed contents for C-style callers.
 */
#include "ViroriDeze/Platform/Core/MemoryManager.h"

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/CurrentThreadId.h"
#include "ViroriDeze/Platform/Core/MutexPrimitive.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/WaterMark.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Vexmar {

namespace {

// Written once by Allocate. Keeping the release function in each block means that a later change
// of hook does not affect blocks already handed out.
struct BlockHeader {
    qUnsignedInt32 m_uiTotal;
    qUnsignedInt32 m_uiTag;
    MemoryManager::ReleaseHook m_pRelease;
};
static_assert(sizeof(BlockHeader) <= MemoryManager::kHeaderSize, "the header fits its room");

std::atomic<MemoryManager::AllocationHook> s_pAllocationHook{nullptr};
std::atomic<MemoryManager::ReleaseHook> s_pReleaseHook{nullptr};

std::atomic<MemoryManager*> s_pDefault{nullptr};
std::atomic<MemoryManager::State> s_eDefaultState{MemoryManager::Normal};
// The thread making the default manager; its allocations meanwhile go unaccounted.
std::atomic<qUnsignedInt32> s_uiCreator{0};
// Serialises making and destroying the default manager; plain lookups get by with the atomic
// pointer.
std::mutex s_creation;

// The pointer must be one that Allocate returned, and not null: the header is found by stepping
// back 16 bytes, with nothing to verify it.
BlockHeader* HeaderOf(const void* pointer)
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(const_cast<void*>(pointer)) - MemoryManager::kHeaderSize);
}

} // namespace

MemoryManager::MemoryManager(const qChar* szName)
    : m_szName(szName), m_pWaterMark(qSpecialNew<WaterMark>(szName)), m_pMutex(qSpecialNew<MutexPrimitive>())
{
}

MemoryManager::~MemoryManager()
{
    qSpecialDelete(m_pMutex);
    m_pMutex = nullptr;
    qSpecialDelete(m_pWaterMark);
    m_pWaterMark = nullptr;
    VX_SYSTEMCHECK(m_pMutex == NULL);
}

// One lock covers both counters, so the bytes in use and the water mark move together.
void MemoryManager::Account(qUnsignedInt32 uiTotal, bool bAdd)
{
    m_pMutex->Enter();
    if (bAdd) {
        m_uiBytesInUse += uiTotal;
        m_pWaterMark->Add(uiTotal);
    } else {
        m_uiBytesInUse -= uiTotal;
        m_pWaterMark->Subtract(uiTotal);
    }
    m_pMutex->Leave();
}

void* MemoryManager::Allocate(MemoryManager* pManager, std::size_t size, const qChar*, qInt, qUnsignedInt32 uiTag)
{
    // A request for 10 bytes is rounded to 12 and becomes 28 with the header; that total is what
    // is allocated, stored and counted.
    const qUnsignedInt64 total = TotalFor(size);
    void* pPtr = nullptr;
    // A request the 32-bit size field cannot describe is refused like a failed heap allocation.
    if (total <= 0xFFFFFFFFu) {
        const AllocationHook hook = s_pAllocationHook.load(std::memory_order_acquire);
        pPtr = hook != nullptr ? hook(std::size_t(total)) : std::malloc(std::size_t(total));
    }
    VX_SYSTEMCHECK(pPtr != NULL);
    if (pPtr == nullptr)
        return nullptr;
    if (pManager != nullptr)
        pManager->Account(qUnsignedInt32(total), true);
    auto* header = static_cast<BlockHeader*>(pPtr);
    header->m_uiTotal = qUnsignedInt32(total);
    header->m_uiTag = uiTag;
    // An allocation hook needs a matching release hook in place at this moment, since a block
    // recorded with none goes to std::free.
    header->m_pRelease = s_pReleaseHook.load(std::memory_order_acquire);
    void* pResult = static_cast<char*>(pPtr) + kHeaderSize;
    VX_SYSTEMCHECK_TEXT((reinterpret_cast<std::uintptr_t>(pResult) % kDefaultAlignment) == 0,
                        "((PTR_TYPE)pResult % OSDK_DEFAULT_ALIGNMENT) == 0");
    return pResult;
}

void MemoryManager::Free(MemoryManager* pManager, void* pointer)
{
    if (pointer == nullptr)
        return;
    BlockHeader* header = HeaderOf(pointer);
    // While the default manager is being destroyed, blocks leave without touching any counter.
    if (pManager != nullptr && s_eDefaultState.load(std::memory_order_acquire) != Destroying)
        pManager->Account(header->m_uiTotal, false);
    // The release function receives the start of the heap block, header included, not the pointer
    // the caller held.
    if (header->m_pRelease != nullptr)
        header->m_pRelease(header);
    else
        std::free(header);
}

qUnsignedInt32 MemoryManager::GetTag(const void* pointer)
{
    return HeaderOf(pointer)->m_uiTag;
}

qUnsignedInt32 MemoryManager::GetTotalSize(const void* pointer)
{
    return HeaderOf(pointer)->m_uiTotal;
}

MemoryManager* MemoryManager::GetDefault()
{
    if (MemoryManager* manager = s_pDefault.load(std::memory_order_acquire))
        return manager;
    // Must come before the lock: the creating thread already holds s_creation, which is not
    // recursive, and would block itself when its own allocations ask for the manager.
    if (s_uiCreator.load(std::memory_order_acquire) == CurrentThreadId())
        return nullptr;
    const std::lock_guard<std::mutex> guard(s_creation);
    // Another thread may have finished making the manager while this one waited for the lock.
    if (MemoryManager* manager = s_pDefault.load(std::memory_order_acquire))
        return manager;
    s_uiCreator.store(CurrentThreadId(), std::memory_order_release);
    // Allocated with no manager, so its own bytes are never counted; DestroyDefault frees it with
    // none to match.
    auto* manager = new (Allocate(nullptr, sizeof(MemoryManager), __FILE__, __LINE__)) MemoryManager("Default memory manager");
    s_uiCreator.store(0, std::memory_order_release);
    s_eDefaultState.store(Normal, std::memory_order_release);
    // Published last, so a thread that sees the pointer also sees a complete manager and the
    // Normal state.
    s_pDefault.store(manager, std::memory_order_release);
    return manager;
}

MemoryManager* MemoryManager::PeekDefault()
{
    return s_pDefault.load(std::memory_order_acquire);
}

void MemoryManager::DestroyDefault()
{
    const std::lock_guard<std::mutex> guard(s_creation);
    MemoryManager* manager = s_pDefault.load(std::memory_order_acquire);
    if (manager == nullptr)
        return;
    // Set before the destructor runs, because that destructor releases the very mutex and water
    // mark that accounting would use.
    s_eDefaultState.store(Destroying, std::memory_order_release);
    manager->~MemoryManager();
    s_pDefault.store(nullptr, std::memory_order_release);
    Free(nullptr, manager);
    s_eDefaultState.store(Destroyed, std::memory_order_release);
}

MemoryManager::State MemoryManager::GetDefaultState()
{
    return s_eDefaultState.load(std::memory_order_acquire);
}

// Affects later allocations only; the exchange returns the old hook in one step, so a caller can
// put it back.
MemoryManager::AllocationHook MemoryManager::SetAllocationHook(AllocationHook hook)
{
    return s_pAllocationHook.exchange(hook, std::memory_order_acq_rel);
}

MemoryManager::ReleaseHook MemoryManager::SetReleaseHook(ReleaseHook hook)
{
    return s_pReleaseHook.exchange(hook, std::memory_order_acq_rel);
}

namespace {

// Both prefixed pairs: the size in the prefix, the rest zero.
void* FillPrefixed(void* block, std::size_t size)
{
    if (block == nullptr)
        return nullptr;
    // Clears prefix and contents alike, so the whole prefix has a defined value before the size
    // goes in.
    std::memset(block, 0, size + kStructurePrefix);
    // Stored as 64 bits whatever the width of size_t; PrefixedSize reads the same type back.
    const qUnsignedInt64 stored = size;
    std::memcpy(block, &stored, sizeof(stored));
    return static_cast<char*>(block) + kStructurePrefix;
}

std::size_t PrefixedSize(const void* address)
{
    qUnsignedInt64 stored = 0;
    std::memcpy(&stored, static_cast<const char*>(address) - kStructurePrefix, sizeof(stored));
    return std::size_t(stored);
}

bool Multiply(std::size_t a, std::size_t b, std::size_t& product)
{
    return !__builtin_mul_overflow(a, b, &product);
}

} // namespace

void* AllocateZeroedWithSize(std::size_t size)
{
    // The margin of 64 covers the 16-byte prefix, up to 3 bytes of rounding and the 16-byte
    // header, 35 at most, so the total still fits the 32-bit size field.
    if (size == 0 || size > 0xFFFFFFFFu - 64)
        return nullptr;
    return FillPrefixed(MemoryManager::Allocate(MemoryManager::GetDefault(), size + kStructurePrefix, __FILE__, __LINE__),
                        size);
}

void FreeZeroedWithSize(void* pointer)
{
    // Undoes the prefix only; MemoryManager::Free then steps back over its own header, another 16
    // bytes.
    if (pointer != nullptr)
        MemoryManager::Free(MemoryManager::GetDefault(), static_cast<char*>(pointer) - kStructurePrefix);
}

void* CompressionAlloc(void*, unsigned int items, unsigned int size)
{
    std::size_t total = 0;
    if (items == 0 || size == 0 || !Multiply(items, size, total))
        return nullptr;
    return AllocateZeroedWithSize(total);
}

void CompressionFree(void*, void* address)
{
    FreeZeroedWithSize(address);
}

void* PrefixedAlloc(std::size_t size, const qChar* szFile, qInt iLine)
{
    if (size == 0 || size > 0xFFFFFFFFu - 64)
        return nullptr;
    return FillPrefixed(EalMemAlloc(size + kStructurePrefix, 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_PLAIN, "DirectCall",
                                    szFile, iLine),
                        size);
}

void PrefixedFree(void* address, const qChar*, qInt)
{
    if (address != nullptr)
        EalMemFree(static_cast<char*>(address) - kStructurePrefix, EAL_MEM_FREE_PLAIN);
}

void* PrefixedAllocZeroed(std::size_t count, std::size_t size, const qChar* szFile, qInt iLine)
{
    // The product is checked before any allocation; the zero filling that calloc promises comes
    // from PrefixedAlloc.
    std::size_t total = 0;
    if (count == 0 || size == 0 || !Multiply(count, size, total))
        return nullptr;
    return PrefixedAlloc(total, szFile, iLine);
}

void* PrefixedRealloc(void* address, std::size_t size, const qChar* szFile, qInt iLine)
{
    if (size == 0)
        return nullptr;
    if (address == nullptr)
        return PrefixedAlloc(size, szFile, iLine);
    // The new block is obtained first, so a failure leaves the old one valid and still the
    // caller's.
    void* block = PrefixedAlloc(size, szFile, iLine);
    if (block == nullptr)
        return nullptr;
    // Shrinking from 100 bytes to 40 copies 40; growing from 40 to 100 also copies 40 and leaves
    // the other 60 zero.
    const std::size_t oldSize = PrefixedSize(address);
    std::memcpy(block, address, size < oldSize ? size : oldSize);
    PrefixedFree(address, szFile, iLine);
    return block;
}

} // namespace Vexmar
