#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The calling thread's last system error: a code 0xE00000nn and the platform's error number that
// came with it, or 0. Operations that signal one answer false.
class SystemError {
public:
    enum Code : qUnsignedInt32 {
        OsCallFailed = 0xE0000002u,
        Timeout = 0xE000000Cu,
        WrongState = 0xE000000Eu,
        FileFailure = 0xE0000017u,
        ReadPastContent = 0xE0000019u,
    };

    // The two per-thread values; before the start-up and after the shutdown, signals are dropped
    // and reads answer 0.
    static void StartUp();
    static void ShutDown();

    static void Signal(qUnsignedInt32 uiCode, qUnsignedInt32 uiAuxiliary = 0);
    static qUnsignedInt32 GetCode();
    static qUnsignedInt32 GetAuxiliary();
};

} // namespace Vexmar
