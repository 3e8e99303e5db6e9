#pragma once

#include "Source/GameUtils/tGameUtils.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/sharing/tUserTrackLeaderboards.h"
#include "kz/base/kzArray.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzString.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"
#include "kz/system/kzWordFilter.h"

#include <cstdint>
#include <memory>
#include <vector>

class CrossPromoHandler;
namespace kz::thread {
class Mutex;
}
class ScreenshotCache;
class TMSHandler;
struct TrackMetadata;
class TrackLoader;
class UserContentState;
class UserTrackManager;
class UserTrackMetadataMapper;
class UserTrackReplayMapper;
struct UserTrackInfo;
struct UserTrackSaveInfo;

namespace kz::graphics {
class Texture;
}

namespace kz::online {
// The record of one shared track as the content-sharing operations fill it.
using UGCMetadata = Pallastre::PalUGCDownloadedMetaData;
} // namespace kz::online

// The game's front end to the online sharing of player-made tracks: turns the menus' and the
// game's requests into content-sharing operations, hears every completion through one listener
// method and answers the menus. Made by GameBase after the user-track manager; lives until the game
// shuts down.
class SharingManager : public kz::online::ContentSharingClient::UGCListener,
                       public kz::system::WordFilter::Listener,
                       public UserTrackLeaderboards::Host {
public:
    using Client = kz::online::ContentSharingClient;
    using Result = Client::UGCResult;
    using Metadata = kz::online::UGCMetadata;

    static constexpr uint32_t kTransferBufferSize = 80000;
    static constexpr int32_t kSearchCapacity = 50;
    static constexpr int32_t kFeedCapacity = 52;
    static constexpr int32_t kFeedCacheSize = 20;
    static constexpr uint32_t kFeedFreshSeconds = 300;
    static constexpr int32_t kScreenshotBufferSize = 30000;
    // The update count after which the usage-state record goes out (on the next update).
    static constexpr uint32_t kUsageTickUpdates = 18000;
    static constexpr int32_t kFeedNameCount = 12;
    // Administrator state.
    static constexpr int32_t kAdminUnknown = 0;
    static constexpr int32_t kAdminNo = 1;
    static constexpr int32_t kAdminYes = 2;
    // The error of a failed connection check.
    static constexpr int32_t kErrorConnection = 1;

    // Descriptor flag word.
    static constexpr uint32_t kFlagZeroWorldAndIndex = 0x80000;
    static constexpr uint32_t kFlagIndexed = 0x1000000;
    static constexpr uint32_t kFlagMultiController = 0x80000000u;
    static constexpr int kIndexShift = 25;
    static constexpr uint32_t kIndexMask = 0x3f;
    // Tags: menu indices 0..19 are stored online as 257 + index.
    static constexpr int32_t kTagCount = 20;
    static constexpr int32_t kTagBase = 257;

    // A feed kept for kFeedFreshSeconds so that the menus can switch feeds without a request.
    struct FeedCacheEntry {
        Metadata items[kFeedCapacity];
        int32_t count = 0;
        uint32_t cachedAt = 0;
    };

    SharingManager(UserTrackManager* userTracks, TMSHandler* titleStorage);
    ~SharingManager() override;
    SharingManager(const SharingManager&) = delete;
    SharingManager& operator=(const SharingManager&) = delete;

    // ---- Flag word and tag codecs ------------------------------------------------------------
    static uint32_t typeToFlag(int32_t type);
    static uint32_t difficultyToFlag(int32_t difficulty);
    // The world bit, 0 for worlds above 3.
    static uint32_t worldToFlag(int32_t world);
    // The whole descriptor of an upload: type, difficulty, world, the 6-bit index and the
    // multi-controller bit.
    static uint32_t encodeTrackFlags(int32_t type, int32_t difficulty, int32_t world, uint32_t index,
                                     bool multiController);
    // -1 when no type (difficulty) bit is set; the first bit in the table's order wins.
    static int32_t flagsToType(uint32_t flags);
    static int32_t flagsToDifficulty(uint32_t flags);
    // Indices outside 0..19 give 0.
    static int32_t tagToDescriptor(int32_t tag);
    // 0 gives -1; any other value outside the stored range gives -1 with a log line.
    static int32_t descriptorToTag(int32_t descriptor);

    // ---- The metadata that travels with a track ------------------------------------------------
    // The metadata blob: the allowed-bike mask, its version, the description counted by a u32 and
    // the score formats (little-endian).
    static constexpr uint8_t kMetadataBlobVersion = 4;
    static constexpr uint32_t kMetadataBlobOverhead = 14;
    static constexpr uint32_t kMetadataBlobCapacity = kMetadataBlobOverhead + 0xFFFF;
    // Bit i for every bike index i (0..7) of the list; other indices are not bikes of the game.
    static uint8_t allowedBikeMask(const kz::DynamicArray<int32_t>& bikes);
    // The blob's size (description length + 14), or 0 when it does not fit the capacity.
    static uint32_t writeMetadataBlob(uint8_t allowedBikes, const kz::String& description, uint64_t scoreFormats,
                                      uint8_t* blob, uint32_t capacity);
    // A downloaded track's local metadata from its online record, taken at `now` (game seconds);
    // the medal scores and the description are the track's own once it is loaded.
    static void recordToMetadata(const Metadata& record, uint32_t now, TrackMetadata& metadata);
    // An uploaded track's online record from its local metadata: ids, flag word, tags, score
    // formats, world, bikes and date.
    static void metadataToRecord(const TrackMetadata& metadata, Metadata& record);

    // ---- Scores of user tracks -----------------------------------------------------------------
    // A finished run on a user track, from the statistics handler.
    struct ScoreSubmission {
        uint64_t onlineId = 0;
        uint16_t runningId = 0;
        uint64_t packedScore = 0;
        const uint8_t* ghost = nullptr;
        uint32_t ghostSize = 0;
    };
    // What the game knows of the run besides the submission.
    struct ScoreRun {
        uint32_t country = 0;
        bool skillGame = false;
        uint64_t skillScore = 0;
        uint64_t scoreFormats = 0;
        bool multiController = false;
        // The run's compressed input recording.
        const uint8_t* recording = nullptr;
        uint32_t recordingSize = 0;
    };
    // The score blob built: its size (0: not built), whether the replay went with it, the
    // descriptor sent with the score.
    struct ScoreBlob {
        uint32_t size = 0;
        bool fullReplay = false;
        uint64_t descriptor = 0;
    };
    static constexpr uint8_t kScoreBlobVersion = 2;
    static constexpr uint8_t kSkillScoreBlobVersion = 3;
    // A replay container below this size always goes with the score; a larger one only on a
    // multi-controller track.
    static constexpr uint32_t kFullReplayLimit = 10000;
    static constexpr uint64_t kDescriptorFullReplay = 0x40;
    static constexpr int32_t kCommunitySpiritAchievement = 5;
    // The score blob (little-endian numbers, the replay container as its writer stored it) in the
    // buffer. A replay that would not fit the capacity is left out (fullReplay 0): the score goes
    // without it.
    static ScoreBlob buildScoreBlob(uint8_t* buffer, uint32_t capacity, const ScoreRun& run, const uint8_t* ghost,
                                    uint32_t ghostSize, const uint8_t* replay, uint32_t replaySize);
    // Asks the back end for the player's score of the track unless it is known.
    void requestMyScore(uint64_t onlineId);
    // Above the known score (0 without one), as unsigned numbers.
    bool isBetterThanCachedScore(uint64_t onlineId, uint64_t packedScore) const;
    // Sends the run with its blob, puts it into the leaderboards and the score cache.
    void addScore(const ScoreSubmission& submission);
    uint64_t getScoreCreatorId() const { return m_scoreCreatorId; }
    const Pallastre::UGCBlobSet& getScoreBlobs() const { return m_scoreBlobs; }
    // The last score sent to a leaderboard: its packed value, the size of the replay container its
    // blob carries (0 without one) and the number of add-score operations that have completed,
    // and of them those that succeeded.
    struct SentScores {
        uint64_t packedScore = 0;
        uint32_t replayBytes = 0;
        uint32_t completed = 0;
        uint32_t succeeded = 0;
    };
    const SentScores& getSentScores() const { return m_sentScores; }

    // ---- Uploading one of the player's tracks ---------------------------------------------------
    // The track data's header fields of an upload: the author's user id, the online id and the
    // parent id (little-endian); false when the data is too short to hold them.
    static constexpr uint32_t kTrackAuthorOffset = 9;
    static constexpr uint32_t kTrackOnlineIdOffset = 21;
    static constexpr uint32_t kTrackParentIdOffset = 29;
    static bool writeTrackIds(uint8_t* track, uint32_t size, uint64_t authorId, uint64_t onlineId, uint64_t parentId);
    // The largest editor screenshot blob an upload carries; a larger one goes without a screenshot.
    static constexpr uint32_t kMaxUploadScreenshot = 29996;
    // The editor's screenshot blob into the screenshot buffer; its size, 0 without one or when it is
    // too big.
    int32_t copyScreenshotToPixelBuffer();
    int32_t getScreenshotSize() const { return m_screenshotSize; }
    const uint8_t* getScreenshotBuffer() const { return m_screenshotBuffer.get(); }
    // The next upload stage that runs ends the upload without answering.
    void cancelUpload();
    bool isUploadCancelled() const { return m_uploadCancelled != 0; }
    static constexpr uint16_t kUploadSavingIndicator = 3;
    // The menus' upload request id of a track: its running id in the upper 16 bits, marked valid in
    // the lowest byte.
    static int32_t uploadRequestId(uint16_t runningId)
    {
        return static_cast<int32_t>((uint32_t{runningId} << 16) | 1u);
    }
    // Publishes the player's track (running id in the upper 16 bits of id) under the name with up to
    // four tags: its texts pass the word filter, a content id is asked for, the track, its screenshot
    // and metadata are created online and the local copy is saved again with its online ids. The
    // menus hear the end through uploadCompleted. The menus' type, difficulty and visibility are only
    // logged: the record of the track names its own. One transfer at a time: an upload while an
    // upload or a download runs answers (false, 5, 0).
    void uploadTrack(int32_t id, const kz::String& name, const int32_t& type, const int32_t& difficulty,
                     const int32_t* tags, int32_t tagCount, const uint8_t& visibility);
    // The texts passed: asks the back end for a new content id.
    void continueUploadTrackAfterStringVerify();
    // The track loader's current track is the one the upload sends.
    void loadTrack(int32_t id);
    // An upload stage waits for the word filter or the back end.
    bool isUploadActive() const { return m_uploadStage != kUploadIdle; }
    const Pallastre::UGCBlobSet& getTransferBlobs() const { return m_transfer; }
    const Metadata& getTransferMetadata() const { return m_transferMetadata; }
    const kz::DynamicArray<kz::String>& getVerifyStrings() const { return m_verifyStrings; }
    const kz::DynamicArray<uint8_t>& getVerifyKinds() const { return m_verifyKinds; }

    // ---- Downloading another player's track ---------------------------------------------------
    // Storage asked for before a download starts, and added to the received sizes before the save.
    static constexpr uint32_t kDownloadEstimateBytes = 11532;
    static constexpr uint32_t kSaveEstimateBytes = 532;
    // Fetches the track, its metadata and screenshot, loads the track into the running track to
    // read its settings and saves it on the player's storage; the menus hear the end through
    // userTrackDownloadCompleted. One transfer at a time: a download while one runs answers error 4.
    void downloadTrack(uint64_t onlineId);
    // Only while the track data is on its way; its completion then ends the download silently.
    void cancelDownload();
    // The user-track manager's save-new job ended; answers the menus for a downloaded track.
    void trackSaved(uint16_t runningId, int32_t result);
    bool isDownloadActive() const { return m_downloadActive != 0; }
    bool isWaitingForSave() const { return m_waitingForSave != 0; }

    // ---- Listener operations -----------------------------------------------------------------
    void ugcTaskCompleted(const Result* result) override;
    void stringVerifyResults(const kz::Array<uint8_t>& results, int32_t requestId) override;

    // ---- Connection ----------------------------------------------------------------------------
    // The client is connected and the title storage's kill switch is off; otherwise the
    // operation's failed completion runs here and the answer is false.
    bool connectionCheck(int32_t operation);
    bool isOnline();
    bool isTitleStorageReady() const;

    // ---- Search and feeds ----------------------------------------------------------------------
    void enumerateTracks(const kz::String& name, int32_t sortFlag);
    void enumerateTracks(const int32_t& type, const int32_t& difficulty, const int32_t& tag, const uint64_t& author,
                         int32_t timeFilter, int32_t sort);
    void enumerateTracks(const int32_t& type, const int32_t& difficulty, const int32_t& tag,
                         const kz::String& authorName, int32_t timeFilter, int32_t sort, const kz::String& name);
    void getFeeds(int32_t feedId);
    void sendFeedToUI(int32_t feedId);
    void getFeedNames(kz::String (&names)[kFeedNameCount]) const;
    // The first search result with the id, else the first feed item, else null.
    virtual const Metadata* findMetadata(uint64_t onlineId) const;
    // The "created after" bound of a search's time filter: 1, 7 or 31 days back (0, 1, 2), the
    // year 2000 (3), now otherwise.
    GameUtils::SystemTime searchWindowStart(int32_t timeFilter) const;

    // ---- Rating, reporting, moderation -------------------------------------------------------
    void rateTrack(uint64_t onlineId, int32_t rating, int32_t ignored);
    void report(uint64_t onlineId, int32_t reason);
    void restoreTrack(uint64_t onlineId);
    void removeTrack(uint64_t onlineId);
    void checkAdminStatus();
    bool isAdministrator() const { return m_adminStatus == kAdminYes; }
    int32_t getAdminStatus() const { return m_adminStatus; }
    // The player changed: the administrator state is asked again.
    void resetContentSharingState() { m_adminStatus = kAdminUnknown; }

    // ---- Leaderboards of the active track ------------------------------------------------------
    // The menus' request (window 0..0 for a queued request): the offline board, a cache or a
    // download.
    void downloadLeaderboardForActiveTrack(int32_t boardKind, bool full, int32_t windowFirst,
                                           int32_t windowLast) override;
    UserTrackLeaderboards& getLeaderboards() { return *m_leaderboards; }
    // A race on a user track starts: the ghost opponents of the picked row or of the player's
    // ghost option.
    void startPlayingTrack(uint16_t runningId, uint64_t onlineId, uint64_t ignored, int32_t ghostSelected,
                           int32_t boardKind, int32_t index);
    // The leaderboard menu's replay of a row of the active track.
    void downloadFullReplayForActiveTrack(int32_t boardKind, int32_t index);
    // The name and id of a shared track's ghost opponent; false past the prepared ghosts.
    bool getGhostOpponentEntry(int32_t index, kz::String& name, uint64_t& id) const;
    bool blobConnectionCheck() override { return connectionCheck(Client::UGCTaskDownloadReplay); }
    kz::thread::Mutex* leaderboardLock() override { return m_leaderboardLock.get(); }
    Client::UGCListener* leaderboardListener() override { return this; }

    // The active user track as the leaderboards need it.
    struct ActiveTrack {
        // 0: not on the player's storage.
        uint16_t runningId = 0;
        uint64_t onlineId = 0;
        // The local metadata is loaded for runningId.
        bool metadataReady = false;
        int32_t gameMode = 0;
        // From the local metadata (a track on storage) or the online record.
        uint64_t leaderboardId = 0;
        uint64_t scoreFormats = 0;
        // The player's stored run of the track: its account (0 for none), score and 240 ghost bytes.
        uint64_t storedUserId = 0;
        uint64_t storedScore = 0;
        const uint8_t* storedGhost = nullptr;
        // The running id of the track the game has loaded.
        uint16_t loadedTrackId = 0;
    };

    // ---- Game-facing ---------------------------------------------------------------------------
    // False (offline) when the request could not start.
    virtual bool downloadMetadata(uint64_t onlineId, uint16_t runningId);
    void update();
    // The active user track's state, which hears the details downloads (not owned).
    void setUserContentState(UserContentState* state) { m_userContent = state; }
    UserContentState* getUserContentState() const { return m_userContent; }

    // ---- Screenshots ---------------------------------------------------------------------------
    // A screenshot blob: its first word counts the whole blob, header included; then its width and
    // height and the image.
    static constexpr uint32_t kScreenshotHeaderSize = 12;
    static constexpr uint32_t kMaxScreenshotBlob = 29988;
    // Larger sides are refused: the conversion would need memory for a picture no screenshot has.
    static constexpr uint32_t kMaxScreenshotSide = 2048;
    static constexpr uint32_t kScreenshotSourceFormat = 38;
    static constexpr uint32_t kScreenshotTargetFormat = 12;
    // A displayable texture of a screenshot blob (any thread), or null: no blob, a blob that is too
    // big, does not match the expected size or names an impossible picture.
    static kz::graphics::Texture* createScreenshotTexture(const uint8_t* blob, uint32_t expectedSize);
    static kz::graphics::Texture* createTextureFromPixelData(uint32_t width, uint32_t height, const uint8_t* blob,
                                                             uint32_t format, uint32_t targetFormat,
                                                             uint32_t expectedSize);
    UserTrackReplayMapper& getReplayMapper() { return *m_replayMapper; }
    // The menus' screenshots of tracks by online id: those the cache holds are converted, the
    // others downloaded.
    void requestScreenshots(int32_t count, const uint64_t* onlineIds);
    ScreenshotCache& getScreenshotCache() { return *m_screenshots; }

    TelemetryManager& getTelemetry() { return m_telemetry; }
    CrossPromoHandler& getCrossPromo() { return *m_crossPromo; }
    int32_t getSearchCount() const { return m_searchCount; }
    // The last search's results, getSearchCount() of them.
    const Metadata* getSearchResults() const { return m_searchResults.get(); }
    bool isSearchBusy() const { return m_searchBusy != 0; }
    int32_t getFeedCount() const { return m_feedCount; }
    const Metadata* getFeedItems() const { return m_feedItems.get(); }
    const FeedCacheEntry& getFeedCacheEntry(int32_t feedId) const { return m_feedCache[feedId]; }

protected:
    // ---- Steps that the upload, details, score and leaderboard code carries out ------------
    // Until that code is there, each answers the menus as the operation's failure does.
    virtual void uploadTrackContinue(uint32_t contentId);
    virtual void uploadTrackFinish(uint64_t contentId, uint64_t parentId);
    virtual void saveDownloadedTrack();
    virtual void onOnlineDetails(uint16_t runningId, const Metadata& metadata, bool administrator);
    virtual void scoreAdded(const Result& result);
    virtual void scoreReceived(const Result& result);
    virtual void processLeaderboardResults(bool success);
    virtual void leaderboardBlobsDownloaded(bool success);
    virtual void crossPromoLoadFinished(bool success);

    // The active user track; false without one.
    virtual bool activeTrack(ActiveTrack& track);
    // Loads the active track's details, then asks for its leaderboard again.
    virtual void requestDetailsThenLeaderboard(int32_t boardKind, bool full);

    // The user-track manager as a download uses it: the running id of a stored track with the online
    // id (0: none), its pending save (null without a manager), the latest downloads and the
    // save-new job (false: refused).
    virtual uint16_t findLocalTrack(uint64_t onlineId);
    virtual UserTrackSaveInfo* pendingSave();
    virtual void addLatestDownload(uint64_t onlineId);
    virtual bool startSaveNew(const kz::String& name);
    // The editor's current screenshot blob (its first word counts the whole blob), null for none.
    virtual const uint8_t* editorScreenshotBlob() const;
    // The storage device has room for the bytes by its own estimate.
    virtual bool hasStorageFor(uint32_t bytes);
    // The game's track loader, null without one.
    virtual TrackLoader* trackLoader() const;
    // Loads the track in the loader's buffer into the running track in the game mode, single
    // player, and copies its medal scores and description into the metadata; false when the data
    // does not load.
    virtual bool loadDownloadedTrack(int32_t gameMode, TrackMetadata& metadata);
    void answerDownload(bool success, int32_t runningId, int32_t error, bool deviceCheck = false,
                        int32_t deviceCode = 0);

    // The edited track as an upload reads it: the track loader's data and ids, the running track's
    // settings, the game mode's score formats and the input recorder's record.
    struct UploadSource {
        static constexpr int kMedalCount = 5;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        uint64_t authorId = 0;
        uint64_t parentId = 0;
        kz::String description;
        kz::String instructions;
        kz::DynamicArray<int32_t> bikes{2};
        int32_t medals[kMedalCount][2] = {};
        bool multiController = false;
        uint64_t scoreFormats = 0;
        const void* replay = nullptr;
        uint32_t replaySize = 0;
    };
    // False without a track loader or a running track.
    virtual bool readUploadSource(UploadSource& source);
    // The track loader's online and parent ids of the uploaded track.
    virtual void setLoaderIds(uint64_t onlineId, uint64_t parentId);
    // The user-track manager's record of the running id, null for none.
    virtual const UserTrackInfo* uploadRecord(uint16_t runningId);
    // The user-track manager's re-save of the uploaded track with its pending save; 0 on success.
    virtual int resaveUploadedTrack(uint16_t runningId, const kz::String& name);
    virtual kz::system::WordFilter* wordFilter() const;

    // The run's country, game mode, track and input recording as the game keeps them.
    virtual void scoreRun(ScoreRun& run) const;
    // The signed-in player (id 0 when nobody is).
    virtual uint64_t signedInUserId() const;
    virtual void unlockAchievement(int32_t index);

    // The clocks: game seconds, and the UTC wall clock for a search's time window.
    virtual uint32_t nowSeconds() const;
    virtual GameUtils::SystemTime utcNow() const;

    Client* client() const { return Client::getInstance(); }

private:
    // Upload stages: each waits for the completion that starts the next.
    static constexpr uint8_t kUploadIdle = 0;
    static constexpr uint8_t kUploadVerifying = 1;
    static constexpr uint8_t kUploadCreatingId = 2;
    static constexpr uint8_t kUploadCreatingContent = 3;
    // An upload or a download is in flight.
    bool isTransferBusy() const;
    // The stage's completion came: true when the upload goes on, false when it was cancelled (the
    // cancel consumed, nothing answered).
    bool enterUploadStage();
    // The loader's ids and the track data's header of the upload with the online id.
    void writeUploadIds(uint64_t onlineId);
    void failUploadStage(bool hideIndicator);
    void completeSearch(const Result& result);
    void completeFeeds(const Result& result);
    void decode(Metadata& item, bool topic) const;
    void startSearch(kz::online::UGCSearchQuery* query);
    const kz::online::UGCFeedDefinitions* feedDefinitions();
    int32_t titleStorageFeedCount() const;

    UserTrackManager* m_userTracks = nullptr;
    TMSHandler* m_titleStorage = nullptr;

    std::unique_ptr<uint8_t[]> m_transferBuffer;
    uint32_t m_transferTrackSize = 0;
    Pallastre::UGCBlobSet m_transfer;
    Metadata m_transferMetadata;
    uint64_t m_playingOnlineId = 0;
    kz::HashMap<uint64_t, uint64_t> m_scoreCache{2};
    std::unique_ptr<Metadata[]> m_searchResults;
    int32_t m_searchCount = 0;
    uint8_t m_searchBusy = 0;
    std::unique_ptr<Metadata[]> m_feedItems;
    int32_t m_feedCount = 0;
    int32_t m_feedTopicCount = 0;
    kz::online::UGCFeedHeaders m_feedTopicNames{2};
    std::unique_ptr<FeedCacheEntry[]> m_feedCache;
    std::unique_ptr<uint8_t[]> m_screenshotBuffer;
    // The editor's screenshot as editorScreenshotBlob last gave it.
    mutable std::vector<uint8_t> m_editorScreenshotBlob;
    int32_t m_screenshotSize = 0;
    uint8_t m_uploadTag = 1;
    uint16_t m_uploadRunningId = 0;
    uint8_t m_waitingForSave = 0;
    uint64_t m_scoreCreatorId = 0;
    SentScores m_sentScores;
    // The score blob has a buffer and set of its own: an upload or download in flight keeps
    // m_transferBuffer and m_transfer.
    std::unique_ptr<uint8_t[]> m_scoreBuffer;
    Pallastre::UGCBlobSet m_scoreBlobs;
    int32_t m_adminStatus = kAdminUnknown;
    TelemetryManager m_telemetry;
    uint32_t m_updateCount = 0;
    kz::DynamicArray<uint8_t> m_verifyKinds{2};
    kz::DynamicArray<kz::String> m_verifyStrings{2};
    uint8_t m_onlineShown = 0;
    uint8_t m_uploadCancelled = 0;
    uint8_t m_uploadStage = kUploadIdle;
    // The uploaded track's data in the track loader, and its parent id before the upload (0: a first
    // upload, which becomes its own parent).
    uint8_t* m_uploadTrackData = nullptr;
    uint64_t m_uploadParentBefore = 0;
    uint64_t m_uploadAuthorId = 0;
    std::unique_ptr<uint8_t[]> m_metadataBlob;
    uint8_t m_downloadActive = 0;
    uint8_t m_downloadCancelled = 0;
    uint8_t m_titleStorageShown = 0;
    // The title storage's feeds as the feed operation reads them; rebuilt for each request.
    kz::online::UGCFeedDefinitions m_feedDefinitions{2};
    std::unique_ptr<CrossPromoHandler> m_crossPromo;
    std::unique_ptr<kz::thread::Mutex> m_leaderboardLock;
    std::unique_ptr<UserTrackLeaderboards> m_leaderboards;
    UserContentState* m_userContent = nullptr;
    std::unique_ptr<UserTrackReplayMapper> m_replayMapper;
    std::unique_ptr<ScreenshotCache> m_screenshots;
};
