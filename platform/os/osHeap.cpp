/*
 * Asks the C library for a block's real capacity; null gives zero.
 */
#include "platform/os/osHeap.h"

#include <malloc.h>

namespace platform::os {

std::size_t heapBlockUsableSize(const void* block)
{
    return block != nullptr ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

} // namespace platform::os
