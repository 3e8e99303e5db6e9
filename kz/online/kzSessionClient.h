#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/mp/session/kzStateMachineSettings.h"
#include "kz/online/kzOnlineClient.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/online/kzSessionSettings.h"

#include <cstdint>
#include <vector>

namespace kz::online {

class GameSession;

// The online component that owns the game settings of every session type, makes game sessions
// from them, and registers and searches sessions. This base registers and finds nothing; the
// back-end variant publishes hosted sessions as rooms and searches rooms.
class SessionClient : public OnlineClient, public Singleton<SessionClient> {
public:
    // The "Session" component section's own children.
    class Settings : public SettingsOf<Settings> {
    public:
        StateMachineSettings m_singlePlayerStates;
        StateMachineSettings m_statsStates;
        GameSessionSettings m_singlePlayerSession;
        GameSessionSettings m_statsSession;
        GameSessionSettings m_localSession;
        GameSessionSettings m_privateSession;
        GameSessionSettings m_publicSession;

        static const SettingsSchema& schema();
    };

    // Hears how a search ended.
    class EventListener {
    public:
        virtual ~EventListener() = default;
        // The descriptions found (none when the search gave up); the listener owns them.
        virtual void onSessionClientSearchComplete(std::vector<SessionDescription*>& found) = 0;
        virtual void onSessionClientError(SessionClient& /*client*/) {}
    };

    // The session types, as GameSession numbers them.
    static const char* getSessionTypeName(int type);

    SessionClient();
    ~SessionClient() override;

    // The state names of the configuration parse, then the component's and its own settings.
    void configure(const String& name, ConfigLoader& loader) override;
    // Once: each session's type; a private session's slots all private; the single-player
    // session hosts itself.
    bool init() override;

    virtual void registerSession(GameSession* /*session*/) {}
    // A session made from the description, initialised; the caller owns it.
    virtual GameSession* createSessionFromDescription(const SessionDescription& description);
    // A session with the settings, initialised; the caller owns it.
    virtual GameSession* createSession(const GameSessionSettings& settings);
    virtual void unregisterSession(GameSession* /*session*/) {}
    // Starts a search; false when none was started.
    virtual bool querySessions(const GameSessionSettings& /*search*/) { return false; }
    virtual void stopQuery() {}
    virtual void cancelMatchmaking() {}

    // The game settings of the type; an unknown type logs a fatal line and gives the public ones.
    GameSessionSettings& getGameSettings(int type);
    GameSession* createSessionOfType(int type) { return createSession(getGameSettings(type)); }
    Settings& getSessionSettings() { return m_sessionSettings; }
    // Game modes a session may draw at init (an entry's low byte not 0 allows it).
    const SettingArray<SettingNumber>& getModeTable() const { return m_modes; }
    SettingArray<SettingNumber>& getModeTable() { return m_modes; }
    bool isInitialized() const { return m_initialized; }

    EventListener* getSearchListener() const { return m_searchListener; }
    void setSearchListener(EventListener* listener) { m_searchListener = listener; }

protected:
    // Hands the found descriptions to the listener (which owns them then) or deletes them.
    void deliver(std::vector<SessionDescription*>& found);

    Settings m_sessionSettings;
    SettingArray<SettingNumber> m_modes;
    bool m_initialized = false;
    EventListener* m_searchListener = nullptr;
};

} // namespace kz::online
