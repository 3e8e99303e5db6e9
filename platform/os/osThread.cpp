#include "platform/os/osThread.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform::os {

namespace {

// Threads are scheduled by nice value; each step of the engine's scale maps to one nice value.
struct PriorityLevel {
    int priority;
    int nice;
};

constexpr PriorityLevel kLevels[] = {
    {kThreadPriorityIdle, 19},        {kThreadPriorityLowest, 10},  {kThreadPriorityBelowNormal, 5},
    {kThreadPriorityNormal, 0},       {kThreadPriorityAboveNormal, -5},
    {kThreadPriorityHighest, -10},    {kThreadPriorityTimeCritical, -20},
};

constexpr int kPriorityUnknown = INT_MIN;

// Constant-initialised so that reading it costs no TLS guard.
thread_local int t_cachedPriority = kPriorityUnknown;

bool niceForPriority(int priority, int* nice)
{
    for (const PriorityLevel& level : kLevels) {
        if (level.priority == priority) {
            *nice = level.nice;
            return true;
        }
    }
    return false;
}

// Nice values set by someone else (the shell, an inherited value) land on the nearest level.
int priorityForNice(int nice)
{
    const PriorityLevel* best = &kLevels[0];
    for (const PriorityLevel& level : kLevels) {
        int distance = level.nice > nice ? level.nice - nice : nice - level.nice;
        int bestDistance = best->nice > nice ? best->nice - nice : nice - best->nice;
        if (distance < bestDistance)
            best = &level;
    }
    return best->priority;
}

int readPriorityFromSystem()
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (nice == -1 && errno != 0)
        return kThreadPriorityNormal;
    return priorityForNice(nice);
}

} // namespace

int getCurrentProcessor()
{
    int processor = sched_getcpu();
    return processor < 0 ? 0 : processor;
}

int getThreadPriority()
{
    if (t_cachedPriority == kPriorityUnknown)
        t_cachedPriority = readPriorityFromSystem();
    return t_cachedPriority;
}

bool setThreadPriority(int priority)
{
    int nice = 0;
    if (!niceForPriority(priority, &nice))
        return false;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0) {
        t_cachedPriority = readPriorityFromSystem();
        return false;
    }
    t_cachedPriority = priority;
    return true;
}

void yieldThread()
{
    sched_yield();
}

void sleepMs(uint32_t milliseconds)
{
    timespec remaining;
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool pinCurrentThread(int processor)
{
    if (processor < 0 || processor >= CPU_SETSIZE)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

int getAvailableProcessors(int* processors, int capacity)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 0;
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < capacity; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            processors[count++] = cpu;
    }
    return count;
}

void abortWithMessage(const char* text, size_t length)
{
    ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
    std::abort();
}

} // namespace platform::os
