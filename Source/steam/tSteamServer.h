#pragma once

#include "platform/steam/steamApi.h"

#include <cstdint>

// The debugger's output, where the Steam integration's own messages go.
void steamDebugOutput(const char* text);

// A Steam callback object bound to a member function of its owner: registered when bound (again
// after unregistering when bound before), unregistered when destroyed while registered.
template <typename Owner>
class SteamCallback : public platform::steam::CallbackBase {
public:
    using Handler = void (Owner::*)(const void* data);

    SteamCallback() = default;
    ~SteamCallback() override { unbind(); }
    SteamCallback(const SteamCallback&) = delete;
    SteamCallback& operator=(const SteamCallback&) = delete;

    void bind(Owner* owner, Handler handler, int id, bool gameServer)
    {
        unbind();
        m_owner = owner;
        m_handler = handler;
        m_gameServer = gameServer;
        platform::steam::SteamAPI_RegisterCallback(this, id);
        m_registered = true;
    }
    void unbind()
    {
        if (m_registered)
            platform::steam::SteamAPI_UnregisterCallback(this);
        m_registered = false;
    }
    bool isRegistered() const { return m_registered; }
    void Run(const void* data) override { (m_owner->*m_handler)(data); }

private:
    Owner* m_owner = nullptr;
    Handler m_handler = nullptr;
    bool m_registered = false;
};

// The game-server half of the Steam integration: a server for the player's machine that logs on
// anonymously and follows its connection and policy through four callbacks.
class SteamServer {
public:
    enum State : int32_t { StateConnected = 0, StateLoggedOut = 1, StateConnectFailed = 2, StateNotSecure = 3 };
    static constexpr uint16_t kSteamPort = 8766;
    static constexpr uint16_t kGamePort = 27015;
    static constexpr uint16_t kQueryPort = 27016;
    static constexpr int kServerMode = 3;
    static constexpr const char* kVersion = "1.0.0.0";

    SteamServer();
    SteamServer(const SteamServer&) = delete;
    SteamServer& operator=(const SteamServer&) = delete;

    bool init();
    void shutdown();
    int32_t getState() const { return m_state; }

    void OnServersConnected(const void* data);
    void OnServerConnectFailure(const void* data);
    void OnServersDisconnected(const void* data);
    void OnPolicyResponse(const void* data);

private:
    SteamCallback<SteamServer> m_connected;
    SteamCallback<SteamServer> m_connectFailure;
    SteamCallback<SteamServer> m_disconnected;
    SteamCallback<SteamServer> m_policy;
    int32_t m_state = StateLoggedOut;
};
