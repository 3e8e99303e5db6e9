#pragma once

#include <cstdint>

// The fixed threads of the game by role: each registers itself under its role bit when it
// starts, and code that must run on (or must not run on) one of them asks whether the calling
// thread holds a role of a mask.
namespace ThreadRoles {

enum Role : uint32_t {
    RoleMain = 1,
    RoleRender = 2,
    RoleLogic = 4,
    RoleParticles = 8,
    RoleCuller = 16,
    RoleMenu = 32,
    RolePlatformClient = 64,
};

constexpr int kSlotCount = 8;

// Stores the calling thread's id in the slot of the role (log2 of the bit). A value that is not
// a single bit of the eight is refused (false).
bool registerCurrentThread(uint32_t role);
// Whether the calling thread is registered under a role of the mask; false for threads that never
// registered.
bool isCurrentThreadIn(uint32_t mask);
// Whether anything has registered since start-up (or the last clear).
bool isUsed();
// Empties the table (tests; and the end of the process).
void clear();

} // namespace ThreadRoles
