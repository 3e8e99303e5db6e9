#pragma once

#include "kz/online/kzGameSession.h"

#include <cstdint>
#include <vector>

namespace kz::online {

class OnlineSubSystem;
class SessionClient;
struct SessionDescription;

// Owns one game session per session type and decides which one the player is in: the active
// session (whose events the game follows) and a secondary one (joined or migrated to while the
// active one still runs). The private session is the party; the public, local and statistics
// sessions are the match sessions. It reacts to its sessions' errors, migrations, co-session joins
// and the party's return to the lobby, and tells its own listeners. Main thread only.
class SessionManager : public GameSession::EventListener {
public:
    // What the manager tells its listeners.
    enum Event : uint32_t {
        EventMatchJoined = 1,
        EventPartyUserJoining = 2,
        EventActiveSessionFailed = 3,
        EventMigrationFailed = 4,
        EventPartyToLobby = 5,
        EventPartyFailedInMatch = 6,
        EventPanic = 7,
    };
    static constexpr int kSlotCount = GameSession::TypeStats + 1;

    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual void onActiveSessionEvent(SessionManager& manager, GameSession* session, uint32_t event) = 0;
    };

    explicit SessionManager(OnlineSubSystem& online);
    ~SessionManager() override;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Makes the five slot sessions through the client and listens to them. Once.
    void init(SessionClient& client);
    // The slot of the type gets a session made by the client, unless the client made the one
    // there: LAN play's sessions are its session client's, the back end's its own. The slot's
    // session is retired; the active session is never replaced (a warning).
    void useSessionClient(SessionClient& client, int type);
    // Deletes every session; the sessions' sockets and connections go back to the network
    // subsystem, which must still be there.
    void deleteSessions();
    bool isInitialized() const { return m_client != nullptr; }

    // --- Hosting, joining, migrating ---
    GameSession* hostSession(const GameSessionSettings& settings);
    GameSession* hostSessionOfType(int type, bool background);
    GameSession* joinSession(const SessionDescription& description);
    bool migrateToSession(const SessionDescription& description);
    void activateSession(GameSession* session);
    void setActiveSession(GameSession* session);
    void swapSessions();
    // The session to move to (the active session's migration target) becomes the secondary one.
    void initSecondarySession(const MessageSessionInfo& description);
    void endSecondaryOperation(int32_t state);

    // --- Resetting ---
    void resetSecondarySession();
    void resetActiveSession();
    // Leaves first when others are in the group, then resets hard; true when the session was the
    // active one and still joined after the reset (the manager then has no active session).
    bool resetSession(GameSession* session);
    // An inactive or empty slot is only warned about.
    void resetSession(int slot);
    void reset();
    void resetToLobby();
    void returnPartyToLobby();
    // Deletes the retired sessions whose machines are back in StateNone.
    void pruneSessions();

    // --- Events ---
    void raiseEvent(uint32_t event, GameSession* session);
    void panic();
    void addEventListener(EventListener* listener);
    void removeEventListener(EventListener* listener);

    // --- Queries ---
    // StateInited set with no reset pending, or a request for it active or queued.
    static bool isSessionInited(const GameSession* session);
    bool isSessionJoined(GameSession* session) const;
    // The session is the active one and joined.
    bool isActiveJoinedSession(GameSession* session) const;
    bool isPartyClient() const;
    bool isPartyHost() const;
    bool isSecondarySessionMigrating() const;
    bool isCoSessionJoinPending() const;
    GameSession* getActiveSession() const { return m_activeSession; }
    GameSession* getSecondarySession() const { return m_secondarySession; }
    GameSession* getSession(int type) const;
    GameSession* getPartySession() const { return getSession(GameSession::TypePrivate); }
    size_t getRetiredCount() const { return m_retired.size(); }
    // The error of the last session failure the manager handled; a reset clears the session's own.
    int32_t getLastFailure() const { return m_lastFailure; }

    bool onStateMachineEvent(StateMachine& machine, TransitionEvent& event) override;
    void onGameSessionEvent(GameSession& session, const GameSession::Event& event) override;

private:
    void retire(GameSession* session);
    void onSessionError(GameSession& session, const GameSession::Event& event);
    void onTransitionExecuted(GameSession& session, const Transition& transition);
    static bool hasRequestFor(const GameSession* session, int32_t state);
    // Fails the session's request for the state, if it has one.
    static void failRequest(GameSession* session, int32_t state);
    // The described host and id, then the settings, given to the session.
    static void applyDescription(GameSession* session, uint64_t sessionId, const network::SocketAddress& host,
                                 const GameSessionSettings& settings);

    OnlineSubSystem& m_online;
    SessionClient* m_client = nullptr;
    GameSession* m_activeSession = nullptr;
    GameSession* m_secondarySession = nullptr;
    GameSession* m_slots[kSlotCount] = {};
    // The client that made each slot's session.
    SessionClient* m_slotClients[kSlotCount] = {};
    std::vector<EventListener*> m_notifyCopy;
    std::vector<EventListener*> m_listeners;
    std::vector<GameSession*> m_retired;
    int32_t m_lastFailure = GameSession::ErrorNone;
};

} // namespace kz::online
