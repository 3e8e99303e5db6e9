#pragma once

#include "kz/base/kzSettings.h"
#include "kz/base/kzTextBuffer.h"
#include "kz/debug/kzLogger.h"

#include <cstdint>

namespace kz {

class Log;
struct LogHeader;
class String;
class UserNameSource;

// The ordered rules of one log stream. Each rule looks at one property of a message and, when it
// matches, allows it, blocks it, or writes it at once and lets the next rules decide. Runs on the
// logging thread before the logger's lock is taken; the rules are fixed once the stream is set up.
class Filter {
public:
    static constexpr int kMaxRules = 16;

    // Where a break rule writes its message at once: the stream that owns the filter.
    class LineWriter {
    public:
        virtual ~LineWriter() = default;
        // Renders and writes the message under the logger's lock and marks it written.
        virtual void writeLine(Log& message) = 0;
    };

    class Rule {
    public:
        class Settings;

        explicit Rule(const Settings& settings);
        virtual ~Rule();

        Rule(const Rule&) = delete;
        Rule& operator=(const Rule&) = delete;

        // The base rule matches every message.
        virtual bool matches(const LogHeader& message) const;
        // Appends "type=<Type>, action=<Action>" and what the kind adds.
        virtual void describe(String& out) const;

        int32_t getType() const;
        int32_t getAction() const;
        const Settings& getSettings() const { return *m_settings; }

    private:
        Settings* m_settings;
    };

    Filter() = default;
    virtual ~Filter();

    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // True when the message is to be written. A filter without rules writes everything.
    bool accept(Log& message);

    // What the rules decide from who logged a message and where, before the message has a slot
    // or a text. A matching break rule needs the message itself: the decision then stops at it,
    // and acceptFrom goes on from that rule once the message has its slot.
    enum class Screening { Write, Drop, NeedsMessage };
    struct ScreenResult {
        Screening m_verdict;
        uint32_t m_rule; // the break rule where the screening stopped
    };
    ScreenResult screen(const LogHeader& header) const;
    // accept, starting at the given rule.
    bool acceptFrom(Log& message, uint32_t firstRule);

    // Takes ownership; a rule beyond the sixteenth is deleted at once.
    void addRule(Rule* rule);

    // The rule of the settings' "Type": a level, subsystem, file-path or user rule, and the base
    // rule (matching everything) for any other type. The user rule resolves its names against
    // the logger's "User" instances and asks the source for the local profile's name.
    static Rule* createRule(const Rule::Settings& settings, const Logger::Settings* loggerSettings,
                            UserNameSource* source);

    void setLineWriter(LineWriter* writer) { m_writer = writer; }

    // The level a name gives in any letter case, with or without its prefix ("warning",
    // "Warning", "DescWarning"); 0 for an empty or unknown name.
    static int32_t parseLevel(const StringBase& text);

    uint32_t getRuleCount() const { return m_ruleCount; }
    const Rule* getRule(int index) const { return m_rules[index]; }

private:
    Rule* m_rules[kMaxRules] = {};
    uint32_t m_ruleCount = 0;
    LineWriter* m_writer = nullptr;
};

class Filter::Rule::Settings : public SettingsOf<Filter::Rule::Settings> {
public:
    KZ_SETTING_ENUM(Type, TypeNone, TypeLogLevel, TypeSubSystem, TypeFilepath, TypeUsername);
    KZ_SETTING_ENUM(Action, ActionNone, ActionAllow, ActionBlock, ActionBreak);

    SettingNumber m_type;
    SettingValue m_subType;
    SettingNumber m_action;
    SettingValue m_value;

    static const SettingsSchema& schema();
};

// Compares the message's level with its own: "SubType" names the comparison (eq, ge, gt, le, lt)
// and "Value" the level (debug ... fatal, with or without the prefix "Desc").
class LogLevelRule : public Filter::Rule {
public:
    KZ_SETTING_ENUM(Type, TypeNone, TypeEQ, TypeGE, TypeGT, TypeLE, TypeLT);

    explicit LogLevelRule(const Settings& settings);
    bool matches(const LogHeader& message) const override;
    void describe(String& out) const override;

    int32_t getLevel() const { return m_level; }
    int32_t getComparison() const { return m_comparison; }

private:
    int32_t m_level;
    int32_t m_comparison;
};

// Matches messages of one subsystem. The log call leaves every message's subsystem 0, so only a
// rule whose value names no subsystem matches, and it matches everything.
class SubSystemRule : public Filter::Rule {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescIO, DescMenu, DescGraphics, DescAudio, DescNetwork, DescOnline,
                    DescMultiplayer, DescDatabase);

    explicit SubSystemRule(const Settings& settings);
    bool matches(const LogHeader& message) const override;

    int32_t getSubsystem() const { return m_subsystem; }

private:
    int32_t m_subsystem;
};

// Matches messages whose source path contains the pattern (case-sensitive); the pattern is the
// value cut to 63 characters, and an empty one matches nothing.
class FilePathRule : public Filter::Rule {
public:
    static constexpr int kPatternCapacity = 64;

    explicit FilePathRule(const Settings& settings);
    bool matches(const LogHeader& message) const override;
    void describe(String& out) const override;

    const char* getPattern() const { return m_pattern.getData(); }

private:
    char m_patternStorage[kPatternCapacity];
    TextBuffer m_pattern;
};

} // namespace kz
