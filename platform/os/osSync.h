#pragma once

#include <cstddef>
#include <cstdint>

// Waitable objects and locks. Every waitable object is a file descriptor, so that one poll can
// wait on semaphores, events, timers and sockets together. Descriptors made here (or adopted)
// are consumed by a successful wait the way their kind demands: a semaphore loses one count, an
// auto-reset event or a timer is reset; any other descriptor is only observed.
namespace platform::os {

constexpr int kInvalidHandle = -1;

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// Results of the waits: kWaitObject0 + index of the object that was taken.
constexpr int kWaitObject0 = 0;
constexpr int kWaitTimeout = 0x102;
constexpr int kWaitFailed = -1;

// Most descriptors one wait takes.
constexpr int kMaximumWaitObjects = 64;

// --- Semaphores ------------------------------------------------------------------------------

// A counting semaphore, or kInvalidHandle when the counts are inconsistent (initial below 0,
// maximum below 1, initial above maximum) or no descriptor is left.
int createSemaphore(std::int32_t initialCount, std::int32_t maximumCount);

// Adds count (at least 1). Refused, with the count unchanged, when it would pass the maximum
// or the handle is not a semaphore. The previous count is written when asked for; it can be
// one too high while a waiter is between taking a count and recording it.
bool releaseSemaphore(int handle, std::int32_t count = 1, std::int32_t* previousCount = nullptr);

// --- Events ----------------------------------------------------------------------------------

// A manual-reset event stays set until reset; an auto-reset event is reset by the one wait
// that takes it.
int createEvent(bool manualReset, bool initiallySet);
bool setEvent(int handle);
bool resetEvent(int handle);

// --- Descriptors made elsewhere ------------------------------------------------------------

enum class WaitableKind {
    Observed,      // never consumed by a wait (sockets, manual-reset timers)
    ConsumeOnWait, // a wait reads it empty (auto-reset timers)
};

// Lets the waits handle a descriptor that another layer created (a timerfd). The descriptor is
// then owned here: closeHandle closes it.
bool adoptWaitable(int handle, WaitableKind kind);

// Closes any handle of this file and forgets what was kept for it. False for kInvalidHandle or
// a descriptor that is not open.
bool closeHandle(int handle);

// --- Waiting ---------------------------------------------------------------------------------

// kWaitObject0 when the object was taken, kWaitTimeout, or kWaitFailed (bad handle).
int waitForSingleObject(int handle, std::uint32_t timeoutMs);

// Waits until any one object can be taken and takes it; when several can, the lowest index
// wins. Returns kWaitObject0 + index, kWaitTimeout, or kWaitFailed (count outside 1 to
// kMaximumWaitObjects, an invalid handle). A time-out of 0 only checks.
int waitForMultipleObjects(const int* handles, int count, std::uint32_t timeoutMs);

// --- Locks -----------------------------------------------------------------------------------

// A lock that blocks in the kernel and that its owner may take again; each lock needs its
// unlock. Created unowned.
struct RecursiveMutex;

RecursiveMutex* createRecursiveMutex();
void destroyRecursiveMutex(RecursiveMutex* mutex);
// The same in storage the caller provides (recursiveMutexStorageSize bytes, aligned for a
// pointer), for callers that allocate through their own heap; null for null storage. Destroying
// leaves the storage to the caller.
std::size_t recursiveMutexStorageSize();
RecursiveMutex* createRecursiveMutexIn(void* storage);
void destroyRecursiveMutexIn(RecursiveMutex* mutex);
void lockRecursiveMutex(RecursiveMutex* mutex);
bool tryLockRecursiveMutex(RecursiveMutex* mutex);
// False, changing nothing, when the calling thread does not hold the lock.
bool unlockRecursiveMutex(RecursiveMutex* mutex);

} // namespace platform::os
