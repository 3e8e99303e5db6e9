#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__) && __has_include(<sys/rseq.h>)
#include <sys/rseq.h>
#if defined(RSEQ_SIG)
#define PLATFORM_OS_PROCESSOR_FROM_RSEQ 1
#endif
#endif

// Threads, processors and priorities for the engine. Priorities use the engine's scale:
// -15 idle, -2 lowest, -1 below normal, 0 normal, 1 above normal, 2 highest, 15 time critical.
namespace platform::os {

constexpr int kThreadPriorityIdle = -15;
constexpr int kThreadPriorityLowest = -2;
constexpr int kThreadPriorityBelowNormal = -1;
constexpr int kThreadPriorityNormal = 0;
constexpr int kThreadPriorityAboveNormal = 1;
constexpr int kThreadPriorityHighest = 2;
constexpr int kThreadPriorityTimeCritical = 15;

// Number of the processor the calling thread runs on now, asked of the system (0 when it cannot
// tell).
int getCurrentProcessorFromSystem();

// Number of the processor the calling thread runs on now (0 when the system cannot tell). Locks
// read it on every entry: where the C library has registered the thread's restartable-sequence
// area, the kernel keeps the number there and reading it is one load.
inline int getCurrentProcessor()
{
#if defined(PLATFORM_OS_PROCESSOR_FROM_RSEQ)
    if (__rseq_size > 0) {
        const auto* area = reinterpret_cast<const struct rseq*>(
            static_cast<const char*>(__builtin_thread_pointer()) + __rseq_offset);
        const int32_t processor = static_cast<int32_t>(__atomic_load_n(&area->cpu_id, __ATOMIC_RELAXED));
        if (processor >= 0)
            return processor;
    }
#endif
    return getCurrentProcessorFromSystem();
}

// The calling thread's priority as last set or observed. Cached per thread so that the locks can
// read it on every entry without a system call; the first read takes it from the OS.
int getThreadPriority();

// Asks the OS for the priority. Returns false for a value outside the scale above and when the OS
// refuses (raising needs privileges); the cached value then holds the priority the thread really
// has, so that comparisons between threads stay truthful.
bool setThreadPriority(int priority);

// Gives the rest of the time slice to another ready thread, if any.
void yieldThread();

// The processor's spin-wait hint.
inline void cpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#else
    asm volatile("" ::: "memory");
#endif
}

// Sleep at least the given time; interruptions by signals do not shorten them.
void sleepMs(uint32_t milliseconds);
void sleepUs(uint64_t microseconds);

// Restricts the calling thread to one processor. False when the processor does not exist or is
// not available to this process.
bool pinCurrentThread(int processor);

// Fills up to capacity numbers of the processors the calling thread may run on, in ascending order;
// returns how many were written.
int getAvailableProcessors(int* processors, int capacity);

// --- Threads ---------------------------------------------------------------------------------

// The engine's thread stack. Under AddressSanitizer the layer gives every thread four times the
// stack asked for: the sanitizer's redzones and fake frames need the room.
constexpr std::size_t kDefaultThreadStackSize = 512 * 1024;

// A thread the engine started, or the one it wraps; opaque.
struct ThreadHandle;

using ThreadProc = std::uint32_t (*)(void* argument);

// Starts proc(argument) on a new thread that runs at once. Returns when the thread's id is known;
// null when the system refuses the thread.
ThreadHandle* createThread(ThreadProc proc, void* argument, std::size_t stackSize = kDefaultThreadStackSize);

// Failure injection for tests: the next count calls of createThread answer null as if the system
// had refused the thread.
void failNextThreadCreations(int count);

// A handle for the calling thread. It cannot be joined.
ThreadHandle* openCurrentThread();

// Waits for a thread started by createThread to end and gives its result. False, without
// waiting, for a wrapped thread, a thread already joined, or a call from the thread itself.
bool joinThread(ThreadHandle* thread, std::uint32_t* exitCode = nullptr);

// Waits up to timeoutMs (kInfinite-style 0xFFFFFFFF: no limit) for the function of a thread
// started by createThread to return. True once it has; the thread still needs joinThread, which
// then returns at once, unless it was detached. False on time-out, for a joined thread and for a
// wrapped thread.
bool waitForThread(ThreadHandle* thread, std::uint32_t timeoutMs);

// As joinThread, waiting at most the given time; false when the thread still runs then. A detached
// thread counts as joined once its function has returned.
bool joinThreadFor(ThreadHandle* thread, std::uint32_t milliseconds);

// Lets a started thread go on alone, reaped by the system when it ends; it can no longer be joined,
// but waitForThread still tells when its function has returned. The handle stays valid.
void detachThread(ThreadHandle* thread);

// Frees the handle. A started thread that was not joined goes on alone and is reaped by the
// system when it ends.
void closeThread(ThreadHandle* thread);

// The system's id of the thread (the one the thread itself reads with getCurrentThreadId).
std::uint32_t getThreadId(const ThreadHandle* thread);
std::uint32_t getCurrentThreadId();
bool isCurrentThread(const ThreadHandle* thread);

// Priorities of any thread, on the scale above. Setting returns false for a value off the
// scale, for a thread that has ended, and when the system refuses (raising needs privileges);
// the thread keeps the priority it really has and reads it truthfully afterwards.
bool setThreadPriority(ThreadHandle* thread, int priority);
int getThreadPriority(ThreadHandle* thread);

// Restricts the thread to the processors whose bits are set (processor n is bit n). Answers the
// mask the thread had before, or 0 when the mask is empty, names no available processor, the
// thread has ended, or the system refuses.
std::uint64_t setThreadAffinityMask(ThreadHandle* thread, std::uint64_t mask);

// Writes the text to standard error with one system call and ends the process abnormally.
// Allocates nothing, so it is safe where the heap has failed.
[[noreturn]] void abortWithMessage(const char* text, size_t length);

} // namespace platform::os
