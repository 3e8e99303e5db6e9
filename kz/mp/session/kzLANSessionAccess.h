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

// The LAN session client and server live with the online layer (kz/online/lan), which may not
// reach the multiplayer subsystem's module; it installs this access at start-up, and the
// subsystem configures, ends and hands out the pair through it.
class LANSessionAccess {
public:
    virtual ~LANSessionAccess() = default;
    // The client's settings, which the multiplayer section's "SessionClient" child fills.
    virtual Settings* getClientSettings() = 0;
    // The "SessionServer" child was read: the server takes a copy.
    virtual void configureServer(const LANSessionServerSettings& settings) = 0;
    // The client's deinit (which closes the server).
    virtual void uninit() = 0;
    virtual LANSessionClient* getSessionClient() = 0;
    virtual LANSessionServer* getSessionServer() = 0;
};

// The process's access, installed once; null removes it.
void setLANSessionAccess(LANSessionAccess* access);
LANSessionAccess* getLANSessionAccess();

} // namespace kz::mp
