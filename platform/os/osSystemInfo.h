#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The machine as the usage tracking reports it: processor, memory, operating system and network.
// Every reading that comes from a file reads it under a root folder, "/" unless a test gives a
// folder laid out like the system's (proc/cpuinfo, proc/meminfo, etc/os-release, sys/...).
namespace platform::os {

// The operating system's answers of one query; numbers 0 and texts empty when it failed.
struct PCSpecsOSInfo {
    // KiB (proc/meminfo's SwapTotal and MemTotal).
    uint64_t pagingFileSize = 0;
    uint64_t totalVisibleMemory = 0;
    // os-release's PRETTY_NAME, the kernel release, the machine ("x86_64").
    std::string caption;
    std::string servicePack;
    std::string buildNumber;
    std::string architecture;
};

// Empty restores "/". Setting a root also forgets the cached network bandwidth.
void setSystemInfoRoot(const std::string& root);
std::string getSystemInfoRoot();

// The processor's vendor identification: on x86 the 12 characters CPUID leaf 0 answers (EBX, EDX,
// ECX), elsewhere proc/cpuinfo's vendor line; empty when neither says.
std::string getCPUVendor();
// proc/cpuinfo's "vendor_id" (or "CPU implementer") value; empty when there is none.
std::string readCpuInfoVendor();

// The processors online: sys/devices/system/cpu/online's ranges, else the "processor" lines of
// proc/cpuinfo; at least 1.
int32_t getProcessorCount();

// The processor clock in MHz: on x86 the time-stamp counter's advance over 50 ms of the monotonic
// clock (the advance divided by the microseconds that really passed), elsewhere proc/cpuinfo's
// first "cpu MHz" value (else a "clock" value in MHz); 0 when unknown.
int32_t getCPUSpeedMHz();
int32_t readCpuInfoMHz();

// Fills the record from proc/meminfo, os-release and uname; false (the record left empty) when the
// memory could not be read.
bool getOSMemoryInfo(PCSpecsOSInfo& out);

// "<PRETTY_NAME> (kernel <release>), 64-bit" (", 32-bit" on a 32-bit machine) into the buffer, cut
// to fit; false, with an empty buffer, when there is no room or no system name.
bool getOSDisplayString(char* buffer, std::size_t size);

// The speed of the first network interface (by name) that is up, is not the loopback and reports
// a speed, in bits per second (sys/class/net/<name>/operstate, flags and speed in Mbit/s); 0 when
// there is none.
uint64_t getNetworkBandwidth();
// The same, found once: a non-zero answer is kept for the rest of the run, a zero one is asked
// again next time. Safe from any thread.
uint64_t getCachedNetworkBandwidth();

// The running program's file name (the last part of its path), cut to at most 99 characters;
// empty when the system does not say.
std::string getProgramFileName();

} // namespace platform::os
