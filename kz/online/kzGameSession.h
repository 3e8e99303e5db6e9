#pragma once

#include "kz/io/kzIOEventListener.h"
#include "kz/mp/session/kzStateMachine.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/online/kzRankingSession.h"
#include "kz/online/kzSessionMessages.h"
#include "kz/online/kzSessionSettings.h"
#include "kz/online/kzUser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz::network {
class ConnectionFactory;
class RDPSocket;
class Socket;
} // namespace kz::network

namespace kz::online {

// One networked game session: a state machine whose transitions run in step on every machine of
// the session, and at the same time the messaging group of those machines (the machine sends its
// transition messages through the session itself). The host readies what needs no other machine;
// the clients follow. Everything runs on the thread that polls the network and the timers.
// The group is the first base: the machine uses it from its construction to its destruction.
class GameSession : public network::MessagingGroup, public StateMachine, public io::IOEventListener {
public:
    using Settings = GameSessionSettings;
    using Member = network::MessagingGroup::Member;
    using MachineSettings = StateMachineSettings;

    KZ_SETTING_ENUM(Type, TypeNone, TypeSingle, TypeGlobal, TypePrivate, TypeLocal, TypeStats);
    KZ_SETTING_ENUM(State, StateNone, StateInited, StateJoined, StateClosingJoinWindow, StateSessionClosed,
                    StateTimeSynced, StateGameStarted, StateGameEnded, StateSessionEnded, StateArbitrationConfigured,
                    StateSettingsConfigured, StateSettingsConfigured2, StatePreRound, StateGameLoaded,
                    StateRoundStarted, StateRoundEnded, StateIntermissionStarted, StateIntermissionEnded,
                    StateStatsUpdated, StateCoSessionJoined, StateHostMigrated, StateSessionMigrated);
    KZ_SETTING_ENUM(Error, ErrorNone, ErrorInitFailed, ErrorCreateFailed, ErrorJoinFailed, ErrorRemoteJoinFailed,
                    ErrorStartFailed, ErrorFlushFailed, ErrorEndFailed, ErrorLeaveFailed, ErrorResetFailed,
                    ErrorSessionAlreadyCreated, ErrorModificationFailed, ErrorHostDisconnect, ErrorSessionMigration,
                    ErrorArbitration, ErrorCoSessionJoin, ErrorHostCancelled, ErrorHostMigration,
                    ErrorStatisticsWriting, ErrorFlushingStatistics, ErrorMeshBuildingFailed, ErrorUserUnresponsive,
                    ErrorOperationUnresponsive, ErrorOperationRecovered, ErrorInternal);
    KZ_SETTING_ENUM(Reason, ReasonNone, ReasonInvalidSessionSettings, ReasonInvalidGameSettings, ReasonInvalidState,
                    ReasonInvalidTransition, ReasonNoHost, ReasonSessionNotFound, ReasonSessionFull,
                    ReasonSessionNotRegistered, ReasonArbitrationRequired, ReasonArbitrationFailed,
                    ReasonTooFewPlayers, ReasonTwoHosts, ReasonLocalRequest, ReasonRemoteRequest,
                    ReasonInsufficientPrivileges, ReasonIllegalOperation, ReasonKeyGenerationFailed,
                    ReasonUserNotJoined, ReasonUserOffline, ReasonHostConnectionFailed, ReasonHostConnectionRefused,
                    ReasonPeerConnectionFailed, ReasonTimeout, ReasonNetwork);
    KZ_SETTING_ENUM(MessageType, MessageTypeNone, MessageTypeGameSettingsSet, MessageTypeSessionSettingsSet,
                    MessageTypeGameSettingsApplied, MessageTypeMinNumPlayersJoined, MessageTypeUsersUpdated,
                    MessageTypeHostAssigned, MessageTypeUserJoining, MessageTypeUserJoinComplete, MessageTypeUserLeft,
                    MessageTypeUserSettingsSet, MessageTypeUserFinished, MessageTypeUserFaulted,
                    MessageTypeJoinRequest, MessageTypeJoinResponse, MessageTypeRankingData, MessageTypeSessionNonce,
                    MessageTypeSessionInfo, MessageTypeHostMigrationInfo, MessageTypeMeshResolved,
                    MessageTypeEnterMatchmaking, MessageTypeLeaveMatchmaking, MessageTypeError, MessageTypePlayTime,
                    MessageTypeConnectedToHost);

    // Join state of this machine.
    enum JoinState : int32_t { JoinNone = 0, JoinConnecting = 1, JoinRequested = 2, JoinJoining = 3, JoinJoined = 5 };
    // Member states as the session reads them.
    static constexpr int32_t kMemberPlaceholder = 1;
    static constexpr int32_t kMemberRegistered = 2;
    static constexpr int32_t kMemberLeaving = 3;
    static constexpr int32_t kMemberConnected = 4;
    static constexpr int32_t kMemberJoined = 5;

    // Hung transitions: a user warning, then kicks on the host, then the transition fails.
    static constexpr uint32_t kHungWarnMs = 5000;
    static constexpr uint32_t kHungKickMs = 15000;
    static constexpr uint32_t kHungFailMs = 45000;
    static constexpr uint32_t kSettingsSyncPeriodMs = 300;
    static constexpr uint32_t kSessionNumberReset = 0xFFFFFFFFu;

    // What the session tells its listeners.
    struct Event {
        int32_t m_type = MessageTypeNone;
        int32_t m_error = ErrorNone;
        int32_t m_reason = ReasonNone;
        int32_t m_member = -1;
    };

    class EventListener : public StateMachine::EventListener {
    public:
        virtual void onGameSessionEvent(GameSession& session, const Event& event) = 0;
    };

    // Told from the session's destructor that it is going, so that one who keeps a pointer to it
    // forgets it there. One must stop listening before it goes itself.
    class DeletionListener {
    public:
        virtual ~DeletionListener() = default;
        virtual void onGameSessionDeleted(GameSession& session) = 0;
    };

    // timers: the manager whose clock and timers the machine uses; null takes the System's.
    explicit GameSession(const Settings& settings, system::TimerManager* timers = nullptr);
    ~GameSession() override;

    // The state-name parser of the state configurations ("inited", "stateinited", "state_inited").
    static int32_t parseStateName(const char* text);
    // Registers the parser for the configuration's state keys; before the configuration loads.
    static bool registerStateNames();
    static const char* getTypeName(int type);
    static const char* getStateName(int state);
    static const char* getErrorName(int error);
    static const char* getReasonName(int reason);
    static const char* getMessageTypeName(int type);

    // --- Life ---
    // Creates the 22 states, binds their actions and starts the machine in StateNone.
    virtual bool init();
    virtual bool reset(bool hard);
    virtual void enable() { m_settings.setFlag(Settings::FlagEnabled, true); }
    virtual void disable() { m_settings.setFlag(Settings::FlagEnabled, false); }
    virtual void setSettings(const Settings& settings);
    // As setSettings, without telling the other machines (settings that came from them).
    void applySettings(const Settings& settings);
    void enableInvites();
    void disableInvites();

    // --- Requests ---
    bool requestInit();
    bool requestJoin();
    bool requestSettingsConfigured();
    bool startGame();
    bool endGame();
    bool requestStatsUpdate(int32_t statisticTypes);
    bool startRound();

    // --- Readying ---
    bool readyState(int32_t state);
    bool readyActiveRequest();
    virtual void readyRequest(TransitionRequest* request);
    bool endGameLoading();
    bool readySettingsConfigured() { return readyState(StateSettingsConfigured); }
    bool readySessionEnded() { return readyState(StateSessionEnded); }
    virtual void completeStatsUpdate(const void* record);

    // --- Polling ---
    void poll(uint32_t now) override;
    void update(uint32_t now);

    // --- Errors and events ---
    void setError(int32_t error, int32_t reason);
    void addEventListener(EventListener* listener);
    void removeEventListener(EventListener* listener);
    void addDeletionListener(DeletionListener* listener);
    void removeDeletionListener(DeletionListener* listener);
    void notifyListeners(const Event& event);
    // Raises an event of the type about the member (-1: none).
    void raise(int32_t type, int32_t member = -1);

    // --- Queries ---
    bool isStateSet(int32_t state) const;
    // The session's game has started and not yet ended.
    bool testStateFlags() const { return isStateSet(StateGameStarted) && !isStateSet(StateGameEnded); }
    bool isStateRequested(int32_t state) const;
    bool isOpen() const;
    bool hasMinNumPlayers();
    uint32_t countJoinedMembers(bool connectedWithUser = false);
    const char* getStatusText();
    const char* toString();
    bool isHostMigrationPending() const override;

    Settings& getSessionSettings() { return m_settings; }
    int32_t getLastError() const { return m_lastError; }
    uint32_t getSessionNumber() const { return m_sessionNumber; }
    // The back end's room of a hosted session gives its number.
    void setSessionNumber(uint32_t number) { m_sessionNumber = number; }
    int32_t getJoinState() const { return m_joinState; }
    void setJoinState(int32_t state) { m_joinState = state; }
    int32_t getRoundNumber() const { return m_roundNumber; }
    void addLocalUser(online::User* user);
    int getLocalUserCount() const { return static_cast<int>(m_localUsers.size()); }

    // --- Network time ---
    void onQoSEvent(network::Connection& connection, const network::Connection::QoSEvent& event) override;

    // --- Messages (kzGameSessionMessages.cpp) ---
    using MessageGameSettingsSet = online::MessageGameSettingsSet;
    using MessageSessionSettingsSet = online::MessageSessionSettingsSet;
    using MessageMinNumPlayersJoined = online::MessageMinNumPlayersJoined;
    using MessageUsersUpdated = online::MessageUsersUpdated;
    using MessageHostAssigned = online::MessageHostAssigned;
    using MessageUserJoining = online::MessageUserJoining;
    using MessageUserJoinComplete = online::MessageUserJoinComplete;
    using MessageUserLeft = online::MessageUserLeft;
    using MessageUserSettingsSet = online::MessageUserSettingsSet;
    using MessageUserFinished = online::MessageUserFinished;
    using MessageUserFaulted = online::MessageUserFaulted;
    using MessageJoinRequest = online::MessageJoinRequest;
    using MessageJoinResponse = online::MessageJoinResponse;
    using MessageRankingData = online::MessageRankingData;
    using MessageSessionNonce = online::MessageSessionNonce;
    using MessageSessionInfo = online::MessageSessionInfo;
    using MessageHostMigrationInfo = online::MessageHostMigrationInfo;
    using MessageMeshResolved = online::MessageMeshResolved;
    using MessageEnterMatchmaking = online::MessageEnterMatchmaking;
    using MessageLeaveMatchmaking = online::MessageLeaveMatchmaking;
    using MessageError = online::MessageError;
    using MessagePlayTime = online::MessagePlayTime;

    // The wire type bytes of the received messages, in the order their handlers are registered.
    static const uint8_t kReceivedTypes[18];

    // The session's handlers in the order of kReceivedTypes, then the machine's, on the stream.
    void registerMessageHandlers(network::MessageDispatcher& dispatcher);
    // The same on the connection's game-session stream; false without one.
    bool registerMessageHandlers(network::Connection& connection);
    // Takes the session's and its machine's handlers off the connection's game-session stream,
    // before the connection goes back to its factory, which may delete it.
    void unregisterMessageHandlers(network::Connection& connection);
    // Binds the connection to the session's group, registers the handlers and hands it to the group.
    bool attachConnection(network::Connection& connection);
    // The adapter of a received message type (its wire byte), or null.
    network::MessageHandler* getMessageHandler(uint8_t wireType);

    // Senders: each builds its message, sends it through the group and, where it is an event of
    // the session, raises it here too.
    void sendGameSettings();
    void sendSessionSettings();
    void sendUserSettings(int32_t member);
    void sendMeshResolved();
    void sendUserLeft(int32_t member, uint32_t leaveTime);
    void sendHostRank();
    void sendSessionInfo(const Message::Target& target, uint64_t sessionId, uint32_t freeSlots, uint8_t status);
    void sendRankingData(const MessageRankingData& data);
    void sendUserFinished(int32_t member, bool finished);
    void sendUserFaulted(int32_t member);
    void sendPlayTime(uint32_t milliseconds);
    // Tells the others what changed: the game settings (host), then each local user's settings.
    // The race flow calls it after the player changed a choice.
    virtual void synchronizeSettings();
    void sendEnterMatchmaking();
    void sendLeaveMatchmaking();

    // Handlers of the received messages; true to go on with the data that follows.
    bool onMessageReceived(TMessageStream<MessageGameSettingsSet>& message);
    bool onMessageReceived(TMessageStream<MessageSessionSettingsSet>& message);
    bool onMessageReceived(TMessageStream<MessageUserJoining>& message);
    bool onMessageReceived(TMessageStream<MessageUserJoinComplete>& message);
    bool onMessageReceived(TMessageStream<MessageUserLeft>& message);
    bool onMessageReceived(TMessageStream<MessageUserSettingsSet>& message);
    bool onMessageReceived(TMessageStream<MessageUserFinished>& message);
    bool onMessageReceived(TMessageStream<MessageUserFaulted>& message);
    bool onMessageReceived(TMessageStream<MessageJoinRequest>& message);
    bool onMessageReceived(TMessageStream<MessageJoinResponse>& message);
    bool onMessageReceived(TMessageStream<MessageRankingData>& message);
    bool onMessageReceived(TMessageStream<MessageSessionNonce>& message);
    bool onMessageReceived(TMessageStream<MessageSessionInfo>& message);
    bool onMessageReceived(TMessageStream<MessageHostMigrationInfo>& message);
    bool onMessageReceived(TMessageStream<MessageMeshResolved>& message);
    bool onMessageReceived(TMessageStream<MessageEnterMatchmaking>& message);
    bool onMessageReceived(TMessageStream<MessageLeaveMatchmaking>& message);
    bool onMessageReceived(TMessageStream<MessagePlayTime>& message);

    // --- Joining (kzGameSessionJoin.cpp) ---
    static constexpr uint32_t kFlagJoinComplete = 0x20;
    static constexpr uint32_t kFlagExistingMember = 0x80;
    // Two machines connect directly only when their NAT types sum to this or less.
    static constexpr uint32_t kMostDirectNATSum = 4;
    static constexpr uint32_t kStaleJoinMs = 10000;
    static constexpr uint32_t kStaleRegisteredMs = 50000;
    static constexpr uint32_t kStaleConnectedMs = 100000;

    // Makes a local user a member; -1 lets the host choose the slot. The member id, or -1.
    int32_t joinLocalUser(online::User* user, int32_t memberId);
    // Runs the join of a member of another machine.
    void joinRemoteUser(int32_t member);
    void joinRemoteUsers(const std::vector<int32_t>& members);
    // Adds a member that another machine described, with a user of the session's own; the id of
    // the registered member, or -1.
    int32_t addRemoteMember(const MemberRecord& record);
    void setJoinComplete(int32_t member);
    void completeLocalJoin();
    void notifyUserJoining(int32_t member);
    void sendJoinOk(int32_t member);
    // A client's members without a connection, older than kStaleJoinMs and not joined, complete
    // (they are reached through the host).
    void completeStaleJoins(uint32_t now);
    // The host drops members registered for kStaleRegisteredMs or connected for
    // kStaleConnectedMs without joining.
    void kickStaleMembers(uint32_t now);
    // The user of a member as the session's own (local users and the remote users it keeps), or null.
    static online::User* userOf(const Member& member)
    {
        return const_cast<online::User*>(dynamic_cast<const online::User*>(member.m_user));
    }
    // The member's record as the messages carry it.
    void describeMember(int32_t member, MemberRecord& out);

    // Takes the host address from the settings once: ParameterHostAddress, or
    // ParameterListeningAddress when that is "0" (or not given); free slots become
    // OptionMaxNumPlayers.
    void setHostAddress();
    // A found or invited session's host and id (the back end's room in the low half) instead.
    void setDescribedHost(uint64_t sessionId, const network::SocketAddress& host);
    const network::SocketAddress& getHostAddress() const { return m_hostAddress; }
    bool isHostAddressSet() const { return m_hostAddressSet; }
    int32_t getFreeSlots() const { return m_freeSlots; }

    // Answers a join request with result 2 straight onto the connection's game-session stream.
    void refuseJoin(network::Connection* connection);
    // The connection the message being handled arrived on (set by the handlers before each).
    void noteArrival(network::Connection* connection) { m_arrival = connection; }

    // --- Connections (kzGameSessionNetwork.cpp) ---
    // The factory the session's sockets and connections come from; null (the default) takes the
    // network subsystem's. It must outlive the session, which hands its connections back to it.
    void setConnectionFactory(network::ConnectionFactory* factory) { m_factory = factory; }
    network::ConnectionFactory* getConnectionFactory() const;
    // Public and private sessions: a socket listening at ParameterListeningAddress, whose
    // connection attempts reach onEvent. False (with ErrorInitFailed) when it cannot listen.
    bool startListening();
    network::Socket* getListeningSocket() const { return m_listening.get(); }
    // A client's connection to the host address; the request fails with ReasonNetwork when the
    // host address is 127.0.0.1 or the connection cannot be started.
    void connectToHost(TransitionRequest* request);
    // One connection to the address, started, with the session listening to it; null when it
    // cannot be started.
    network::Connection* connect(const network::SocketAddress& address, bool toHost);
    // Opens the direct connection to the member's address; false when none was started.
    bool connectToMember(int32_t member);
    // The host's answer to a pending connection on its listening socket: accepted and registered
    // as a member, or rejected. True when admitted.
    bool admit(network::RDPSocket& attempt);
    // A pending connection on the listening socket: admitted on the host, matched to its member
    // on a client.
    void handleConnectionAttempt(network::RDPSocket* attempt);
    // A direct connection to a registered member is up.
    void setMemberConnected(int32_t member, network::Connection& connection);
    void onConnected(network::Connection& connection) override;
    void sendJoinRequest();

    // --- Rounds (kzGameSessionRounds.cpp) ---
    RankingSession& getRanking() { return m_ranking; }
    // At init, when OptionMode is -1: one of the allowed modes, drawn from the engine's random
    // state. Without an allowed mode OptionMode stays as it is.
    void resolveGameMode();
    // Host, when Settings Configured is synced: the members' votes (OptionTrackChoice) choose
    // SelectedTrack; equal counts are settled by the engine's random state.
    void resolveTracks();
    // When Settings Configured is reached: the voted track, or every track of the list, in order.
    void buildTrackList();
    // The track of the game plan being ridden, or null.
    const TrackSettings* getCurrentTrack() const;
    int32_t getTrackIndex() const { return m_trackIndex; }
    // The bike: the local player on the controller faulted.
    void faultUser(int controllerIndex);
    // Points of the round ended, by the current track's kind.
    void assignRoundPoints();
    // The round's own bookkeeping: its ranking data cleared and the round counted.
    void beginRound(int32_t rounds);
    // This machine's entry to the others again (before standings are shown).
    void sendLocalRankingData();

    // The race start as the track follows it. The round is active from the game's settings to the
    // round's start (states SettingsConfigured to RoundStarted).
    bool isRoundActive() const;
    // The state was entered: it is the current state or on the stack of set states.
    bool isStateReached(int32_t state) const;
    // The step into RoundStarted is scheduled at a shared time: the start timer runs.
    bool hasStartTimer() const;
    // Milliseconds until the scheduled start, negative once it has passed; 0 without a timer.
    int32_t getStartTimerRemaining() const;

    // The track: the local player on the controller ended the round (failed: did not finish).
    void endRound(bool failed, int controllerIndex);
    // The step to Round Ended is started by each machine for its own players (a request from
    // another member does not start it here).
    bool isRoundEndStartedByEachMachine() const;
    // The milliseconds go to the play time of every connected member.
    void addPlayTime(uint32_t milliseconds);

    // --- Leaving and lost connections (kzGameSessionLeave.cpp) ---
    // The local user on the controller leaves: the active user through Inited backwards, any
    // other at once. False when no joined local user plays on it.
    bool leave(int controllerIndex);
    void leaveActiveUser();
    // Host only: a registered remote member is removed.
    void kick(int32_t member);
    // The common removal: announced (MessageUserLeft) for a member that has connected, its slot
    // freed, host migration or a host-disconnect error when it was the host.
    void removeMember(int32_t member);
    void removeMember(Member& member);
    // Frees the member's group slot (kept as removed while the join window closes).
    void dropMemberById(int32_t member);
    // The host, when Session Closed times out: every member that has not joined.
    void dropUnjoinedMembers();
    void onDisconnected(network::Connection& connection, uint8_t reason) override;
    void onConnectionError(network::Connection& connection, uint8_t error) override;
    int32_t getHostLossReason(const network::Connection& connection) const;
    // A public game that is running: the loss of its host migrates the host.
    bool isGlobalGameRunning() const;
    // ErrorHostDisconnect with the reason, once, unless host migration takes over.
    void onHostConnectionLost(int32_t reason);
    void raiseHostDisconnect();
    void onPeerConnectionLost(int32_t member);
    // The controller index of the active local user, or -1.
    int getActiveControllerIndex() const;

    // --- Host migration (kzGameSessionMigration.cpp) ---
    // A client whose host left a running public game: ranks itself and requests Host Migrated.
    // False elsewhere (the loss is then a host-disconnect error).
    bool startHostMigration();
    bool migrateHost(int32_t member) override;
    // The host-migration transition timed out: without a host by then the request fails
    // (ReasonNoHost).
    void onHostMigrationTimeout();
    // Host Migrated reached through the transition: routing through the host again, the other
    // steps under way announced again and polled; confirmed members are joined members again,
    // and the new host kicks the remote members that did not execute the step.
    void completeHostMigration(const Transition* completed);
    // The session manager: the whole session moves to the description's.
    void startMigration(const MessageSessionInfo& description);
    void joinCoSession(const MessageSessionInfo& description);
    const MessageSessionInfo& getMigrationTarget() const { return m_migrationTarget; }

    uint64_t getSessionNonce() const { return m_sessionNonce; }
    // A member index below the member count whose member state is 2 or more.
    bool isRegistered(int32_t member);

protected:
    // --- State machine ---
    void onEvent(TransitionEvent& event) override;
    void onEvent(const io::IOMessage& message) override;
    void initStateSettings() override;
    void onRequestFailed(TransitionRequest* request) override;
    void onRequestFinished(TransitionRequest* request) override;
    virtual void onStateTransition(int32_t state);
    virtual void onStateTransitionTimeouted(int32_t state);
    void detectHungTransition(uint32_t now);
    // The poll timer off (host migration); schedulePoll arms it again.
    void stopPolling();

    // --- Actions ---
    virtual bool doInit(TransitionRequest* request);
    virtual bool doJoin(TransitionRequest* request);
    virtual bool doLeave(TransitionRequest* request);
    virtual bool doSyncTime(TransitionRequest* request);
    virtual bool doConfigureArbitration(TransitionRequest* request);
    virtual bool doStartGame(TransitionRequest* request);
    virtual bool doStopGame(TransitionRequest* request);
    virtual bool doEndGame(TransitionRequest* request);
    virtual bool doEndRound(TransitionRequest* request);
    virtual bool doEndSession(TransitionRequest* request);
    virtual bool doReset(TransitionRequest* request);
    virtual bool doUpdateStats(TransitionRequest* request);
    virtual bool doMigrateHost(TransitionRequest* request);
    // "[description]: " and the formatted text, at the level.
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The back end's part of initialising, once the session listens; before the host readies the
    // step and a client connects. Nothing here.
    virtual void initBackEnd() {}

    // --- Steps that joining, leaving and rounds fill ---
    virtual void dropMember(int32_t member);
    virtual void kickUnreadyMembers(Transition* transition, int32_t hostStatus);

    // The state configuration of a type that the session client keeps (single, statistics).
    virtual const MachineSettings* getSessionClientStates(int type) const;
    // The session client's game-mode table (a mode is allowed when the low byte of its entry is
    // not 0), or null.
    virtual const SettingArray<SettingNumber>* getModeTable() const;

private:
    // The state's transitions that are not under way start again from Inited; an entered state
    // requests its automatic step again when that one was reset.
    static bool hasStepUnderWay(const kz::State& state);
    void resetIdleTransitions(kz::State& state);
    bool request(int32_t state, int32_t parameter = 0, int32_t mode = TransitionRequest::ModeNormal);
    void fail(TransitionRequest* request, int32_t reason);
    void assignHost();
    void applyDefaultStatisticTypes();
    void forEachConnectedUser(int32_t userState);
    void forgetLocalUsers();
    void discardPlaceholders();
    const char* userName();
    // The description "user:type:host|client:mode:0xnumber" into the buffer.
    void describe(char* out, size_t size);

    Settings m_settings;
    int32_t m_lastError = ErrorNone;
    uint32_t m_sessionNumber = 0;
    int32_t m_joinState = JoinNone;
    int32_t m_roundNumber = 0;
    // The round being started was counted by startRound; a round this machine entered on the
    // other members' readiness, before its own race flow asked, is counted when it is entered.
    bool m_roundCounted = false;
    int32_t m_trackIndex = 0;
    uint32_t m_roundStartMs = 0;
    uint32_t m_lastSettingsSyncMs = 0;
    std::vector<online::User*> m_localUsers;
    std::vector<EventListener*> m_listeners;
    std::vector<DeletionListener*> m_deletionListeners;
    std::vector<EventListener*> m_notifyCopy;
    bool m_notifying = false;
    String m_statusText;
    String m_description;
    uint64_t m_sessionNonce = 0;
    network::Connection* m_arrival = nullptr;
    network::SocketAddress m_hostAddress;
    bool m_hostAddressSet = false;
    int32_t m_freeSlots = 0;
    // The users of remote members, owned by the session, by member id.
    std::unique_ptr<online::User> m_remoteUsers[kMaxMembers];
    // The connection of the attempt on the session's factory, or null.
    network::Connection* acceptAttempt(network::RDPSocket& attempt);
    // Stops listening to the connection, closes it and hands it back to the factory.
    void releaseConnection(network::Connection* connection);
    void releaseConnections();
    void handleFailedConnection(network::Connection& connection);
    // The member's slot emptied and its remote user forgotten.
    void freeMember(int32_t member);
    Member* findLocalMember(int controllerIndex);
    MessageSessionInfo m_migrationTarget;
    // The game plan: indices into the game settings' track list (which messages may replace).
    std::vector<int32_t> m_plan;
    RankingSession m_ranking{this};
    network::ConnectionFactory* m_factory = nullptr;
    std::unique_ptr<network::Socket> m_listening;
    // The connections the session made or accepted and has not handed back.
    std::vector<network::Connection*> m_connections;
    struct MessageHandlers;
    static void destroy(MessageHandlers* handlers);
    static void unregisterReceivedTypes(network::MessageDispatcher& dispatcher, const MessageHandlers& handlers);
    std::unique_ptr<MessageHandlers, void (*)(MessageHandlers*)> m_handlers{nullptr, &GameSession::destroy};
};

} // namespace kz::online
