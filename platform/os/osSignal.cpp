#include "platform/os/osSignal.h"
#include "platform/os/osStack.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ZV_SANITIZER_BUILD 1
#endif
#endif

namespace platform::os {

namespace {

// Set by the stop signal's handler on whichever thread takes the signal and read by the main loop
// on its own thread: a lock-free atomic, which a handler may write.
std::atomic<int> s_stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> s_crashInstalled{false};
// 0 until the first crash; then the crashing thread's id, and -1 once its report is written.
std::atomic<long> s_crashingThread{0};
std::atomic<void (*)()> s_crashFlush{nullptr};

constexpr std::size_t kMaxPath = 1024;
char s_reportFolder[kMaxPath];
// Seconds east of UTC, noted at installation (the handler cannot read the zone files).
long s_utcOffsetSeconds = 0;
uint32_t s_randomState = 0;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// How long another crashing thread waits for the report, and how long the report may take.
constexpr int kOtherCrashWaitSteps = 300;
constexpr long kOtherCrashWaitStepNs = 10L * 1000 * 1000;
constexpr unsigned kReportSeconds = 10;

void onStopSignal(int)
{
    s_stopRequested.store(1, std::memory_order_relaxed);
}

// --- Text without the C library -------------------------------------------------------------

// A report held in a static buffer and written out when it fills, so that a line is one write.
class ReportWriter {
public:
    explicit ReportWriter(int file) : m_file(file) {}
    ~ReportWriter() { flush(); }
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void text(const char* value)
    {
        for (; *value != 0; ++value)
            put(*value);
    }
    void decimal(unsigned long long value)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0)
            put(digits[--count]);
    }
    void twoDigits(unsigned value)
    {
        put(static_cast<char>('0' + value / 10 % 10));
        put(static_cast<char>('0' + value % 10));
    }
    // "0x" and 16 hexadecimal digits, or as few as the value needs.
    void hex(uintptr_t value, bool padded)
    {
        text("0x");
        bool started = padded;
        for (int shift = static_cast<int>(sizeof(uintptr_t) * 8) - 4; shift >= 0; shift -= 4) {
            const unsigned digit = static_cast<unsigned>(value >> shift) & 0xF;
            started = started || digit != 0 || shift == 0;
            if (started)
                put("0123456789abcdef"[digit]);
        }
    }
    void flush()
    {
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t written = ::write(m_file, m_buffer + done, m_used - done);
            if (written <= 0) {
                m_failed = true;
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        m_used = 0;
    }
    bool failed() const { return m_failed; }

private:
    void put(char c)
    {
        if (m_used == sizeof(m_buffer))
            flush();
        m_buffer[m_used++] = c;
    }

    int m_file;
    bool m_failed = false;
    std::size_t m_used = 0;
    char m_buffer[1024];
};

void writeText(int file, const char* text)
{
    ReportWriter writer(file);
    writer.text(text);
}

bool sameText(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Appends to a buffer of the given room, always ending it; false when it did not fit.
bool appendText(char* buffer, std::size_t room, std::size_t& used, const char* text)
{
    for (; *text != 0; ++text) {
        if (used + 1 >= room)
            return false;
        buffer[used++] = *text;
    }
    buffer[used] = 0;
    return true;
}

bool appendNumber(char* buffer, std::size_t room, std::size_t& used, unsigned long long value, int width)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || count < width);
    char text[24];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = 0;
    return appendText(buffer, room, used, text);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

// --- The local time of the crash --------------------------------------------------------------

struct CivilTime {
    long long year;
    unsigned month, day, hour, minute, second;
};

// Seconds since 1970 (local) as a calendar date, by the days-from-civil inverse.
CivilTime civilFromSeconds(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime time{};
    time.day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    time.month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = static_cast<unsigned>(rest / 3600);
    time.minute = static_cast<unsigned>(rest / 60 % 60);
    time.second = static_cast<unsigned>(rest % 60);
    return time;
}

// --- /proc/self/maps, read in pieces --------------------------------------------------------

struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    uintptr_t offset = 0;
    const char* path = nullptr; // empty for anonymous memory
};

bool parseHexField(const char*& at, uintptr_t& value)
{
    value = 0;
    const char* begin = at;
    for (;; ++at) {
        const char c = *at;
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    return at != begin;
}

void skipField(const char*& at)
{
    while (*at == ' ')
        ++at;
    while (*at != ' ' && *at != 0)
        ++at;
    while (*at == ' ')
        ++at;
}

// "start-end perms offset dev inode   path"
bool parseMapping(const char* line, Mapping& out)
{
    const char* at = line;
    if (!parseHexField(at, out.start) || *at++ != '-' || !parseHexField(at, out.end))
        return false;
    skipField(at); // past the permissions, to the offset
    if (!parseHexField(at, out.offset))
        return false;
    skipField(at); // past the device, to the inode
    skipField(at); // past the inode, to the path (empty for anonymous memory)
    out.path = at;
    return true;
}

// Calls the visitor for every line of /proc/self/maps; a line longer than the buffer is cut.
template <typename Visitor>
bool forEachMapping(Visitor&& visit)
{
    const int file = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    static char chunk[4096];
    static char line[1280];
    std::size_t used = 0;
    for (;;) {
        const ssize_t got = ::read(file, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] != '\n') {
                if (used + 1 < sizeof(line))
                    line[used++] = chunk[i];
                continue;
            }
            line[used] = 0;
            Mapping mapping;
            if (parseMapping(line, mapping))
                visit(mapping);
            used = 0;
        }
    }
    ::close(file);
    return true;
}

// --- The report ---------------------------------------------------------------------------------

constexpr int kMaxFrames = 64;
constexpr int kMaxModules = 48;
constexpr std::size_t kModulePath = 512;

struct ReportModule {
    uintptr_t base;
    char path[kModulePath];
};

void* s_frames[kMaxFrames + 8];
int s_frameModule[kMaxFrames];
ReportModule s_modules[kMaxModules];
int s_moduleCount = 0;
char s_groupPath[kModulePath];
char s_reportPath[kMaxPath + 96];

uintptr_t programCounter(void* context)
{
    if (context == nullptr)
        return 0;
    const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.pc);
#else
    (void)machine;
    return 0;
#endif
}

// Copies a mapping's path, cut to the room; false for anonymous memory.
bool copyPath(const char* path, char* out)
{
    if (path == nullptr || *path == 0)
        return false;
    std::size_t used = 0;
    out[0] = 0;
    appendText(out, kModulePath, used, path);
    return true;
}

int findOrAddModule(const char* path, uintptr_t base)
{
    for (int i = 0; i < s_moduleCount; ++i)
        if (sameText(s_modules[i].path, path))
            return i;
    if (s_moduleCount == kMaxModules)
        return -1;
    ReportModule& module = s_modules[s_moduleCount];
    module.base = base;
    std::size_t used = 0;
    module.path[0] = 0;
    appendText(module.path, kModulePath, used, path);
    return s_moduleCount++;
}

// The frames' modules: a file's load address is where its first mapping of a run (its mappings
// one after another, anonymous memory between them aside) starts, less that mapping's file offset.
void findFrameModules(int frameCount)
{
    s_moduleCount = 0;
    for (int i = 0; i < frameCount; ++i)
        s_frameModule[i] = -1;
    s_groupPath[0] = 0;
    uintptr_t groupBase = 0;
    forEachMapping([&](const Mapping& mapping) {
        char path[kModulePath];
        // Anonymous memory (a library's zeroed data between its mappings) leaves the run as it is.
        if (!copyPath(mapping.path, path))
            return;
        if (!sameText(path, s_groupPath)) {
            copyPath(path, s_groupPath);
            groupBase = mapping.start - mapping.offset;
        }
        for (int i = 0; i < frameCount; ++i) {
            const auto address = reinterpret_cast<uintptr_t>(s_frames[i]);
            if (s_frameModule[i] < 0 && address >= mapping.start && address < mapping.end)
                s_frameModule[i] = findOrAddModule(path, groupBase);
        }
    });
}

void writeExcludedModules(ReportWriter& out)
{
    s_groupPath[0] = 0;
    forEachMapping([&](const Mapping& mapping) {
        char path[kModulePath];
        if (!copyPath(mapping.path, path) || path[0] != '/')
            return;
        if (sameText(path, s_groupPath))
            return;
        copyPath(path, s_groupPath);
        for (int i = 0; i < s_moduleCount; ++i)
            if (sameText(s_modules[i].path, path))
                return;
        out.text("Excluding module: ");
        out.text(path);
        out.text("\n");
    });
}

// Makes the report's name for this moment; false when it does not fit.
bool makeReportPath(const CivilTime& time, unsigned number)
{
    std::size_t used = 0;
    s_reportPath[0] = 0;
    return appendText(s_reportPath, sizeof(s_reportPath), used, s_reportFolder) &&
           appendText(s_reportPath, sizeof(s_reportPath), used, "/CRASH_") &&
           appendNumber(s_reportPath, sizeof(s_reportPath), used, static_cast<unsigned long long>(::getpid()), 1) &&
           appendText(s_reportPath, sizeof(s_reportPath), used, "_") &&
           appendNumber(s_reportPath, sizeof(s_reportPath), used, static_cast<unsigned long long>(time.year), 1) &&
           appendText(s_reportPath, sizeof(s_reportPath), used, "_") &&
           appendNumber(s_reportPath, sizeof(s_reportPath), used, time.month, 2) &&
           appendText(s_reportPath, sizeof(s_reportPath), used, "_") &&
           appendNumber(s_reportPath, sizeof(s_reportPath), used, time.day, 2) &&
           appendText(s_reportPath, sizeof(s_reportPath), used, "_") &&
           appendNumber(s_reportPath, sizeof(s_reportPath), used, time.hour, 2) &&
           appendText(s_reportPath, sizeof(s_reportPath), used, "_") &&
           appendNumber(s_reportPath, sizeof(s_reportPath), used, time.minute, 2) &&
           appendText(s_reportPath, sizeof(s_reportPath), used, "_") &&
           appendNumber(s_reportPath, sizeof(s_reportPath), used, time.second, 2) &&
           appendText(s_reportPath, sizeof(s_reportPath), used, "_") &&
           appendNumber(s_reportPath, sizeof(s_reportPath), used, number, 1) &&
           appendText(s_reportPath, sizeof(s_reportPath), used, ".DMP");
}

unsigned nextRandom()
{
    s_randomState = s_randomState * 1664525u + 1013904223u;
    return (s_randomState >> 8) % 1000000u;
}

// Writes the report; true when it was written whole.
bool writeReport(int signal, const siginfo_t* info, void* context, long thread)
{
    if (s_reportFolder[0] == 0)
        return false;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime time = civilFromSeconds(static_cast<long long>(now.tv_sec) + s_utcOffsetSeconds);
    // A new file: never another report (two of the same second and number are tried again).
    int file = -1;
    for (int attempt = 0; attempt < 4 && file < 0; ++attempt) {
        if (!makeReportPath(time, nextRandom()))
            return false;
        file = ::open(s_reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file < 0 && errno != EEXIST)
            return false;
    }
    if (file < 0)
        return false;

    const uintptr_t pc = programCounter(context);
    int frameCount = platform::os::captureCallStack(s_frames, kMaxFrames + 8);
    // The walk starts inside this handler: the frames from the interrupted instruction on count.
    int first = 0;
    for (int i = 0; i < frameCount; ++i)
        if (reinterpret_cast<uintptr_t>(s_frames[i]) == pc) {
            first = i;
            break;
        }
    if (first > 0) {
        for (int i = first; i < frameCount; ++i)
            s_frames[i - first] = s_frames[i];
        frameCount -= first;
    } else if (pc != 0) {
        // Not found in the walk (no unwind data through the signal frame): the instruction alone.
        s_frames[0] = reinterpret_cast<void*>(pc);
        frameCount = 1;
    }
    if (frameCount > kMaxFrames)
        frameCount = kMaxFrames;
    findFrameModules(frameCount);

    bool whole = true;
    {
        ReportWriter out(file);
        out.text("Zorvan crash report\nsignal ");
        out.decimal(static_cast<unsigned>(signal));
        out.text(" (");
        out.text(signalName(signal));
        out.text(")\ncode ");
        const int code = info != nullptr ? info->si_code : 0;
        if (code < 0)
            out.text("-");
        out.decimal(static_cast<unsigned>(code < 0 ? -code : code));
        out.text("\naddress ");
        out.hex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, true);
        out.text("\nthread ");
        out.decimal(static_cast<unsigned long long>(thread));
        out.text("\nprocess ");
        out.decimal(static_cast<unsigned long long>(::getpid()));
        out.text("\ntime ");
        out.decimal(static_cast<unsigned long long>(time.year));
        out.text("-");
        out.twoDigits(time.month);
        out.text("-");
        out.twoDigits(time.day);
        out.text(" ");
        out.twoDigits(time.hour);
        out.text(":");
        out.twoDigits(time.minute);
        out.text(":");
        out.twoDigits(time.second);
        out.text(" local\npc ");
        out.hex(pc, true);
        out.text("\nframes\n");
        for (int i = 0; i < frameCount; ++i) {
            const auto address = reinterpret_cast<uintptr_t>(s_frames[i]);
            out.text("#");
            out.decimal(static_cast<unsigned>(i));
            out.text(" ");
            out.hex(address, true);
            out.text(" ");
            const int module = s_frameModule[i];
            if (module < 0) {
                out.text("?\n");
                continue;
            }
            out.text(s_modules[module].path);
            out.text("+");
            out.hex(address - s_modules[module].base, false);
            out.text("\n");
        }
        out.text("modules\n");
        for (int i = 0; i < s_moduleCount; ++i) {
            out.hex(s_modules[i].base, true);
            out.text(" ");
            out.text(s_modules[i].path);
            out.text("\n");
        }
        writeExcludedModules(out);
        out.text("end\n");
        out.flush();
        whole = !out.failed();
    }
    ::close(file);
    if (!whole)
        ::unlink(s_reportPath);
    return whole;
}

void onReportTimeout(int)
{
    ::_exit(1);
}

long currentThreadId()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

void onCrashSignal(int signal, siginfo_t* info, void* context)
{
    const long self = currentThreadId();
    long expected = 0;
    if (!s_crashingThread.compare_exchange_strong(expected, self)) {
        // A fault inside the report (its thread's own) ends the process at once; a crash on
        // another thread waits for the report, whose end ends the process.
        if (expected != self && expected != -1) {
            timespec step{0, kOtherCrashWaitStepNs};
            for (int i = 0; i < kOtherCrashWaitSteps && s_crashingThread.load() != -1; ++i)
                ::nanosleep(&step, nullptr);
        }
        ::_exit(1);
    }
    // Whatever stalls below, the alarm ends the process.
    struct sigaction timeout;
    std::memset(&timeout, 0, sizeof(timeout));
    timeout.sa_handler = onReportTimeout;
    sigemptyset(&timeout.sa_mask);
    ::sigaction(SIGALRM, &timeout, nullptr);
    ::alarm(kReportSeconds);

    if (void (*flush)() = s_crashFlush.load())
        flush();
    const bool written = writeReport(signal, info, context, self);
    s_crashingThread.store(-1);
    if (written) {
        writeText(2, "Zorvan stopped after a fatal error; a report was written to ");
        writeText(2, s_reportPath);
        writeText(2, "\n");
    } else {
        writeText(2, "Zorvan stopped after a fatal error; no report could be written.\n");
    }
    ::_exit(1);
}

constexpr std::size_t kSignalStackSize = 64 * 1024;

} // namespace

bool installStopHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A second request ends the process the ordinary way, should shutdown stall.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

bool isStopRequested()
{
    return s_stopRequested.load(std::memory_order_relaxed) != 0;
}

void requestStop()
{
    s_stopRequested.store(1, std::memory_order_relaxed);
}

void clearStopRequest()
{
    s_stopRequested.store(0, std::memory_order_relaxed);
}

bool installCrashHandler(const char* reportFolder, bool evenUnderSanitizers)
{
#ifdef ZV_SANITIZER_BUILD
    if (!evenUnderSanitizers)
        return false;
#else
    (void)evenUnderSanitizers;
#endif
    if (reportFolder == nullptr || std::strlen(reportFolder) >= kMaxPath)
        return false;
    std::strcpy(s_reportFolder, reportFolder);
    // What the handler cannot find out safely: the local time's offset and a seed.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr)
        s_utcOffsetSeconds = local.tm_gmtoff;
    timespec clock{};
    clock_gettime(CLOCK_MONOTONIC, &clock);
    s_randomState = static_cast<uint32_t>(clock.tv_nsec) ^ static_cast<uint32_t>(clock.tv_sec * 2654435761u) ^
                    static_cast<uint32_t>(::getpid());
    // The stack walker loads what it needs at its first use: that use is here, not in the handler.
    void* warm[4];
    captureCallStack(warm, 4);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = onCrashSignal;
    sigemptyset(&action.sa_mask);
    // A fault inside the handler comes back to it (and ends the process) instead of killing it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signal : kCrashSignals)
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    s_crashInstalled.store(true);
    return true;
}

bool isCrashHandlerInstalled()
{
    return s_crashInstalled.load();
}

void setCrashFlush(void (*flush)())
{
    s_crashFlush.store(flush);
}

ThreadSignalStack::ThreadSignalStack()
{
    if (!isCrashHandlerInstalled())
        return;
    m_stack = std::malloc(kSignalStackSize);
    if (m_stack == nullptr)
        return;
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = m_stack;
    stack.ss_size = kSignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(m_stack);
        m_stack = nullptr;
    }
}

ThreadSignalStack::~ThreadSignalStack()
{
    if (m_stack == nullptr)
        return;
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
    std::free(m_stack);
}

} // namespace platform::os
