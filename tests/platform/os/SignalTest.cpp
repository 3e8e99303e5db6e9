#include "platform/os/osSignal.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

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

TEST(ProcessSignals, ACrashWritesOneReportAndExitsWithStatusOne)
{
    // Forked without re-running the test, so the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    zvtest::ScratchFolder folder("crash");
    const std::string report = folder.path() + "/crash.txt";
    EXPECT_EXIT(
        {
            platform::os::installCrashHandler(report.c_str(), true);
            std::raise(SIGSEGV);
        },
        testing::ExitedWithCode(1), "fatal error");
    const std::string text = readFile(report);
    EXPECT_NE(text.find("signal 11"), std::string::npos) << text;

    // A path that does not fit is refused.
    const std::string tooLong(2000, 'x');
    EXPECT_FALSE(platform::os::installCrashHandler(tooLong.c_str(), true));
}

} // namespace
