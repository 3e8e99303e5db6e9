// Crashes of the game in child processes of the test, with the handler the game installs (forced
// under the sanitizers) writing into the crash-report folder of a test documents folder: one
// report named after the process and the crash's local time, status 1, frames that binutils'
// addr2line resolves to the function that crashed, one report when two threads crash at once, and
// a folder that already exists used as it is.

#include "Source/tMainThread.h"
#include "platform/os/osSignal.h"

#include "tests/support/DocumentsOverride.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace crashreporttest {

namespace fs = std::filesystem;

// Its own frame, so that the report names it. Not instrumented for the thread checker: two threads
// fault on the same address at once on purpose, and the checker would report their writes as a
// race before the crash.
__attribute__((noinline, no_sanitize("thread"))) void crashReportTestFaultingFunction(volatile int* where)
{
    *where = 7;
}

volatile int* g_nowhere = nullptr;

std::string readWhole(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        std::size_t read = 0;
        while ((read = std::fread(chunk, 1, sizeof(chunk), pipe)) != 0)
            output.append(chunk, read);
        pclose(pipe);
    }
    return output;
}

// The local time as the report's name writes it, "2014_02_03_09_05_07".
std::string localStamp(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "%d_%02d_%02d_%02d_%02d_%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

class CrashReportTest : public testing::Test {
protected:
    CrashReportTest()
    {
        // Forked without re-running the test, so that the child writes into this test's folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        // A zone away from UTC, so that a stamp in UTC time would show.
        const char* zone = std::getenv("TZ");
        m_hadZone = zone != nullptr;
        m_zone = zone != nullptr ? zone : "";
        setenv("TZ", "ZVT-05:30", 1);
        tzset();
    }
    ~CrashReportTest() override
    {
        if (m_hadZone)
            setenv("TZ", m_zone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    fs::path reportFolder() const
    {
        return m_documents.root() / "Halvorn" / "Zorvan Quellion Brimmel Edition" / "CrashReport";
    }
    // The game's start-up steps: the folder prepared, the handler installed.
    static void installAsTheGameDoes()
    {
        char folder[1024];
        MainThread::prepareCrashReportFolder(folder, sizeof(folder));
        if (folder[0] == 0 || !platform::os::installCrashHandler(folder, true))
            std::_Exit(3);
    }
    std::vector<fs::path> reports() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(reportFolder()))
            if (entry.path().filename().string().rfind("CRASH_", 0) == 0)
                found.push_back(entry.path());
        return found;
    }

    zvtest::DocumentsOverride m_documents{"crashreport"};
    bool m_hadZone = false;
    std::string m_zone;
};

TEST_F(CrashReportTest, ACrashLeavesOneReportNamedByProcessAndLocalTimeWithFramesAddr2lineResolves)
{
    const std::time_t before = std::time(nullptr);
    EXPECT_EXIT(
        {
            installAsTheGameDoes();
            crashReportTestFaultingFunction(g_nowhere);
        },
        testing::ExitedWithCode(1), "fatal error; a report was written to .*CrashReport/CRASH_");
    const std::time_t after = std::time(nullptr);

    const std::vector<fs::path> found = reports();
    ASSERT_EQ(found.size(), 1u);
    const std::string name = found[0].filename().string();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(name, parts,
                                 std::regex(R"(CRASH_(\d+)_(\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2})_(\d{1,6})\.DMP)")))
        << name;
    std::vector<std::string> stamps;
    for (std::time_t t = before; t <= after; ++t)
        stamps.push_back(localStamp(t));
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), parts[2].str()), stamps.end()) << name;

    const std::string text = readWhole(found[0]);
    EXPECT_EQ(text.rfind("Zorvan crash report\nsignal 11 (SIGSEGV)\ncode ", 0), 0u) << text;
    EXPECT_NE(text.find("\naddress 0x0000000000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nprocess " + parts[1].str() + "\n"), std::string::npos) << text;
    const std::string shownTime = parts[2].str();
    EXPECT_NE(text.find("\ntime " + shownTime.substr(0, 4) + "-" + shownTime.substr(5, 2) + "-" +
                        shownTime.substr(8, 2) + " " + shownTime.substr(11, 2) + ":" + shownTime.substr(14, 2) + ":" +
                        shownTime.substr(17, 2) + " local\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nend\n"), std::string::npos);

    // The first frame, the faulting instruction itself, is in the function that crashed: its
    // module and offset as binutils' addr2line reads them say so.
    std::istringstream lines(text);
    std::string line;
    std::smatch first;
    std::string firstFrame;
    bool inModules = false;
    bool testModuleListed = false;
    int excluded = 0;
    while (std::getline(lines, line)) {
        if (line == "modules")
            inModules = true;
        else if (inModules && line.find(" /") != std::string::npos &&
                 line.find("test_game_program") != std::string::npos)
            testModuleListed = true;
        if (line.rfind("Excluding module: /", 0) == 0)
            ++excluded;
        if (line.rfind("#0 ", 0) == 0)
            firstFrame = line;
    }
    ASSERT_TRUE(std::regex_match(firstFrame, first, std::regex(R"(#0 0x[0-9a-f]{16} (/.+)\+(0x[0-9a-f]+))"))) << text;
    const std::string resolved = commandOutput("addr2line -f -C -e '" + first[1].str() + "' " + first[2].str());
    EXPECT_NE(resolved.substr(0, resolved.find('\n')).find("crashReportTestFaultingFunction"), std::string::npos)
        << resolved << "\n"
        << text;
    EXPECT_TRUE(testModuleListed) << text;
    // The libraries no frame falls in are only named.
    EXPECT_GT(excluded, 0) << text;
    // Only its owner may read it.
    EXPECT_EQ(fs::status(found[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CrashReportTest, TwoThreadsCrashingAtOnceLeaveOneReport)
{
    // The child starts threads: it runs in a process of its own, started at once from the fork (a
    // forked copy of a test process whose earlier tests left threads could not start any under
    // the thread checker). Its run of the test makes its folder inside this one, whose reports are
    // read here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ZORVAN_DOCUMENTS", fs::path(m_documents.path()).parent_path().c_str(), 1);
            installAsTheGameDoes();
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 2; ++i)
                threads.emplace_back([&] {
                    platform::os::ThreadSignalStack stack;
                    ready.fetch_add(1);
                    while (ready.load() < 3) {}
                    crashReportTestFaultingFunction(g_nowhere);
                });
            while (ready.load() < 2) {}
            ready.store(3);
            for (std::thread& thread : threads)
                thread.join();
        },
        testing::ExitedWithCode(1), "fatal error");
    const std::vector<fs::path> found = reports();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(readWhole(found[0]).find("\nend\n"), std::string::npos);
}

TEST_F(CrashReportTest, AnExistingFolderIsUsedAsItIs)
{
    fs::create_directories(reportFolder());
    std::ofstream(reportFolder() / "CRASH_1_2014_02_03_09_05_07_42.DMP") << "an older report\n";
    EXPECT_EXIT(
        {
            installAsTheGameDoes();
            std::abort();
        },
        testing::ExitedWithCode(1), "fatal error");
    const std::vector<fs::path> found = reports();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(readWhole(reportFolder() / "CRASH_1_2014_02_03_09_05_07_42.DMP"), "an older report\n");
    for (const fs::path& report : found)
        if (report.filename() != "CRASH_1_2014_02_03_09_05_07_42.DMP")
            EXPECT_NE(readWhole(report).find("signal 6 (SIGABRT)"), std::string::npos);
}

} // namespace crashreporttest
