#pragma once

// The process's signals.
//
// Stop signals (SIGINT, SIGTERM): the handler only raises a flag, which the main loop turns into
// Program::stop at the end of the frame, so that saves in flight and shutdown complete. A second
// such signal ends the process at once (the handler is reset by the first).
//
// Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the handler runs on an alternate stack
// of the crashing thread and writes one report, for the first crash, into a folder prepared at
// start-up, then ends the process with status 1. It stays async-signal-safe: what it needs (the
// folder, the time-zone offset, the random seed, the stack walker) is made ready when it is
// installed, and it reads /proc/self/maps and writes its report with open, read, write and close
// only, into static buffers. It is not installed in sanitizer builds, whose own handlers report
// more.
//
// The report is CRASH_<pid>_<year>_<month>_<day>_<hour>_<minute>_<second>_<n>.DMP (local time of
// the crash, n a number below 1000000; the numbers of the date are two digits but the year), only
// its owner may read it, and it is text, one item a line:
//   Zorvan crash report
//   signal 11 (SIGSEGV)
//   code 1
//   address 0x0000000000000000        the fault address the kernel gives
//   thread 4243                       the crashing thread's id
//   process 4242
//   time 2014-02-03 09:05:07 local
//   pc 0x00005581c0a1b2c3             the interrupted instruction
//   frames
//   #0 0x00005581c0a1b2c3 /path/of/module+0x1b2c3    innermost first, from the interrupted one;
//   #1 0x00005581c0a1b000 ?                          "?" for an address in no module
//   modules
//   0x00005581c0a00000 /path/of/module                each module a frame falls in, at its load address
//   Excluding module: /usr/lib/x86_64-linux-gnu/libm.so.6    every other mapped file, once a run
//   end
// A crash on another thread while the report is written waits for it (a few seconds at most), a
// fault inside the handler ends the process at once, and a report that stalls is cut short by an
// alarm: the handler never hangs the process. A report that cannot be written whole is removed.
// A module offset is what binutils' addr2line takes with -e and the module's path. Nothing of the
// process's memory beyond these addresses is written.
namespace platform::os {

bool installStopHandlers();
bool isStopRequested();
// Raises the flag as a stop signal would (tests, and callers that want the same path).
void requestStop();
void clearStopRequest();

// Keeps a copy of the report folder (no allocation happens in the handler), notes the time-zone
// offset and a random seed, walks the stack once so that nothing is loaded at the crash, and
// installs the crash handlers. False when the folder's name does not fit or the handlers are not
// installed: in sanitizer builds unless forced (tests of the handler itself, in a child process).
bool installCrashHandler(const char* reportFolder, bool evenUnderSanitizers = false);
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
