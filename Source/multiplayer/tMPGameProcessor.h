#pragma once

#include "Source/multiplayer/tMPMenuData.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/base/kzList.h"
#include "kz/system/kzMessageQueue.h"

#include <cstdint>
#include <memory>
#include <vector>

class Bike;
class Checkpoint;
class GameProcessor;
class Track;
class TrackInfoManager;

namespace kz {
class InputStream;
}
namespace kz::online {
class SessionManager;
}
namespace kz::system {
class TimerManager;
}

// One candidate of a public room's track draw: what the track information tells of a track.
struct MPTrackCandidate {
    uint16_t m_id = 0;
    bool m_excluded = false;
    uint8_t m_gameMode = 0;
    uint8_t m_difficulty = 0;
};

// The common core of every multiplayer race (online, LAN, same screen): it follows one game session
// and its state machine and turns their states, requests, time-outs and messages into the race and
// into menu calls, prepares each heat, and shows status texts through a timed queue. It owns no
// network code and holds no lock: every notification arrives on the thread that polls the online
// layer, and whatever changes the track is queued as a delayed operation.
class MPGameProcessor : public kz::online::MatchmakingClient::EventListener,
                        public kz::online::GameSession::EventListener,
                        public kz::online::GameSession::DeletionListener,
                        public kz::online::ClientOnlineSubSystem::EventListener,
                        public kz::MessageQueue::EventListener {
public:
    using GameSession = kz::online::GameSession;

    // What a status message shows as (the queue record's value).
    enum StatusKind : int32_t { StatusInfoBar = 0, StatusMatchmaking = 1 };
    static constexpr int kInviteRingSize = 4;
    static constexpr int32_t kStatusMinimumMs = 500;
    static constexpr int32_t kStatusDefaultMs = 800;
    // A heat's user track travels inside the settings; nothing larger is read.
    static constexpr uint32_t kMaxUserTrackBytes = 60000;
    static constexpr int kDrivingLineBlockBytes = 32;

    // timers: where the status queue's timer runs (null: the System's).
    explicit MPGameProcessor(kz::system::TimerManager* timers = nullptr);
    ~MPGameProcessor() override;
    MPGameProcessor(const MPGameProcessor&) = delete;
    MPGameProcessor& operator=(const MPGameProcessor&) = delete;

    // The processor that init made current, or null.
    static MPGameProcessor* getCurrent();
    // The session the current processor follows, or null: what the race asks of "the session".
    static GameSession* currentSession();

    virtual void init();
    virtual void uninit();
    virtual void reset();
    virtual void resetToLobby();
    virtual void resetServices();
    virtual void onUserLoggedOut(const kz::online::User& user);
    // The online subsystem's sign-out of a user or guest, heard between init and uninit.
    void onUserLoggedOut(const kz::online::User& user, bool guest) override;
    void resetRaceState();

    // The services the processor talks to besides its session; null ones are skipped.
    void setServices(kz::online::SessionManager* sessions, kz::online::MatchmakingClient* matchmaking);
    // Follows the session (not owned) and listens to it; null forgets the one followed. A session
    // deleted while followed (a retired one pruned, the manager's sessions deleted) is forgotten
    // from its destructor.
    void setSession(GameSession* session);
    void onGameSessionDeleted(GameSession& session) override;
    GameSession* getSession() const { return m_session; }
    bool isInitialised() const { return m_initialised; }
    bool isReturnToLobbyPending() const { return m_returnToLobbyPending; }
    void clearReturnToLobbyPending() { m_returnToLobbyPending = false; }

    bool voteTrack(uint32_t track);
    bool selectBike(uint32_t bike);
    bool endGameLoading();
    // One logic tick of the race rules; only a same-screen session's race has any: the kill line,
    // the respawns of crashed bikes and the shared respawn waiting for the last bike
    // (tMPGameProcessorRules.cpp).
    void tickRules();
    // The track's frame, main thread: remote bikes near the local bike fade, bikes waiting for
    // the shared respawn pulse.
    void fadeRemoteBikes();
    void pulseRemovedBikes();
    // Whether a remote bike is out of the race.
    bool hasRemovedBike() const;
    bool isRespawnPending() const { return m_respawnPending; }
    // The checkpoint last given to the bikes waiting for the shared respawn, or null.
    kz::List<Checkpoint*>::Node* getRespawnCheckpoint() const { return m_respawnCheckpoint; }

    // A bike further than this behind the leader (metres along the lines) is taken out; a crashed
    // bike whose leader is this far beyond its checkpoint with no checkpoint left is finished.
    static constexpr float kKillLineDistance = 55.0f;
    // A crashed bike waits this many logic ticks (one second) before the respawn rules take it.
    static constexpr int32_t kCrashSettleTicks = 60;
    // A remote bike this far (metres) from the local bike or further is fully opaque.
    static constexpr float kRemoteFadeDistance = 30.0f;

    // --- The race's own steps: the track calls them on the current processor while a network or
    // same-screen race runs. The core has no work for them; the processors of each kind of play
    // give them theirs. ---
    // Every fourth tick while the race starts, runs or is finished locally.
    virtual void sendGameState() {}
    // Every tick of a network race.
    virtual void stepNetwork() {}
    // Every tick of a network or same-screen race.
    virtual void stepLocal() {}
    // In the first 100 ticks of a supercross start; late from the 100th on.
    virtual void onRaceStartNotice(bool late) { (void)late; }
    // Every 32 ticks from the start to the race's end.
    virtual void runPeriodicCheck() {}

    // --- Heats (tMPGameProcessorHeats.cpp) ---
    bool loadUserTrack();
    void assignDrivingLines();
    void assignTracks();
    static void chooseTrack(uint32_t index, std::vector<MPTrackCandidate>& list, kz::online::GameSettings& game);
    // The candidates a public room of the mode (0 Zorvan, 1 motocross, 2 supercross) draws from,
    // the hard ones apart: built-in, not excluded, of the mode's kind.
    static void roomTrackLists(const std::vector<MPTrackCandidate>& candidates, int32_t mode,
                               std::vector<MPTrackCandidate>& normal, std::vector<MPTrackCandidate>& hard);
    // The candidates of every track the information manager describes, in its sorted order.
    static std::vector<MPTrackCandidate> trackCandidatesOf(const TrackInfoManager& infos);
    void setPrivateRaceTracks(const kz::SettingArray<kz::online::TrackSettings>& list);
    // A ghost opponent the menus name: the member's name (32 characters at most), its user id,
    // the record kind (always 2) and the developer list's value for the user.
    using GhostName = MPGhostName;
    void setupGhostNames();
    const std::vector<GhostName>& getGhostNames() const { return m_ghostNames; }
    uint16_t getUserTrackId() const { return m_userTrackId; }

    // --- Status texts and matchmaking (tMPGameProcessorStatus.cpp) ---
    void showStatus(const char* textId, int32_t kind, int32_t durationMs, int32_t priority);
    void showStatus(const char* textId, int32_t kind) { showStatus(textId, kind, kStatusDefaultMs, 0); }
    // Drops the queued and the standing status texts; the next one is shown at once.
    void dropQueuedStatus();
    void queueStatus(const char* textId, int32_t kind);
    void showConnectivity();
    void onPlayerTalking(uint64_t userId, bool talking);
    kz::MessageQueue& getMessages() { return m_messages; }

    // --- Invitations ---
    void queueInvite(uint64_t userId);
    void sendQueuedInvites();
    int getQueuedInviteCount() const { return m_inviteCount; }

    // --- Listeners ---
    bool onStateMachineEvent(kz::StateMachine& machine, kz::TransitionEvent& event) override;
    void onGameSessionEvent(GameSession& session, const GameSession::Event& event) override;
    void onMessage(const kz::MessageQueue::Message& message) override { onStatusMessage(message); }
    void onStatusMessage(const kz::MessageQueue::Message& message);
    void onMatchmakingProgress(float seconds) override;
    void onMatchmakingSessionFound(GameSession& session) override;
    void onMatchmakingStateChanged(int32_t from, int32_t to) override;
    void onMatchmakingError(int32_t error) override;

protected:
    void onStateTransitionRequested(GameSession& session, kz::Transition& transition);
    void onStateTransitionTimeouted(GameSession& session, kz::Transition& transition);
    void onTransitionReady(GameSession& session, kz::Transition& transition, int32_t readyFlag);
    void onUserReady(GameSession& session, kz::Transition& transition, int32_t member);
    void onStateTransition(GameSession& session, kz::Transition& transition);
    void requestNextLocalRound(GameSession& session);
    void onSessionError(GameSession& session, const GameSession::Event& event);
    void onUserLeft(GameSession& session, int32_t member);
    void updateActivePlayers(GameSession& session);

    // Whether the matchmaking client searches or waits (its states 5 to 11).
    virtual bool isMatchmaking() const;
    // The track information a public room draws from; the game's track information manager.
    virtual std::vector<MPTrackCandidate> getTrackCandidates() const;
    // The bytes of the user track under the running id, through the user-track manager; false when
    // it cannot be read.
    virtual bool readUserTrack(uint16_t trackId, std::vector<uint8_t>& bytes);
    // The uniform draw in [0, 1) of the engine's shared generator.
    virtual float drawUniform();
    // The active local user (votes and bike choices are stored in its settings), or null.
    virtual kz::online::User* getActiveUser() const;

    kz::online::SessionManager* m_sessions = nullptr;
    kz::online::MatchmakingClient* m_matchmaking = nullptr;

    // Sends one queued invitation through the messaging client; false when it could not be sent.
    virtual bool sendInvite(uint64_t userId);
    // Whether an invitation waits in the messaging client; processors without one: no.
    virtual bool hasPendingInvitation() const { return false; }

private:
    // A client registers the host's user track of the heat in the user-track cache; its id.
    uint16_t registerHeatTrack(const kz::online::TrackSettings& heat);
    static kz::online::TrackSettings* currentHeat(GameSession& session);
    void dropStandingStatus();
    void pushStatus(const char* textId, int32_t kind, int32_t durationMs, int32_t ring);
    // The reset (on row 3) at the checkpoint it names; null: the track's start.
    void queueTrackReset(uint32_t flags, const char* reason, kz::List<Checkpoint*>::Node* checkpoint = nullptr);
    bool allRoundsPlayed(GameSession& session) const;
    static uint32_t outgoingTimeout(GameSession& session, int32_t state);
    // Hears (or stops hearing) the client online subsystem's sign-outs, when there is one.
    void listenForSignOuts(bool on);
    // The same-screen rules of one tick, in their order.
    void pollKillLine();
    void pollRespawns();
    void resolvePendingRespawn();
    void applyLocalRespawningRules(Bike& bike);
    void applyCheckpointToRemovedBikes(kz::List<Checkpoint*>::Node* checkpoint);
    // A member faulted while a shared respawn waits: when the member's remote bike is the last
    // bike, the track restarts at the last checkpoint that bike has passed.
    void resetAtFaultedLastBike(uint32_t member);
    // The race processor the rules ask for the leading and the last bike, or null.
    GameProcessor* raceProcessor() const;

    GameProcessor* m_gameProcessor = nullptr;
    bool m_respawnPending = false;
    kz::List<Checkpoint*>::Node* m_respawnCheckpoint = nullptr;
    GameSession* m_session = nullptr;
    bool m_initialised = false;
    uint64_t m_inviteQueue[kInviteRingSize] = {};
    int m_inviteHead = 0;
    int m_inviteCount = 0;
    int32_t m_remoteFadeIndex = -1;
    uint16_t m_userTrackId = 0;
    kz::MessageQueue m_messages;
    // When the last status text queued stops showing, and how long it shows.
    uint32_t m_statusShownUntil = 0;
    int32_t m_lastStatusDuration = 0;
    bool m_returnToLobbyPending = false;
    // The bytes of the heat's user track that the cache entry reads, kept while it is cached.
    std::vector<uint8_t> m_heatTrackBytes;
    // The ghost opponents named at the last setupGhostNames.
    std::vector<GhostName> m_ghostNames;
    std::unique_ptr<kz::InputStream> m_heatTrackStream;
};
