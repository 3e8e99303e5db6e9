#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzOnlineClient.h"
#include "kz/online/kzQoSClient.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzSessionSettings.h"
#include "kz/online/ranking/kzSkill.h"
#include "kz/online/stats/kzQueryResultListener.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace kz::system {
class TimerManager;
}

namespace kz::online {

class OnlineSubSystem;
struct SessionDescription;

// The "Matchmaking" component section: the player's preferences (1-3, also kept in the profile)
// and the waiting and tolerance values, plus the search the race flow may preset.
class MatchmakingSettings : public AnyCaseSettingsOf<MatchmakingSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionSociality, OptionConnectionQuality, OptionMatchQuality,
                    OptionBaseWaitTime, OptionRandomPeriod, OptionBaseDelayTolerance, OptionMaxRetries);
    static constexpr int kOptionCount = OptionMaxRetries + 1;

    SettingArray<SettingNumber> m_options;
    GameSearchSettings m_gameSearch;

    // An option never set reads 0.
    int32_t getOption(int option) const { return option < m_options.getCount() ? m_options[option].value : 0; }
    void setOption(int option, int32_t value) { m_options.at(option).set(value); }
    // Any option written since the marks were last cleared.
    bool isDirty() const;
    void clearChanged();
    // "Options: { OptionSociality=0 ... }; ".
    String toString() const;
    static const char* getOptionName(int option);

    static const SettingsSchema& schema();
};

// Puts the player, alone or with a party of two, into a public game session: reads the skill
// from the statistics, searches sessions, ranks and joins the best, falls back to the next, waits
// a growing, randomised period between searches, hosts a session of its own when none is found
// and moves that session into a better one found later. Main thread only.
class MatchmakingClient : public OnlineClient,
                          public Singleton<MatchmakingClient>,
                          public SessionClient::EventListener,
                          public SessionManager::EventListener,
                          public GameSession::EventListener,
                          public GameSession::DeletionListener,
                          public QueryResultListener,
                          public QoSClient::EventListener {
public:
    using Settings = MatchmakingSettings;

    KZ_SETTING_ENUM(State, StateNone, StateError, StateCancelled, StateQueryingStats, StateStatsQueried,
                    StateSearchingSessions, StateSessionSearchComplete, StateJoiningSessions,
                    StateCouldNotJoinSession, StateMeasuringQoS, StateQoSAvailable, StateWaitingPlayers,
                    StateMatchmakingFinished);
    KZ_SETTING_ENUM(Error, ErrorNone, ErrorSearchingSessions, ErrorNetwork, ErrorIllegalConfiguration,
                    ErrorCouldNotFindSessions, ErrorPartyHostCancelled, ErrorPartySessionDisbanded, ErrorInternal,
                    ErrorQueryingStats);

    static constexpr uint32_t FlagStartPending = 1;
    static constexpr uint32_t FlagCreated = 2;
    static constexpr uint32_t FlagMigrating = 4;

    static constexpr uint32_t kProgressPeriodMs = 50;
    static constexpr uint32_t kShortWaitMs = 200;
    static constexpr uint32_t kMinWaitMs = 100;
    static constexpr uint32_t kMaxResults = 20;
    static constexpr uint32_t kWaitCapOpen = 12000;
    static constexpr uint32_t kWaitCapTranslated = 10000;
    // Searches before a player behind a port-changing NAT gives up, and before nobody hosts.
    static constexpr uint32_t kMaxSearchesStrict = 6;
    static constexpr uint32_t kMaxSearchesToHost = 3;
    // The party a public match takes at most.
    static constexpr uint32_t kMaxPartySize = 2;
    static constexpr uint32_t kStatsBoards[3] = {167, 168, 169};

    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual void onMatchmakingProgress(float progress) = 0;
        virtual void onMatchmakingSessionFound(GameSession& session) = 0;
        virtual void onMatchmakingStateChanged(int32_t from, int32_t to) = 0;
        virtual void onMatchmakingError(int32_t error) = 0;
    };

    // A candidate session with its rank.
    struct Candidate {
        float m_rank = 0.0f;
        SessionDescription* m_description = nullptr;
    };

    // One leaderboard row of the player as the statistics service returned it.
    struct StatsRow {
        uint32_t m_statSets = 0;
        uint32_t m_rank = 0;
        double m_xp = 0.0;
        double m_meanOffset = 0.0;
        double m_deviationOffset = 0.0;
        int64_t m_score = -1;
    };

    // online: whose users, session manager and NAT type it reads (null: the subsystem's
    // instance); timers: whose clock and timers it uses (null: the System's).
    explicit MatchmakingClient(OnlineSubSystem* online = nullptr, system::TimerManager* timers = nullptr);
    ~MatchmakingClient() override;

    // The component's creator: the one matchmaking client, made on the first call.
    static OnlineClient* getOrCreate();

    void configure(const String& name, ConfigLoader& loader) override;
    bool init() override;
    // Resets the client.
    void disconnect() override;

    // --- The race flow ---
    void startMatchmaking(const GameSearchSettings& search);
    void cancelMatchmaking();
    void queryStats();
    // Continues inside a co-session the session manager joined for the party.
    void attachToSession(GameSession& session);
    // The preferences (options 1-3) from and to the active profile.
    void loadSettings();
    void saveSettings();

    // --- Match rank and acceptance ---
    float calculateRank(SessionDescription& description);
    bool isAcceptableMatch(const Candidate& candidate);
    bool isRoomBetter(SessionDescription& description);
    bool isNATCompatible(uint32_t natType);
    // "nat-ok|established|complete" and so on, for the logs.
    String getRouteText(const SessionDescription& description);
    static bool isRouteUsable(const network::QoSInfo& qos);

    // --- Waiting ---
    uint32_t getWaitTime();
    bool shouldCreateSession();
    uint32_t getSessionCreateDelay();

    // --- Listeners ---
    void onSessionClientSearchComplete(std::vector<SessionDescription*>& found) override;
    void onSessionClientError(SessionClient& client) override;
    void onActiveSessionEvent(SessionManager& manager, GameSession* session, uint32_t event) override;
    bool onStateMachineEvent(StateMachine& machine, TransitionEvent& event) override;
    void onGameSessionEvent(GameSession& session, const GameSession::Event& event) override;
    // The session listened to is forgotten when it is deleted (the session manager deletes its
    // sessions before the client goes).
    void onGameSessionDeleted(GameSession& session) override
    {
        if (&session == m_listenedSession)
            m_listenedSession = nullptr;
    }
    void queryCompleted(const StatsQuery& query, QueryResultSet* results) override;
    void queryFailed(const StatsQuery& query) override;
    void queryCancelled(const StatsQuery&) override {}
    void onQoSEvent(int32_t kind, uint32_t value) override;
    // The matchmaking timer: a waiting period ended.
    void onTimeout(uint32_t now) override;
    // The progress timer.
    void onProgressTimer(uint32_t now);

    // --- Reading ---
    int32_t getState() const { return m_state; }
    int32_t getLastError() const { return m_lastError; }
    float getProgress() const { return m_progress; }
    uint32_t getFlags() const { return m_flags; }
    uint32_t getAttempts() const { return m_attempts; }
    uint32_t getStartTime() const { return m_startTime; }
    bool areStatsNeeded() const { return m_statsNeeded; }
    // The statistics are queried again before the next search.
    void setStatsNeeded(bool needed) { m_statsNeeded = needed; }
    Settings& getMatchmakingSettings() { return m_mmSettings; }
    GameSearchSettings& getSearchSettings() { return m_search; }
    size_t getQueueSize() const { return m_queue.size(); }
    const SessionDescription* getQueued(size_t i) const { return m_queue[i]; }
    EventListener* getEventListener() const { return m_eventListener; }
    void setEventListener(EventListener* listener) { m_eventListener = listener; }
    // The session client searches go through (null: the subsystem's component).
    void setSessionClient(SessionClient* client) { m_sessionClientOverride = client; }
    bool isTimerRunning() const { return isPending(); }

    static const char* getStateName(int32_t state);
    static const char* getErrorName(int32_t error);
    static const char* getNATTypeName(uint32_t natType);
    static bool isActiveState(int32_t state) { return state >= StateSearchingSessions && state <= StateWaitingPlayers; }

protected:
    // The online subsystem's NAT type (0 unknown ... 4 Closed).
    virtual uint32_t getLocalNATType();
    // The player's rows of the queried boards, in the order the service returned them.
    virtual void readStatsRows(std::vector<StatsRow>& rows);

private:
    class ProgressUpdateTimer : public system::SoftwareTimer {
    public:
        explicit ProgressUpdateTimer(MatchmakingClient& client) : m_client(client) {}
        void onTimeout(uint32_t now) override { m_client.onProgressTimer(now); }

    private:
        MatchmakingClient& m_client;
    };

    void setState(int32_t state);
    void setError(int32_t error);
    void addProgress(float amount);
    void setProgress(float progress);
    void beginMatchmaking(bool query);
    void querySessions();
    void joinSession(SessionDescription* description);
    void selectNextSession();
    void startWaitingPeriod();
    void startShortWaitingPeriod();
    void createSession();
    void statsQueried();
    void setMatchmakingFinished();
    void reset();
    void removeListeners();
    void stopTimers();
    void clearQueue();
    // No longer the session client's search listener, its search stopped.
    void releaseSessionClient();
    void startOneShot(uint32_t ms);

    OnlineSubSystem* online() const;
    SessionManager* sessionManager() const;
    SessionClient* sessionClient() const;
    system::TimerManager* timers() const { return m_timers; }
    uint32_t now() const;
    // The session whose members matchmaking counts: the secondary session while the active one is
    // not inited or not joined, else the active one.
    GameSession* getMatchmakingSession() const;
    static uint32_t countMembers(GameSession* session);
    const Skill& getSkill(int32_t mode) const;
    static void sortCandidates(std::vector<Candidate>& candidates);

    int32_t m_state = StateNone;
    int32_t m_lastError = ErrorNone;
    uint32_t m_statsQueryId = 0;
    uint32_t m_flags = 0;
    bool m_statsNeeded = true;
    uint32_t m_attempts = 0;
    uint32_t m_startTime = 0;
    uint32_t m_lastSearchTime = 0;
    float m_progress = 0.0f;
    SessionClient* m_sessionClient = nullptr;
    SessionClient* m_sessionClientOverride = nullptr;
    std::deque<SessionDescription*> m_queue;
    GameSearchSettings m_search;
    Settings m_mmSettings;
    EventListener* m_eventListener = nullptr;
    ProgressUpdateTimer m_progressTimer{*this};
    OnlineSubSystem* m_online;
    system::TimerManager* m_timers;
    // The session this client listens to as a game-session listener, if any.
    GameSession* m_listenedSession = nullptr;
};

} // namespace kz::online
