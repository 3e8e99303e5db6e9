#pragma once

#include "kz/mp/session/kzLANSessionAccess.h"
#include "kz/online/lan/kzLANSessionClient.h"
#include "kz/online/lan/kzLANSessionServer.h"

namespace kz::mp {

// The process's LAN session client and server, reached by the multiplayer subsystem through
// its LAN access.
class LANSessions : public LANSessionAccess {
public:
    LANSessions() : m_client(&m_server) {}

    kz::Settings* getClientSettings() override { return &m_client.getLANSettings(); }
    void configureServer(const LANSessionServerSettings& settings) override { m_server.getSettings() = settings; }
    void uninit() override { m_client.deinit(); }
    LANSessionClient* getSessionClient() override { return &m_client; }
    LANSessionServer* getSessionServer() override { return &m_server; }

private:
    LANSessionServer m_server;
    LANSessionClient m_client;
};

// Makes the process's pair (once) and installs its access for the multiplayer subsystem;
// start-up calls it before the engine configuration is applied.
bool installLANSessions();

} // namespace kz::mp
