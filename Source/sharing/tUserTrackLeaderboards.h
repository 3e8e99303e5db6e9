#pragma once

#include "Source/UserInterface/tUserTrackMenuValues.h"
#include "Source/sharing/tUserTrackLeaderboardFileCache.h"
#include "Source/sharing/tUserTrackLeaderboardMemCache.h"
#include "Source/stats/tStatsRecord.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"

#include <cstdint>
#include <memory>
#include <vector>

class UserInputRecorder;
class UserTrackManager;

namespace kz::thread {
class Mutex;
}

// The leaderboard operation in progress, shared with the content-sharing client's leaderboard
// task: the task reads the ids, the boards wanted and the rank window from `task` and writes the
// row counts back there (friendCount and globalCount, friendCount2 and globalCount2 as totals).
struct LeaderboardRequest {
    // A cache load or a download runs.
    uint8_t busy = 0;
    // The request sequence when the download started.
    uint32_t requestId = 0;
    uint16_t runningId = 0;
    uint64_t onlineId = 0;
    uint64_t leaderboardId = 0;
    // 3: a skill game.
    int32_t gameMode = 0;
    uint64_t scoreFormats = 0;
    // firstRank and lastRank: the global ranks asked for; mode: the boards.
    kz::online::UGCLeaderboardRequest task;
    // Downloads started and not answered yet.
    uint32_t pendingRequests = 0;
    // One request that arrived while busy.
    uint8_t queuedRequest = 0;
    uint8_t queuedFull = 0;
    int32_t queuedBoardKind = 2;
    // The blob download running: for a full replay (1) or for ghosts (0), and the rows it fills.
    uint8_t fullReplayDownload = 0;
    std::vector<kz::online::UGCReplayRequest> blobRequests;
    kz::online::UGCReplayRequests blobList;

    LeaderboardRequest()
    {
        task.firstRank = 1;
        task.lastRank = 100;
    }
};

// The two leaderboards of the active user track, the friends board and the global board, and
// where their rows come from: the track's cache files when it is on the player's storage, the
// memory caches of recently viewed tracks otherwise, else the back end. Rows reach the menus
// through sendLeaderboardToUI. Owned by the sharing manager.
class UserTrackLeaderboards : public UserTrackLeaderboardFileCache::CallbackListener,
                              public UserTrackLeaderboardMemCache::Owner {
public:
    static constexpr int32_t kBoardSize = 102;
    // Score injection never grows a board past this.
    static constexpr int32_t kInjectLimit = 100;
    static constexpr int32_t kWindowFirst = 1;
    static constexpr int32_t kWindowLast = 100;
    // The friend-list hash while the friend list is not ready.
    static constexpr uint64_t kFriendsUnavailable = 4ull << 32;
    enum BoardKind : int32_t { BoardFriends = 0, BoardGlobal = 1, BoardApplies = 2 };

    // What the leaderboards need of their owner.
    class Host {
    public:
        virtual ~Host() = default;
        // Held while a download starts and while its answer is processed (recursive).
        virtual kz::thread::Mutex* leaderboardLock() = 0;
        // The owner's request for the active track (a queued request, window 0..0).
        virtual void downloadLeaderboardForActiveTrack(int32_t boardKind, bool full, int32_t windowFirst,
                                                       int32_t windowLast) = 0;
        // Hears the leaderboard task's completion.
        virtual kz::online::ContentSharingClient::UGCListener* leaderboardListener() = 0;
        // Whether a blob download may start; a refusal has run the download's failed completion.
        virtual bool blobConnectionCheck() { return true; }
    };

    UserTrackLeaderboards(Host* host, UserTrackManager* userTracks);
    ~UserTrackLeaderboards() override;
    UserTrackLeaderboards(const UserTrackLeaderboards&) = delete;
    UserTrackLeaderboards& operator=(const UserTrackLeaderboards&) = delete;

    void setActiveTrackParameters(uint16_t runningId, uint64_t onlineId, uint64_t leaderboardId, int32_t gameMode,
                                  uint64_t scoreFormats, int32_t requestedBoardKind, bool full);
    // True when the rows are or will be delivered from a cache.
    bool loadOnlineTrackLBCache(uint64_t onlineId, int32_t boardKind, uint16_t runningId, bool full, bool wantCallback);
    void onlineTrackLBCacheHit(int32_t boardKind, uint64_t onlineId, uint64_t scoreFormats, bool full);
    void downloadLeaderboardFromPallastre(uint16_t runningId, uint64_t onlineId, uint64_t leaderboardId,
                                          uint64_t scoreFormats, int32_t gameMode, int32_t requestedBoardKind,
                                          int32_t windowFirst, int32_t windowLast);
    // The same under the owner's leaderboard lock.
    void downloadLeaderboard(uint64_t onlineId, uint64_t leaderboardId, uint16_t runningId, int32_t gameMode,
                             int32_t requestedBoardKind, uint64_t scoreFormats, int32_t windowFirst,
                             int32_t windowLast);
    // The leaderboard task's end.
    void processLeaderboardResults(bool success);
    void saveOnlineTrackLBCache(uint64_t onlineId, int32_t board, uint16_t runningId);
    void sendLeaderboardToUI(int32_t boardKind, uint64_t onlineId, uint64_t scoreFormats, bool full);
    // The offline board: the player's own stored run. storedUserId 0: none stored.
    void sendLocalLeaderboardToUI(uint64_t storedUserId, uint64_t storedScore, const uint8_t* storedGhost,
                                  uint64_t onlineId, int32_t boardKind, uint64_t scoreFormats);
    // The file caches' answers.
    void fileOperationFinished(int32_t code) override;
    void onlineTrackLBLoadFinished() override { ++m_loadFinishedCount; }

    // The friends rows of the player and of the nemesis; null when absent.
    const UserTrackLeaderboardEntry* getLocalResult() const;
    const UserTrackLeaderboardEntry* getNemesisResult() const;
    // Puts the player's new score into the boards (blobRow: the ghost and replay of the run).
    void injectScoreToCache(uint64_t onlineId, uint16_t runningId, uint64_t score, uint64_t descriptor,
                            uint64_t skillScore, const UserTrackLeaderboardEntry& blobRow);
    void onTrackDownloadCompleted(uint16_t runningId);
    void invalidateOnlineTrackLBCache(uint64_t onlineId, uint16_t runningId);
    void clearActiveLeaderboardMemory();

    uint64_t getFriendListHash();
    uint64_t getFriendCacheKey();
    virtual bool isOffline();

    // The ghost choice of the race, kept in step with the rows by score injection.
    void setSelectedGhost(int32_t boardKind, int32_t index)
    {
        m_selectedBoardKind = boardKind;
        m_selectedIndex = index;
    }
    int32_t getSelectedBoardKind() const { return m_selectedBoardKind; }
    int32_t getSelectedIndex() const { return m_selectedIndex; }

    // ---- Ghost opponents and full replays (tUserTrackGhosts.cpp) -------------------------------
    static constexpr int32_t kMaxGhosts = 5;
    // The player's and the nemesis's rows the menus append below the global board.
    static constexpr int32_t kAppendedFirst = 100;
    static constexpr int32_t kAppendedSecond = 101;
    static constexpr uint32_t kReplayHeader = 0x7AFE7ABE;
    using BlobRequests = std::vector<kz::online::UGCReplayRequest>;
    // A race on the track starts: chooses the ghosts (a picked row, else the player's ghost option)
    // from the rows loaded and downloads the blobs of the others.
    void downloadGhostOpponents(uint64_t onlineId, uint64_t leaderboardId, bool ghostSelected, int32_t boardKind,
                                int32_t index);
    // Friends row `index`: its loaded ghost is prepared, else a request for its blob is added.
    void setFriendGhostRequest(BlobRequests& requests, int32_t index);
    void prepareGhostItem(const UserTrackLeaderboardEntry& entry, uint64_t scoreFormats);
    void prepareSkillGameItem(const UserTrackLeaderboardEntry& entry, uint64_t scoreFormats);
    void downloadLeaderboardBlobs(uint64_t onlineId, uint64_t leaderboardId, bool fullReplay,
                                  const BlobRequests& requests);
    // The end of the blob download (content-sharing operation 15).
    void leaderboardBlobsDownloaded(bool success);
    // A track is loaded for play or a run on a user track starts (0: not a user track).
    void allowGhostSend(uint64_t onlineId);
    // The player leaves the run: the ghosts are held back.
    void disallowGhostSend() { m_ghostSendAllowed = 0; }
    void sendGhosts();
    void unloadGhosts();
    bool isWaitingForGhostDownload() const { return m_waitingForGhostDownload != 0; }
    bool isGhostSendAllowed() const { return m_ghostSendAllowed != 0; }
    // The leaderboard menu's replay of a row.
    void downloadFullReplay(uint64_t onlineId, uint64_t leaderboardId, int32_t boardKind, int32_t index);
    // Hands the row's replay to the replay viewer: the menus hear 0 on success, else the failure's
    // code.
    void processFullReplayBlob(const UserTrackLeaderboardEntry& row);
    int32_t getGhostCount() const { return m_ghostCount; }
    const UserTrackGhostRecord* getGhostItems() const { return m_ghostItems; }
    uint64_t getPreparedOnlineId() const { return m_preparedOnlineId; }
    // The name and id of prepared ghost `index`; false past the prepared ones.
    bool getGhostOpponentEntry(int32_t index, kz::String& name, uint64_t& id) const;

    LeaderboardRequest& getRequest() { return m_request; }
    bool isBusy() const { return m_request.busy != 0; }
    // Remembers a request that arrived while busy (the latest one only).
    void queueRequest(int32_t boardKind, bool full);
    UserTrackLeaderboardEntry* getFriendsBoard() { return m_friendsBoard.get(); }
    UserTrackLeaderboardEntry* getGlobalBoard() { return m_globalBoard.get(); }
    int32_t getFriendCount() const { return m_friendCount; }
    int32_t getGlobalCount() const { return m_globalCount; }
    uint32_t getRequestSequence() const { return m_requestSequence; }
    UserTrackLeaderboardFileCache& getFileCache(int32_t board)
    {
        return board == BoardFriends ? m_friendsFile : m_globalFile;
    }
    UserTrackLeaderboardMemCache& getMemCache(int32_t board)
    {
        return board == BoardFriends ? m_friendsMem : m_globalMem;
    }
    void setClock(const LeaderboardClock& clock);
    // The arrays the leaderboard task writes a board into.
    kz::online::UGCLeaderboardRows downloadRows(int32_t board)
    {
        return {board == BoardFriends ? m_friendDownload.get() : m_globalDownload.get(), kBoardSize};
    }

protected:
    // The menus: one board, or the failure of a request.
    virtual void sendBoard(const kz::online::UGCLeaderboardRow* rows, int32_t count, int32_t total, uint64_t onlineId,
                           int32_t type, uint64_t scoreFormats, int32_t nemesisIndex,
                           const kz::online::UGCLeaderboardRow* player, const kz::online::UGCLeaderboardRow* nemesis);
    virtual void sendFailed(uint64_t onlineId, uint64_t leaderboardId, int32_t boards);
    // Queues the task's start on its row.
    virtual void queueDownload();
    // The signed-in player, the nemesis and the player's country.
    virtual user_track_menu::CurrentPlayer player();
    virtual uint64_t nemesis();
    virtual int32_t playerCountry();
    // The back end's friend id list for the friends board: the player, then every friend.
    virtual void prepareFriendIdList();
    // The player's ghost-opponent option of the profile.
    virtual int32_t ghostOpponentOption();
    // The content-sharing client's replay download of the rows.
    virtual void startBlobDownload(uint64_t onlineId, uint64_t leaderboardId, int32_t globalCount,
                                   kz::online::UGCReplayRequests* requests);
    // The active user track's online id and running id.
    virtual uint64_t activeOnlineId();
    virtual uint16_t activeRunningId();
    // The statistics handler's ghosts of a user-track race.
    virtual void handGhosts(bool skillGame, int32_t count, const UserTrackGhostRecord* items);
    // The menus: the replay viewer's answer, and the failed download's message.
    virtual void replayCompleted(bool success, uint8_t code);
    virtual void replayDownloadFailed();
    virtual UserInputRecorder* inputRecorder();

private:
    void sendBoardRows(const UserTrackLeaderboardEntry* board, int32_t count, int32_t total, uint64_t onlineId,
                       int32_t type, uint64_t scoreFormats, int32_t nemesisIndex, bool appendRows);
    int32_t findRow(const UserTrackLeaderboardEntry* board, int32_t count, uint64_t userId) const;
    // The friends-board position an appended row (100, 101) names; -1 for any other index.
    int32_t appendedRowPosition(int32_t index) const;
    void addBlobRequest(BlobRequests& requests, UserTrackLeaderboardEntry& row) const;
    void chooseByOption(BlobRequests& requests);
    void copyGhostToSamePlayer(const UserTrackLeaderboardEntry& row);
    void saveBothFileCaches(uint16_t runningId);
    // The next free ghost item, null when all five are prepared.
    UserTrackGhostRecord* nextGhostItem(const UserTrackLeaderboardEntry& entry, uint64_t scoreFormats);
    // Ends the request and starts a queued one.
    void finishRequest();
    // Inserts the row; false when the board is unchanged.
    bool insertRow(int32_t board, const UserTrackLeaderboardEntry& row);
    void copyDownloaded(const kz::online::UGCLeaderboardRow* rows, int32_t count, UserTrackLeaderboardEntry* board);

    Host* m_host = nullptr;
    LeaderboardRequest m_request;
    uint32_t m_requestSequence = 0;
    // The track context of the request.
    uint16_t m_runningId = 0;
    uint64_t m_onlineId = 0;
    uint64_t m_leaderboardId = 0;
    uint64_t m_scoreFormats = 0;
    int32_t m_gameMode = 0;
    int32_t m_requestedBoardKind = BoardApplies;
    uint8_t m_full = 0;
    int32_t m_selectedBoardKind = -1;
    int32_t m_selectedIndex = -1;

    std::unique_ptr<UserTrackLeaderboardEntry[]> m_friendsBoard;
    std::unique_ptr<UserTrackLeaderboardEntry[]> m_globalBoard;
    int32_t m_friendCount = 0;
    int32_t m_globalCount = 0;
    // What the leaderboard task writes; copied into the boards at its end.
    std::unique_ptr<kz::online::UGCLeaderboardRow[]> m_friendDownload;
    std::unique_ptr<kz::online::UGCLeaderboardRow[]> m_globalDownload;
    // A board as the menus take it.
    std::unique_ptr<kz::online::UGCLeaderboardRow[]> m_menuRows;

    UserTrackLeaderboardMemCache m_globalMem;
    UserTrackLeaderboardMemCache m_friendsMem;
    UserTrackLeaderboardFileCache m_friendsFile;
    UserTrackLeaderboardFileCache m_globalFile;
    LeaderboardLoadResult m_friendsResult;
    LeaderboardLoadResult m_globalResult;
    int32_t m_loadFinishedCount = 0;

    // Ghosts: sending allowed, a ghost download running, the remembered request and the prepared
    // set (its track, its items and their players' names and first score values).
    uint8_t m_ghostSendAllowed = 0;
    uint8_t m_waitingForGhostDownload = 0;
    uint8_t m_ghostSelected = 0;
    struct GhostRequest {
        uint64_t onlineId = 0;
        uint64_t leaderboardId = 0;
        uint8_t ghostSelected = 0;
        int32_t boardKind = 0;
        int32_t index = 0;
    } m_lastGhostRequest;
    uint64_t m_preparedOnlineId = 0;
    UserTrackGhostRecord m_ghostItems[kMaxGhosts];
    kz::String m_ghostNames[kMaxGhosts];
    int32_t m_ghostFirstValues[kMaxGhosts] = {};
    int32_t m_ghostCount = 0;
    // The full replay asked for: its track, board kind and row; `waiting` while a blob download of
    // other rows runs.
    struct ReplayRequest {
        uint64_t onlineId = 0;
        uint64_t leaderboardId = 0;
        int32_t boardKind = 0;
        int32_t index = 0;
        uint8_t waiting = 0;
    } m_pendingReplay;
    // Set while a blob download's connection check runs: a refusal is judged by this download.
    struct CheckedDownload {
        uint8_t active = 0;
        uint8_t fullReplay = 0;
    } m_checkedDownload;
};
