#pragma once

#include <cstddef>

// The C library's heap as the engine's allocator sees it.
namespace platform::os {

// Bytes the heap block really holds, at least what was asked for: the allocator's chunk less
// its own overhead. The block must be the start of a live block from malloc, aligned_alloc or
// the engine's operator new; null gives 0.
std::size_t heapBlockUsableSize(const void* block);

} // namespace platform::os
