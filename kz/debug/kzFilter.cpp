/*
 * Decides which log messages are written by running them through an ordered list of rules. The
 * first matching allow or block rule settles the matter, a break rule writes the message at once
 * and lets the search go on, and a message that no rule settles is accepted. The decision can be
 * made in two stages: screen looks at the header alone, and acceptFrom continues with the full
 * message from a given rule. Rules are built by createRule from settings whose text values are
 * parsed into enumeration entries when the rule is constructed.
 */
#include "kz/debug/kzFilter.h"

#include "kz/base/kzString.h"
#include "kz/debug/kzLog.h"
#include "kz/debug/kzUsernameRule.h"

#include <cstdio>
#include <cstring>

namespace kz {

namespace {

// Built on first use, as are the tables below, so rules created during static initialisation do
// not depend on the order in which files are initialised.
const SettingEnumeration& ruleTypes()
{
    static const SettingEnumeration names(Filter::Rule::Settings::kTypeNames);
    return names;
}

const SettingEnumeration& ruleActions()
{
    static const SettingEnumeration names(Filter::Rule::Settings::kActionNames);
    return names;
}

const SettingEnumeration& levelNames()
{
    static const SettingEnumeration names(Log::Level::Settings::kDescNames);
    return names;
}

const SettingEnumeration& comparisonNames()
{
    static const SettingEnumeration names(LogLevelRule::kTypeNames);
    return names;
}

const SettingEnumeration& subsystemNames()
{
    static const SettingEnumeration names(SubSystemRule::kDescNames);
    return names;
}

// Rule values name their enumeration entry in any letter case, with or without the prefix
// ("Warning", "warning" and "DescWarning" all name the warning level).
int32_t parseAnyCase(const SettingEnumeration& enumeration, const StringBase& text)
{
    String lowered(text);
    lowered.toLower();
    return enumeration.parse(lowered);
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Filter

int32_t Filter::parseLevel(const StringBase& text)
{
    return parseAnyCase(levelNames(), text);
}

Filter::~Filter()
{
    for (uint32_t i = 0; i < m_ruleCount; ++i)
        delete m_rules[i];
}

// Takes ownership in every case: a rule that finds the list full is deleted here, so the caller
// must not use the pointer afterwards. The order of adding is the order of evaluation.
void Filter::addRule(Rule* rule)
{
    if (rule == nullptr)
        return;
    if (m_ruleCount >= static_cast<uint32_t>(kMaxRules)) {
        delete rule;
        return;
    }
    m_rules[m_ruleCount++] = rule;
}

namespace {

void reportInvalidAction()
{
    // Goes straight to stderr rather than through the log, so the report cannot come back into
    // this filter.
    std::fputs("WARNING; Invalid action in rule\n", stderr);
}

} // namespace

bool Filter::accept(Log& message)
{
    return acceptFrom(message, 0);
}

// Changes nothing and writes nothing, and also returns the index of the rule that decided. Suppose
// rule 0 does not match, rule 1 breaks and rule 2 blocks: the result is NeedsMessage with 1, and
// acceptFrom started at 1 writes the message and then returns false at rule 2.
Filter::ScreenResult Filter::screen(const LogHeader& header) const
{
    for (uint32_t i = 0; i < m_ruleCount; ++i) {
        const Rule& rule = *m_rules[i];
        if (!rule.matches(header))
            continue;
        switch (rule.getAction()) {
        case Rule::Settings::ActionAllow:
            return {Screening::Write, i};
        case Rule::Settings::ActionBlock:
            return {Screening::Drop, i};
        case Rule::Settings::ActionBreak:
            // The search has to stop here, because writing takes the full message and only the
            // header is at hand.
            return {Screening::NeedsMessage, i};
        default:
            reportInvalidAction();
            break;
        }
    }
    // One past the last rule, so acceptFrom started at this index would check nothing and accept.
    return {Screening::Write, m_ruleCount};
}

bool Filter::acceptFrom(Log& message, uint32_t firstRule)
{
    for (uint32_t i = firstRule; i < m_ruleCount; ++i) {
        const Rule& rule = *m_rules[i];
        if (!rule.matches(message))
            continue;
        switch (rule.getAction()) {
        case Rule::Settings::ActionAllow:
            return true;
        case Rule::Settings::ActionBlock:
            return false;
        case Rule::Settings::ActionBreak:
            // Written now, and only once: later break rules and the dispatch see the mark.
            if (!message.m_written && m_writer != nullptr)
                m_writer->writeLine(message);
            // Leaves only the switch; later rules still decide the return value, even though the
            // message may already be written.
            break;
        default:
            // A rule with an unknown action is reported and then passed over as if it had not
            // matched.
            reportInvalidAction();
            break;
        }
    }
    return true;
}

// The caller owns the new rule until it is given to addRule. The logger settings and name source
// matter only to username rules. An unrecognised type gives the plain Rule, which matches every
// message, so its action applies to all that reach it.
Filter::Rule* Filter::createRule(const Rule::Settings& settings, const Logger::Settings* loggerSettings,
                                 UserNameSource* source)
{
    switch (settings.m_type.value) {
    case Rule::Settings::TypeLogLevel:
        return new LogLevelRule(settings);
    case Rule::Settings::TypeSubSystem:
        return new SubSystemRule(settings);
    case Rule::Settings::TypeFilepath:
        return new FilePathRule(settings);
    case Rule::Settings::TypeUsername:
        return new UsernameRule(settings, loggerSettings, source);
    default:
        return new Rule(settings);
    }
}

// ------------------------------------------------------------------------------------------------
// Rule

Filter::Rule::Rule(const Settings& settings) : m_settings(new Settings(settings)) {}

Filter::Rule::~Rule()
{
    // The constructor made its own copy of the settings, so the caller's object is unaffected.
    delete m_settings;
}

bool Filter::Rule::matches(const LogHeader&) const
{
    return true;
}

int32_t Filter::Rule::getType() const
{
    return m_settings->m_type.value;
}

int32_t Filter::Rule::getAction() const
{
    return m_settings->m_action.value;
}

// Appends to the text already there; the derived rules call this first and add their own part
// after a semicolon.
void Filter::Rule::describe(String& out) const
{
    out.append("type=");
    out.append(ruleTypes().getName(getType()));
    out.append(", ");
    out.append("action=");
    out.append(ruleActions().getName(getAction()));
}

const SettingsSchema& Filter::Rule::Settings::schema()
{
    using S = Filter::Rule::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .value<&S::m_type>(S::kTypeNames)
                                             .value<&S::m_subType>("SubType")
                                             .value<&S::m_action>(S::kActionNames)
                                             .value<&S::m_value>("Value");
    return schema;
}

// ------------------------------------------------------------------------------------------------
// Rule kinds

LogLevelRule::LogLevelRule(const Settings& settings)
    : Rule(settings),
      m_level(parseAnyCase(levelNames(), settings.m_value.text)),
      m_comparison(parseAnyCase(comparisonNames(), settings.m_subType.text))
{
}

bool LogLevelRule::matches(const LogHeader& message) const
{
    // The message's level stands on the left: TypeGE with a rule level of 3 matches 3 and 4 but
    // not 2. A comparison outside these five makes the rule match nothing.
    switch (m_comparison) {
    case TypeEQ:
        return message.m_level == m_level;
    case TypeGE:
        return message.m_level >= m_level;
    case TypeGT:
        return message.m_level > m_level;
    case TypeLE:
        return message.m_level <= m_level;
    case TypeLT:
        return message.m_level < m_level;
    default:
        return false;
    }
}

void LogLevelRule::describe(String& out) const
{
    Rule::describe(out);
    out.append("; ");
    out.append("level=");
    out.append(levelNames().getName(m_level));
}

SubSystemRule::SubSystemRule(const Settings& settings)
    : Rule(settings), m_subsystem(parseAnyCase(subsystemNames(), settings.m_value.text))
{
}

bool SubSystemRule::matches(const LogHeader& message) const
{
    return message.m_subsystem == m_subsystem;
}

FilePathRule::FilePathRule(const Settings& settings)
    : Rule(settings), m_pattern(m_patternStorage, kPatternCapacity)
{
    // Copied into the rule's own fixed storage, so matching does not go back to the settings.
    m_pattern.append(settings.m_value.text.getData());
}

bool FilePathRule::matches(const LogHeader& message) const
{
    // Without the length check an empty pattern would match every path, since strstr finds an
    // empty string anywhere.
    if (m_pattern.getLength() == 0 || message.m_file == nullptr)
        return false;
    // Matches anywhere in the path and is case-sensitive: "net/" is found in "src/net/a.cpp" but
    // not in "src/Net/a.cpp".
    return std::strstr(message.m_file, m_pattern.getData()) != nullptr;
}

void FilePathRule::describe(String& out) const
{
    Rule::describe(out);
    out.append("; ");
    out.append("path=");
    out.append(m_pattern.getData());
}

} // namespace kz
