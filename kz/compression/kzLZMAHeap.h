#pragma once

// Private to the compression module: it needs the LZMA SDK's include folder.
#include "Types.h"

namespace kz::compression {

// The allocator handed to the SDK's encoder and decoder: the C heap.
extern ISzAlloc g_lzmaHeap;

} // namespace kz::compression
