#pragma once

// Start-up shared by the fuzz targets over the back-end SDK: no worker threads, no locking, and a
// failed check of the SDK stops the run as a crash the fuzzer reports.

#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cstdlib>

namespace sdkfuzz {

inline Vexmar::qInt abortOnCheck(const char*, const char*, Vexmar::qInt) { std::abort(); }

inline void runSingleThreadedWithAbortingChecks()
{
    Vexmar::SdkSwitches::SetUsingThreads(false);
    Vexmar::SdkSwitches::SetThreadSafe(false);
    Vexmar::SetSystemCheckHook(&abortOnCheck);
}

} // namespace sdkfuzz
