#pragma once

#include "kz/base/kzSettings.h"

namespace kz::mp {

// The LAN session server: answers the LAN clients' broadcast queries for the sessions this peer
// advertises. Its settings are read with the multiplayer subsystem's.
class LANSessionServer {
public:
    class Settings : public SettingsOf<Settings> {
    public:
        // ParameterAddress: the address URL the server listens at and the clients broadcast to.
        KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterAddress);

        SettingArray<SettingValue> m_parameters;

        static const SettingsSchema& schema();
    };
};

} // namespace kz::mp
