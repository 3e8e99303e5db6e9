#pragma once

#include <cstddef>
#include <cstdint>

namespace kz {

// Bob Jenkins' lookup2 hash of `length` bytes: 12-byte blocks, the length added to the third
// word, then the tail and the final mix.
uint32_t hashLookup2(const void* data, size_t length, uint32_t initialValue);

} // namespace kz
