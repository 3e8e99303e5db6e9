#pragma once

// The process's signals.
//
// Stop signals (SIGINT, SIGTERM): the handler only raises a flag, which the main loop turns into
// Program::stop at the end of the frame, so that saves in flight and shutdown complete. A second
// such signal ends the process at once (the handler is reset by the first).
//
// Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the handler runs on an alternate stack
// of the crashing thread, uses only open, write, close and _exit, writes a short report to a path
// prepared at start-up (once, for the first crash), and ends the process with status 1. It is not
// installed in sanitizer builds, whose own handlers report more.
namespace platform::os {

bool installStopHandlers();
bool isStopRequested();
// Raises the flag as a stop signal would (tests, and callers that want the same path).
void requestStop();
void clearStopRequest();

// Keeps a copy of the report path (no allocation happens in the handler) and installs the crash
// handlers. False when the path does not fit or the handlers are not installed: in sanitizer
// builds unless forced (tests of the handler itself, in a child process).
bool installCrashHandler(const char* reportPath, bool evenUnderSanitizers = false);
bool isCrashHandlerInstalled();

// A function the crash handler calls before it writes its report, such as one that writes out
// log lines still held in memory. It may use only what the handler itself uses (write, no
// allocation, no locks). Null removes it.
void setCrashFlush(void (*flush)());

// Gives the calling thread an alternate signal stack for the life of the object, so that a stack
// overflow still reaches the crash handler. Does nothing while no crash handler is installed.
class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* m_stack = nullptr;
};

} // namespace platform::os
