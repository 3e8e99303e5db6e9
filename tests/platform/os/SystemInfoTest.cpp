// The machine's facts for the usage tracking, from a fixture root laid out like the system's
// folders and from the build machine itself, compared with the system's own tools.

#include "platform/os/osSystemInfo.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace systeminfotest {

namespace fs = std::filesystem;
using namespace platform::os;

// The command runs through the shell and its standard output is gathered in chunks of up to 256
// bytes until end of file. Trailing newlines and spaces are stripped, because tools end their
// answer with a newline that would spoil both the string comparisons and the emptiness check on
// the vendor. A pipe that cannot be opened gives an empty string.
std::string commandOutput(const char* command)
{
    std::string output;
    if (FILE* pipe = popen(command, "r")) {
        char chunk[256];
        std::size_t read = 0;
        while ((read = std::fread(chunk, 1, sizeof(chunk), pipe)) != 0)
            output.append(chunk, read);
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

// Each test first writes its files, then points the library at the scratch folder with
// setSystemInfoRoot. The destructor body resets the root before m_root itself is destroyed, so the
// library is not left pointing at a folder whose owner is gone.
class SystemInfoFixtureRoot : public testing::Test {
protected:
    ~SystemInfoFixtureRoot() override { setSystemInfoRoot(""); }

    void write(const std::string& relative, const std::string& text)
    {
        // The parent folders must exist first, because an ofstream creates the file but not its
        // directories. The stream is a temporary, so it is flushed and closed by the end of the
        // statement and the text can be read as soon as this returns.
        const fs::path path = m_root.root() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A network interface folder as the kernel shows it.
    void writeInterface(const std::string& name, const char* state, const char* flags, const char* speed)
    {
        write("sys/class/net/" + name + "/operstate", std::string(state) + "\n");
        write("sys/class/net/" + name + "/flags", std::string(flags) + "\n");
        // A null speed leaves the file out altogether, which is a different case from a file that
        // holds "-1".
        if (speed != nullptr)
            write("sys/class/net/" + name + "/speed", std::string(speed) + "\n");
    }

    zvtest::ScratchFolder m_root{"sysinfo-root"};
};

TEST_F(SystemInfoFixtureRoot, ProcessorsMemorySystemNameAndNetworkFromTheFiles)
{
    // The two blocks disagree on the clock on purpose: 2400 can only come from the first one
    // (2400.496 without its fraction), since the second would give 2399.
    write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: FixtureVendor\ncpu MHz\t\t: 2400.496\n\n"
                          "processor\t: 1\nvendor_id\t: FixtureVendor\ncpu MHz\t\t: 2399.000\n\n");
    write("proc/meminfo", "MemTotal:        8388608 kB\nMemFree:          100000 kB\nSwapTotal:       2097152 kB\n");
    // In the file the inner quotes are preceded by a backslash. The expected caption has lost both
    // the outer quotes and the backslashes, and it comes from PRETTY_NAME although NAME stands
    // before it.
    write("etc/os-release", "NAME=\"Fixture Linux\"\nPRETTY_NAME=\"Fixture Linux 3 (\\\"quiet\\\")\"\nID=fixture\n");
    // Flags 0x9 are the up bit (0x1) and the loopback bit (0x8), so loopback counts as up yet must
    // not supply the bandwidth.
    writeInterface("lo", "unknown", "0x9", nullptr);
    writeInterface("eth0", "up", "0x1003", "1000");
    setSystemInfoRoot(m_root.path());

    EXPECT_EQ(getProcessorCount(), 2);
    EXPECT_EQ(readCpuInfoVendor(), "FixtureVendor");
    EXPECT_EQ(readCpuInfoMHz(), 2400);

    PCSpecsOSInfo os;
    ASSERT_TRUE(getOSMemoryInfo(os));
    EXPECT_EQ(os.totalVisibleMemory, 8388608u);
    EXPECT_EQ(os.pagingFileSize, 2097152u);
    EXPECT_EQ(os.caption, "Fixture Linux 3 (\"quiet\")");
    // RAM as the tag prints it: KiB to GiB.
    char ram[16];
    // 8388608 KiB divided by 1048576 is exactly 8, so no rounding blurs the printed text.
    std::snprintf(ram, sizeof(ram), "%.2f", static_cast<float>(os.totalVisibleMemory) * (1.0f / 1048576.0f));
    EXPECT_STREQ(ram, "8.00");

    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    char text[300];
    ASSERT_TRUE(getOSDisplayString(text, sizeof(text)));
    // The kernel release comes from uname and not from the fixture root, so the expected text is
    // built at run time from the running kernel.
    EXPECT_EQ(std::string(text), std::string("Fixture Linux 3 (\"quiet\") (kernel ") + system.release + "), " +
                                     (sizeof(void*) == 8 ? "64-bit" : "32-bit"));
    // Cut to the buffer, never past it.
    char small[8];
    // Eight bytes hold the seven letters of "Fixture" and the terminator. A cut text still counts
    // as success.
    ASSERT_TRUE(getOSDisplayString(small, sizeof(small)));
    EXPECT_STREQ(small, "Fixture");

    // The speed file is in megabits per second and the answer in bits: 1000 becomes 1000000000.
    EXPECT_EQ(getNetworkBandwidth(), 1000000000u);
    EXPECT_EQ(getCachedNetworkBandwidth(), 1000000000u);
}

TEST_F(SystemInfoFixtureRoot, NoInterfaceUpGivesZeroAndIsAskedAgain)
{
    // Flags 0x1002 lack the up bit. The speed file still says 1000, so only the interface's state
    // can rule it out.
    writeInterface("eth0", "down", "0x1002", "1000");
    writeInterface("lo", "unknown", "0x9", nullptr);
    // Up, but the driver reports no speed (as virtual cards do).
    writeInterface("veth1", "up", "0x1003", "-1");
    setSystemInfoRoot(m_root.path());
    EXPECT_EQ(getCachedNetworkBandwidth(), 0u);
    char speed[16];
    std::snprintf(speed, sizeof(speed), "%.2f", static_cast<float>(getCachedNetworkBandwidth()) * 0.000001f);
    EXPECT_STREQ(speed, "0.00");

    // The next question reads again, and a speed found is kept even after the interface goes.
    writeInterface("eth0", "up", "0x1003", "100");
    // The zero from before was not kept, so 100 Mbit/s is found now. Once found it stays: after
    // the interface goes down the direct question gives 0 while the cached one still gives
    // 100000000.
    EXPECT_EQ(getCachedNetworkBandwidth(), 100000000u);
    writeInterface("eth0", "down", "0x1002", "100");
    EXPECT_EQ(getNetworkBandwidth(), 0u);
    EXPECT_EQ(getCachedNetworkBandwidth(), 100000000u);
}

TEST_F(SystemInfoFixtureRoot, MissingOrMalformedFilesGiveEmptyAnswers)
{
    write("proc/meminfo", "MemTotal: lots\n");
    write("sys/devices/system/cpu/online", "garbage\n");
    write("proc/cpuinfo", "processor : 0\ncpu MHz : fast\n");
    setSystemInfoRoot(m_root.path());
    PCSpecsOSInfo os;
    // The caption is filled beforehand to show that a failing call clears it instead of leaving
    // the caller's old text.
    os.caption = "kept?";
    EXPECT_FALSE(getOSMemoryInfo(os));
    EXPECT_EQ(os.totalVisibleMemory, 0u);
    EXPECT_EQ(os.caption, "");
    EXPECT_EQ(getProcessorCount(), 1);
    EXPECT_EQ(readCpuInfoMHz(), 0);
    EXPECT_EQ(readCpuInfoVendor(), "");
    EXPECT_EQ(getNetworkBandwidth(), 0u);
    // The size passed is 0, so not even a terminator fits and the call has to refuse, although the
    // pointer is valid.
    char none[1];
    EXPECT_FALSE(getOSDisplayString(none, 0));
}

// The build machine, against what its own tools say.
TEST(SystemInfoOfThisMachine, AgreesWithTheSystemsTools)
{
    setSystemInfoRoot("");
    EXPECT_EQ(getProcessorCount(), std::stoi(commandOutput("getconf _NPROCESSORS_ONLN")));
    // nproc counts only the processors this process may run on, so it can be lower than the number
    // online.
    EXPECT_GE(getProcessorCount(), std::stoi(commandOutput("nproc")));

    PCSpecsOSInfo os;
    ASSERT_TRUE(getOSMemoryInfo(os));
    EXPECT_EQ(std::to_string(os.totalVisibleMemory), commandOutput("awk '/^MemTotal:/ {print $2}' /proc/meminfo"));
    EXPECT_EQ(os.buildNumber, commandOutput("uname -r"));
    char text[300];
    ASSERT_TRUE(getOSDisplayString(text, sizeof(text)));
    EXPECT_NE(std::string(text).find("(kernel " + commandOutput("uname -r") + ")"), std::string::npos) << text;

    // Some architectures have no vendor_id line. The tool's answer is then empty and the
    // comparison is skipped.
    const std::string vendor = commandOutput("awk -F': ' '/^vendor_id/ {print $2; exit}' /proc/cpuinfo");
    if (!vendor.empty())
        EXPECT_EQ(getCPUVendor(), vendor);

    // The counter's clock is the processor's nominal one; the reported one moves with the load.
    const int32_t measured = getCPUSpeedMHz();
    EXPECT_GT(measured, 0);
    const int32_t reported = readCpuInfoMHz();
    // Zero means that no clock was reported. Otherwise a factor of three either way is allowed:
    // with 2400 reported, the measured value must lie between 800 and 7200.
    if (reported > 0) {
        EXPECT_GT(measured, reported / 3) << reported;
        EXPECT_LT(measured, reported * 3) << reported;
    }
}

} // namespace systeminfotest
