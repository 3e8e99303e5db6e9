/*
 * Answers questions about the processor, memory, operating system and network, mostly by parsing
 * small text files under a configurable root folder. underRoot builds the path, readSystemFile
 * loads the text, and the small parsers pick a value out or report failure, which sends the caller
 * on to its next source or to an empty answer. CPUID, the time-stamp counter, uname and
 * /proc/self/exe do not go through the root, so changing it leaves their answers alone. Of the
 * answers, only the network bandwidth is kept between calls.
 */
#include "platform/os/osSystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define ZV_HAS_X86_COUNTER 1
#endif

namespace platform::os {

namespace {

// Guards s_root, which is handed out only as a copy, so a reader keeps a valid string while
// another thread sets a new root.
std::mutex s_rootLock;
std::string s_root = "/";
// Bits per second. 0 means nothing has been found yet, so a failed search is not remembered as an
// answer.
std::atomic<uint64_t> s_cachedBandwidth{0};

// The root joined with a path relative to it.
std::string underRoot(const char* relative)
{
    std::string root = getSystemInfoRoot();
    if (root.empty() || root.back() != '/')
        root += '/';
    return root + relative;
}

// A small system file whole; false when it cannot be read. Pseudo-files report no size, so this
// reads until the end, at most a megabyte.
bool readSystemFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.clear();
    char buffer[4096];
    // The last read usually comes up short and puts the stream in a failed state, yet gcount still
    // tells how many bytes it delivered, so they are appended before the loop ends. 256 full reads
    // of 4096 bytes reach the limit.
    while (in && text.size() < (1u << 20)) {
        in.read(buffer, sizeof(buffer));
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return true;
}

std::string trimSpaces(const std::string& text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// The value of the first "key : value" line of a /proc file whose key is the one given.
bool findKeyedValue(const std::string& text, const char* key, std::string& value)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The whole trimmed key must match, so the tabs that pad "cpu MHz" before its colon do no
        // harm. Only the first colon splits the line; later ones stay in the value.
        if (trimSpaces(line.substr(0, colon)) == key) {
            value = trimSpaces(line.substr(colon + 1));
            return true;
        }
    }
    return false;
}

// A leading decimal number of a text; false when it does not start with one.
bool leadingNumber(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // otherwise make a good number look bad.
    errno = 0;
    value = std::strtod(begin, &end);
    return end != begin && errno == 0;
}

bool leadingInteger(const std::string& text, long long& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(begin, &end, 10);
    // Text after the digits is accepted: "16384 kB" gives 16384. No digits at all leaves end at
    // begin and fails.
    return end != begin && errno == 0;
}

// The processors of a kernel CPU list ("0-3,8,10-11"); 0 when it is malformed.
int32_t countCpuList(const std::string& list)
{
    int32_t count = 0;
    std::istringstream parts(trimSpaces(list));
    std::string part;
    while (std::getline(parts, part, ',')) {
        const std::size_t dash = part.find('-');
        long long first = 0;
        long long last = 0;
        // Parsing stops at the dash, so "10-11" gives first = 10 here and last = 11 below. The
        // list "0-3,8,10-11" adds 4, 1 and 2, which makes 7.
        if (!leadingInteger(part, first) || first < 0)
            return 0;
        last = first;
        if (dash != std::string::npos && (!leadingInteger(part.substr(dash + 1), last) || last < first))
            return 0;
        // Both bounds keep the narrowing cast and the sum within int32_t: at most 65535 counted so
        // far plus at most 65536 more.
        if (last - first > 65535 || count > 65535)
            return 0;
        count += static_cast<int32_t>(last - first + 1);
    }
    return count;
}

// One value of an os-release file ("KEY=value", the value possibly quoted).
bool osReleaseValue(const std::string& text, const char* key, std::string& value)
{
    std::istringstream lines(text);
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::string raw = trimSpaces(line.substr(prefix.size()));
        // Two characters are required so that a lone quote is not taken for both the opening and
        // the closing one.
        if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
            raw = raw.substr(1, raw.size() - 2);
        std::string unescaped;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A backslash is dropped and the character after it kept as it stands, so \" becomes a
            // plain quote. A backslash at the very end has nothing to escape and stays.
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            unescaped += raw[i];
        }
        value = unescaped;
        // An empty value counts as not found, which lets readSystemName go on from PRETTY_NAME to
        // NAME.
        return !value.empty();
    }
    return false;
}

// The system's name as its os-release file gives it (PRETTY_NAME, else NAME); empty without one.
std::string readSystemName()
{
    std::string release;
    std::string name;
    if (readSystemFile(underRoot("etc/os-release"), release) ||
        readSystemFile(underRoot("usr/lib/os-release"), release))
        if (!osReleaseValue(release, "PRETTY_NAME", name))
            osReleaseValue(release, "NAME", name);
    return name;
}

bool is64BitMachine(const char* machine)
{
    // s390x is a 64-bit machine whose name lacks the "64" that x86_64, aarch64 or ppc64le carry.
    return std::strstr(machine, "64") != nullptr || std::strcmp(machine, "s390x") == 0;
}

} // namespace

void setSystemInfoRoot(const std::string& root)
{
    {
        std::lock_guard<std::mutex> lock(s_rootLock);
        s_root = root.empty() ? std::string("/") : root;
    }
    // The cached speed was read under the previous root and must be looked up again.
    s_cachedBandwidth.store(0);
}

std::string getSystemInfoRoot()
{
    std::lock_guard<std::mutex> lock(s_rootLock);
    return s_root;
}

std::string readCpuInfoVendor()
{
    std::string text;
    std::string value;
    if (!readSystemFile(underRoot("proc/cpuinfo"), text))
        return {};
    if (findKeyedValue(text, "vendor_id", value) || findKeyedValue(text, "CPU implementer", value))
        return value;
    return {};
}

std::string getCPUVendor()
{
#ifdef ZV_HAS_X86_COUNTER
    unsigned int eax = 0;
    unsigned int registers[3] = {};
    // __get_cpuid takes its outputs as EAX, EBX, ECX, EDX, but the vendor text runs EBX, EDX, ECX.
    // Swapping the last two here lets one copy of 12 bytes put the text in order; the thirteenth
    // byte stays zero and ends it.
    if (__get_cpuid(0, &eax, &registers[0], &registers[2], &registers[1]) != 0) {
        char vendor[13] = {};
        std::memcpy(vendor, registers, 12);
        return vendor;
    }
#endif
    return readCpuInfoVendor();
}

int32_t getProcessorCount()
{
    std::string text;
    if (readSystemFile(underRoot("sys/devices/system/cpu/online"), text)) {
        const int32_t count = countCpuList(text);
        // A malformed or empty list counts as 0 and falls through to counting the "processor"
        // lines.
        if (count > 0)
            return count;
    }
    int32_t count = 0;
    if (readSystemFile(underRoot("proc/cpuinfo"), text)) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos && trimSpaces(line.substr(0, colon)) == "processor")
                ++count;
        }
    }
    return std::max(count, 1);
}

int32_t readCpuInfoMHz()
{
    std::string text;
    std::string value;
    double mhz = 0.0;
    if (!readSystemFile(underRoot("proc/cpuinfo"), text))
        return 0;
    // The range is tested before the cast so that the result fits an int32_t. Adding 0.5 rounds to
    // the nearest: 2399.6 becomes 2400.
    if ((findKeyedValue(text, "cpu MHz", value) || findKeyedValue(text, "clock", value)) && leadingNumber(value, mhz) &&
        mhz > 0.0 && mhz < 1.0e6)
        return static_cast<int32_t>(mhz + 0.5);
    return 0;
}

int32_t getCPUSpeedMHz()
{
#ifdef ZV_HAS_X86_COUNTER
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const unsigned long long start = __rdtsc();
    timespec pause{0, 50 * 1000 * 1000};
    // An interrupted nanosleep writes the time still to go back into pause, so the loop sleeps
    // only the rest.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
    const unsigned long long end = __rdtsc();
    clock_gettime(CLOCK_MONOTONIC, &after);
    // The sleep may overshoot, so the time that really passed is the divisor. Ticks per
    // microsecond are MHz: 150,000,000 ticks over 50,000 microseconds give 3000.
    const long long micros = (after.tv_sec - before.tv_sec) * 1000000LL + (after.tv_nsec - before.tv_nsec) / 1000LL;
    // end > start also keeps the unsigned subtraction below from wrapping; a reading that fails
    // here falls back to proc/cpuinfo.
    if (micros > 0 && end > start) {
        const unsigned long long mhz = (end - start) / static_cast<unsigned long long>(micros);
        if (mhz > 0 && mhz < 1000000)
            return static_cast<int32_t>(mhz);
    }
#endif
    return readCpuInfoMHz();
}

bool getOSMemoryInfo(PCSpecsOSInfo& out)
{
    // Cleared first, so a failure leaves an empty record and not the caller's old values.
    out = PCSpecsOSInfo();
    std::string text;
    std::string value;
    long long kib = 0;
    if (!readSystemFile(underRoot("proc/meminfo"), text) || !findKeyedValue(text, "MemTotal", value) ||
        !leadingInteger(value, kib) || kib <= 0)
        return false;
    out.totalVisibleMemory = static_cast<uint64_t>(kib);
    // Swap is optional: without it pagingFileSize stays 0 and the query still succeeds.
    if (findKeyedValue(text, "SwapTotal", value) && leadingInteger(value, kib) && kib > 0)
        out.pagingFileSize = static_cast<uint64_t>(kib);
    out.caption = readSystemName();
    utsname system{};
    if (uname(&system) == 0) {
        out.buildNumber = system.release;
        out.architecture = system.machine;
        if (out.caption.empty())
            out.caption = system.sysname;
    }
    return true;
}

bool getOSDisplayString(char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = 0;
    std::string name = readSystemName();
    utsname system{};
    const bool known = uname(&system) == 0;
    if (name.empty() && known)
        name = system.sysname;
    if (name.empty())
        return false;
    std::string text = name;
    if (known) {
        text += std::string(" (kernel ") + system.release + ")";
        text += is64BitMachine(system.machine) ? ", 64-bit" : ", 32-bit";
    }
    // One byte is held back for the terminator: a size of 8 keeps 7 characters. A cut text still
    // counts as success.
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    return true;
}

uint64_t getNetworkBandwidth()
{
    const std::string folder = underRoot("sys/class/net");
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order, so sorting makes the same interface win on each call.
    std::sort(names.begin(), names.end());
    constexpr long long kLoopbackFlag = 0x8;
    for (const std::string& name : names) {
        const std::string base = folder + "/" + name + "/";
        std::string state;
        std::string flags;
        std::string speed;
        if (!readSystemFile(base + "operstate", state) || trimSpaces(state) != "up")
            continue;
        long long flagBits = 0;
        // Base 16 accepts the "0x" prefix. Flags of 0x9 contain the loopback bit, 0x1003 do not.
        // An unreadable file leaves 0, and then the name "lo" decides.
        if (readSystemFile(base + "flags", flags))
            flagBits = std::strtoll(trimSpaces(flags).c_str(), nullptr, 16);
        if ((flagBits & kLoopbackFlag) != 0 || name == "lo")
            continue;
        long long mbits = 0;
        // An interface that does not know its speed may report -1, which is skipped here. The
        // upper limit keeps the product below at 10^14 or less, well inside 64 bits.
        if (!readSystemFile(base + "speed", speed) || !leadingInteger(trimSpaces(speed), mbits) || mbits <= 0 ||
            mbits > 100000000LL)
            continue;
        return static_cast<uint64_t>(mbits) * 1000000u;
    }
    return 0;
}

uint64_t getCachedNetworkBandwidth()
{
    const uint64_t cached = s_cachedBandwidth.load();
    if (cached != 0)
        return cached;
    // No lock is held during the search, so threads that arrive together may each run it and store
    // their result.
    const uint64_t found = getNetworkBandwidth();
    if (found != 0)
        s_cachedBandwidth.store(found);
    return found;
}

std::string getProgramFileName()
{
    char path[4096];
    // readlink writes no terminator, so one byte of the buffer is kept free for it.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    path[length] = 0;
    const char* slash = std::strrchr(path, '/');
    std::string name = slash != nullptr ? slash + 1 : path;
    if (name.size() > 99)
        name.resize(99);
    return name;
}

} // namespace platform::os
