#pragma once

// The configuration tree of the logger, read from the section "logger":
//   Logger::Settings: lists "User" (by description), "Stream" (appended), "LogLevel" (by description)
//   Logger::Stream::Settings: lists "Rule", "User", "Output"
//   Logger::User::Settings: list "Alias"

#include "kz/base/kzSettings.h"
#include "kz/debug/kzFilter.h"
#include "kz/debug/kzLog.h"
#include "kz/debug/kzLogger.h"

namespace kz {

// One alias name of a user, compared with the value of a user rule.
class Logger::User::Alias::Settings : public SettingsOf<Logger::User::Alias::Settings> {
public:
    SettingValue m_name;

    static const SettingsSchema& schema();
};

// One developer user; its index in the logger's list is the user number of the log call.
class Logger::User::Settings : public SettingsOf<Logger::User::Settings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescSystem, DescTavel, DescMirrow, DescQuessa, DescBelloran, DescKippen);

    SettingArray<Alias::Settings> m_aliases;

    static const SettingsSchema& schema();
};

// One output of a stream. "Desc" is a free text here: the file-name pattern of a file output.
// "Level" names the lowest level the output takes ("warning": warnings, errors and fatal lines);
// without it the output takes every line the stream writes.
class Logger::Output::Settings : public SettingsOf<Logger::Output::Settings> {
public:
    KZ_SETTING_ENUM(Type, TypeNone, TypeFile, TypeStdout, TypeMSVC, TypeSocket);

    SettingNumber m_type;
    SettingValue m_name;
    SettingValue m_desc;
    SettingValue m_level;

    static const SettingsSchema& schema();
};

// One log stream. Its "Desc" is the stream number of the log call (1 for "kz"), kept as a plain
// number: the class is not described, instances are appended.
class Logger::Stream::Settings : public SettingsOf<Logger::Stream::Settings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescKZ);
    KZ_SETTING_ENUM(Option, OptionNone, OptionFlushLatency);

    SettingNumber m_desc;
    SettingValue m_name;
    SettingValue m_format;
    SettingArray<SettingNumber> m_options;
    SettingArray<Filter::Rule::Settings> m_rules;
    SettingArray<User::Settings> m_users;
    SettingArray<Output::Settings> m_outputs;

    static const SettingsSchema& schema();
};

// The top of the tree. It has no keys of its own.
class Logger::Settings : public SettingsOf<Logger::Settings> {
public:
    SettingArray<User::Settings> m_users;
    SettingArray<Stream::Settings> m_streams;
    SettingArray<Log::Level::Settings> m_logLevels;

    static const SettingsSchema& schema();
};

} // namespace kz
