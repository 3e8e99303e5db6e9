/*
 * Follows a failed check from the macro through the log line and the hook to the default handler
 * that ends the process. Tests that stay in the process read the expression from m_checks and the
 * text from m_log. Those of the default handler run it in a death-test child, because it exits
 * with status 1. Failures are handled one at a time: a nested one returns at once, and one on
 * another thread waits its turn.
 */
#include "ViroriDeze/Bridge/eallog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include "SdkTestFixture.h"
#include "tests/support/ManualSdkClock.h"
#include "tests/support/ScratchFolder.h"

#include "platform/os/osSignal.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

using namespace Vexmar;
using SystemCheckTest = vxtest::SdkTest;

TEST_F(SystemCheckTest, AFailedCheckLogsAndReachesTheHook)
{
    VX_SYSTEMCHECK(1 + 1 == 3);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"1 + 1 == 3"});
    const std::vector<std::string> lines = m_log.take();
    ASSERT_EQ(lines.size(), 1u);
    // A search limited to position 0 makes this a prefix test, which leaves the path and line
    // number that follow open.
    EXPECT_EQ(lines[0].rfind("(Info) 1 + 1 == 3 : System check failed (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("SystemCheckTest.cpp, #"), std::string::npos) << lines[0];

    // A true ignore flag switches the check off; a false flag or none leaves it on.
    bool ignore = true;
    EXPECT_FALSE(EalCheckEnabled(kSdkModuleTag, "x", "f", 1, &ignore));
    ignore = false;
    EXPECT_TRUE(EalCheckEnabled(kSdkModuleTag, "x", "f", 1, &ignore));
    EXPECT_TRUE(EalCheckEnabled(kSdkModuleTag, "x", "f", 1));
}

TEST_F(SystemCheckTest, AFailureWhileHandlingOneReturnsAtOnce)
{
    // Starting at -1 shows that the inner call really returned 0. The hook sees "outer" alone,
    // since the nested failure never reaches it.
    int nested = -1;
    m_checks.onEachCheck([&](const std::string& expression) {
        if (expression == "outer")
            nested = SystemCheckFailed("inner", "f", 2);
    });
    EXPECT_EQ(SystemCheckFailed("outer", "f", 1), 0);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"outer"});
}

TEST_F(SystemCheckTest, FailuresOnTwoThreadsAreHandledInTurn)
{
    zvtest::ManualSdkClock clock;
    std::mutex mutex;
    std::condition_variable changed;
    bool firstInside = false;
    bool releaseFirst = false;
    m_checks.onEachCheck([&](const std::string& expression) {
        if (expression != "first")
            return;
        std::unique_lock<std::mutex> lock(mutex);
        firstInside = true;
        changed.notify_all();
        // The wait gives up the mutex while the first thread stays inside the hook, so the test
        // thread can take it to look at or change the flags.
        changed.wait(lock, [&] { return releaseFirst; });
    });
    // Parked sleepers show that the second thread waits for ownership without spinning.
    clock.holdSleepers(true);
    std::thread first([] { SystemCheckFailed("first", "f", 1); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The second thread may start once the first is inside the hook; otherwise it could take
        // ownership first.
        changed.wait(lock, [&] { return firstInside; });
    }
    std::thread second([] { SystemCheckFailed("second", "f", 2); });
    clock.waitForSleeps(1);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"first"}) << "the second waits";
    {
        const std::lock_guard<std::mutex> lock(mutex);
        releaseFirst = true;
        changed.notify_all();
    }
    // The first thread must have left the handler before the sleepers are let go, so that the
    // second finds it free.
    first.join();
    clock.holdSleepers(false);
    second.join();
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"second"});
    EXPECT_GE(clock.now(), 1010u) << "the wait polled the clock in 10 ms steps";
}

// In the child: no hook, lines to the real standard output, which is made the error stream so
// that the death test sees it.
void failWithTheDefaultHandler()
{
    SetSystemCheckHook(nullptr);
    EalLogSetSink(nullptr);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    SystemCheckFailed("x > 0", "Widget.cpp", 12);
}

TEST_F(SystemCheckTest, TheDefaultHandlerLogsTwoLinesAndEndsWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    // The anchors at both ends make these three lines the child's whole error output.
    EXPECT_EXIT(failWithTheDefaultHandler(), testing::ExitedWithCode(1),
                "^\\(Info\\) x > 0 : System check failed \\(Widget.cpp, #12\\)\n"
                "No StackTracer Registered\n"
                "\\(Fatal\\) x > 0 : System check failed \\(Widget.cpp, #12\\)\n$");
}

TEST_F(SystemCheckTest, WithTheCrashHandlerTheReportIsWrittenToo)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    zvtest::ScratchFolder folder("check-crash");
    EXPECT_EXIT(
        {
            platform::os::installCrashHandler(folder.path().c_str(), true);
            failWithTheDefaultHandler();
        },
        testing::ExitedWithCode(1),
        "\\(Fatal\\) x > 0 : System check failed \\(Widget.cpp, #12\\)\n"
        "x > 0 : System check failed \\(Widget.cpp, #12\\)\n.*fatal error");
    std::string report;
    // The child leaves its report in the folder for the parent to read. Without one the path stays
    // empty, nothing is read and the search below fails.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        report = entry.path().string();
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("signal 6"), std::string::npos) << text.str();
}

} // namespace
