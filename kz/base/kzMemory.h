#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Every form of the global allocation operators is replaced (kzMemory.cpp): all of them draw on
// the C library's heap, and an allocation does not fail while memory may still come free. A
// request that keeps failing ends the process after a bounded wait instead of hanging, so that a
// size read from a corrupt file shows up as an error.

// Tagged forms used by embedded third-party code; the tag is ignored and the memory may be
// released with the plain delete.
void* operator new(std::size_t size, int tag);
void* operator new[](std::size_t size, int tag);
// Called only when a constructor run by the tagged forms throws.
void operator delete(void* pointer, int tag) noexcept;
void operator delete[](void* pointer, int tag) noexcept;

namespace kz::memory {

// Interval between attempts while the heap cannot satisfy a request.
constexpr uint32_t kRetryIntervalMs = 10;
// Attempts after the first before the process is ended: 10 s of waiting.
constexpr uint32_t kDefaultRetryLimit = 1000;

// The path behind every operator new: never returns null. alignment must be a power of two.
void* allocate(std::size_t size, std::size_t alignment);

// Bytes usable in a block that the engine's operator new returned (its own heap block, at least
// the size asked for); 0 for null. Only such blocks may be asked about: a pointer into the middle
// of a block, to the stack or to static storage is not one.
std::size_t getUsableSize(const void* block);

// Process-wide knobs for tests: the retry limit, and a count of upcoming requests that are to be
// treated as if the heap had failed them. Not for production use.
void setRetryLimitForTesting(uint32_t retries);
uint32_t getRetryLimitForTesting();
void failNextAllocationsForTesting(uint32_t count);
uint32_t getPendingFailuresForTesting();

} // namespace kz::memory
