#include "kz/online/kzSessionSettings.h"

namespace kz::online {

const char* GameSettings::getSettingName(int setting)
{
    static const char* const kNames[] = {"SettingNone", "NumTracks", "SelectedTrack", "Option"};
    return setting >= 0 && setting <= SettingOption ? kNames[setting] : "<invalid>";
}

const SettingsSchema& GameSettings::schema()
{
    using S = GameSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .value<&S::m_numTracks>("NumTracks")
                                             .value<&S::m_selectedTrack>("SelectedTrack")
                                             .table<&S::m_options>(S::kOptionNames)
                                             .list<&S::m_tracks>("Track");
    return schema;
}

const String& GameSessionSettings::getParameter(int parameter) const
{
    static const String kEmpty;
    return parameter >= 0 && parameter < m_parameters.getCount() ? m_parameters[parameter].text : kEmpty;
}

const SettingsSchema& GameSessionSettings::schema()
{
    using S = GameSessionSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .value<&S::m_type>("Type")
                                             .value<&S::m_skillMean>("SkillMean")
                                             .value<&S::m_skillSigma>("SkillSigma")
                                             .value<&S::m_natType>("NATType")
                                             .table<&S::m_options>(S::kOptionNames)
                                             .table<&S::m_parameters>(S::kParameterNames)
                                             .flags<&S::m_flags>(S::kFlagNames)
                                             .subsection<&S::m_game>("Game");
    return schema;
}

const SettingsSchema& GameSearchSettings::schema()
{
    using S = GameSearchSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .table<&S::m_options>(S::kOptionNames)
                                             .subsection<&S::m_gameSession>("GameSession");
    return schema;
}

} // namespace kz::online
