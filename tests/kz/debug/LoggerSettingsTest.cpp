/*
 * Checks how the logger's settings classes take keys, sections and entries given as text. Keys are
 * matched to fields, names to numbers, and list sections either find the instance that a
 * description names or append a new one. toString() shows what was stored, and captured standard
 * error shows what was refused. No logger is started; the tests work on the settings objects
 * alone.
 */
#include "kz/debug/kzLoggerSettings.h"

#include "LoggerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kz::Logger;
using kz::String;

// Takes the base class, so the text of a stream, level or user can be compared alike.
std::string textOf(const kz::Settings& settings)
{
    String out;
    settings.toString(out);
    return out.getData();
}

TEST(LoggerSettings, ValuesOfStreamsRulesAndOutputs)
{
    struct Case {
        const char* key;
        const char* value;
        int number;
    };
    // A description may be a name in either case or a plain number; a name outside the table
    // becomes 0.
    const Case streamDescs[] = {{"desc", "kz", 1}, {"Desc", "KZ", 1}, {"desc", "3", 3}, {"desc", "other", 0}};
    for (const Case& c : streamDescs) {
        Logger::Stream::Settings stream;
        stream.setValue(String(c.key), String(c.value));
        EXPECT_EQ(stream.m_desc.value, c.number) << c.value;
    }

    // Types and actions are stored as numbers when they are set. The value and subtype below stay
    // text, since their meaning depends on the type of the rule.
    const Case ruleValues[] = {
        {"type", "loglevel", 1},  {"Type", "LogLevel", 1},      {"type", "log_level", 1}, {"type", "username", 4},
        {"type", "2", 2},         {"type", "filepath", 3},      {"action", "block", 2},   {"Action", "Break", 3},
        {"action", "allow", 1},   {"action", "unknown", 0},
    };
    for (const Case& c : ruleValues) {
        kz::Filter::Rule::Settings rule;
        rule.setValue(String(c.key), String(c.value));
        // The key of the case tells which of the two fields to compare; both spellings used in the
        // table are tested.
        const int stored = String(c.key).equals("type") || String(c.key).equals("Type") ? rule.m_type.value
                                                                                          : rule.m_action.value;
        EXPECT_EQ(stored, c.number) << c.key << "=" << c.value;
    }

    kz::Filter::Rule::Settings rule;
    rule.setValue(String("value"), String("$USER"));
    rule.setValue(String("subtype"), String("ge"));
    EXPECT_STREQ(rule.m_value.text.getData(), "$USER");
    EXPECT_STREQ(rule.m_subType.text.getData(), "ge");

    const Case outputTypes[] = {{"type", "file", 1}, {"type", "stdout", 2}, {"type", "msvc", 3}, {"type", "socket", 4}};
    for (const Case& c : outputTypes) {
        Logger::Output::Settings output;
        output.setValue(String(c.key), String(c.value));
        EXPECT_EQ(output.m_type.value, c.number) << c.value;
    }
    Logger::Output::Settings output;
    output.setValue(String("name"), String("127.0.0.1:4000"));
    output.setValue(String("desc"), String("main"));
    EXPECT_STREQ(output.m_name.text.getData(), "127.0.0.1:4000");
    EXPECT_STREQ(output.m_desc.text.getData(), "main");
}

TEST(LoggerSettings, TextForms)
{
    Logger::Stream::Settings stream;
    stream.setValue(String("Desc"), String("kz"));
    stream.setValue(String("Name"), String("main"));
    stream.setValue(String("Format"), String("%o"));
    // Only the full option name counts as an entry; "latency" alone is refused.
    EXPECT_TRUE(stream.isEntry(String("option"), String("flushlatency")));
    EXPECT_FALSE(stream.isEntry(String("option"), String("latency")));
    stream.setEntry(String("options"), String("flushlatency"), String("100"));
    logtest::addRule(stream, "loglevel", "ge", "allow", "warning");
    logtest::addOutput(stream, "stdout", "out", "d");
    // Rules come before outputs, and an output without a level still prints an empty "Level: ".
    EXPECT_EQ(textOf(stream), "Desc: 1; Name: main; Format: %o; Options: { OptionFlushLatency=100 }; "
                              "Type: 1; SubType: ge; Action: 1; Value: warning; "
                              "Type: 2; Name: out; Desc: d; Level: ; ");
    // Only the output's level changes, so the rest of the text must stay as it was.
    stream.m_outputs[0].setValue(String("level"), String("error"));
    EXPECT_EQ(textOf(stream), "Desc: 1; Name: main; Format: %o; Options: { OptionFlushLatency=100 }; "
                              "Type: 1; SubType: ge; Action: 1; Value: warning; "
                              "Type: 2; Name: out; Desc: d; Level: error; ");

    Logger::Settings settings;
    logtest::nameLevel(settings, "warning", "warn");
    // The list returns the base class, hence the cast. The description "warning" leads to the
    // instance nameLevel() filled before, which is why the text below holds the name as well as
    // the value.
    auto* level = static_cast<kz::Log::Level::Settings*>(settings.createMultiSubsection(String("loglevel"), String("warning")));
    level->setValue(String("Value"), String("3"));
    EXPECT_EQ(textOf(*level), "Name: warn; Value: 3; ");

    Logger::User::Settings user;
    auto* alias = static_cast<Logger::User::Alias::Settings*>(user.createMultiSubsection(String("aliases")));
    alias->setValue(String("name"), String("jdoe"));
    EXPECT_EQ(textOf(user), "Name: jdoe; ");
}

TEST(LoggerSettings, DescribedListsOfTheLogger)
{
    Logger::Settings settings;
    // Levels written as "warning" and "error" fill instances 3 and 4 of five.
    EXPECT_NE(settings.createMultiSubsection(String("loglevels"), String("warning")), nullptr);
    // A described list is indexed by the number of the description. "error" is 4, so the list
    // needs instances 0 to 4, which makes five.
    EXPECT_NE(settings.createMultiSubsection(String("loglevels"), String("error")), nullptr);
    EXPECT_EQ(settings.m_logLevels.getCount(), 5);

    // Tavel is user 2, so the list grows to three instances, 0 to 2. The singular and plural
    // section names reach the same list.
    kz::Settings* tavel = settings.createMultiSubsection(String("users"), String("tavel"));
    EXPECT_EQ(settings.createMultiSubsection(String("user"), String("tavel")), tavel) << "the same instance";
    EXPECT_EQ(settings.m_users.getCount(), 3);
    // An unknown description returns null and must not add an instance, which the second count
    // confirms.
    EXPECT_EQ(settings.createMultiSubsection(String("user"), String("nobody")), nullptr);
    EXPECT_EQ(settings.createMultiSubsection(String("stream"), String("kz")), nullptr) << "streams are appended only";
    EXPECT_EQ(settings.m_users.getCount(), 3);

    EXPECT_TRUE(settings.isMultiSubsection(String("streams")));
    EXPECT_TRUE(settings.isMultiSubsection(String("loglevel")));
    // Section names respect case, unlike the keys tested above.
    EXPECT_FALSE(settings.isMultiSubsection(String("Stream")));
    // Without a description a stream is appended, which is how several sections can describe the
    // same stream.
    EXPECT_NE(settings.createMultiSubsection(String("streams")), nullptr);
    EXPECT_EQ(settings.m_streams.getCount(), 1);

    testing::internal::CaptureStderr();
    // The logger itself has no list of outputs; they belong to a stream. The refusal gives null
    // and a line on standard error, and the wrong keys after it are only reported.
    EXPECT_EQ(settings.createMultiSubsection(String("outputs")), nullptr);
    settings.setValue(String("Desc"), String("x"));
    settings.setEntry(String("option"), String("flushlatency"), String("1"));
    Logger::User::Settings user;
    user.setValue(String("Desc"), String("tavel"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not create multi-subsection under 'output'\n"
              "Invalid setting type 'Desc' (tried to set x)\n"
              "Invalid setting 'option' (tried to set flushlatency=1)\n"
              "Invalid setting type 'Desc' (tried to set tavel)\n");
}

} // namespace
