#pragma once

#include "Source/content/tUserTrackFileListener.h"
#include "Source/gameplay/race/tTrackScore.h"
#include "Source/gameplay/trackfile/tTrackMetadata.h"
#include "kz/online/friends/kzGamertagCacheClient.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class UserContentState;

namespace kz::thread {
class Mutex;
}
namespace Pallastre {
struct PalUGCDownloadedMetaData;
}

// Feeds the menus with the details of the player's user tracks (creator name, metadata, stored
// score, screenshot) without blocking the menu thread, and writes the active track's score,
// metadata and ratings back to the track's container. One details read runs at a time through the
// user-track manager's general file operation; its files are parsed and written in a buffer of the
// loader's own, so that no track load can overlap them.
class UGCDataLoader : public kz::online::GamertagCacheClient::SingleResultListener, public UserTrackFileListener {
public:
    using OnlineMetadata = Pallastre::PalUGCDownloadedMetaData;

    // Details flags; a query's flags are a combination.
    static constexpr uint32_t kFlagCreatorName = 0x02;
    static constexpr uint32_t kFlagData = 0x04;
    static constexpr uint32_t kFlagOnlineRefresh = 0x08;
    static constexpr uint32_t kFlagScreenshot = 0x10;
    static constexpr uint32_t kFlagScoreLabels = 0x20;
    // Any of these loads metadata and score and sends the details.
    static constexpr uint32_t kFlagsActiveTrack = 0x2C;

    static constexpr int32_t kNameQueueSize = 100;
    static constexpr int32_t kDetailsQueueSize = 100;
    static constexpr int32_t kRefreshQueueSize = 20;
    static constexpr uint32_t kBufferSize = 60000;
    // Stored online details younger than this are recent.
    static constexpr uint32_t kRecentSeconds = 43200;

    // The file operations' kinds (the job's first context).
    enum Kind : int32_t { KindRead = 0, KindScore = 1, KindMetadata = 2, KindRating = 3 };

    struct NameQuery {
        uint16_t runningId = 0;
        uint64_t creatorId = 0;
    };
    struct DetailsQuery {
        uint32_t queuedAt = 0;
        uint16_t runningId = 0;
        uint32_t flags = 0;
    };
    struct OnlineRefresh {
        uint16_t runningId = 0;
        uint64_t onlineId = 0;
    };

    explicit UGCDataLoader(UserContentState& owner);
    ~UGCDataLoader() override;
    UGCDataLoader(const UGCDataLoader&) = delete;
    UGCDataLoader& operator=(const UGCDataLoader&) = delete;

    // Any thread.
    void queryDetails(uint16_t runningId, uint32_t flags);
    // The first queued request of the track, from both queues.
    void removeQueries(uint16_t runningId);
    // Both queues emptied (the menus left the track lists).
    void clearQueries();
    // Once per menu update, on the menu thread: the end of a details read its job reported since
    // the last update (the owner's data, the menus' details), then the next read.
    void updateQueries();
    // Metadata and score of the active track, then its leaderboard once they are loaded; the
    // active track's running id.
    uint16_t requestDetailsThenLeaderboard(int32_t boardKind, bool full);

    // Asynchronous writes; the results are only logged. The replay of a run is not written: the
    // container's replay member is the creator's.
    void flushScore(uint16_t runningId, const TrackScore& score, const uint8_t* replay, uint32_t replayLength);
    void flushMetadata(uint16_t runningId, const TrackMetadata& metadata);
    void flushRating(uint16_t runningId, int32_t rating);

    // The back end's details of a track arrived.
    void onOnlineDetails(uint16_t runningId, const OnlineMetadata& online, bool administrator);
    void sendScreenCapture(uint16_t runningId, const uint8_t* pixels, uint32_t size);
    // A back-end details request for later; the active track's own online id is used for it.
    // Refused with a warning when 20 wait.
    void queueOnlineRefresh(uint64_t onlineId, uint16_t runningId);

    // ---- Listener operations -----------------------------------------------------------------
    void onNameResult(uint64_t pid, const char* name, uint32_t context) override;
    void onJobStarted(int32_t kind, int32_t write) override;
    void onOperationStarted(int32_t operationIndex, int32_t word1, int32_t word2, uint32_t* bufferLength, int32_t kind,
                            int32_t write) override;
    void onOperationDone(int32_t result, int32_t operationIndex, uint32_t bytesLoaded, int32_t member, int32_t mode,
                         int32_t word1, int32_t word2, int32_t kind, int32_t write) override;
    void onJobFinished(int32_t result, int32_t kind, int32_t write) override;

    // A metadata record that holds nothing: ids and counters 0, no tags.
    static TrackMetadata resetMetadata();
    // A score record that holds no run: both medals say none.
    static TrackScore resetScore();
    // The file job's code for a track loader result.
    static int32_t fileResultOf(int32_t loaderResult);

    bool isBusy() const { return m_busy != 0; }
    int32_t nameQueueCount() const;
    int32_t detailsQueueCount() const;
    int32_t refreshQueueCount() const;
    // Copies of the queued requests, oldest first.
    std::vector<DetailsQuery> queuedDetails() const;
    std::vector<OnlineRefresh> queuedRefreshes() const;
    // Writes still running.
    int32_t pendingWrites() const;

private:
    struct Write {
        std::vector<uint8_t> buffer;
        int length = 0;
        uint16_t runningId = 0;
        int32_t rating = 0;
    };

    bool nameQueued(uint16_t runningId) const;
    int32_t findDetails(uint16_t runningId) const;
    void initDataQuery();
    void startPendingLeaderboardRequest();
    void startNextOnlineRefresh();
    bool startWrite(uint16_t runningId, int32_t kind, std::unique_ptr<Write> write, int32_t firstMode);
    void finishRead(int32_t result);

    UserContentState& m_owner;
    std::unique_ptr<kz::thread::Mutex> m_lock;
    std::atomic<uint8_t> m_busy{0};
    // The details read's job ended with this result (written on its worker, taken by the update).
    std::atomic<bool> m_readFinished{false};
    int32_t m_readResult = 0;
    NameQuery m_names[kNameQueueSize];
    int32_t m_nameHead = 0;
    int32_t m_nameCount = 0;
    DetailsQuery m_details[kDetailsQueueSize];
    int32_t m_detailsHead = 0;
    int32_t m_detailsCount = 0;
    OnlineRefresh m_refreshes[kRefreshQueueSize];
    int32_t m_refreshRead = 0;
    int32_t m_refreshCount = 0;
    uint32_t m_sendDelay = 0;
    // What the running read fills.
    TrackMetadata m_metadata;
    TrackScore m_score;
    DetailsQuery m_running;
    std::unique_ptr<uint8_t[]> m_readBuffer;
    // The leaderboard to start once the active track's metadata is there.
    uint16_t m_pendingBoardTrack = 0;
    uint8_t m_pendingBoardFull = 0;
    int32_t m_pendingBoardKind = 0;
    // Menu updates; the workers read it for their log lines.
    std::atomic<uint32_t> m_tick{0};
    // The writes that run, by their serial (the job's second context).
    std::map<int32_t, std::unique_ptr<Write>> m_writes;
    int32_t m_nextWrite = 1;
};
