#pragma once

#include "kz/base/kzSettings.h"

namespace kz::mp {

class LANSessionClient;
class LANSessionServer;

// The settings of the LAN session server (kz/online/lan), which answers the LAN clients'
// broadcast queries for the sessions this peer advertises. Read with the multiplayer
// subsystem's; the server's class names it LANSessionServer::Settings.
class LANSessionServerSettings : public SettingsOf<LANSessionServerSettings> {
public:
    // ParameterAddress: the address URL the server listens at and the clients broadcast to.
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterAddress);

    SettingArray<SettingValue> m_parameters;

    static const SettingsSchema& schema();
};

} // namespace kz::mp
