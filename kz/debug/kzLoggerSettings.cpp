/*
 * Maps configuration keys to the members of the logger's settings classes. Each schema is a
 * function-local static, built on the first call, once even if threads race, and shared
 * afterwards. List entries tie the levels together, from the top settings down to a user's
 * aliases.
 */
#include "kz/debug/kzLoggerSettings.h"

namespace kz {

const SettingsSchema& Logger::User::Alias::Settings::schema()
{
    using S = Logger::User::Alias::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>().value<&S::m_name>("Name");
    return schema;
}

const SettingsSchema& Logger::User::Settings::schema()
{
    using S = Logger::User::Settings;
    static const SettingsSchema schema =
        SettingsSchema::of<S>().description(S::kDescNames).list<&S::m_aliases>("Alias");
    return schema;
}

const SettingsSchema& Logger::Output::Settings::schema()
{
    using S = Logger::Output::Settings;
    // Type becomes a number through its name table, and createOutputs switches on it. Level stays
    // text until createOutputs passes it to Filter::parseLevel.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .value<&S::m_type>(S::kTypeNames)
                                             .value<&S::m_name>("Name")
                                             .value<&S::m_desc>("Desc")
                                             .value<&S::m_level>("Level");
    return schema;
}

const SettingsSchema& Logger::Stream::Settings::schema()
{
    using S = Logger::Stream::Settings;
    // Desc is an ordinary value here, so two sections may carry the same stream number; "kz" gives
    // 1.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .value<&S::m_desc>(S::kDescNames)
                                             .value<&S::m_name>("Name")
                                             .value<&S::m_format>("Format")
                                             .table<&S::m_options>(S::kOptionNames)
                                             .list<&S::m_rules>("Rule")
                                             .list<&S::m_users>("User")
                                             .list<&S::m_outputs>("Output");
    return schema;
}

const SettingsSchema& Logger::Settings::schema()
{
    using S = Logger::Settings;
    // A user's position in this list serves as the user number when resolveUser finds an alias.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .list<&S::m_users>("User")
                                             .list<&S::m_streams>("Stream")
                                             .list<&S::m_logLevels>("LogLevel");
    return schema;
}

} // namespace kz
