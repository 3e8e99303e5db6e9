/*
 * Checks how kz::Filter decides on messages, with rules written as configuration text. Helpers
 * turn each RuleSpec into settings and a rule, add the rules in order and run small messages
 * through accept(). A message that no rule decides is accepted, so most tests use a lone block
 * rule and read a refusal as a match. The second half builds kz::UsernameRule directly and drives
 * it with a fake profile source, because such a rule can resolve its user at construction or
 * later, on an event.
 */
#include "kz/debug/kzFilter.h"

#include "LoggerTestSupport.h"
#include "kz/debug/kzUsernameRule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kz::Filter;
using kz::String;

// One rule as the text of its four settings. Because tests pass text and not numbers, the lookup
// of type, comparison, action and level names is tested along with the rule.
struct RuleSpec {
    const char* type;
    const char* subType;
    const char* action;
    const char* value;
};

Filter::Rule::Settings settingsOf(const RuleSpec& spec)
{
    Filter::Rule::Settings settings;
    settings.setValue(String("Type"), String(spec.type));
    settings.setValue(String("SubType"), String(spec.subType));
    settings.setValue(String("Action"), String(spec.action));
    settings.setValue(String("Value"), String(spec.value));
    return settings;
}

// Marks what it writes, as the logger's stream does.
class CountingWriter : public Filter::LineWriter {
public:
    void writeLine(kz::Log& message) override
    {
        ++m_writes;
        // BreakWritesOnceWhateverFollows reads this flag after accept() and expects a single write
        // even where two break rules match.
        message.m_written = true;
    }
    int m_writes = 0;
};

// The message a test sends, with defaults that suit most cases: level 2 is info. A test changes
// just the field its rule looks at.
struct Probe {
    int level = 2;
    int user = 1;
    const char* file = "kz/debug/kzLogger.cpp";
};

// Builds a new message for each call, so the written mark of an earlier one cannot influence the
// result. No text is formatted; the rules used with it look at level, subsystem or file.
bool accepts(Filter& filter, const Probe& probe)
{
    kz::Log message;
    message.reset(1, probe.user, probe.level, probe.file, "kz::Test::run", 1);
    return filter.accept(message);
}

// The order of the vector is the order in which the filter asks the rules, which matters because
// the first deciding rule wins.
void addRules(Filter& filter, const std::vector<RuleSpec>& rules, const kz::Logger::Settings* logger = nullptr,
              kz::UserNameSource* source = nullptr)
{
    for (const RuleSpec& spec : rules)
        filter.addRule(Filter::createRule(settingsOf(spec), logger, source));
}

// '+' where a message of level 1 to 5 is accepted.
std::string acceptedLevels(const std::vector<RuleSpec>& rules)
{
    // One filter serves all five levels, so a decision that left state behind in the filter would
    // show in the later characters.
    Filter filter;
    addRules(filter, rules);
    std::string result;
    for (int level = 1; level <= 5; ++level) {
        Probe probe;
        probe.level = level;
        result += accepts(filter, probe) ? '+' : '-';
    }
    return result;
}

TEST(Filter, LevelRules)
{
    struct Case {
        std::vector<RuleSpec> rules;
        const char* levels;
    };
    // In the first case levels 1 and 2 miss the allow rule and fall to the block rule, while 3 to
    // 5 are allowed at once, giving "--+++". In the second, nothing decides for 2 to 5 and they
    // pass. Names are taken in other spellings too: "LogLevel", "log_level", "DescError",
    // "TypeGT". The value "3" is not read as a number; it becomes level 0, and all five levels are
    // greater than that.
    const Case cases[] = {
        {{{"loglevel", "ge", "allow", "Warning"}, {"none", "", "block", ""}}, "--+++"},
        {{{"loglevel", "lt", "block", "Info"}}, "-++++"},
        {{{"LogLevel", "EQ", "Block", "DescError"}}, "+++-+"},
        {{{"log_level", "TypeGT", "block", "info"}}, "++---"},
        {{{"loglevel", "le", "block", "warning"}}, "---++"},
        // No comparison, or one the table lacks: the rule matches nothing.
        {{{"loglevel", "", "block", "warning"}}, "+++++"},
        {{{"loglevel", "between", "block", "warning"}}, "+++++"},
        // A value that names no level is level 0.
        {{{"loglevel", "gt", "block", "3"}}, "-----"},
        // The first rule that decides wins.
        {{{"loglevel", "ge", "block", "error"}, {"loglevel", "ge", "allow", "debug"}, {"none", "", "block", ""}},
         "+++--"},
        {{}, "+++++"},
        // A type outside the table gives a rule that matches every message.
        {{{"9", "", "block", ""}}, "-----"},
    };
    for (const Case& c : cases) {
        std::string description;
        for (const RuleSpec& r : c.rules)
            description += std::string(r.type) + "/" + r.subType + "/" + r.action + "/" + r.value + " ";
        EXPECT_EQ(acceptedLevels(c.rules), c.levels) << description;
    }
}

TEST(Filter, SubsystemRuleMatchesOnlyTheSubsystemMessagesCarry)
{
    // The log call leaves the subsystem 0: a rule naming none matches everything, a rule naming
    // a subsystem matches nothing.
    EXPECT_EQ(acceptedLevels({{"subsystem", "", "block", "none"}}), "-----");
    // A name outside the table ends up like "none", so this rule blocks all five levels too.
    EXPECT_EQ(acceptedLevels({{"subsystem", "", "block", "unknown"}}), "-----");
    EXPECT_EQ(acceptedLevels({{"subsystem", "", "block", "Network"}}), "+++++");
    EXPECT_EQ(acceptedLevels({{"subsystem", "", "block", "DescDatabase"}}), "+++++");
}

// The pattern is looked for anywhere in the path, with case respected. An empty pattern and a null
// path match nothing.
TEST(Filter, FilePathRule)
{
    struct Case {
        const char* pattern;
        const char* file;
        bool matches;
    };
    // The pattern is 64 characters and its last, "q", does not occur in the path. The path does
    // hold the 63 "p" before it, so a match proves that the pattern was cut.
    const std::string longPattern = std::string(63, 'p') + "q";
    const std::string longPath = "src/" + std::string(63, 'p') + ".cpp";
    const Case cases[] = {
        {"ab", "src\\xaab.src", true},
        {"debug/kzLog", "kz/debug/kzLogger.cpp", true},
        {"AB", "src\\xaab.src", false},
        {"", "src\\xaab.src", false},
        {"longer than the path", "a.cpp", false},
        {"a", nullptr, false},
        // Cut to 63 characters, the pattern then matches.
        {longPattern.c_str(), longPath.c_str(), true},
    };
    for (const Case& c : cases) {
        Filter filter;
        addRules(filter, {{"filepath", "", "block", c.pattern}});
        Probe probe;
        probe.file = c.file;
        // With one block rule in the filter, refused means matched.
        EXPECT_EQ(!accepts(filter, probe), c.matches) << c.pattern << " in " << (c.file ? c.file : "null");
    }
}

TEST(Filter, InvalidActionWarnsOnEveryMatchAndGoesOn)
{
    Filter filter;
    // Both "none" and "7" lead to an invalid action. Such a rule warns when it matches and leaves
    // the decision to the rules after it; here none follows, so all levels are accepted.
    addRules(filter, {{"loglevel", "ge", "none", "warning"}, {"loglevel", "ge", "7", "error"}});
    testing::internal::CaptureStderr();
    std::string accepted;
    for (int level = 1; level <= 5; ++level) {
        Probe probe;
        probe.level = level;
        accepted += accepts(filter, probe) ? '+' : '-';
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(accepted, "+++++");
    // Warning: one rule matches; error and fatal: both do.
    std::string expected;
    // Level 3 matches the first rule only, levels 4 and 5 match both: 1 + 2 + 2 = 5 warnings.
    for (int i = 0; i < 5; ++i)
        expected += "WARNING; Invalid action in rule\n";
    EXPECT_EQ(warnings, expected);
}

// A break rule has the line written at once, but it does not decide. The rules after it still set
// the result of accept(), so a message can be written and yet refused, as in the second case.
TEST(Filter, BreakWritesOnceWhateverFollows)
{
    struct Case {
        std::vector<RuleSpec> rules;
        bool accepted;
    };
    const Case cases[] = {
        {{{"loglevel", "ge", "break", "info"}}, true},
        {{{"loglevel", "ge", "break", "info"}, {"none", "", "block", ""}}, false},
        {{{"loglevel", "ge", "break", "info"}, {"none", "", "break", ""}, {"none", "", "allow", ""}}, true},
    };
    for (const Case& c : cases) {
        Filter filter;
        CountingWriter writer;
        filter.setLineWriter(&writer);
        addRules(filter, c.rules);
        kz::Log message;
        // Level 3 satisfies "ge info", so the first rule matches in each case.
        message.reset(1, 1, 3, "file.cpp", "f", 1);
        EXPECT_EQ(filter.accept(message), c.accepted);
        // The third case has two matching break rules and still expects one write.
        EXPECT_EQ(writer.m_writes, 1);
        EXPECT_TRUE(message.m_written);
    }

    // Not matched: nothing written by the rule.
    Filter filter;
    CountingWriter writer;
    filter.setLineWriter(&writer);
    addRules(filter, {{"loglevel", "ge", "break", "error"}});
    // The default level 2 is below error. The break rule does not match, nothing decides and the
    // message is accepted unwritten.
    Probe probe;
    EXPECT_TRUE(accepts(filter, probe));
    EXPECT_EQ(writer.m_writes, 0);
}

// Fills the filter with 15 rules that concern only fatal messages, a sixteenth that blocks info
// and a seventeenth that would block everything. Info refused shows that the sixteenth works;
// warning accepted shows that the seventeenth was dropped.
TEST(Filter, KeepsSixteenRules)
{
    Filter filter;
    for (int i = 0; i < 15; ++i)
        addRules(filter, {{"loglevel", "eq", "allow", "fatal"}});
    addRules(filter, {{"loglevel", "eq", "block", "info"}});
    addRules(filter, {{"none", "", "block", ""}});
    EXPECT_EQ(filter.getRuleCount(), 16u);
    // This builds a filter of its own without rules: the full one must not affect others.
    EXPECT_EQ(acceptedLevels({}), "+++++");
    Probe info;
    EXPECT_FALSE(accepts(filter, info));
    Probe warning;
    warning.level = 3;
    EXPECT_TRUE(accepts(filter, warning)) << "the seventeenth rule is not there";
}

TEST(Filter, Descriptions)
{
    struct Case {
        RuleSpec rule;
        const char* text;
    };
    // Only the level, file path and user rules add their value to the text. A type or action
    // number outside its table reads "<invalid>".
    const Case cases[] = {
        {{"none", "", "allow", ""}, "type=TypeNone, action=ActionAllow"},
        {{"loglevel", "ge", "block", "warning"}, "type=TypeLogLevel, action=ActionBlock; level=DescWarning"},
        {{"subsystem", "", "break", "io"}, "type=TypeSubSystem, action=ActionBreak"},
        {{"filepath", "", "none", "debug/"}, "type=TypeFilepath, action=ActionNone; path=debug/"},
        {{"username", "", "allow", "nobody"}, "type=TypeUsername, action=ActionAllow; user=DescNone"},
        {{"12", "", "9", ""}, "type=<invalid>, action=<invalid>"},
    };
    // Building the username rule reports its result on standard error; the capture keeps that out
    // of the test output.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        // No filter takes this rule, so the test has to delete it.
        std::unique_ptr<Filter::Rule> rule(Filter::createRule(settingsOf(c.rule), nullptr, nullptr));
        String text;
        rule->describe(text);
        EXPECT_STREQ(text.getData(), c.text);
    }
    testing::internal::GetCapturedStderr();
}

// ------------------------------------------------------------------------------------------------
// User rules

class FakeUserSource : public kz::UserNameSource {
public:
    bool getLocalProfileName(int index, String& name) override
    {
        // There is one profile, at index 0. An empty m_profile stands for nobody being signed in.
        if (index != 0 || m_profile.empty())
            return false;
        name = m_profile.c_str();
        return true;
    }
    void addListener(Listener* listener, uint32_t eventType) override
    {
        EXPECT_EQ(eventType, kUserEventType);
        m_listeners.push_back(listener);
    }
    void removeListener(Listener* listener) override { std::erase(m_listeners, listener); }
    void fire(uint32_t type, uint32_t code)
    {
        // Iterates over a copy, because a listener may remove itself from m_listeners while it
        // handles the event, and that would invalidate the iterators of the loop.
        for (Listener* listener : std::vector<Listener*>(m_listeners))
            listener->onEvent(type, code);
    }

    std::string m_profile;
    // Not owned. Tests look at the size to see whether a rule is listening.
    std::vector<Listener*> m_listeners;
};

// Users 2 and 4 with aliases, as the "users" section configures them.
void configureUsers(kz::Logger::Settings& settings)
{
    logtest::addAlias(settings, "tavel", "tav");
    // Using the same description twice gives one user two aliases; it does not create a second
    // user.
    logtest::addAlias(settings, "quessa", "Q.Essa");
    logtest::addAlias(settings, "quessa", "jdoe");
}

// Joins the numbers of the matching users from 0 to 6, so "4" means user 4 alone and an empty
// string means that no user matched.
std::string matchedUsers(const kz::UsernameRule& rule)
{
    std::string users;
    for (int user = 0; user <= 6; ++user) {
        kz::Log message;
        message.reset(1, user, 2, "f.cpp", "f", 1);
        if (rule.matches(message))
            users += std::to_string(user);
    }
    return users;
}

TEST(UsernameRule, ResolvesNamesAndAliases)
{
    kz::Logger::Settings settings;
    configureUsers(settings);
    struct Case {
        const char* value;
        const char* users;
    };
    // The value is compared as written and in lower case, and the alias itself is not converted.
    // "JDOE" finds "jdoe" through its lower-case form, but "q.essa" cannot find "Q.Essa". "$USER"
    // finds nobody here because there is no profile source to ask.
    const Case cases[] = {
        {"tavel", "2"},      {"DescKippen", "6"}, {"Belloran", "5"}, {"tav", "2"},
        // An alias matches as written or in lower case, never otherwise.
        {"Q.Essa", "4"},     {"q.essa", ""},      {"JDOE", "4"},     {"nobody", ""},
        {"$USER", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // The constructor resolves the name and reports it, so the capture has to be in place
        // before it runs.
        kz::UsernameRule rule(settingsOf({"username", "", "allow", c.value}), &settings, nullptr);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(matchedUsers(rule), c.users) << c.value;
        // An empty list of expected users also means that the rule must call itself unresolved.
        EXPECT_EQ(rule.isResolved(), c.users[0] != 0) << c.value;
        // The line is printed even when no user was found.
        EXPECT_NE(log.find("Resolved user to '"), std::string::npos) << c.value;
    }

    // Without any configured user nothing resolves, not even a user's own name.
    kz::Logger::Settings empty;
    testing::internal::CaptureStderr();
    kz::UsernameRule rule(settingsOf({"username", "", "allow", "tavel"}), &empty, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Resolved user to 'DescNone'\n");
    EXPECT_EQ(matchedUsers(rule), "");
}

TEST(UsernameRule, SystemUserComesFromTheLocalProfile)
{
    kz::Logger::Settings settings;
    configureUsers(settings);
    FakeUserSource source;
    source.m_profile = "jdoe";
    testing::internal::CaptureStderr();
    // "$USER" is resolved in two steps: the source gives "jdoe", and the settings know that as an
    // alias of quessa, which is user 4. Each step reports one line.
    kz::UsernameRule rule(settingsOf({"username", "", "allow", "$USER"}), &settings, &source);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Resolved system username to 'jdoe'\nResolved user to 'DescQuessa'\n");
    EXPECT_EQ(matchedUsers(rule), "4");
    EXPECT_TRUE(source.m_listeners.empty()) << "a resolved rule does not listen";
}

TEST(UsernameRule, AnUnresolvedRuleWaitsForTheUserEvent)
{
    kz::Logger::Settings settings;
    configureUsers(settings);
    FakeUserSource source;
    testing::internal::CaptureStderr();
    {
        // The profile is still empty, so the rule finds no user and registers itself with the
        // source. The inner block ends its life before the list of listeners is checked again.
        kz::UsernameRule rule(settingsOf({"username", "", "allow", "$USER"}), &settings, &source);
        EXPECT_EQ(matchedUsers(rule), "");
        ASSERT_EQ(source.m_listeners.size(), 1u);

        source.m_profile = "tav";
        // First the right type with another code, then the right code with another type. Both must
        // match before the rule looks up the name again.
        source.fire(kz::UserNameSource::kUserEventType, 3);
        source.fire(0x1000, kz::UserNameSource::kUserChangedCode);
        EXPECT_EQ(matchedUsers(rule), "") << "other events change nothing";

        // Now the rule asks again, gets "tav" and finds user 2 by that alias.
        source.fire(kz::UserNameSource::kUserEventType, kz::UserNameSource::kUserChangedCode);
        EXPECT_EQ(matchedUsers(rule), "2");
        EXPECT_TRUE(rule.isResolved());
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(source.m_listeners.empty()) << "the rule stops listening when it goes";
}

} // namespace
