/*
 * Keeps a table of thread ids with one slot per role bit: registering fills the caller's slot, and
 * the membership test compares the caller's id with the filled slots that a mask selects. A slot's
 * flag is separate from its id, so no id value has to mean "empty".
 */
#include "Source/tThreadRoles.h"

#include "platform/os/osThread.h"

#include <atomic>

namespace ThreadRoles {

namespace {

// Written once by each fixed thread at its start, read from every thread: atomics keep the reads
// of other threads' slots well defined.
std::atomic<uint32_t> s_threadIds[kSlotCount];
std::atomic<bool> s_slotSet[kSlotCount];
std::atomic<bool> s_used{false};

int slotOf(uint32_t role)
{
    // Clearing the lowest set bit must leave nothing: 8 gives slot 3, 6 leaves 4 and is refused,
    // and 256 passes but fails the slot limit.
    if (role == 0 || (role & (role - 1)) != 0)
        return -1;
    const int slot = __builtin_ctz(role);
    return slot < kSlotCount ? slot : -1;
}

} // namespace

bool registerCurrentThread(uint32_t role)
{
    const int slot = slotOf(role);
    if (slot < 0)
        return false;
    s_threadIds[slot].store(platform::os::getCurrentThreadId(), std::memory_order_relaxed);
    // Released after the id, so a thread that sees the flag also sees the id.
    s_slotSet[slot].store(true, std::memory_order_release);
    s_used.store(true, std::memory_order_release);
    return true;
}

bool isCurrentThreadIn(uint32_t mask)
{
    const uint32_t self = platform::os::getCurrentThreadId();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if ((mask & (1u << slot)) == 0 || !s_slotSet[slot].load(std::memory_order_acquire))
            continue;
        if (s_threadIds[slot].load(std::memory_order_relaxed) == self)
            return true;
    }
    return false;
}

bool isUsed()
{
    return s_used.load(std::memory_order_acquire);
}

void clear()
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        s_slotSet[slot].store(false, std::memory_order_relaxed);
        s_threadIds[slot].store(0, std::memory_order_relaxed);
    }
    s_used.store(false, std::memory_order_release);
}

} // namespace ThreadRoles
