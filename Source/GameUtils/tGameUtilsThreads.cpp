// The thread-role registry: every fixed thread files its id under its role when it starts, and
// code that may run on several threads asks on which role's thread it is.
#include "Source/GameUtils/tGameUtils.h"

#include "platform/os/osThread.h"

#include <atomic>

namespace {

// 0 marks an empty slot. Each thread writes only its own slots, before it asks anything; the
// other threads read them without a lock.
std::atomic<std::uint32_t> s_roleThreads[GameUtils::kThreadRoleSlots];

// The slot of a mask: its highest set bit; -1 for 0 and for masks beyond the slots.
int slotOfMask(std::uint32_t mask)
{
    if (mask == 0)
        return -1;
    const int slot = 31 - __builtin_clz(mask);
    return slot < GameUtils::kThreadRoleSlots ? slot : -1;
}

} // namespace

void GameUtils::registerThreadRole(std::uint32_t mask)
{
    const int slot = slotOfMask(mask);
    if (slot >= 0)
        s_roleThreads[slot].store(platform::os::getCurrentThreadId(), std::memory_order_release);
}

bool GameUtils::isThreadRole(std::uint32_t mask)
{
    const std::uint32_t self = platform::os::getCurrentThreadId();
    for (int slot = 0; slot < kThreadRoleSlots; ++slot) {
        if (s_roleThreads[slot].load(std::memory_order_acquire) == self)
            return (mask & (1u << slot)) != 0;
    }
    return false;
}

void GameUtils::clearThreadRoles()
{
    for (std::atomic<std::uint32_t>& slot : s_roleThreads)
        slot.store(0, std::memory_order_release);
}
