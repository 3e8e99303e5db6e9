#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// What happens to an exception that escapes an SDK thread's body. With handling on (the default)
// it is reported through the stack tracer; then, with exit-on-exception on (the default), the
// failure is recorded and the process ends with exit status 1, and with it off the thread's body
// is simply left. With handling off the exception goes on (and ends the process the language's
// way).
class ExceptionHandler {
public:
    static void SetHandling(bool bOn);
    static bool IsHandling();
    static void SetExitOnException(bool bOn);
    static bool IsExitingOnException();
    // Set when an escaped exception was handled.
    static bool WasRuntimeFailureDetected();
    static void ClearRuntimeFailure();

    // Runs body(argument) inside the frame described above.
    static void RunGuarded(void (*body)(void*), void* argument);
};

} // namespace Vexmar
