#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/network/kzConnection.h"
#include "kz/online/kzOnlineSettings.h"

#include <cstdint>

namespace kz::online {

// One connection to an online server of the engine's own protocol family, made from the
// configured address. Runs on the thread that polls the network subsystem.
class ServerAccessor : public network::Connection::ControlEventListener {
public:
    using Settings = ServerAccessorSettings;

    enum State : int32_t {
        StateNone = 0,
        StateInitialized = 1,
        StateConnecting = 2,
        StateConnected = 3,
    };

    explicit ServerAccessor(const Settings& settings);
    ~ServerAccessor() override;
    ServerAccessor(const ServerAccessor&) = delete;
    ServerAccessor& operator=(const ServerAccessor&) = delete;

    // Obtains the connection to ServerAddress from the network subsystem's connection factory.
    void init();
    // Starts connecting (or joins a connection under way or up); listener, which may be null,
    // hears the connection too. False when nothing can come of it.
    bool connect(network::Connection::ControlEventListener* listener);
    // Closes the connection and forgets its listeners; the accessor can connect again.
    void disconnect();
    // Closes and gives the connection back to the factory; StateNone.
    void shutdown();

    void onConnected(network::Connection&) override { m_state = StateConnected; }
    void onDisconnected(network::Connection&, uint8_t) override { disconnect(); }
    void onConnectionError(network::Connection&, uint8_t) override { disconnect(); }

    int32_t getState() const { return m_state; }
    network::Connection* getConnection() const { return m_connection; }
    const Settings& getSettings() const { return m_settings; }

    // "StateNone" ... "StateConnected"; "<invalid>" past the last.
    static const char* getStateName(int32_t state);

private:
    void addListener(network::Connection::ControlEventListener* listener);

    Settings m_settings;
    int32_t m_state = StateNone;
    network::Connection* m_connection = nullptr;
    // Who was added to the connection's control listeners, to take them off again.
    DynamicArray<network::Connection::ControlEventListener*> m_listeners;
};

} // namespace kz::online
