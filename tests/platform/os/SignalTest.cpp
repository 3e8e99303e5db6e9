#include "platform/os/osSignal.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(ProcessSignals, TerminationSignalsOnlyRaiseTheStopFlag)
{
    platform::os::clearStopRequest();
    ASSERT_TRUE(platform::os::installStopHandlers());
    EXPECT_FALSE(platform::os::isStopRequested());
    std::raise(SIGTERM);
    EXPECT_TRUE(platform::os::isStopRequested());
    platform::os::clearStopRequest();
    // The first signal reset the handler; install again for the second one.
    ASSERT_TRUE(platform::os::installStopHandlers());
    std::raise(SIGINT);
    EXPECT_TRUE(platform::os::isStopRequested());
    platform::os::clearStopRequest();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The reports in a folder.
std::vector<std::string> reportsIn(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("CRASH_", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

TEST(ProcessSignals, ACrashWritesOneReportAndExitsWithStatusOne)
{
    // Forked without re-running the test, so the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    zvtest::ScratchFolder folder("crash");
    EXPECT_EXIT(
        {
            platform::os::installCrashHandler(folder.path().c_str(), true);
            std::raise(SIGSEGV);
        },
        testing::ExitedWithCode(1), "fatal error; a report was written to .*/CRASH_");
    const std::vector<std::string> reports = reportsIn(folder.path());
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = readFile(reports[0]);
    EXPECT_EQ(text.rfind("Zorvan crash report\nsignal 11 (SIGSEGV)\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nend\n"), std::string::npos) << text;
    // Only its owner may read it.
    EXPECT_EQ(std::filesystem::status(reports[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Without its folder nothing is written, and the process still ends with status 1.
    const std::string gone = folder.path() + "/gone";
    EXPECT_EXIT(
        {
            platform::os::installCrashHandler(gone.c_str(), true);
            std::raise(SIGBUS);
        },
        testing::ExitedWithCode(1), "fatal error; no report could be written");
    EXPECT_EQ(reportsIn(folder.path()).size(), 1u);

    // A folder whose name does not fit is refused.
    const std::string tooLong(2000, 'x');
    EXPECT_FALSE(platform::os::installCrashHandler(tooLong.c_str(), true));
}

} // namespace
