#include "ViroriDeze/Bridge/eallog.h"
#include "ViroriDeze/Platform/Core/CurrentThreadId.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/OutputFormat.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include "SdkTestFixture.h"
#include "tests/support/ManualSdkClock.h"

#include "platform/os/osTime.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace Vexmar;
using LogTest = vxtest::SdkTest;
using Line = zvtest::SdkLogLines::Line;

TEST_F(LogTest, EventLinesCarryTheirLevelAndPassTheThreshold)
{
    EventLog* log = EventLog::GetInstance();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetThreshold(), 2u);
    const struct {
        unsigned m_level;
        const char* m_text;   // null: dropped
        unsigned m_bridge;
    } cases[] = {
        {1, nullptr, 0},
        {2, "(Info) text", EAL_LOG_INFO},
        {3, "(Warning) text", EAL_LOG_WARNING},
        {4, "(Error) text", EAL_LOG_ERROR},
        {5, "(Fatal) text", EAL_LOG_ERROR},
        {6, "text", EAL_LOG_ERROR},
        {9, "(Unknown) text", EAL_LOG_TRACE},
    };
    for (const auto& c : cases) {
        log->Printf(c.m_level, "%s", "text");
        const std::vector<Line> lines = m_log.takeLines();
        if (c.m_text == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.m_level;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.m_level;
        EXPECT_EQ(lines[0].m_text, c.m_text);
        EXPECT_EQ(lines[0].m_level, c.m_bridge) << c.m_level;
    }
    log->SetThreshold(4);
    log->Printf(EventLog::Warning, "dropped");
    EXPECT_FALSE(EventLog::Admits(EventLog::Warning));
    EXPECT_TRUE(m_log.take().empty());
    log->SetThreshold(2);

    log->SetEchoToTrace(true);
    log->Printf(EventLog::Warning, "twice %d", 2);
    log->SetEchoToTrace(false);
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{"(Warning) twice 2", "twice 2"}));
}

TEST_F(LogTest, TraceLinesHaveNoPrefixAndIndentNestedOutput)
{
    TraceLog* trace = TraceLog::GetInstance();
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(TraceLog::Admits(TRACE_ALWAYS));
    EXPECT_FALSE(TraceLog::Admits(TRACE_INIT | TRACE_HTTP));
    trace->Printf("%s", "outer");
    trace->BeginNested();
    trace->Printf("%s", "inner");
    trace->BeginNested();
    trace->Printf("%s", "deeper");
    trace->EndNested();
    trace->EndNested();
    trace->Printf("%s", "outer again");
    trace->EndNested();
    trace->Printf("%s", "still outer");
    const std::vector<Line> lines = m_log.takeLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].m_text, "outer");
    EXPECT_EQ(lines[1].m_text, "  inner");
    EXPECT_EQ(lines[2].m_text, "    deeper");
    EXPECT_EQ(lines[3].m_text, "outer again");
    EXPECT_EQ(lines[4].m_text, "still outer");
    EXPECT_EQ(lines[0].m_level, EAL_LOG_TRACE);
}

TEST_F(LogTest, LongMessagesAreWrittenWholeUpToTheLargestArea)
{
    const std::string message(5000, 'm');
    EventLog::GetInstance()->Printf(EventLog::Error, "%s", message.c_str());
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"(Error) " + message});

    const std::string huge(200000, 'h');
    TraceLog::GetInstance()->Printf("%s", huge.c_str());
    const std::vector<std::string> lines = m_log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], huge.substr(0, 131071)) << "cut after the fifth retry";
}

qUnsignedInt32 logTestSession() { return 0xab; }
qUnsignedInt32 logTestConnection() { return 12; }
qUnsignedInt32 logTestPrincipal() { return 42; }
qUnsignedInt32 logTestContext() { return 0; }
qUnsignedInt32 logTestUserTime() { return 77; }
platform::os::WallTime logTestWall() { return {1'700'000'000, 0}; }

class KeptLines : public LogOutput {
public:
    explicit KeptLines(std::vector<std::string>& lines) : m_lines(lines) {}
    void Write(const String& line, qUnsignedInt32) override { m_lines.push_back(line.CStr()); }

private:
    std::vector<std::string>& m_lines;
};

TEST_F(LogTest, OptionFieldsAppearInTheirOrderAndFormats)
{
    zvtest::ManualSdkClock clock;
    const char* zone = std::getenv("TZ");
    const std::string savedZone = zone != nullptr ? zone : "";
    setenv("TZ", "UTC0", 1);
    const auto previousWall = platform::os::setWallClockSource(&logTestWall);

    std::vector<std::string> lines;
    auto* format = new OutputFormat();
    Log log(new KeptLines(lines), format, 0);
    format->SetLabel("Lbl");
    format->SetLineCounter(5);
    for (auto option : {OutputFormat::OptionThreadId, OutputFormat::OptionProcess, OutputFormat::OptionElapsedTime,
                        OutputFormat::OptionDate, OutputFormat::OptionUserTime, OutputFormat::OptionSession,
                        OutputFormat::OptionContext, OutputFormat::OptionConnectionId,
                        OutputFormat::OptionPrincipalId})
        format->SetOption(option, true);
    clock.advance(25);
    log.Printf("first");
    OutputFormat::SetProvider(OutputFormat::ProviderSession, &logTestSession);
    OutputFormat::SetProvider(OutputFormat::ProviderConnectionId, &logTestConnection);
    OutputFormat::SetProvider(OutputFormat::ProviderPrincipalId, &logTestPrincipal);
    OutputFormat::SetProvider(OutputFormat::ProviderContext, &logTestContext);
    OutputFormat::SetProvider(OutputFormat::ProviderUserTime, &logTestUserTime);
    log.Printf("second");
    for (unsigned p = 0; p < OutputFormat::ProviderCount; ++p)
        OutputFormat::SetProvider(OutputFormat::Provider(p), nullptr);

    platform::os::setWallClockSource(previousWall);
    if (zone != nullptr)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");

    char thread[16];
    std::snprintf(thread, sizeof(thread), "%4x,", CurrentThreadId());
    const std::string head = std::string("(Lbl|P:0|") + thread;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], head + "#:5|Da:2023-11-14 22:13:20|Ti:25|S:unknown|CID:unknown|PID:unknown|Co:unknown) first");
    EXPECT_EQ(lines[1],
              head + "#:6|Da:2023-11-14 22:13:20|Ti:25|Ti:77|S:ab|CID:12|PID:     42|Co:unknown) second");
}

TEST_F(LogTest, TheBridgeWritesLinesToStandardOutputAndChecksItsArguments)
{
    EalLogSink* sink = EalLogSetSink(nullptr);
    testing::internal::CaptureStdout();
    EalLogPrint(kSdkModuleTag, EAL_LOG_WARNING, "to the console", nullptr, nullptr);
    const std::string written = testing::internal::GetCapturedStdout();
    EalLogSetSink(sink);
    EXPECT_EQ(written, "to the console\n");

    EalLogPrint(kSdkModuleTag, 5, "too high", nullptr, nullptr);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"Level <= EAL_LOG_ERROR"});
    EalLogPrint(kSdkModuleTag, EAL_LOG_INFO, nullptr, nullptr, nullptr);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"pMessage!=NULL"});
    m_log.take();

    // Starts and stops are counted: the log lives until the last stop.
    EalLogInit(2);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"Version == EAL_LOG_VERSION"});
    EventLog* log = EventLog::GetInstance();
    EalLogShutdown();
    EXPECT_EQ(EventLog::GetInstance(), log);
}

} // namespace
