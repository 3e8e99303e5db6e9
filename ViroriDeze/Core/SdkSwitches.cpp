/*
 * Keeps the process-wide threading switches as atomics, readable from any thread without a lock,
 * and the pointer to the single global lock.
 */
#include "ViroriDeze/Core/SdkSwitches.h"

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"

#include <atomic>

namespace Vexmar {

namespace {
std::atomic<bool> s_bIsUsingThreads{true};
std::atomic<bool> s_bIsThreadSafe{true};
// Nothing in this system enables extra contexts.
constexpr bool s_bContextsEnabled = false;
// Makes Scheduler::DispatchForWait take its loop over the contexts.
constexpr bool s_bDispatchAllContexts = true;
CriticalSection* s_pGlobalLock = nullptr;
} // namespace

bool SdkSwitches::IsUsingThreads() { return s_bIsUsingThreads.load(); }
bool SdkSwitches::IsThreadSafe() { return s_bIsThreadSafe.load(); }
void SdkSwitches::SetUsingThreads(bool bOn) { s_bIsUsingThreads.store(bOn); }
void SdkSwitches::SetThreadSafe(bool bOn) { s_bIsThreadSafe.store(bOn); }
bool SdkSwitches::AreContextsEnabled() { return s_bContextsEnabled; }
bool SdkSwitches::IsDispatchingAllContexts() { return s_bDispatchAllContexts; }

CriticalSection* SdkSwitches::GlobalLock() { return s_pGlobalLock; }

// A repeated call keeps the existing lock. The pointer is not atomic, so this must finish before
// other threads ask for it.
void SdkSwitches::CreateGlobalLock()
{
    if (s_pGlobalLock == nullptr)
        s_pGlobalLock = qSpecialNew<CriticalSection>();
}

// Clearing the pointer lets a later CreateGlobalLock build a new one.
void SdkSwitches::DestroyGlobalLock()
{
    qSpecialDelete(s_pGlobalLock);
    s_pGlobalLock = nullptr;
}

} // namespace Vexmar
