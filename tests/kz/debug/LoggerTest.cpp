/*
 * Runs kz::Logger from the log call to the bytes an output receives. The fixture creates the
 * process's instance and registers a capturing output. A test fills the settings, calls init() and
 * then logs, in that order, because streams are built once from the settings. The tests cover
 * filtering, outputs and their ownership, the 64 message slots and logging from several threads.
 * The last one proves that no memory is allocated per message. Tests that register outputs of
 * their own also unregister them, as the registry outlives a logger.
 */
#include "kz/debug/kzLogger.h"

#include "LoggerTestSupport.h"
#include "kz/base/kzMemory.h"
#include "kz/debug/kzLoggerStreamState.h"
#include "kz/debug/kzMSVCDebugStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::String;

TEST(LoggerWithoutInstance, WritesTheFormattedMessageToStandardError)
{
    // The rest of the test means something only without an instance, so no earlier test may leave
    // one behind.
    ASSERT_EQ(kz::Logger::getInstance(), nullptr);
    testing::internal::CaptureStderr();
    kz::Logger::log(1, 1, 4, __FILE__, "LoggerTest", __LINE__, "value=%d name=%s\n", 42, "x");
    // A null format must write nothing; the captured text holds just the first message.
    kz::Logger::log(1, 1, 2, __FILE__, "LoggerTest", __LINE__, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "value=42 name=x\n");
}

TEST(MSVCDebugStream, WritesToStandardErrorUpToTheTerminator)
{
    kz::MSVCDebugStream stream;
    testing::internal::CaptureStderr();
    // The return value is the count passed in, 11, although only the 4 characters before the
    // terminator are written.
    EXPECT_EQ(stream.write("line\0hidden", 11), 11);
    // The count limits the text even where no terminator has been reached.
    EXPECT_EQ(stream.write("abc", 2), 2);
    // printf is refused with -1 and leaves no trace in the captured text.
    EXPECT_EQ(stream.printf("%d", 5), -1);
    stream.flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lineab");
    EXPECT_FALSE(stream.setWritePosition(3));
    EXPECT_EQ(stream.getWritePosition(), 0);
    EXPECT_TRUE(stream.isValid());
}

// A logger that is the process's instance, with the capture output registered as "capture".
class LoggerTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_logger = kz::Logger::createInstance();
        // The registry keeps a pointer to a member of the fixture, so the name has to be removed
        // again in TearDown().
        kz::Logger::registerOutput(String("capture"), &m_capture);
    }
    void TearDown() override
    {
        // The logger goes first, because its streams may still point to the capture output.
        kz::Logger::destroyInstance();
        kz::Logger::unregisterOutput(String("capture"));
    }

    kz::Logger::Settings& settings() { return m_logger->getSettings(); }

    // Stream 1 with the format, written to the capture output.
    kz::Logger::Stream::Settings& captureStream(const char* format)
    {
        kz::Logger::Stream::Settings& stream = logtest::addStream(settings(), "kz", format);
        // The type "none" creates no output. The name alone finds the one registered in SetUp().
        logtest::addOutput(stream, "none", "capture");
        return stream;
    }

    // A fresh logger whose stream 1 writes "<message>" to the capture output, with the rules
    // (type, subtype, action, value) in order.
    void restartWithRules(const std::vector<std::vector<const char*>>& rules)
    {
        // init() works only once for a logger, so another set of rules needs a new instance. Since
        // TearDown() destroys the old one, settings references taken earlier are no longer valid
        // after this call.
        TearDown();
        SetUp();
        // The capture output outlives the logger and would still hold the lines of the previous
        // case.
        m_capture.m_writes.clear();
        kz::Logger::Stream::Settings& stream = captureStream("<%o>");
        for (const std::vector<const char*>& r : rules)
            logtest::addRule(stream, r[0], r[1], r[2], r[3]);
    }

    // Belongs to kz::Logger; destroyInstance() ends its life.
    kz::Logger* m_logger = nullptr;
    logtest::CaptureStream m_capture;
};

// Logs to stream 1 as user 1 with the place of the call, so tests name only level and text.
#define LOG_AT(level, ...) kz::Logger::log(1, 1, level, __FILE__, "kz::LoggerTest::run", __LINE__, __VA_ARGS__)

TEST_F(LoggerTest, DropsEveryCallUntilInit)
{
    logtest::nameLevels(settings());
    captureStream("[%l] %o");
    testing::internal::CaptureStderr();
    // With an instance that is not initialised the message is dropped without a word. It does not
    // go to standard error, as it would with no instance.
    LOG_AT(4, "before init\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(m_capture.m_writes.empty());

    EXPECT_FALSE(m_logger->isInitialised());
    EXPECT_TRUE(m_logger->init());
    EXPECT_TRUE(m_logger->isInitialised());
    LOG_AT(4, "after %s\n", "init");
    ASSERT_EQ(m_capture.m_writes.size(), 1u);
    EXPECT_EQ(m_capture.m_writes[0], "[ERROR] after init\n");

    // No second initialisation: the streams stay as they are.
    captureStream("again %o");
    // The repeated call reports success, but the section added just before is not used.
    EXPECT_TRUE(m_logger->init());
    LOG_AT(2, "x\n");
    EXPECT_EQ(m_capture.m_writes.back(), "[INFO] x\n");
}

TEST_F(LoggerTest, WritesOnlyConfiguredStreams)
{
    captureStream("%o");
    ASSERT_TRUE(m_logger->init());
    // The table reaches up to the highest configured number: stream 1 needs entries 0 and 1. Entry
    // 0 stays null and does not count as enabled.
    EXPECT_EQ(m_logger->getStreamCount(), 2);
    EXPECT_EQ(m_logger->getEnabledStreamCount(), 1);
    EXPECT_EQ(m_logger->getStream(0), nullptr);
    ASSERT_NE(m_logger->getStream(1), nullptr);
    // Stream 0 lies inside the table but has no record, and the others lie outside it. In both
    // cases the message is dropped.
    for (int stream : {0, 2, -1, 1000})
        kz::Logger::log(stream, 1, 2, __FILE__, "f", __LINE__, "stream %d\n", stream);
    kz::Logger::log(1, 1, 2, __FILE__, "f", __LINE__, "stream %d\n", 1);
    EXPECT_EQ(m_capture.all(), "stream 1\n");
}

TEST_F(LoggerTest, StreamNumbersOutOfRangeAreRefused)
{
    logtest::addOutput(logtest::addStream(settings(), "-1", "%o"), "none", "capture");
    logtest::addOutput(logtest::addStream(settings(), "256", "%o"), "none", "capture");
    logtest::addOutput(logtest::addStream(settings(), "3", "three %o"), "none", "capture");
    testing::internal::CaptureStderr();
    // A bad number costs only its own section; init() still succeeds and stream 3 works.
    ASSERT_TRUE(m_logger->init());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Log stream number -1 out of range (0 to 255)\nLog stream number 256 out of range (0 to 255)\n");
    // Stream 3 gives entries 0 to 3. The refused 256 must not enlarge the table.
    EXPECT_EQ(m_logger->getStreamCount(), 4);
    EXPECT_EQ(m_logger->getEnabledStreamCount(), 1);
    kz::Logger::log(3, 1, 2, __FILE__, "f", __LINE__, "m\n");
    EXPECT_EQ(m_capture.all(), "three m\n");
}

TEST_F(LoggerTest, LongMessagesAreCutTo1023Characters)
{
    captureStream("%o");
    ASSERT_TRUE(m_logger->init());
    // The lengths lie around the limit: 1022 and 1023 pass whole, 1024 loses one character.
    // substr() leaves the shorter texts as they are, so one expectation fits all.
    for (size_t length : {1u, 1022u, 1023u, 1024u, 5000u}) {
        const std::string text(length, 'a');
        m_capture.m_writes.clear();
        LOG_AT(2, "%s", text.c_str());
        ASSERT_EQ(m_capture.m_writes.size(), 1u);
        EXPECT_EQ(m_capture.m_writes[0], text.substr(0, 1023)) << length;
    }
}

TEST_F(LoggerTest, SameNumberedStreamsMergeIntoOneRecord)
{
    logtest::nameLevels(settings());
    logtest::CaptureStream second;
    kz::Logger::registerOutput(String("second"), &second);

    kz::Logger::Stream::Settings& first = captureStream("A:%o");
    first.setValue(String("Name"), String("first"));
    logtest::addRule(first, "loglevel", "eq", "block", "debug");
    kz::Logger::Stream::Settings& later = logtest::addStream(settings(), "kz", "[%l]%N\n");
    later.setValue(String("Name"), String("later"));
    logtest::addOutput(later, "none", "second");
    logtest::addRule(later, "loglevel", "eq", "block", "fatal");
    ASSERT_TRUE(m_logger->init());

    // Both sections describe stream 1 and share one record. Outputs and rules add up, the later
    // name replaces the earlier one, and the second format is appended to the first. One message
    // therefore gives "A:msg", the newline of its own text, then "[WARN]later" from the second
    // format. Both outputs receive all of it.
    EXPECT_EQ(m_logger->getEnabledStreamCount(), 1);
    const kz::Logger::StreamState* record = m_logger->getStream(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_outputCount, 2);
    EXPECT_EQ(record->m_filter.getRuleCount(), 2u);
    EXPECT_STREQ(record->m_settings.m_name.text.getData(), "later");

    LOG_AT(3, "msg\n");
    LOG_AT(1, "debug is blocked by the first section's rule\n");
    LOG_AT(5, "fatal is blocked by the second section's rule\n");
    EXPECT_EQ(m_capture.all(), "A:msg\n[WARN]later\n");
    EXPECT_EQ(second.all(), "A:msg\n[WARN]later\n");
    // The output is a local variable, so its name must leave the registry before it ends.
    kz::Logger::unregisterOutput(String("second"));
}

TEST_F(LoggerTest, BreakRulesWriteTheLineOnce)
{
    struct RuleCase {
        std::vector<std::vector<const char*>> rules; // type, subtype, action, value
        int level;
        int lines;
    };
    // A break rule writes at once, so the block rule after it cannot take the line back, and a
    // second break rule or a final allow does not repeat it. In the last two cases level 2 is
    // below error and the break rule does not match: without further rules the line is written
    // normally, with the block rule it is not.
    const RuleCase cases[] = {
        {{{"loglevel", "ge", "break", "info"}}, 2, 1},
        {{{"loglevel", "ge", "break", "info"}, {"none", "", "block", ""}}, 2, 1},
        {{{"loglevel", "ge", "break", "info"}, {"none", "", "break", ""}, {"none", "", "allow", ""}}, 3, 1},
        {{{"loglevel", "ge", "break", "error"}}, 2, 1},
        {{{"loglevel", "ge", "break", "error"}, {"none", "", "block", ""}}, 2, 0},
    };
    for (const RuleCase& c : cases) {
        restartWithRules(c.rules);
        ASSERT_TRUE(m_logger->init());
        LOG_AT(c.level, "line");
        EXPECT_EQ(m_capture.m_writes.size(), static_cast<size_t>(c.lines)) << c.rules.size() << " rules";
        for (const std::string& write : m_capture.m_writes)
            EXPECT_EQ(write, "<line>");
    }
}

// Most messages are decided before they take a slot or format their text; a break rule needs the
// text and the decision goes on from it. Every rule still acts once per message, and the text the
// outputs receive is the formatted one.
TEST_F(LoggerTest, RulesActOncePerMessageAndWrittenLinesCarryTheirText)
{
    struct RuleCase {
        std::vector<std::vector<const char*>> rules; // type, subtype, action, value
        int level;
        int lines;
        int warnings;
    };
    // The type "none" matches all messages and the action "none" is invalid, so each time this
    // rule is asked it prints one warning. That makes the warnings a count of how often rules are
    // evaluated.
    const std::vector<const char*> invalid = {"none", "", "none", ""};
    const std::vector<const char*> breakAtInfo = {"loglevel", "ge", "break", "info"};
    const std::vector<const char*> blockAll = {"none", "", "block", ""};
    // In the sixth case level 1 misses the break rule. Both invalid rules warn and the last rule
    // blocks: no line, two warnings. In the seventh, the first break rule writes the line and the
    // second must not repeat it, while the invalid rules between and after still warn once each.
    // Were the rules asked again from the start after the text is formatted, the first warning
    // would appear twice.
    const RuleCase cases[] = {
        {{}, 1, 1, 0},
        {{invalid, {"loglevel", "lt", "block", "warning"}}, 2, 0, 1},
        {{invalid, {"loglevel", "lt", "block", "warning"}}, 3, 1, 1},
        {{invalid, breakAtInfo, blockAll}, 2, 1, 1},
        {{invalid, breakAtInfo, invalid}, 2, 1, 2},
        {{invalid, breakAtInfo, invalid, blockAll}, 1, 0, 2},
        {{breakAtInfo, invalid, breakAtInfo, invalid}, 4, 1, 2},
    };
    for (const RuleCase& c : cases) {
        restartWithRules(c.rules);
        ASSERT_TRUE(m_logger->init());
        testing::internal::CaptureStderr();
        // Mixed argument types would show if the arguments were read wrongly when a break rule
        // asks for the text early.
        LOG_AT(c.level, "value=%d name=%s ratio=%.2f\n", 42, "x", 0.5);
        const std::string warnings = testing::internal::GetCapturedStderr();
        std::string expected;
        for (int i = 0; i < c.warnings; ++i)
            expected += "WARNING; Invalid action in rule\n";
        EXPECT_EQ(warnings, expected) << c.rules.size() << " rules, level " << c.level;
        ASSERT_EQ(m_capture.m_writes.size(), static_cast<size_t>(c.lines)) << c.rules.size() << " rules";
        for (const std::string& write : m_capture.m_writes)
            EXPECT_EQ(write, "<value=42 name=x ratio=0.50\n>");
    }
}

TEST_F(LoggerTest, FlushCounterRunsUpToTheLatency)
{
    kz::Logger::Stream::Settings& stream = captureStream("%o");
    stream.setEntry(String("options"), String("flushlatency"), String("2"));
    ASSERT_TRUE(m_logger->init());
    // The record stays in place after init(), so the loop can read its counter after each message.
    const kz::Logger::StreamState* record = m_logger->getStream(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_flushLatency, 2u);
    std::vector<uint32_t> counters;
    for (int i = 0; i < 7; ++i) {
        LOG_AT(2, "x\n");
        counters.push_back(record->m_flushCounter);
    }
    // The counter returns to 0 only after it has reached the latency, so with 2 it has a cycle of
    // three messages.
    EXPECT_EQ(counters, (std::vector<uint32_t>{1, 2, 0, 1, 2, 0, 1}));
    // Every line is flushed, whatever the latency: nothing waits in a buffer.
    EXPECT_EQ(m_capture.m_flushes, 7);
}

// An output that logs while it writes, as a failing file might.
class ReportingStream : public logtest::CaptureStream {
public:
    int write(const void* data, int count) override
    {
        // Logs to the stream that is just being written. If this call reached the same output,
        // write() would call itself without end.
        kz::Logger::log(1, 1, 4, __FILE__, "ReportingStream::write", __LINE__, "output trouble %d\n", count);
        return CaptureStream::write(data, count);
    }
};

TEST_F(LoggerTest, ALogCallFromAnOutputGoesToStandardError)
{
    ReportingStream reporting;
    kz::Logger::registerOutput(String("reporting"), &reporting);
    logtest::addOutput(logtest::addStream(settings(), "kz", "%o"), "none", "reporting");
    ASSERT_TRUE(m_logger->init());
    testing::internal::CaptureStderr();
    LOG_AT(2, "hello\n");
    // The 6 is the length of "hello\n", which proves that the message came from inside write().
    // The outer line still arrives complete.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "output trouble 6\n");
    EXPECT_EQ(reporting.all(), "hello\n");
    kz::Logger::unregisterOutput(String("reporting"));
}

TEST_F(LoggerTest, StandardOutputAndDebuggerOutputs)
{
    kz::Logger::Stream::Settings& stream = logtest::addStream(settings(), "kz", "%F:%n %o");
    // Without a name each output is created by the logger itself from its type.
    logtest::addOutput(stream, "stdout", nullptr);
    logtest::addOutput(stream, "msvc", nullptr);
    ASSERT_TRUE(m_logger->init());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kz::Logger::log(1, 1, 2, "src/kzThing.cpp", "f", 12, "to both\n");
    // The msvc output writes to standard error here, so both captures must hold the same line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Thing:12 to both\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Thing:12 to both\n");
}

// The shipped set-up: every line to the file, warnings and worse to the console as well.
TEST_F(LoggerTest, AnOutputTakesTheLinesFromItsLevelUp)
{
    struct Case {
        const char* m_level; // null: no Level key
        const char* m_taken; // of the lines "1".."5" logged at levels 1..5
    } cases[] = {
        {nullptr, "12345"}, {"warning", "345"}, {"Error", "45"}, {"DescFatal", "5"}, {"info", "2345"},
        {"", "12345"},      {"loud", "12345"}, // unknown: every line, as without the key
    };
    for (const Case& c : cases) {
        // From the second round on there is no instance left when this runs, so destroyInstance()
        // must accept that.
        TearDown();
        SetUp();
        m_capture.m_writes.clear();
        logtest::CaptureStream console;
        kz::Logger::registerOutput(String("console"), &console);
        kz::Logger::Stream::Settings& stream = captureStream("%o");
        logtest::addOutput(stream, "none", "console");
        // Only the output added last, the console, gets the level. The capture output has none and
        // must receive all five lines in each case.
        if (c.m_level != nullptr)
            stream.m_outputs[stream.m_outputs.getCount() - 1].setValue(String("Level"), String(c.m_level));
        ASSERT_TRUE(m_logger->init());
        for (int level = 1; level <= 5; ++level)
            LOG_AT(level, "%d", level);
        EXPECT_EQ(m_capture.all(), "12345") << (c.m_level ? c.m_level : "(none)");
        EXPECT_EQ(console.all(), c.m_taken) << (c.m_level ? c.m_level : "(none)");
        // The console output is local to this round, so the logger that uses it and the registered
        // name both have to go before the round ends.
        kz::Logger::destroyInstance();
        kz::Logger::unregisterOutput(String("console"));
        m_logger = nullptr;
    }
    // Leaves the fixture with a fresh instance, as a test normally finds it.
    SetUp();
}

TEST_F(LoggerTest, ACopyToStandardOutputWritesEveryLineThereOnce)
{
    // Without a configured standard output the copy has to add one. With one configured the copy
    // must not add a second, or the lines would appear twice.
    for (const bool configured : {false, true}) {
        TearDown();
        SetUp();
        kz::Logger::Stream::Settings& stream = captureStream("%o");
        if (configured)
            logtest::addOutput(stream, "stdout", nullptr);
        // Has to be set before init(), when the outputs of the streams are put together.
        m_logger->setCopyToStandardOutput(true);
        ASSERT_TRUE(m_logger->init());
        testing::internal::CaptureStdout();
        LOG_AT(2, "copied\n");
        LOG_AT(4, "and this\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "copied\nand this\n") << configured;
    }
    // Without the copy a stream without a standard-output instance writes nothing there.
    TearDown();
    SetUp();
    captureStream("%o");
    ASSERT_TRUE(m_logger->init());
    testing::internal::CaptureStdout();
    LOG_AT(2, "kept\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // No file output is configured, so there is no path to report.
    EXPECT_TRUE(m_logger->getLogFilePath().isEmpty());
}

TEST_F(LoggerTest, NamedOutputsAreSharedAndOwnedByTheirCreator)
{
    // Created at full size, because the registry stores the addresses of the elements and a
    // growing vector would move them.
    std::vector<logtest::CaptureStream> extra(5);
    for (size_t i = 0; i < extra.size(); ++i)
        kz::Logger::registerOutput(String(("extra" + std::to_string(i)).c_str()), &extra[i]);

    kz::Logger::Stream::Settings& one = logtest::addStream(settings(), "1", "%o");
    // This creates the output and registers it under its name. The socket name below matches
    // nothing and adds no output, nor does an empty name without a type, so stream 1 ends with
    // one.
    logtest::addOutput(one, "msvc", "shared");
    logtest::addOutput(one, "socket", "no-such-output");
    logtest::addOutput(one, "none", "");
    kz::Logger::Stream::Settings& two = logtest::addStream(settings(), "2", "%o");
    // The name is looked up before the type is used: "shared" exists already, so its msvc output
    // is taken and no socket is created.
    logtest::addOutput(two, "socket", "shared");
    for (size_t i = 0; i < extra.size(); ++i)
        logtest::addOutput(two, "none", ("extra" + std::to_string(i)).c_str());
    ASSERT_TRUE(m_logger->init());

    const kz::Logger::StreamState* first = m_logger->getStream(1);
    const kz::Logger::StreamState* second = m_logger->getStream(2);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(first->m_outputCount, 1);
    // Six outputs are asked for and a stream holds four: "shared" and "extra0" to "extra2".
    ASSERT_EQ(second->m_outputCount, 4);
    EXPECT_EQ(second->m_outputs[0], first->m_outputs[0]);
    EXPECT_EQ(kz::Logger::findOutput(String("shared")), first->m_outputs[0]);

    testing::internal::CaptureStderr();
    kz::Logger::log(2, 1, 2, __FILE__, "f", __LINE__, "two\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "two\n");
    EXPECT_EQ(extra[2].all(), "two\n");
    EXPECT_EQ(extra[3].all(), "") << "a fifth output is not used";

    // The logger deletes what it created and forgets its names; outputs from outside stay.
    TearDown();
    // "shared" was created by the logger and its name must vanish with it, or the registry would
    // point to a deleted object.
    EXPECT_EQ(kz::Logger::findOutput(String("shared")), nullptr);
    EXPECT_EQ(kz::Logger::findOutput(String("extra1")), &extra[1]);
    // TearDown() removes only "capture". These names have to go before the vector does, and a true
    // result shows that they were still registered.
    for (size_t i = 0; i < extra.size(); ++i)
        EXPECT_TRUE(kz::Logger::unregisterOutput(String(("extra" + std::to_string(i)).c_str())));
    SetUp();
}

TEST_F(LoggerTest, LevelNamesComeFromTheFirstSixLevels)
{
    logtest::nameLevels(settings());
    // Without a description the instance is appended after those for levels 0 to 5, which puts its
    // name at level 6.
    auto* extra = static_cast<kz::Log::Level::Settings*>(settings().createMultiSubsection(String("loglevel")));
    extra->setValue(String("Name"), String("SIXTH"));
    captureStream("%l|");
    ASSERT_TRUE(m_logger->init());
    for (int level = 0; level <= 6; ++level)
        LOG_AT(level, "x");
    // Level 0 has no name and level 6 lies beyond the table, so both give a bare "|" at the ends
    // of the text.
    EXPECT_EQ(m_capture.all(), "|DEBUG|INFO|WARN|ERROR|FATAL||");
}

// ------------------------------------------------------------------------------------------------
// Slots

TEST_F(LoggerTest, ASlotInUseIsNeverHandedOut)
{
    // One after the other, calls go round all 64 slots.
    std::set<int> used;
    for (int i = 0; i < kz::Logger::kMessageSlots; ++i) {
        kz::Log& message = m_logger->allocateMessage(1, 1, 2, "f.cpp", "f", i);
        used.insert(m_logger->getSlotIndex(message));
        // dispatch() also gives the slot back. Without that, the loops below would run out of
        // slots.
        m_logger->dispatch(message);
    }
    EXPECT_EQ(used.size(), 64u);

    // Slots held by callers that have not finished are skipped.
    std::vector<kz::Log*> held;
    // These ten slots are taken and not dispatched, like callers still busy with their text.
    for (int i = 0; i < 10; ++i)
        held.push_back(&m_logger->allocateMessage(1, 1, 2, "f.cpp", "f", i));
    std::set<int> heldIndexes;
    for (kz::Log* message : held)
        heldIndexes.insert(m_logger->getSlotIndex(*message));
    // 200 calls go round the 54 free slots more than three times, so the search passes the held
    // ones repeatedly.
    for (int i = 0; i < 200; ++i) {
        kz::Log& message = m_logger->allocateMessage(1, 1, 2, "f.cpp", "f", i);
        EXPECT_EQ(heldIndexes.count(m_logger->getSlotIndex(message)), 0u);
        EXPECT_EQ(message.m_line, i);
        m_logger->dispatch(message);
    }
    for (kz::Log* message : held)
        EXPECT_EQ(message->m_stream, 1) << "a held slot keeps its data";

    // With every slot held, a caller gets the first one released.
    while (held.size() < 64)
        held.push_back(&m_logger->allocateMessage(1, 1, 2, "f.cpp", "f", 0));
    // -1 is no slot number, so it cannot be mistaken for a result.
    std::atomic<int> got{-1};
    std::thread waiter([&] {
        // Waits until a slot is free. It does not matter whether the release below comes before or
        // after this call, since that one slot is the only one it can get.
        kz::Log& message = m_logger->allocateMessage(1, 1, 2, "f.cpp", "f", 0);
        got = m_logger->getSlotIndex(message);
        m_logger->releaseMessage(message);
    });
    kz::Log* released = held[17];
    const int releasedIndex = m_logger->getSlotIndex(*released);
    m_logger->releaseMessage(*released);
    // The result may be read only after the thread has finished.
    waiter.join();
    EXPECT_EQ(got.load(), releasedIndex);
    // The waiter has already returned that slot itself, so it must not be released a second time.
    for (kz::Log* message : held)
        if (message != released)
            m_logger->releaseMessage(*message);
}

TEST_F(LoggerTest, ManyThreadsLogIntactLines)
{
    logtest::nameLevels(settings());
    captureStream("%l %F:%f %o");
    ASSERT_TRUE(m_logger->init());
    constexpr int kThreads = 8;
    constexpr int kMessages = 400;
    // Long enough to expose lines that mix, yet together with the prefix still below the 1023
    // characters at which a message is cut.
    const std::string payload(300, '*');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kMessages; ++i)
                kz::Logger::log(1, 1, 2 + (i % 3), "src/kzWorker.cpp", "kz::Worker::run", __LINE__,
                                "thread %d message %d %s\n", t, i, payload.c_str());
        });
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_EQ(m_capture.m_writes.size(), static_cast<size_t>(kThreads * kMessages));
    // The number expected next from each thread. Lines of different threads may alternate freely,
    // but one thread's own lines must keep their order.
    std::vector<int> next(kThreads, 0);
    const char* levels[] = {"INFO", "WARN", "ERROR"};
    for (const std::string& line : m_capture.m_writes) {
        int t = -1;
        int i = -1;
        char level[16] = {};
        // The width 15 leaves room for the terminator in level[16].
        ASSERT_EQ(std::sscanf(line.c_str(), "%15s Worker:run thread %d message %d", level, &t, &i), 3) << line;
        // Has to hold before t is used as an index into next.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]++) << "each thread's lines arrive in order";
        const std::string expected = std::string(levels[i % 3]) + " Worker:run thread " + std::to_string(t) +
                                     " message " + std::to_string(i) + " " + payload + "\n";
        EXPECT_EQ(line, expected);
    }
}

// ------------------------------------------------------------------------------------------------
// Nothing allocated per message

// Counts bytes into fixed storage, so that writing allocates nothing either.
class CountingStream : public kz::OutputStream {
public:
    // BaseStream is a virtual base, so the most derived class has to construct it.
    CountingStream() : kz::BaseStream(0) {}
    int getRemaining() override { return 0; }
    void flush() override {}
    bool isValid() const override { return true; }
    int write(const void*, int count) override
    {
        m_bytes += count;
        ++m_lines;
        return count;
    }
    bool setWritePosition(int) override { return false; }
    int getWritePosition() override { return 0; }
    long m_bytes = 0;
    int m_lines = 0;
};

TEST_F(LoggerTest, LoggingAllocatesNothing)
{
    CountingStream counting;
    kz::Logger::registerOutput(String("counting"), &counting);
    logtest::nameLevels(settings());
    // The format and rules use many parts of the path at once: date and time, level, names,
    // numbers, a level rule, a file path rule with break and a user rule.
    kz::Logger::Stream::Settings& stream = logtest::addStream(settings(), "kz", "%Y-%m-%d %H:%M:%S.%s %l %F(%n) %f %p: %o");
    logtest::addOutput(stream, "none", "counting");
    logtest::addRule(stream, "loglevel", "lt", "block", "info");
    logtest::addRule(stream, "filepath", "", "break", "kzBreak");
    logtest::addRule(stream, "username", "", "allow", "system");
    ASSERT_TRUE(m_logger->init());
    // Work done only for the first message happens here, before allocations are watched. Its line
    // is left out of the count through "before".
    LOG_AT(2, "warm-up %d\n", 0);
    const int before = counting.m_lines;

    // An allocation now would take the injected failure and leave the count at 0.
    kz::memory::failNextAllocationsForTesting(1);
    for (int i = 0; i < 100; ++i) {
        LOG_AT(1 + i % 5, "message %d of %s\n", i, "the test");
        kz::Logger::log(1, 1, 3, "src/kzBreak.cpp", "f", i, "break %d\n", i);
    }
    // Read first and then disarmed, before the checks, because the test framework may allocate on
    // its own.
    const uint32_t pending = kz::memory::getPendingFailuresForTesting();
    kz::memory::failNextAllocationsForTesting(0);
    EXPECT_EQ(pending, 1u);
    // Debug messages are blocked; the break rule writes each of its lines once.
    EXPECT_EQ(counting.m_lines - before, 80 + 100);
    kz::Logger::unregisterOutput(String("counting"));
}

} // namespace
