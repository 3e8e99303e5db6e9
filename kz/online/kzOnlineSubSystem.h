#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/online/kzOnlineSettings.h"
#include "kz/system/kzSubSystem.h"

#include <cstdint>
#include <memory>

namespace kz::network {
class Connection;
}

namespace kz::online {

class SessionManager;
class User;

// The engine subsystem of the DescOnline slot: how far the game has come in reaching the online
// server (a small state machine), the last error and the online section. The client subsystem
// adds users, components, accessors and the version check.
class OnlineSubSystem : public system::SubSystem, public Singleton<OnlineSubSystem> {
public:
    using Settings = OnlineSubSystemSettings;

    enum State : int32_t {
        StateNone = 0,
        StateInited = 1,
        StateConnecting = 2,
        StateAcquiringVersion = 3,
        StateOnline = 4,
        StateError = 5,
    };

    // The only error raised: the server reported another version.
    static constexpr int32_t kErrorVersionMismatch = 5;

    // Becomes the singleton instance.
    OnlineSubSystem();
    ~OnlineSubSystem() override;

    // Fills the online settings from the section.
    void configure(const String& name, ConfigLoader& loader) override;
    // Initialises the network subsystem, then StateInited. True from StateInited on.
    bool init() override;
    // Back to StateNone. The network subsystem is left to the System, which uninitialises it
    // after the subsystems that still use its connections.
    void uninit() override;
    // Back to StateInited from any state above it.
    virtual void disconnect();
    // Asks for the server connection; false when it cannot come.
    virtual bool connect() { return false; }
    // The active profile's user; null in this base.
    virtual User* getActiveUser() { return nullptr; }
    // The game sessions of every type; initialised with the subsystem once the session client exists.
    SessionManager& getSessionManager() { return *m_sessionManager; }
    // The connection of accessor `index`; null when there is none.
    virtual network::Connection* getServerConnection(int32_t /*index*/) const { return nullptr; }

    // Logs the change and stores the state.
    void setState(int32_t state);
    // Logs and stores the error, then StateError.
    void setError(int32_t error);

    int32_t getState() const { return m_state; }
    int32_t getError() const { return m_error; }
    Settings& getOnlineSettings() { return m_onlineSettings; }
    const Settings& getOnlineSettings() const { return m_onlineSettings; }

    // "StateNone" ... "StateError"; "<invalid>" past the last.
    static const char* getStateName(int32_t state);
    // "ErrorNone", "ErrorVersionMismatch"; "<invalid>" for other values.
    static const char* getErrorName(int32_t error);

protected:
    int32_t m_state = StateNone;
    int32_t m_error = 0;
    Settings m_onlineSettings;
    std::unique_ptr<SessionManager> m_sessionManager;
};

} // namespace kz::online
