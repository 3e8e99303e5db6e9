#pragma once

#include "kz/base/kzSettings.h"

namespace kz {

// The flags of a message event: a "Flag" mask, entry i owning bit i ("FlagRaiseRemotely" 0x2,
// "FlagRaiseLocally" 0x4, "FlagSerialize" 0x8, "FlagIsRemote" 0x10). No value keys and no
// sub-sections; the text form is the mask in hexadecimal.
class MessageEventSettings : public SettingsOf<MessageEventSettings> {
public:
    KZ_SETTING_ENUM(Setting, SettingNone, SettingFlag);
    KZ_SETTING_ENUM(Flag, FlagNone, FlagRaiseRemotely, FlagRaiseLocally, FlagSerialize, FlagIsRemote);

    uint32_t m_flags = 0;

    bool hasFlag(int flag) const { return (m_flags & (1u << flag)) != 0; }

    static const SettingsSchema& schema();
};

} // namespace kz
