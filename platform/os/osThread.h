#pragma once

#include <cstddef>
#include <cstdint>

// Thread and processor services the engine's locks and allocator need. Priorities use the
// engine's scale: -15 idle, -2 lowest, -1 below normal, 0 normal, 1 above normal, 2 highest,
// 15 time critical.
namespace platform::os {

constexpr int kThreadPriorityIdle = -15;
constexpr int kThreadPriorityLowest = -2;
constexpr int kThreadPriorityBelowNormal = -1;
constexpr int kThreadPriorityNormal = 0;
constexpr int kThreadPriorityAboveNormal = 1;
constexpr int kThreadPriorityHighest = 2;
constexpr int kThreadPriorityTimeCritical = 15;

// Number of the processor the calling thread runs on now (0 when the system cannot tell).
int getCurrentProcessor();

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

// Sleeps at least the given time; interruptions by signals do not shorten it.
void sleepMs(uint32_t milliseconds);

// Restricts the calling thread to one processor. False when the processor does not exist or is
// not available to this process.
bool pinCurrentThread(int processor);

// Fills up to capacity numbers of the processors the calling thread may run on, in ascending order;
// returns how many were written.
int getAvailableProcessors(int* processors, int capacity);

// Writes the text to standard error with one system call and ends the process abnormally.
// Allocates nothing, so it is safe where the heap has failed.
[[noreturn]] void abortWithMessage(const char* text, size_t length);

} // namespace platform::os
