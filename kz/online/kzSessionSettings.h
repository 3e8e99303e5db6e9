#pragma once

// Configuration classes of a game session, each the standalone form of its owner's nested
// Settings (naming scheme: kz/system/kzComponentSettings.h):
//   GameSettings          kz::online::Game         the game part of a session: tracks, vote, options
//   GameSessionSettings   kz::online::GameSession  what a session is
//   GameSearchSettings    kz::online::GameSearch   what matchmaking looks for
//
// Group, key and section names are taken in any case ("Option", "options"); items are written
// in lower case ("mode", "option_mode", "optionmodes").

#include "kz/base/kzSettings.h"
#include "kz/online/kzOnlineSettings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kz::online {

// Lower-cases the group and section names before the generic operations see them.
template <typename Derived>
class AnyCaseSettingsOf : public SettingsOf<Derived> {
public:
    using ParentSettings = Settings;

    bool isSubsection(const String& name) const override { return SettingsOf<Derived>::isSubsection(lowered(name)); }
    bool isMultiSubsection(const String& name) const override
    {
        return SettingsOf<Derived>::isMultiSubsection(lowered(name));
    }
    Settings* getSubsection(const String& name) override { return SettingsOf<Derived>::getSubsection(lowered(name)); }
    Settings* createMultiSubsection(const String& name, const String& desc) override
    {
        return SettingsOf<Derived>::createMultiSubsection(lowered(name), desc);
    }
    Settings* createMultiSubsection(const String& name) override
    {
        return SettingsOf<Derived>::createMultiSubsection(lowered(name));
    }
    // The item may also carry its group word, underscores anywhere ("optionmode", "flag_is_host").
    void setEntry(const String& key, const String& entry, const String& value) override
    {
        const String group = lowered(key);
        const String item = withoutGroupWord(group, entry);
        if (!this->isEntry(group, item)) {
            const String singular = group.toSingular();
            std::fprintf(stderr, "Invalid setting '%s' (tried to set %s=%s)\n", singular.getData(), entry.getData(),
                         value.getData());
            return;
        }
        SettingsOf<Derived>::setEntry(group, item, value);
    }

private:
    static String lowered(const String& name)
    {
        String lower(name);
        lower.toLower();
        return lower;
    }
    static String withoutGroupWord(const String& group, const String& item)
    {
        String bare;
        for (int i = 0; i < item.getLength(); ++i)
            if (item.getData()[i] != '_')
                bare.append(item.getData()[i]);
        const String word = group.toSingular();
        const int length = word.getLength();
        if (bare.getLength() > length && std::strncmp(bare.getData(), word.getData(), size_t(length)) == 0)
            return String(bare.getData() + length);
        return bare;
    }
};

class GameSettings : public AnyCaseSettingsOf<GameSettings> {
public:
    enum Setting { SettingNone, SettingNumTracks, SettingSelectedTrack, SettingOption };
    // Option 0 (the bail-out rule) is written by the race flow by index only.
    KZ_SETTING_ENUM(Option, OptionNone);

    SettingNumber m_numTracks;
    SettingNumber m_selectedTrack;
    SettingArray<SettingNumber> m_options;
    SettingArray<TrackSettings> m_tracks;
    // Carried between machines unchanged: a byte buffer and its 32-bit word.
    TrackDataBuffer m_data;
    uint32_t m_dataFlags = 0;

    // "NumTracks: n; ", every track's text, "SelectedTrack: n; ", then the options.
    void toString(String& out) const override;

    // "SettingNone", "NumTracks", "SelectedTrack", "Option"; "<invalid>" past the last.
    static const char* getSettingName(int setting);
    static const SettingsSchema& schema();
};

class GameSessionSettings : public AnyCaseSettingsOf<GameSessionSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionMode, OptionNumModes, OptionMaxNumPlayers, OptionMinNumPlayers,
                    OptionNumPrivateSlots, OptionTrackVote, OptionDLCMask, OptionStatisticTypes);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterListeningAddress, ParameterHostAddress);
    KZ_SETTING_ENUM(Flag, FlagNone, FlagHostRouting, FlagRanked, FlagArbitrated, FlagStats, FlagDedicatedHost,
                    FlagMatchmaked, FlagIsHost, FlagIsHostAssigned, FlagMeshResolved, FlagEnabled, FlagBackground,
                    FlagInvitesDisabled, FlagTimeSynced);

    SettingByte m_type;
    SettingReal m_skillMean;
    SettingReal m_skillSigma;
    SettingNumber m_natType;
    SettingArray<SettingNumber> m_options;
    SettingArray<SettingValue> m_parameters;
    uint32_t m_flags = 0;
    GameSettings m_game;

    static constexpr uint32_t flagBit(int flag) { return 1u << flag; }
    bool hasFlag(int flag) const { return (m_flags & flagBit(flag)) != 0; }
    void setFlag(int flag, bool on) { m_flags = on ? (m_flags | flagBit(flag)) : (m_flags & ~flagBit(flag)); }

    // Reading an option extends the table to it (a fresh entry reads 0, unset); writing marks it
    // set and changed.
    int32_t getOption(int option) { return m_options.at(option).value; }
    bool isOptionSet(int option) const { return option < m_options.getCount() && m_options[option].isSet(); }
    void setOption(int option, int32_t value) { m_options.at(option).set(value); }
    // Empty when the parameter was never written.
    const String& getParameter(int parameter) const;

    static const SettingsSchema& schema();
};

class GameSearchSettings : public AnyCaseSettingsOf<GameSearchSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionMaxNumResults, OptionJoinWindowLength);

    SettingArray<SettingNumber> m_options;
    GameSessionSettings m_gameSession;

    static const SettingsSchema& schema();
};

} // namespace kz::online
