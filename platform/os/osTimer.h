#pragma once

#include <cstdint>

// Waitable timers. A timer is a descriptor that the waits of osSync.h take like any other object:
// it is signalled when it expires. An auto-reset timer is reset by the one wait that takes it; a
// manual-reset timer stays signalled until it is armed or cancelled again. Arming or cancelling
// also clears a signal that no wait has taken yet. Failing calls give the system's error number
// through error when it is asked for; the handle is closed with closeHandle (osSync.h).
namespace platform::os {

// A disarmed timer, or kInvalidHandle.
int createWaitableTimer(bool manualReset, int* error = nullptr);

// Arms the timer to expire dueMs from now (0: at once) and then every periodMs (0: once). Replaces
// any earlier arming.
bool setWaitableTimer(int handle, std::uint32_t dueMs, std::uint32_t periodMs, int* error = nullptr);

// Disarms the timer.
bool cancelWaitableTimer(int handle, int* error = nullptr);

} // namespace platform::os
