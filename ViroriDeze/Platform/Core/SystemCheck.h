#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

// The SDK's invariant checks. Every check names its expression text, source file and line; a
// failed one goes to SystemCheckFailed, which serialises handling across threads and runs the
// handler: the user hook when one is installed, else the default handler, which logs and ends the
// process with exit status 1.
namespace Vexmar {

// The check filter asked before a failed check is reported: yes unless an ignore flag is given and
// set. SDK call sites pass none.
bool EalCheckEnabled(qUnsignedInt32 moduleTag, const char* expression, const char* file, qInt line,
                     const bool* ignore = nullptr);

// Handles one failed check; answers the handler's result (0 when a nested failure on the thread
// already handling one returns at once).
qInt SystemCheckFailed(const char* expression, const char* file, qInt line);

// The process-wide user hook: when installed, the default handler answers its result instead of
// ending the process. Returns the hook that was in place.
using SystemCheckHook = qInt (*)(const char* expression, const char* file, qInt line);
SystemCheckHook SetSystemCheckHook(SystemCheckHook hook);
SystemCheckHook GetSystemCheckHook();

} // namespace Vexmar

// Checks cond; on failure reports text as the expression.
#define VX_SYSTEMCHECK_TEXT(cond, text)                                                              \
    do {                                                                                             \
        if (!(cond) && Vexmar::EalCheckEnabled(Vexmar::kSdkModuleTag, text, __FILE__, __LINE__))     \
            Vexmar::SystemCheckFailed(text, __FILE__, __LINE__);                                     \
    } while (0)

// Checks an expression whose own spelling is the text reported.
#define VX_SYSTEMCHECK(cond) VX_SYSTEMCHECK_TEXT(cond, #cond)
