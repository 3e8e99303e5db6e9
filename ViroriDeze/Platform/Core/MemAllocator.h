/*
 * Lets standard containers draw their storage from the bridge, turning its null results into the
 * exceptions that containers expect. It holds no state.
 */
#pragma once

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <cstddef>
#include <new>

namespace Vexmar {

// The allocator of the SDK's standard containers: plain blocks under "AllocatorClass".
template <typename T>
class MemAllocator {
public:
    using value_type = T;

    MemAllocator() = default;
    template <typename U>
    MemAllocator(const MemAllocator<U>&)
    {
    }

    T* allocate(std::size_t n)
    {
        // Without this test the product could wrap around and yield a block far smaller than the
        // container believes it has.
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* block = EalMemAlloc(n * sizeof(T), 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_PLAIN, "AllocatorClass", __FILE__,
                                  __LINE__);
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* pointer, std::size_t) { EalMemFree(pointer, EAL_MEM_FREE_PLAIN); }

    // Any instance can release what another allocated, so containers may hand storage over when
    // moved or swapped.
    template <typename U>
    bool operator==(const MemAllocator<U>&) const
    {
        return true;
    }
};

} // namespace Vexmar
