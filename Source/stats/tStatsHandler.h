#pragma once

#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/stats/tLocalSessionScores.h"
#include "Source/stats/tStatsRecord.h"
#include "kz/online/stats/kzLeaderboardListener.h"

#include <cstdint>
#include <memory>
#include <string>

class EnduranceState;
struct EventInfo;
class GameStatsLoader;
class IGameMode;
class MyStatsLoader;
class RecordSaveProcessor;
class Track;
struct TrackInfo;

// The game's one owner of what a run needs from the statistics: the player's stored record of the
// running track and the friends' rows, the local session scores, the reference run whose splits
// the race shows, the ghost opponents, the player's statistics card and the record-save flow.
// GameBase creates it at start-up; the play state enters it, the track's reset starts the track,
// leaving play exits it and the race end finishes the run.
class StatsHandler : public kz::online::LeaderboardListener {
public:
    static constexpr int kMaxGhosts = 5;
    // Money reason of a multiplayer level's reward.
    static constexpr int32_t kLevelRewardReason = 6;
    // The most friend rows shown beside a skill game.
    static constexpr int kMaxShownFriends = 10;

    // Ghost modes, chosen in the menus.
    enum GhostMode : int32_t {
        GhostOwn = 1,
        GhostAbove = 2,
        GhostFriend = 3,
        GhostSpread = 4,
        GhostComparison = 5,
    };
    // Statistics session states that the handler reacts to.
    enum SessionState : int32_t { StateGameStarted = 6, StateGameEnded = 7 };
    // The session's error message and the error codes it carries.
    static constexpr int32_t kSessionErrorMessage = 53;
    enum SessionError : uint32_t {
        ErrorCreateFailed = 2,
        ErrorStartFailed = 3,
        ErrorJoinFailed = 5,
        ErrorEndFailed = 7,
    };

    // The play state's track reference: the user-track byte low, the track id in the high 16 bits.
    static bool isUserTrackRef(uint32_t trackRef) { return (trackRef & 0xFF) != 0; }

    // The running track's information entry as the handler reads it.
    struct TrackInfoEntry {
        bool present = false;
        uint16_t trackId = 0;
        uint8_t leaderboardId = 0;
        // 0: the track has no tutorial.
        uint16_t tutorialId = 0;
    };

    StatsHandler();
    ~StatsHandler() override;
    StatsHandler(const StatsHandler&) = delete;
    StatsHandler& operator=(const StatsHandler&) = delete;

    // ---- The statistics session ----
    void initSession();
    bool isSessionInited();
    void endSession();
    void resetSession();
    void cancelSaving();

    // ---- Start and exit of a run ----
    void enterInGame(uint32_t trackRef);
    void startTrack(bool isReplay);
    void exitInGame();

    // ---- The reference run and the ghosts ----
    // Milliseconds of the reference run at the checkpoint, 0 when there is none.
    int32_t getSplitTime(int32_t checkpoint);
    uint64_t getGhostOpponentId(int32_t index);
    std::string getGhostOpponentName(int32_t index);
    void prepareGhost();
    void prepareFriendScores();
    void prepareOfflineCompetition();
    void prepareUserTrackGhost(int32_t count, const UserTrackGhostRecord* records);
    void prepareUserTrackSkillGameGhosts(int32_t count, const UserTrackGhostRecord* records);
    // The score loader's reset: no loaded record, no ghosts, no friend rows.
    void resetLoadedData();
    void scoreLoadCompleted(bool ok);

    // ---- Events of the online layer's listeners ----
    void onGameSessionEvent(int32_t messageType, uint32_t errorCode);
    // A state change of the statistics session.
    void onStateMachineEvent(int32_t state, int32_t previousState);
    void onLBLoadStart() override;
    void onLBCompletion(int32_t result) override;
    void onPreLBRefresh() override;
    void onRankingUpdated(double previousExperience, double newExperience);

    // ---- The local score table the leaderboard menus show ----
    // Selects the table of the leaderboard; the menus hear "onPreLBRefresh".
    void setLocalLeaderboard(uint8_t leaderboardId) { m_localSessionScores.setCurrentLeaderboard(leaderboardId); }
    uint8_t getLocalLeaderboard() const { return m_localSessionScores.getCurrentLeaderboard(); }
    // The local table is at hand at once: the menus hear a load start and its completion with rows.
    void startLocalFetch()
    {
        onLBLoadStart();
        onLBCompletion(0);
    }
    int32_t getLocalRowCount() const { return m_localSessionScores.getRowCount(0); }
    const LocalScoreRow* getLocalRow(int32_t row) { return m_localSessionScores.getRow(row, 0); }

    // ---- Data ----
    LocalSessionScores& getLocalSessionScores() { return m_localSessionScores; }
    StatsRecord& getLoadedRecord() { return m_loadedRecord; }
    const StatsRecord& getLoadedRecord() const { return m_loadedRecord; }
    // The leaderboard translator fills these.
    FriendScores& getFriendScores() { return m_friendScores; }
    const FriendScores& getFriendScores() const { return m_friendScores; }
    StatsRow& getMyStats() { return m_myStats; }
    StatsRecord& getNewRunRecord() { return m_newRunRecord; }
    uint8_t getLeaderboardId() const { return m_leaderboardId; }
    bool isCountPlaytime() const { return m_countPlaytime; }
    bool isSessionInitedFlag() const { return m_sessionInited; }
    bool isOfflineCompetition() const { return m_offlineCompetition; }
    bool isReplayMode() const { return m_replayMode; }
    int32_t getUserTrackGhostCount() const { return m_userTrackGhostCount; }
    // The user track's skill-game ghosts the sharing services handed over: the menus' bars
    // compare with them.
    struct SkillGameGhost {
        std::string name;
        int32_t score = 0;
        // The packed position where the run ended; the shared score blob does not carry it.
        uint64_t position = 0;
    };
    int32_t getUserTrackSkillGameGhostCount() const { return m_skillGameGhostCount; }
    const SkillGameGhost& getUserTrackSkillGameGhost(int32_t index) const { return m_skillGameGhosts[index]; }
    int32_t getStoredUserTrackTime() const { return m_storedUserTrackTime; }
    void setStoredUserTrackTime(int32_t time) { m_storedUserTrackTime = time; }

    // The leaderboard of the running track (the endurance run's current leg during one); 0 for a
    // user track or none.
    uint8_t getRunningLeaderboardId() const
    {
        const TrackInfoEntry info = runningTrackInfo();
        return info.present ? info.leaderboardId : 0;
    }

    int32_t getGhostMode() const { return m_ghostMode; }
    void setGhostMode(int32_t mode) { m_ghostMode = mode; }
    uint64_t getGhostFriend() const { return m_ghostFriend; }
    void setGhostFriend(uint64_t id) { m_ghostFriend = id; }
    int32_t getGhostCount() const { return m_ghostCount; }
    int32_t getGhostRow(int32_t i) const { return i >= 0 && i < m_ghostCount ? m_ghostRows[i] : -1; }
    bool isSingleGhost() const { return m_singleGhost; }
    const BikeMovementRecord* getGhosts() const { return m_ghosts; }
    // Also kept process-wide for the leaderboard translator. The profile's statistics section sets
    // it when a profile is loaded.
    uint64_t getComparisonFriend() const { return m_comparisonFriend; }
    void setComparisonFriend(uint64_t id);
    static uint64_t getSelectedComparisonFriend() { return s_comparisonFriend; }
    // The friend rows chosen beside a skill game.
    int32_t getShownFriendCount() const { return m_shownFriendCount; }
    int32_t getShownFriendRow(int32_t place) const
    {
        return place >= 0 && place < m_shownFriendCount ? m_shownFriendRows[place] : -1;
    }
    const char* getOpponentName() const { return m_opponentName; }

    // ---- The statistics comparison of the menus (tStatsHandlerComparison.cpp) ----
    static constexpr int kComparisonBytes = 13;
    // The player's and the friends' overall statistics rows, as the my-stats loader fills them.
    StatsRows& getStatsRows() { return m_statsRows; }
    const StatsRows& getStatsRows() const { return m_statsRows; }
    const uint8_t* getComparison() const { return m_comparison; }
    GameStatsLoader* getScoreLoader() const { return m_pScoreLoader; }
    MyStatsLoader* getMyStatsLoader() const { return m_pMyStatsLoader; }
    // The my-stats loader's result (0 loaded, 2 failed, 3 cancelled): the comparison is updated
    // after a load and the menus are told.
    void onMyStatsLoaded(int32_t result);
    // The player's own live row for 0, the list's row otherwise; null past the list.
    const StatsRow* getStatsRow(int32_t index) const;
    // end: the list's row count; start: the first row after the player (and the comparison
    // friend) that has no statistics.
    void getFriendRange(int32_t& end, int32_t& start) const;
    // The row's player becomes the comparison friend; the player's own row, the friend's own row
    // again or no row clears it. The list is ordered again and compared.
    void selectComparisonFriend(int32_t index);
    // The comparison bytes of the list's first row against the others.
    void updateComparison();

protected:
    // ---- Neighbours (each beside its caller): the game's answers ----
    // The game's track; none without a game.
    virtual Track* runningTrack() const;
    // The game's current mode; none without the game's modes.
    virtual IGameMode* currentGameMode() const;
    // The game's endurance state when an endurance run is active; none otherwise.
    virtual EnduranceState* activeEndurance() const;
    // The active profile is online (the profile manager's answer; no manager: not online).
    virtual bool activeProfileOnline() const;
    // The running track's information entry: none for a user track, the endurance state's entry
    // during an endurance run, the track id's entry otherwise.
    virtual TrackInfoEntry runningTrackInfo() const;
    // The kind of the game's current state (GameState's type id); 0 without a state.
    virtual int32_t gameType() const;
    // The sharing services' name of the prepared user-track ghost of the index.
    virtual std::string sharedGhostName(int32_t index) const;

    // ---- Neighbours: the statistics session and the score loader ----
    virtual void sessionReset();
    // Adds the active user and asks for the inited, joined and started states.
    virtual void sessionStart();
    virtual void sessionEnd();
    // Reached StateGameStarted and not StateGameEnded, or StateGameStarted is pending.
    virtual bool sessionStarted() const;
    virtual bool sessionStartPending() const;
    // The score loader's load of the stored record and the friends' rows.
    virtual void startScoreLoad();

    // The level reward of a level the player's multiplayer experience reached, as money.
    virtual void giveLevelReward(int32_t level);

    // ---- Neighbours: the record save processor (tStatsHandlerSaveSteps.cpp) ----
    void createRecordSaveProcessor();
    void destroyRecordSaveProcessor();
    bool saveRunning() const;
    void cancelSaveFlow();
    void reportSessionStart(bool ok);
    void reportSessionEnd(bool ok);
    void reportScoreLoad(bool ok);

private:
    class SessionEvents;
    class RankingEvents;
    // The session manager's statistics session, when there is one, tells this handler its
    // transitions and errors; called wherever the handler reaches that session. The ranking
    // client, when there is one, tells it the player's experience changes.
    void followStatsSession();

    // Logs the line and switches the track's ghosts off.
    void disableGhost(const char* line);
    void clearGhostFields();
    void clearUserTrackGhosts();
    // Ghost i unpacked from a 240-byte blob along the running track's checkpoints and first line.
    bool unpackGhost(int32_t i, const uint8_t* blob, int32_t finishTime);
    // Replaces the chosen row nearest to the comparison friend's row when that one is nearer than
    // limit; rows and count as chosen.
    void placeComparisonFriend(int32_t* rows, int32_t count, int32_t limit) const;
    int32_t gameTrackSplit(int32_t checkpoint, bool last) const;
    int32_t userTrackSplit(int32_t checkpoint, bool last) const;
    bool isLastCheckpoint(int32_t checkpoint) const;
    void handLoadedRunToEndurance(EnduranceState& endurance) const;
    // Split words in their stored byte order (little-endian), as many bytes as fit.
    static void splitWordsToBytes(const uint64_t* words, uint8_t* bytes, int32_t size);

    // ---- Neighbours that are named steps only ----
    void addTrackLeftTelemetry();
    // The profile's playtime after the ticks were added.
    uint64_t addPlaytime(uint32_t ticks);
    void saveProgress();
    void setPresence(int32_t value);
    void allowUserTrackGhostSend();
    void clearUserTrackLeaderboards();
    void fetchUserTrackScore();
    void startTutorial(uint16_t tutorialId);
    // The menu function with its one argument, or none.
    void tellMenus(const char* function, const int32_t* argument);
    void resetRunMoney();
    int32_t inputRecorderMode() const;
    // The session client's name of a message type.
    static const char* sessionMessageTypeName(int32_t messageType);
    // The locally stored record of the running user track when it has an owner; none otherwise.
    const UserTrackGhostRecord* storedUserTrackRecord() const;

    LocalSessionScores m_localSessionScores;
    StatsRecord m_loadedRecord;
    FriendScores m_friendScores;
    StatsRow m_myStats;
    StatsRecord m_newRunRecord;
    uint8_t m_leaderboardId = 0;
    // The last run's score did not reach the score file (it stays in the session scores, which
    // the next save writes whole).
    bool m_scoreNotSaved = false;
    bool m_countPlaytime = false;
    bool m_sessionInited = false;
    bool m_offlineCompetition = false;
    int32_t m_userTrackGhostCount = 0;
    const UserTrackGhostRecord* m_userTrackGhostRecords = nullptr;
    SkillGameGhost m_skillGameGhosts[kMaxGhosts];
    int32_t m_skillGameGhostCount = 0;
    int32_t m_storedUserTrackTime = 0;
    // The active user track's stored record as the ghosts read it.
    mutable UserTrackGhostRecord m_storedUserTrackRecord;
    BikeMovementRecord m_ghosts[kMaxGhosts];
    int32_t m_ghostMode = GhostOwn;
    uint64_t m_ghostFriend = 0;
    int32_t m_ghostRows[kMaxGhosts] = {};
    int32_t m_ghostCount = 0;
    bool m_singleGhost = false;
    uint64_t m_comparisonFriend = 0;
    bool m_replayMode = false;
    int32_t m_shownFriendRows[kMaxShownFriends] = {};
    int32_t m_shownFriendCount = 0;
    // The offline reference run's player.
    char m_opponentName[StatsRow::kMaxName + 1] = {};
    RecordSaveProcessor* m_pRecordSaveProcessor = nullptr;
    std::unique_ptr<SessionEvents> m_sessionEvents;
    std::unique_ptr<RankingEvents> m_rankingEvents;
    GameStatsLoader* m_pScoreLoader = nullptr;
    MyStatsLoader* m_pMyStatsLoader = nullptr;
    StatsRows m_statsRows;
    uint8_t m_comparison[kComparisonBytes] = {};

    static uint64_t s_comparisonFriend;

    // End of a run
public:
    // The track's race end of a single-player run: failed is the failure reason (0: a success),
    // noSave is set for a replay. A failed or unsaved run only shows its finish dialog.
    void gameFinished(int32_t failed, bool noSave);
    // The saving part of a game track's run (also inside a multiplayer statistics write).
    void finishRun();
    // Fills the new run record from the running race.
    void prepareSaveData();
    void giveMedalsAndMoney();
    void markTutorialTrackStatus();
    void createUserTrackGhostData();
    // Attaches the run's replay to the statistics write; its size, 0 when none is attached.
    int32_t writeGameClip(int32_t writeHandle);
    // The player's live profile statistics into a statistics row's bytes.
    void overrideMyStats(uint8_t* stats);
    // The end of the save: the finish dialog, the race-end objects cleared.
    void savingCompleted(int32_t result);
    RecordSaveProcessor* getRecordSaveProcessor() const { return m_pRecordSaveProcessor; }

protected:
    // ---- Neighbours of the end of a run (tStatsHandlerFinishSteps.cpp) ----
    // The menus' finish dialog and user-track finish dialog.
    virtual void showFinishDialog(int32_t value, int32_t failure, const char* text);
    virtual void showUserTrackFinishDialog(int32_t value, int32_t failure);
    // The menus' notice that the run's score could not be saved.
    virtual void tellScoreNotSaved();

private:
    friend class StatsHandlerSaveLink;
    friend struct StatsHandlerFinishTestAccess;

    // The running user track as the user track manager knows it, with the player's stored score.
    struct UserTrackRun {
        int32_t runningId = 0;
        int64_t onlineId = 0;
        int32_t gameType = 0;
        // The stored score's owner (a profile's local id, 0: none), medal, time and key.
        uint64_t storedOwner = 0;
        int32_t storedMedal = -1;
        int32_t storedTime = 0;
        uint64_t storedKey = 0;
    };

    // The user-track part of a successful run.
    void finishUserTrackRun(const UserTrackRun& run, const IGameMode& mode);
    // The medal the player held on the game track before this run; -1 for none.
    int32_t previousGameTrackMedal(const TrackInfoEntry& info) const;
    // The intermediate checkpoint times and the packed ghost of a standard or supercross run.
    void fillRunSplits(uint64_t* splits, const Track& track) const;

    // ---- Neighbours that are named steps only ----
    int32_t licenceLevel() const;
    int32_t storedMedal(uint8_t leaderboardId) const;
    void storeMedal(uint8_t leaderboardId, int32_t medal);
    int32_t medalOfRun(uint8_t leaderboardId, int32_t faults, int32_t time) const;
    uint64_t currentMoney() const;
    int32_t placeInCurrentEvent(uint16_t trackId) const;
    int32_t prizeValue(int32_t place, int32_t index) const;
    void giveMoney(int32_t amount, int32_t reason, int32_t level);
    // In the event of id 2 with a first local bike of type 3: the gear item of the place + 32.
    static constexpr uint16_t kGearEventId = 2;
    static constexpr int32_t kGearEventBike = 3;
    static constexpr int32_t kGearEventFirstItem = 32;
    void unlockEventGear(int32_t place);
    void notifyNewMedal(int32_t shown, int32_t previous);
    void checkTrackAwards(uint16_t trackId, int32_t faults, int32_t time);
    void checkMedalAwards(uint16_t trackId, int32_t medal, int32_t previous);
    void sendFinishTelemetry(bool userTrack, uint32_t trackId, int32_t value0, int32_t previousMedal);
    bool tutorialPassed(uint16_t trackId) const;
    void markTutorialPassed(uint16_t tutorialId);
    // The current event is of kind 1 and its progress is known: the event medal notice, the
    // event's licence and the medal-change awards. False otherwise.
    bool passTutorialEvent(uint16_t trackId);
    // The game's current event id; false without one.
    bool currentEventId(uint16_t& eventId) const;
    // The description of the current event; null without one.
    const EventInfo* currentEvent() const;
    void notifyNewEventMedal(uint16_t eventId, int32_t progress);
    int32_t replaySetting() const;
    int32_t replayMultiplier() const;
    // The description behind runningTrackInfo, or none.
    const TrackInfo* runningTrackDescription() const;
    int32_t attachReplayToWrite(int32_t writeHandle, const uint8_t* data, int32_t size);
    bool findRunningUserTrack(UserTrackRun& run) const;
    uint64_t activeProfileLocalId() const;
    void storeUserTrackScore(const UserTrackRun& run, uint64_t localId, int32_t primary, int32_t secondary,
                             int32_t medal, uint64_t key, const uint8_t* recording, int32_t recordingSize);
    bool sharingWantsScore(int64_t onlineId, uint64_t key) const;
    void submitUserTrackScore(const UserTrackRun& run, uint64_t key);
};
