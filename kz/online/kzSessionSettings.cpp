/*
 * Binds the fields of the three session configuration classes to setting names and renders the
 * game part as text. Each schema() builds its table on the first call and returns the same object
 * afterwards. The schemas nest: a search holds a session under "GameSession", and a session holds
 * a game under "Game".
 */
#include "kz/online/kzSessionSettings.h"

namespace kz::online {

const char* GameSettings::getSettingName(int setting)
{
    static const char* const kNames[] = {"SettingNone", "NumTracks", "SelectedTrack", "Option"};
    // SettingOption is both the last enumerator and the last index of kNames, so 3 gives "Option"
    // while 4 and -1 give "<invalid>". A new enumerator needs its name added at the same position.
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

void GameSettings::toString(String& out) const
{
    // The tracks print between the two values, which the generic form would keep together.
    out.append("NumTracks: ");
    out.append(String(m_numTracks.value));
    out.append("; ");
    for (const TrackSettings& track : m_tracks)
        track.toString(out);
    out.append("SelectedTrack: ");
    out.append(String(m_selectedTrack.value));
    out.append("; Options: { ");
    static const SettingEnumeration optionNames(kOptionNames);
    // Option 0 is left out of the text even when it was written. A table holding nothing past
    // index 0 prints "Options: { }; ".
    for (int i = 1; i < m_options.getCount(); ++i) {
        out.append(optionNames.getName(i));
        out.append("=");
        out.append(String(m_options[i].value));
        out.append(" ");
    }
    out.append("}; ");
}

const String& GameSessionSettings::getParameter(int parameter) const
{
    static const String kEmpty;
    // Reading does not grow the table, unlike getOption. The fallback is static because the caller
    // gets a reference that must outlive this call.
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
