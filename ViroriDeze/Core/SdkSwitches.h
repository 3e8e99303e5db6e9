#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class CriticalSection;

// The process-wide switches of the SDK's threading and instance contexts. The host sets the two
// threading switches, to the same value, before the first Core exists.
class SdkSwitches {
public:
    static bool IsUsingThreads();
    static bool IsThreadSafe();
    static void SetUsingThreads(bool bOn);
    static void SetThreadSafe(bool bOn);

    // Only context 0 exists while contexts are disabled, as they are at load.
    static bool AreContextsEnabled();
    static bool IsDispatchingAllContexts();

    // The global lock: made by the start-up, null before it and after the shutdown.
    static CriticalSection* GlobalLock();
    static void CreateGlobalLock();
    static void DestroyGlobalLock();
};

} // namespace Vexmar
