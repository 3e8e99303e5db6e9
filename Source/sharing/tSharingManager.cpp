/*
 * Runs the exchange of user-made tracks between the game, its menus and the content-sharing
 * client: search, feeds, ratings, leaderboards, scores, downloads and uploads. Most requests pass
 * connectionCheck, hand the client pointers to arrays this manager owns, and come back through
 * ugcTaskCompleted, which routes them by task type to the method that finishes them. Downloads and
 * uploads share one set of transfer members, so isTransferBusy admits one at a time. An upload
 * goes through the word filter, id creation and content creation; m_uploadStage names the answer
 * awaited, and enterUploadStage applies a cancel between stages.
 */
#include "Source/sharing/tSharingManager.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/UserInterface/tUserTrackMenuValues.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/content/tUserTrackSaveInfo.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzWordFilter.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/sharing/tCrossPromoHandler.h"
#include "Source/sharing/tScreenshotCache.h"
#include "Source/sharing/tUGCDataLoader.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/sharing/tUserTrackBlobMappers.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// One-hot type, difficulty and world bits, in the order decoding tries them.
constexpr uint32_t kTypeBits[] = {0x400, 0x200, 0x800, 0x1000, 0x2000};
// The position in the table is the value: 0x4000 stands for difficulty 0 and 0x40000 for
// difficulty 4.
constexpr uint32_t kDifficultyBits[] = {0x4000, 0x8000, 0x10000, 0x20000, 0x40000};
constexpr uint32_t kWorldBits[] = {0x100000, 0x200000, 0x400000, 0x800000};

// A value outside the table gives 0, so it adds no bit to the flags. The tables need not be in
// numeric order: type 0 gives 0x400 and type 1 gives 0x200.
template <size_t N>
uint32_t oneHot(const uint32_t (&bits)[N], int32_t value)
{
    return value >= 0 && value < static_cast<int32_t>(N) ? bits[value] : 0;
}

// The inverse of oneHot. If several bits of the table are set, the one listed first wins; -1 means
// that none is set.
template <size_t N>
int32_t firstSet(const uint32_t (&bits)[N], uint32_t flags)
{
    for (size_t i = 0; i < N; ++i)
        if ((flags & bits[i]) != 0)
            return static_cast<int32_t>(i);
    return -1;
}

constexpr const char* kFeedNameKeys[SharingManager::kFeedNameCount] = {
    "FEED_NAME_LATEST_DOWNLOADS", "FEED_NAME_LAST_PLAYED", "FEED_NAME_FRIEND_CREATED", "FEED_NAME_MY_TRACKS",
    "FEED_NAME_BEGINNER",         "FEED_NAME_EASY",        "FEED_NAME_MEDIUM",         "FEED_NAME_HARD",
    "FEED_NAME_EXTREME",          "FEED_NAME_ZORVAN",      "FEED_NAME_SUPERCROSS",     "FEED_NAME_SKILL"};

// One day in the 100-nanosecond units of a file time: 24 * 3600 * 10,000,000.
constexpr uint64_t kFileTimeUnitsPerDay = 864000000000ull;
constexpr uint16_t kAllTimeYear = 2000;

// The failure answer of an upload.
void answerUploadFailed()
{
    FlashCallBacks::uploadCompleted(false, 5, 0);
}

} // namespace

SharingManager::SharingManager(UserTrackManager* userTracks, TMSHandler* titleStorage)
    : m_userTracks(userTracks), m_titleStorage(titleStorage), m_transferBuffer(new uint8_t[kTransferBufferSize]()),
      m_searchResults(new Metadata[kSearchCapacity]), m_feedItems(new Metadata[kFeedCapacity]),
      m_feedCache(new FeedCacheEntry[kFeedCacheSize]), m_screenshotBuffer(new uint8_t[kScreenshotBufferSize]()),
      m_scoreBuffer(new uint8_t[kTransferBufferSize]()), m_metadataBlob(new uint8_t[kMetadataBlobCapacity]()),
      m_leaderboardLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)),
      m_leaderboards(std::make_unique<UserTrackLeaderboards>(this, userTracks))
{
    // The manager itself is the listener of the load, so the completion arrives in
    // ugcTaskCompleted and goes from there to loadFinished.
    m_crossPromo = std::make_unique<CrossPromoHandler>(this);
    m_screenshots = std::make_unique<ScreenshotCache>();
    // The rows' blobs reach the replay mapper from the content-sharing client's replay task.
    m_replayMapper = std::make_unique<UserTrackReplayMapper>();
    // The online layer's metadata handler keeps nothing and has no hook to register with.
    static UserTrackMetadataMapper metadataMapper;
    (void)metadataMapper;
}

SharingManager::~SharingManager()
{
    // Nothing the client still holds may reach this manager or the arrays its requests name.
    if (Client* sharing = client())
        sharing->cancelOperations(this);
    if (kz::system::WordFilter* filter = wordFilter())
        filter->forgetListener(this);
}

// ---- Codecs ------------------------------------------------------------------------------------

uint32_t SharingManager::typeToFlag(int32_t type)
{
    return oneHot(kTypeBits, type);
}

uint32_t SharingManager::difficultyToFlag(int32_t difficulty)
{
    return oneHot(kDifficultyBits, difficulty);
}

uint32_t SharingManager::worldToFlag(int32_t world)
{
    return oneHot(kWorldBits, world);
}

// Packs a track's properties into the 32-bit word that searches filter on and decode reads back.
// Type 1, difficulty 2 and world 1 with index 0 give 0x200 | 0x10000 | 0x200000 | kFlagIndexed.
// Properties outside their tables leave their bits clear, and an index wider than kIndexMask is
// cut to it.
uint32_t SharingManager::encodeTrackFlags(int32_t type, int32_t difficulty, int32_t world, uint32_t index,
                                          bool multiController)
{
    uint32_t flags = typeToFlag(type) | difficultyToFlag(difficulty) | ((index & kIndexMask) << kIndexShift);
    // Exactly one of the two flags is set. kFlagZeroWorldAndIndex needs both the world and the
    // masked index to be 0, so world 0 with index 3 gets kFlagIndexed.
    flags |= world == 0 && (index & kIndexMask) == 0 ? kFlagZeroWorldAndIndex : kFlagIndexed;
    flags |= worldToFlag(world);
    if (multiController)
        flags |= kFlagMultiController;
    return flags;
}

int32_t SharingManager::flagsToType(uint32_t flags)
{
    return firstSet(kTypeBits, flags);
}

int32_t SharingManager::flagsToDifficulty(uint32_t flags)
{
    return firstSet(kDifficultyBits, flags);
}

// Tag t becomes kTagBase + t. Anything outside the range becomes 0, which descriptorToTag turns
// into -1 without logging.
int32_t SharingManager::tagToDescriptor(int32_t tag)
{
    return tag >= 0 && tag < kTagCount ? kTagBase + tag : 0;
}

// Undoes tagToDescriptor. A descriptor of 0 means that the slot holds no tag; just the other
// unknown values are worth a log line.
int32_t SharingManager::descriptorToTag(int32_t descriptor)
{
    if (descriptor >= kTagBase && descriptor < kTagBase + kTagCount)
        return descriptor - kTagBase;
    if (descriptor != 0)
        KZ_LOG_INFO("No matching tag found for %d\n", descriptor);
    return -1;
}

// ---- Connection --------------------------------------------------------------------------------

bool SharingManager::isOnline()
{
    // The title storage's kill switch overrides a working connection, and a missing client counts
    // as offline.
    Client* sharing = client();
    const bool killed = m_titleStorage != nullptr && m_titleStorage->getUGC().killSwitch != 0;
    return sharing != nullptr && sharing->isOnline() && !killed;
}

bool SharingManager::isTitleStorageReady() const
{
    return m_titleStorage != nullptr && m_titleStorage->isLoaded();
}

bool SharingManager::connectionCheck(int32_t operation)
{
    if (isOnline())
        return true;
    // The failure goes through ugcTaskCompleted as if the client had answered, so it takes the
    // same path as a failed task. That happens before this function returns, so the completion's
    // effects on flags and menus are already in place when the caller sees false.
    Result failed;
    failed.type = static_cast<uint32_t>(operation);
    failed.error = kErrorConnection;
    ugcTaskCompleted(&failed);
    KZ_LOG_INFO("Connection failure, task: %d \n", operation);
    return false;
}

// ---- Completions -------------------------------------------------------------------------------

void SharingManager::ugcTaskCompleted(const Result* completion)
{
    if (completion == nullptr)
        return;
    const Result& result = *completion;
    const int32_t error = result.error;
    const bool ok = error == 0;
    const auto value = static_cast<int32_t>(result.value);
    KZ_LOG_INFO("SharingManager::ugcTaskCompleted, task: %d, error: %d, extendedError: %d \n",
                static_cast<int32_t>(result.type), error, result.extendedError);
    // A successful completion carries its payload in value, value2 and value3, whose meaning
    // depends on the task type. The methods called from here check for themselves whether they
    // were waiting for the answer.
    switch (result.type) {
    case Client::UGCTaskCreateUgcid:
        if (ok)
            uploadTrackContinue(static_cast<uint32_t>(result.value));
        else
            failUploadStage(true);
        break;
    case Client::UGCTaskCreateContent:
        KZ_LOG_INFO("Upload track completed. Error %d (0x%x), value %d \n", error, error, value);
        // The one returned value serves as both the track's online id and its leaderboard id.
        if (ok)
            uploadTrackFinish(result.value, result.value);
        else
            failUploadStage(false);
        break;
    case Client::UGCTaskDownloadMetadata:
        KZ_LOG_INFO("Download metadata completed. Error: %d (0x%x), value %d \n", error, error, value);
        if (ok) {
            // The value is read as the running id of the track; the record itself has been filled
            // into m_transferMetadata, whose address went out with the request.
            onOnlineDetails(static_cast<uint16_t>(result.value), m_transferMetadata, isAdministrator());
            KZ_LOG_INFO("User track details, rate: %d, downloads: %d, creator: %s \n", m_transferMetadata.rating,
                        m_transferMetadata.downloads, m_transferMetadata.creatorName.getData());
        }
        break;
    case Client::UGCTaskDownloadContent:
        // A connection check's own failure belongs to no download in flight.
        if (m_downloadActive == 0 && result.error == kErrorConnection) {
            answerDownload(false, 0, 4);
            break;
        }
        // Cleared ahead of the cancel test, so that a cancelled download also frees the transfer
        // members for the next one.
        m_downloadActive = 0;
        // The player gave up on this download: its result is dropped without an answer, and the
        // flag is used up.
        if (m_downloadCancelled != 0) {
            m_downloadCancelled = 0;
            break;
        }
        KZ_LOG_INFO("Data download completed. Error: %d (0x%x), value %d \n", error, error, value);
        if (ok)
            saveDownloadedTrack();
        else
            answerDownload(false, 0, 4);
        break;
    case Client::UGCTaskRateContent:
        KZ_LOG_INFO("Review task done. Error: %d (0x%x) \n", error, error);
        break;
    case Client::UGCTaskEnumerateContent:
        KZ_LOG_INFO("Enumeration completed. Error: %d (0x%x), value %d \n", error, error, value);
        completeSearch(result);
        break;
    case Client::UGCTaskReportContent:
        KZ_LOG_INFO("Report task done. Error: %d (0x%x) \n", error, error);
        FlashCallBacks::userTrackReportCompleted(true);
        break;
    case Client::UGCTaskGetFeeds:
        KZ_LOG_INFO("Get feeds task done. Error: %d (0x%x) \n", error, error);
        completeFeeds(result);
        break;
    case Client::UGCTaskAddScore:
        KZ_LOG_INFO("Add score task completed. Error: %d (0x%x) \n", error, error);
        // Counts failures too; succeeded below counts just the scores that were accepted.
        ++m_sentScores.completed;
        if (ok) {
            ++m_sentScores.succeeded;
            scoreAdded(result);
        }
        break;
    case Client::UGCTaskGetScore:
        KZ_LOG_INFO("Get score task completed. Error: %d (0x%x) \n", error, error);
        if (ok)
            scoreReceived(result);
        break;
    case Client::UGCTaskGetLeaderboard:
        KZ_LOG_INFO("Get leaderboard task completed. ReturnValue: %d, Error: %d (0x%x) \n", value, error, error);
        processLeaderboardResults(ok);
        break;
    case Client::UGCTaskDownloadReplay:
        KZ_LOG_INFO("Download replay task completed. \n");
        leaderboardBlobsDownloaded(ok);
        break;
    case Client::UGCTaskDownloadScreenshots:
        break;
    case Client::UGCTaskUpdateStats:
        KZ_LOG_INFO("Update stats task completed. Error: %d (0x%x), value %d \n", error, error, value);
        break;
    case Client::UGCTaskCheckAdminStatus:
        if (ok) {
            m_adminStatus = result.value == 1 ? kAdminYes : kAdminNo;
            KZ_LOG_INFO("UGCTaskCheckAdminStatus, return: %d, error: %d \n", value, error);
        } else {
            // Going back to unknown lets a later check ask again, whereas a known status is not
            // asked for a second time.
            m_adminStatus = kAdminUnknown;
        }
        break;
    case Client::UGCTaskCrossPromoLoad:
        crossPromoLoadFinished(ok);
        break;
    case Client::UGCTaskRestoreContent:
        KZ_LOG_INFO("Track restored, success? %d\n", ok ? 1 : 0);
        break;
    case Client::UGCTaskRemoveContent:
        KZ_LOG_INFO("Track removed, success? %d\n", ok ? 1 : 0);
        break;
    default:
        break;
    }
}

// The upload's stages are in the upload section below.

void SharingManager::onOnlineDetails(uint16_t runningId, const Metadata& metadata, bool administrator)
{
    if (m_userContent != nullptr)
        m_userContent->getLoader().onOnlineDetails(runningId, metadata, administrator);
}

void SharingManager::scoreAdded(const Result& result)
{
    (void)result;
    // m_scoreCreatorId was stored by addScore when the score was sent. The achievement is for
    // scores on somebody else's track, so the player's own tracks do not count, nor does a run
    // without a signed-in user.
    const uint64_t me = signedInUserId();
    if (me == 0)
        return;
    KZ_LOG_INFO("Checking Community Spirit achievement %llx != %llx?\n", static_cast<unsigned long long>(me),
                static_cast<unsigned long long>(m_scoreCreatorId));
    if (me != m_scoreCreatorId)
        unlockAchievement(kCommunitySpiritAchievement);
}

void SharingManager::scoreReceived(const Result& result)
{
    // Erasing first makes the insert replace an older score of the same track.
    m_scoreCache.erase(result.value);
    m_scoreCache.insert(result.value, result.value2);
}

void SharingManager::processLeaderboardResults(bool success)
{
    m_leaderboards->processLeaderboardResults(success);
}

// Collects what the leaderboard calls need to know about the selected track. It returns false when
// the track has neither a running id nor an online id, but loadedTrackId and the other fields that
// could be read are filled in even then.
bool SharingManager::activeTrack(ActiveTrack& track)
{
    track = ActiveTrack();
    if (GameBase* game = GameBase::getInstance(); game != nullptr && game->m_pTrack != nullptr)
        track.loadedTrackId = game->m_pTrack->getTrackId();
    if (m_userContent == nullptr)
        return false;
    const UserContentState& state = *m_userContent;
    track.runningId = state.runningId;
    track.onlineId = state.onlineId;
    track.metadataReady = state.isLocalMetadataLoaded();
    // A negative game mode is passed on as 0.
    track.gameMode = std::max(state.gameMode, 0);
    if (track.runningId != 0 || track.onlineId != 0)
        track.leaderboardId = state.getActiveLeaderboardId();
    // A track with a running id takes its score formats from the local metadata alone, and gets 0
    // until that is loaded; the online record is used just for tracks that are not stored locally.
    if (track.runningId != 0)
        track.scoreFormats = track.metadataReady ? state.getLocalMetadata().scoreFormats : 0;
    else if (state.isOnlineValid())
        track.scoreFormats = state.getOnlineMetadata().scoreFormats;
    if (state.isScoreLoaded()) {
        const TrackScore& stored = state.getStoredScore();
        track.storedUserId = stored.userId;
        track.storedScore = static_cast<uint64_t>(stored.sortKey);
        track.storedGhost = stored.blob;
    }
    return track.runningId != 0 || track.onlineId != 0;
}

void SharingManager::requestDetailsThenLeaderboard(int32_t boardKind, bool full)
{
    if (m_userContent != nullptr)
        m_userContent->getLoader().requestDetailsThenLeaderboard(boardKind, full);
}

namespace {
constexpr const char* kMetadataNotLoaded =
    "Leaderboard id not loaded yet, game should load local metadata before calling the leaderboards\n";
}

// Picks where the leaderboard comes from. The small board of a local track in offline mode, and a
// local track without a connection, show the player's stored run. If the boards are busy the
// request is queued. Otherwise a local track needs its metadata first, because the leaderboard id
// comes from it, and then the cache is tried before the download. A track without a running id
// must at least have an online id.
void SharingManager::downloadLeaderboardForActiveTrack(int32_t boardKind, bool full, int32_t windowFirst,
                                                       int32_t windowLast)
{
    ActiveTrack track;
    activeTrack(track);
    UserTrackLeaderboards& boards = *m_leaderboards;
    // The player's own stored run, once the track's metadata is there; else its details first.
    const auto sendLocal = [&](bool detailsFull) {
        if (track.metadataReady) {
            boards.sendLocalLeaderboardToUI(track.storedUserId, track.storedScore, track.storedGhost, track.onlineId,
                                            boardKind, track.scoreFormats);
        } else {
            KZ_LOG_INFO(kMetadataNotLoaded);
            requestDetailsThenLeaderboard(boardKind, detailsFull);
        }
    };
    // Tested before the connection, so this case neither needs one nor produces a failed
    // completion.
    if (!full && boards.isOffline() && track.runningId != 0) {
        sendLocal(false);
        return;
    }
    // By the time this is false, the boards have already received a failed result through the
    // completion; the stored run follows it for a track that is both local and online.
    if (!connectionCheck(Client::UGCTaskGetLeaderboard)) {
        if (track.onlineId != 0 && track.runningId != 0)
            sendLocal(full);
        return;
    }
    if (boards.isBusy()) {
        boards.queueRequest(boardKind, full);
        return;
    }
    KZ_LOG_INFO(full ? "Get full leaderboard\n" : "Get small leaderboard\n");
    if (track.runningId != 0) {
        KZ_LOG_INFO("RunningID according to UCS: %d\n", static_cast<int>(track.runningId));
        KZ_LOG_INFO("RunningID according to Track: %d\n", static_cast<int>(track.loadedTrackId));
        // The details are requested with the same board and size, so the leaderboard can follow
        // once they are there.
        if (!track.metadataReady) {
            KZ_LOG_INFO(kMetadataNotLoaded);
            requestDetailsThenLeaderboard(boardKind, full);
            return;
        }
    } else if (track.onlineId == 0) {
        KZ_LOG_INFO("No active track before calling download leaderboard\n");
        return;
    }
    KZ_LOG_INFO("Loading leaderboard with %lld %lld %d %llx %d\n", static_cast<long long>(track.onlineId),
                static_cast<long long>(track.leaderboardId), static_cast<int>(track.runningId),
                static_cast<unsigned long long>(track.scoreFormats), boardKind);
    // Set before the cache or the download is used, so that the boards know the track the coming
    // results belong to.
    boards.setActiveTrackParameters(track.runningId, track.onlineId, track.leaderboardId, track.gameMode,
                                    track.scoreFormats, boardKind, full);
    if (track.runningId != 0) {
        // For a local track true means that cache tasks are now running and will deliver the rows
        // later; false goes straight to the download with the caller's window.
        if (boards.loadOnlineTrackLBCache(track.onlineId, boardKind, track.runningId, full, false))
            KZ_LOG_INFO("Waiting for UTLB Cache tasks to finish.\n");
        else
            boards.downloadLeaderboard(track.onlineId, track.leaderboardId, track.runningId, track.gameMode, boardKind,
                                       track.scoreFormats, windowFirst, windowLast);
        return;
    }
    // For a track that is not stored locally the cache answers at once: true is a hit that can be
    // shown now. On a miss the download uses the default window in place of the caller's.
    if (boards.loadOnlineTrackLBCache(track.onlineId, boardKind, 0, full, true)) {
        KZ_LOG_INFO("LB Mem Cache hit.\n");
        boards.onlineTrackLBCacheHit(boardKind, track.onlineId, track.scoreFormats, full);
    } else {
        KZ_LOG_INFO("LB Mem Cache miss. Downloading from pallastre.\n");
        boards.downloadLeaderboard(track.onlineId, track.leaderboardId, 0, track.gameMode, boardKind,
                                   track.scoreFormats, UserTrackLeaderboards::kWindowFirst,
                                   UserTrackLeaderboards::kWindowLast);
    }
}

void SharingManager::leaderboardBlobsDownloaded(bool success)
{
    m_leaderboards->leaderboardBlobsDownloaded(success);
}

// Prepares the ghosts for a run on a user track. A mismatch between the given running id and the
// active track is logged and does not stop the call; the board parameters come from the active
// track, while the ghosts are requested for the online id given.
void SharingManager::startPlayingTrack(uint16_t runningId, uint64_t onlineId, uint64_t ignored, int32_t ghostSelected,
                                       int32_t boardKind, int32_t index)
{
    (void)ignored;
    m_playingOnlineId = onlineId;
    ActiveTrack track;
    activeTrack(track);
    if (!track.metadataReady || track.runningId != runningId)
        KZ_LOG_INFO("Wrong metadata was loaded when playing user track!!!\n");
    UserTrackLeaderboards& boards = *m_leaderboards;
    boards.setActiveTrackParameters(track.runningId, track.onlineId, track.leaderboardId, track.gameMode,
                                    track.scoreFormats, UserTrackLeaderboards::BoardApplies, false);
    boards.downloadGhostOpponents(onlineId, track.leaderboardId, ghostSelected != 0, boardKind, index);
}

void SharingManager::downloadFullReplayForActiveTrack(int32_t boardKind, int32_t index)
{
    // The replay request shares the leaderboard task's failure path, so offline the boards receive
    // a failed leaderboard result.
    if (!connectionCheck(Client::UGCTaskGetLeaderboard))
        return;
    ActiveTrack track;
    // A full replay needs the track itself, so it is refused for a track that has no running id.
    if (!activeTrack(track) || track.runningId == 0) {
        KZ_LOG_INFO("Tried loading replay for non-local file\n");
        return;
    }
    m_leaderboards->downloadFullReplay(track.onlineId, track.leaderboardId, boardKind, index);
}

bool SharingManager::getGhostOpponentEntry(int32_t index, kz::String& name, uint64_t& id) const
{
    KZ_LOG_INFO("Get ugc ghost opponent %d\n", index);
    return m_leaderboards->getGhostOpponentEntry(index, name, id);
}

void SharingManager::crossPromoLoadFinished(bool success)
{
    m_crossPromo->loadFinished(success);
}

uint32_t SharingManager::nowSeconds() const
{
    return static_cast<uint32_t>(GameUtils::getCurrentTimeSeconds());
}

GameUtils::SystemTime SharingManager::utcNow() const
{
    GameUtils::SystemTime now;
    GameUtils::getSystemTime(now);
    return now;
}

// ---- Rating, reporting, moderation -------------------------------------------------------------

void SharingManager::rateTrack(uint64_t onlineId, int32_t rating, int32_t /*ignored*/)
{
    // The connection is checked before the id, so an offline call ends in a failed completion even
    // for id 0.
    if (!connectionCheck(Client::UGCTaskRateContent) || onlineId == 0)
        return;
    KZ_LOG_INFO("SharingManager::rateTrack, rate: %d \n", rating);
    client()->rateContent(onlineId, rating, this);
}

void SharingManager::report(uint64_t onlineId, int32_t reason)
{
    if (!connectionCheck(Client::UGCTaskReportContent))
        return;
    if (onlineId == 0) {
        FlashCallBacks::userTrackReportCompleted(false);
        return;
    }
    client()->reportContent(onlineId, reason, this);
}

void SharingManager::restoreTrack(uint64_t onlineId)
{
    if (connectionCheck(Client::UGCTaskRestoreContent))
        client()->restoreContent(onlineId, this);
}

void SharingManager::removeTrack(uint64_t onlineId)
{
    if (connectionCheck(Client::UGCTaskRemoveContent))
        client()->removeContent(onlineId, this);
}

// Asks the client just while the status is unknown. The connection is tested first, and a failed
// test resets the status to unknown through its completion, so being offline also discards an
// answer received earlier.
void SharingManager::checkAdminStatus()
{
    if (connectionCheck(Client::UGCTaskCheckAdminStatus) && m_adminStatus == kAdminUnknown)
        client()->checkAdminStatus(this);
}

void SharingManager::requestScreenshots(int32_t count, const uint64_t* onlineIds)
{
    bool download = false;
    {
        // The lock covers the marking of the entries and is released before the client is called,
        // which then works on the same entries.
        kz::thread::LockGuard guard(m_screenshots->getLock());
        download = m_screenshots->getScreenshots(ScreenshotCache::Request{count, onlineIds});
    }
    // The task takes every entry that waits for its download.
    if (download && connectionCheck(Client::UGCTaskDownloadScreenshots))
        client()->downloadScreenshots(m_screenshots->getEntries(), ScreenshotCache::kEntryCount, this);
}

bool SharingManager::downloadMetadata(uint64_t onlineId, uint16_t runningId)
{
    if (!connectionCheck(Client::UGCTaskDownloadMetadata))
        return false;
    // The client writes into this member after the call returns, and the completion passes it on,
    // so it starts out empty and must not be a local variable.
    m_transferMetadata = Metadata();
    client()->downloadMetadata(onlineId, &m_transferMetadata, runningId, this);
    return true;
}

// ---- Update ------------------------------------------------------------------------------------

void SharingManager::update()
{
    // The menus hear about the connection and the title storage when the state differs from the
    // one last shown, not on every update.
    const uint8_t online = isOnline() ? 1 : 0;
    if (online != m_onlineShown) {
        m_onlineShown = online;
        FlashCallBacks::userTrackConnection(online != 0);
    }
    const uint8_t ready = isTitleStorageReady() ? 1 : 0;
    if (ready != m_titleStorageShown) {
        m_titleStorageShown = ready;
        FlashCallBacks::TMSDataStateChanged(ready != 0);
    }
    m_screenshots->startNextConversion();
    // The old count is compared before it is raised, so with a limit of 10 the counts 0 to 10 pass
    // and the twelfth call sends the tick and starts over.
    if (m_updateCount++ > kUsageTickUpdates) {
        m_telemetry.sendUsageStateTick();
        m_updateCount = 0;
    }
}

// ---- Search and feeds --------------------------------------------------------------------------

void SharingManager::decode(Metadata& item, bool topic) const
{
    // Translates a back-end record in place for the menus: flag bits become mode and difficulty,
    // descriptors become tag numbers. Run it once per copy of a record, because a second pass
    // would take the tag numbers for descriptors. A missing difficulty is -1, stored as 255 in the
    // byte, which is why the log casts it back to a signed value.
    item.mode = flagsToType(item.flags);
    item.difficulty = static_cast<uint8_t>(flagsToDifficulty(item.flags));
    for (int32_t& tag : item.tags)
        tag = descriptorToTag(tag);
    KZ_LOG_INFO("Search results: \n mode: %d \n difficulty: %d \n flags: %d \n", item.mode,
                static_cast<int32_t>(static_cast<int8_t>(item.difficulty)), static_cast<int32_t>(item.flags));
    KZ_LOG_INFO("items found, sname: %s, name: %s \n", item.secondName.getData(), item.name.getData());
    if (topic)
        KZ_LOG_INFO("FEED ID: %d\n", item.feedId);
}

// Gives the oldest date a search accepts. Filters 0, 1 and 2 go back 1, 7 and 31 days, so filter 1
// subtracts 7 * 864000000000 = 6048000000000 units. Filter 3 reaches back to the year 2000, and
// any other value leaves the present time.
GameUtils::SystemTime SharingManager::searchWindowStart(int32_t timeFilter) const
{
    GameUtils::SystemTime time = utcNow();
    static constexpr int32_t kDaysBack[] = {1, 7, 31};
    if (timeFilter >= 0 && timeFilter <= 2) {
        uint64_t fileTime = 0;
        if (GameUtils::systemTimeToFileTime(time, fileTime)) {
            const uint64_t back = kFileTimeUnitsPerDay * static_cast<uint64_t>(kDaysBack[timeFilter]);
            // The date is moved as one number, so month and year borders need no care; the
            // comparison keeps the unsigned subtraction from wrapping.
            GameUtils::fileTimeToSystemTime(fileTime > back ? fileTime - back : 0, time);
        }
    } else if (timeFilter == 3) {
        // Just the year changes; the month, day and time remain those of today.
        time.year = kAllTimeYear;
    }
    return time;
}

// Takes the query over from the caller: without a client it deletes it here, otherwise it hands it
// to the client and does not touch it again. The busy flag stays set until completeSearch clears
// it, which the made-up failure below reaches as well.
void SharingManager::startSearch(kz::online::UGCSearchQuery* query)
{
    m_searchBusy = 1;
    Client* sharing = client();
    if (sharing == nullptr) {
        // Without a client nothing can answer: the search fails at once.
        delete query;
        Result failed;
        failed.type = Client::UGCTaskEnumerateContent;
        failed.error = kErrorConnection;
        ugcTaskCompleted(&failed);
        return;
    }
    sharing->enumerateContent(m_searchResults.get(), query, kSearchCapacity, this);
}

void SharingManager::enumerateTracks(const kz::String& name, int32_t sortFlag)
{
    if (m_searchBusy != 0)
        return;
    auto* query = new kz::online::UGCSearchQuery();
    query->searchByName = 1;
    query->trackName = name;
    // A value other than 1 falls back to sort order 0.
    query->sort = sortFlag == 1 ? 1 : 0;
    KZ_LOG_INFO("enumerateTracks by track name: %s \n", name.getData());
    startSearch(query);
}

namespace {

// Builds the part that both parameter searches have in common. Type and difficulty are ORed into
// one filter word, and a value outside their tables adds no bit; a tag outside its range becomes
// descriptor 0. The caller receives a new query and passes it to startSearch.
kz::online::UGCSearchQuery* parameterQuery(int32_t type, int32_t difficulty, int32_t tag, int32_t timeFilter,
                                           int32_t sort, const GameUtils::SystemTime& since)
{
    KZ_LOG_INFO("Enumerate tracks params: \n mode: %d \n difficulty: %d \n time: %d \n sort: %d \n tag: %d \n", type,
                difficulty, timeFilter, sort, tag);
    auto* query = new kz::online::UGCSearchQuery();
    query->flags = SharingManager::typeToFlag(type) | SharingManager::difficultyToFlag(difficulty);
    query->year = since.year;
    query->month = since.month;
    query->dayOfWeek = since.dayOfWeek;
    query->day = since.day;
    query->hour = since.hour;
    query->minute = since.minute;
    query->second = since.second;
    query->sort = sort == 1 ? 1 : 0;
    query->tag = SharingManager::tagToDescriptor(tag);
    return query;
}

void logConvertedQuery(const kz::online::UGCSearchQuery& query)
{
    KZ_LOG_INFO("Enumerate tracks params after conversion: \n flags: %d \n author: %u \n sort: %d \n tag: %d \n",
                static_cast<int32_t>(query.flags), static_cast<uint32_t>(query.authorId), query.sort, query.tag);
}

} // namespace

void SharingManager::enumerateTracks(const int32_t& type, const int32_t& difficulty, const int32_t& tag,
                                     const uint64_t& author, int32_t timeFilter, int32_t sort)
{
    // The busy flag has to be tested first: a failed connection check runs completeSearch, which
    // would clear the flag and the results count while another search is still under way.
    if (m_searchBusy != 0 || !connectionCheck(Client::UGCTaskEnumerateContent))
        return;
    kz::online::UGCSearchQuery* query =
        parameterQuery(type, difficulty, tag, timeFilter, sort, searchWindowStart(timeFilter));
    query->authorId = author;
    logConvertedQuery(*query);
    startSearch(query);
}

void SharingManager::enumerateTracks(const int32_t& type, const int32_t& difficulty, const int32_t& tag,
                                     const kz::String& authorName, int32_t timeFilter, int32_t sort,
                                     const kz::String& name)
{
    // The same order as in the search by author id, and for the same reason.
    if (m_searchBusy != 0 || !connectionCheck(Client::UGCTaskEnumerateContent))
        return;
    kz::online::UGCSearchQuery* query =
        parameterQuery(type, difficulty, tag, timeFilter, sort, searchWindowStart(timeFilter));
    query->authorName = authorName;
    // An empty name leaves the search by name off, so the other filters alone decide.
    if (!name.isEmpty()) {
        query->searchByName = 1;
        query->trackName = name;
    }
    logConvertedQuery(*query);
    startSearch(query);
}

void SharingManager::completeSearch(const Result& result)
{
    // Cleared before anything is sent, so that another search can start from here on, whether this
    // one failed or not.
    m_searchBusy = 0;
    if (result.error != 0) {
        m_searchCount = 0;
        FlashCallBacks::sendUserTrackOnlineSearchResults(0, nullptr, false, 0, &m_feedTopicNames);
        return;
    }
    // The count comes from the back end: never past the results array.
    m_searchCount = static_cast<int32_t>(std::min<uint64_t>(result.value, kSearchCapacity));
    // The records are decoded exactly once, here in the results array, which findMetadata reads
    // later.
    for (int32_t i = 0; i < m_searchCount; ++i)
        decode(m_searchResults[i], false);
    FlashCallBacks::sendUserTrackOnlineSearchResults(m_searchCount, m_searchResults.get(), false, 0, &m_feedTopicNames);
}

int32_t SharingManager::titleStorageFeedCount() const
{
    return m_titleStorage != nullptr ? m_titleStorage->getUGC().feeds.getCount() : 0;
}

const kz::online::UGCFeedDefinitions* SharingManager::feedDefinitions()
{
    // The list is rebuilt for each request and kept in a member, because the client gets a pointer
    // to it. Its entries borrow the title storage's track id arrays, so those must stay in place
    // while the request runs.
    m_feedDefinitions.clear();
    if (m_titleStorage == nullptr)
        return &m_feedDefinitions;
    for (const TMSUGCFeed& feed : m_titleStorage->getUGC().feeds) {
        kz::online::UGCFeedDefinition definition;
        definition.iconId = feed.gfx;
        definition.feedIndex = feed.index;
        definition.displayName = feed.displayName;
        definition.days = feed.time;
        definition.sort = feed.sort;
        definition.gameType = feed.gameType;
        definition.listedCount = feed.trackIds.getCount();
        definition.listed = feed.trackIds.getData();
        definition.nameKey = feed.name;
        m_feedDefinitions.pushBack(definition);
    }
    return &m_feedDefinitions;
}

// Feed -1 asks for the list of topics and goes to the back end each time. A numbered feed is
// served from the cache if it holds items, is younger than kFeedFreshSeconds and still exists in
// the title storage; an empty cached feed is therefore requested again. An id outside the cache
// shows feed 0 from the cache.
void SharingManager::getFeeds(int32_t feedId)
{
    KZ_LOG_INFO("FeedID: %d\n", feedId);
    if (!connectionCheck(Client::UGCTaskGetFeeds))
        return;
    if (connectionCheck(Client::UGCTaskCheckAdminStatus) && m_adminStatus == kAdminUnknown)
        client()->checkAdminStatus(this);
    if (feedId < -1 || feedId >= kFeedCacheSize) {
        sendFeedToUI(0);
    } else if (feedId != -1 && m_feedCache[feedId].count != 0 &&
               nowSeconds() < m_feedCache[feedId].cachedAt + kFeedFreshSeconds && feedId < titleStorageFeedCount()) {
        KZ_LOG_INFO("Getting feed data from cache \n");
        sendFeedToUI(feedId);
    } else {
        client()->getFeeds(m_feedItems.get(), kFeedCapacity, &m_feedTopicNames, feedDefinitions(), feedId, this);
    }
    m_telemetry.setUsageState(2);
}

// Copies the cached records into m_feedItems and decodes the copies. The cache keeps the undecoded
// form, so the same entry can be sent again without being decoded twice.
void SharingManager::sendFeedToUI(int32_t feedId)
{
    if (feedId < 0 || feedId >= kFeedCacheSize)
        return;
    const FeedCacheEntry& entry = m_feedCache[feedId];
    m_feedCount = entry.count;
    for (int32_t i = 0; i < m_feedCount; ++i) {
        m_feedItems[i] = entry.items[i];
        decode(m_feedItems[i], false);
    }
    KZ_LOG_INFO("Sending feed items.\n");
    FlashCallBacks::onlineFeedLoaded(feedId, m_feedItems.get(), m_feedCount);
}

void SharingManager::completeFeeds(const Result& result)
{
    // The completion says which feed it belongs to; -1 is the topic list.
    const int32_t feedId = result.value3;
    if (result.error != 0 || feedId < -1 || feedId >= kFeedCacheSize) {
        // A failure, or a feed id no request of ours carries: nothing is stored.
        m_feedCount = 0;
        FlashCallBacks::sendUserTrackOnlineSearchResults(0, m_feedItems.get(), true, 0, &m_feedTopicNames);
        return;
    }
    // The counts come from the back end: never past the items array or the topic names.
    m_feedCount = static_cast<int32_t>(std::min<uint64_t>(result.value, kFeedCapacity));
    m_feedTopicCount = static_cast<int32_t>(result.value2);
    if (feedId >= 0) {
        // Stored before any decoding, as sendFeedToUI expects; that call then copies the records
        // back and decodes them.
        FeedCacheEntry& entry = m_feedCache[feedId];
        entry.count = m_feedCount;
        for (int32_t i = 0; i < m_feedCount; ++i)
            entry.items[i] = m_feedItems[i];
        entry.cachedAt = nowSeconds();
        sendFeedToUI(feedId);
        return;
    }
    // Topic records skip the cache, so they are decoded directly in the items array.
    for (int32_t i = 0; i < m_feedCount; ++i)
        decode(m_feedItems[i], true);
    KZ_LOG_INFO("Sending feed topics.\n");
    FlashCallBacks::sendUserTrackOnlineSearchResults(m_feedCount, m_feedItems.get(), true, m_feedTopicCount,
                                                     &m_feedTopicNames);
}

void SharingManager::getFeedNames(kz::String (&names)[kFeedNameCount]) const
{
    for (int32_t i = 0; i < kFeedNameCount; ++i)
        names[i] = TMSUGC::localisedName(kz::String(kFeedNameKeys[i]));
}

// Looks through the last search results first and then the feed items, up to their current counts.
// The pointer leads into those arrays, so the next search or feed overwrites what it points to.
// Null means that neither list has the id.
const SharingManager::Metadata* SharingManager::findMetadata(uint64_t onlineId) const
{
    for (int32_t i = 0; i < m_searchCount; ++i)
        if (m_searchResults[i].contentId == onlineId)
            return &m_searchResults[i];
    for (int32_t i = 0; i < m_feedCount; ++i)
        if (m_feedItems[i].contentId == onlineId)
            return &m_feedItems[i];
    return nullptr;
}

// ---- Scores of user tracks ---------------------------------------------------------------------

SharingManager::ScoreBlob SharingManager::buildScoreBlob(uint8_t* buffer, uint32_t capacity, const ScoreRun& run,
                                                         const uint8_t* ghost, uint32_t ghostSize,
                                                         const uint8_t* replay, uint32_t replaySize)
{
    // Lays a run out as one blob. An ordinary run has a version byte, four bytes of country, the
    // ghost, a flag byte and perhaps the replay; a skill game has version, country, flag byte,
    // eight bytes of score and perhaps the replay. A returned size of 0 means that nothing usable
    // was written.
    ScoreBlob blob;
    // Skill games carry no ghost, and a size without data counts as none, so the header size below
    // matches what gets written.
    if (ghost == nullptr || run.skillGame)
        ghostSize = 0;
    // Version, country, then the ghost and the flag byte, or the flag byte and the skill score.
    const uint64_t header = run.skillGame ? 14 : 6 + static_cast<uint64_t>(ghostSize);
    // The sum is made in 64 bits, so a huge ghost size cannot wrap round and pass the test. A
    // ghost of 240 bytes needs 1 + 4 + 240 + 1 = 246 bytes; a skill game needs 1 + 4 + 1 + 8 = 14.
    if (buffer == nullptr || header > capacity)
        return blob;
    // The replay goes along when it is below kFullReplayLimit; a multi-controller run is exempt
    // from that limit and is bounded just by the buffer.
    blob.fullReplay = replay != nullptr && replaySize > 0 && (replaySize < kFullReplayLimit || run.multiController);
    if (blob.fullReplay && header + replaySize > capacity) {
        KZ_LOG_WARNING("Score blob with a replay of %u bytes does not fit %u bytes: sent without it\n", replaySize,
                       capacity);
        // This must be settled before the flag byte is written, because the byte tells the reader
        // whether a replay follows.
        blob.fullReplay = false;
    }
    kz::ByteWriter out(buffer, static_cast<int>(capacity));
    out.u8(run.skillGame ? kSkillScoreBlobVersion : kScoreBlobVersion).u32(run.country);
    if (run.skillGame) {
        out.u8(blob.fullReplay ? 1 : 0).u64(run.skillScore);
    } else {
        if (ghostSize > 0)
            out.bytes(ghost, static_cast<int>(ghostSize));
        out.u8(blob.fullReplay ? 1 : 0);
    }
    if (blob.fullReplay)
        out.bytes(replay, static_cast<int>(replaySize));
    if (!out.ok())
        return ScoreBlob();
    blob.size = static_cast<uint32_t>(out.position());
    // Score formats, replay flag and country are ORed into one word, which relies on their using
    // different bits.
    blob.descriptor = run.scoreFormats | (blob.fullReplay ? kDescriptorFullReplay : 0) | run.country;
    return blob;
}

void SharingManager::requestMyScore(uint64_t onlineId)
{
    // A score that is already cached is not requested again; addScore and scoreReceived keep the
    // entry current.
    if (m_scoreCache.contains(onlineId))
        return;
    if (Client* sharing = client())
        sharing->getScore(onlineId, this);
}

bool SharingManager::isBetterThanCachedScore(uint64_t onlineId, uint64_t packedScore) const
{
    // A track without a cached score counts as 0, so any score above 0 is better. An equal score
    // is not.
    const uint64_t* cached = m_scoreCache.find(onlineId);
    return packedScore > (cached != nullptr ? *cached : 0);
}

// Sends a finished run to the track's online leaderboard. It collects the run, packs ghost and
// replay into m_scoreBuffer, puts the result into the local boards and the score cache, and then
// gives the blob to the client. The completion reaches scoreAdded, which depends on the creator id
// stored here.
void SharingManager::addScore(const ScoreSubmission& submission)
{
    if (!connectionCheck(Client::UGCTaskAddScore))
        return;
    // An empty record stands in when there is no content state; it has to live as long as the
    // reference below.
    const TrackMetadata none;
    const TrackMetadata& metadata = m_userContent != nullptr ? m_userContent->getLocalMetadata() : none;
    m_scoreCreatorId = metadata.creatorId;
    // The metadata's extra id is the track's hash: a track that carries one is not scored online.
    KZ_LOG_INFO("addScore, onlineId: %llu, calculated hash: %llu, metadata hash: %llu \n",
                static_cast<unsigned long long>(submission.onlineId), 0ull,
                static_cast<unsigned long long>(metadata.extraId));
    if (metadata.extraId != 0) {
        KZ_LOG_INFO("Hash fail \n");
        return;
    }
    KZ_LOG_INFO("Hash ok \n");

    ScoreRun run;
    scoreRun(run);
    // The replay container of the run's recording, as the track files store it.
    kz::MemoryStream container(static_cast<int>(run.recordingSize) + 16, true, 0);
    // Remains 0 if the container cannot be written, and the score is then sent without a replay.
    uint32_t replaySize = 0;
    if (TrackLoader::saveReplay(container, run.recording, run.recordingSize) == TrackLoader::kOk)
        replaySize = static_cast<uint32_t>(container.getSize());
    if (run.skillGame) {
        KZ_LOG_INFO("Skillgame Score Decimal: %llu\n", static_cast<unsigned long long>(run.skillScore));
        KZ_LOG_INFO("Skillgame Score Hex    : %X\n", static_cast<unsigned>(run.skillScore));
    } else if (submission.ghost != nullptr) {
        // Logs at most 30 whole words and skips a partial one: a ghost of 100 bytes gives 12,
        // since the thirteenth would need 104. memcpy is used because the ghost bytes need not be
        // aligned for 64-bit reads.
        for (uint32_t word = 0; word < 30 && (word + 1) * 8 <= submission.ghostSize; ++word) {
            uint64_t value = 0;
            std::memcpy(&value, submission.ghost + word * 8, sizeof(value));
            KZ_LOG_INFO("UPDATA: %llx\n", static_cast<unsigned long long>(value));
        }
    }
    const ScoreBlob blob = buildScoreBlob(m_scoreBuffer.get(), kTransferBufferSize, run, submission.ghost,
                                          submission.ghostSize, container.getData(), replaySize);
    KZ_LOG_INFO("Replay size: %d\n", static_cast<int>(replaySize));
    KZ_LOG_INFO("Is full replay: %d\n", blob.fullReplay ? 1 : 0);
    if (blob.size == 0) {
        KZ_LOG_ERROR("Score blob of a ghost of %u bytes does not fit: score not sent\n", submission.ghostSize);
        return;
    }
    // The set and the buffer it points to are members, so they outlast this call while the client
    // sends them. A score uses slot 0 alone.
    m_scoreBlobs = Pallastre::UGCBlobSet();
    m_scoreBlobs.count = 1;
    m_scoreBlobs.blobs[0] = m_scoreBuffer.get();
    m_scoreBlobs.sizes[0] = static_cast<int32_t>(blob.size);
    KZ_LOG_INFO("Descriptor replay bit: %d\n", (blob.descriptor & kDescriptorFullReplay) != 0 ? 1 : 0);

    // The blob read back into a row, as a downloaded one is, and the row into the boards.
    auto row = std::make_unique<UserTrackLeaderboardEntry>();
    if (Client* sharing = client())
        sharing->sendReplay(m_scoreBuffer.get(), blob.size, row.get());
    // Putting the row into the boards now lets them show the run without waiting for the back
    // end's answer.
    m_leaderboards->injectScoreToCache(submission.onlineId, submission.runningId, submission.packedScore,
                                       blob.descriptor, run.skillGame ? run.skillScore : 0, *row);
    // The cache takes the new score at the time of sending, not on completion, so
    // isBetterThanCachedScore compares later runs with this one right away.
    m_scoreCache.erase(submission.onlineId);
    m_scoreCache.insert(submission.onlineId, submission.packedScore);
    m_sentScores.packedScore = submission.packedScore;
    m_sentScores.replayBytes = blob.fullReplay ? replaySize : 0;
    if (Client* sharing = client())
        sharing->addScore(metadata.leaderboardId, submission.packedScore, blob.descriptor, &m_scoreBlobs, this);
    KZ_LOG_INFO("Leaderboard ID for sent result: %lld\n", static_cast<long long>(metadata.leaderboardId));
    KZ_LOG_INFO("Running id for cleared track: %d\n", static_cast<int>(submission.runningId));
}

void SharingManager::scoreRun(ScoreRun& run) const
{
    // Starts from an empty run, so without a game the caller gets zeros, and without a recorder no
    // recording.
    run = ScoreRun();
    GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return;
    run.country = game->m_statisticsTag;
    const IGameMode* mode =
        game->m_pGameModeSupport != nullptr ? game->m_pGameModeSupport->getCurrentGameMode() : nullptr;
    run.scoreFormats = ScoreMetaDataBitPacker::pack(mode);
    if (mode != nullptr && mode->getModeId() == IGameMode::SkillGame) {
        run.skillGame = true;
        // The mode's score is cut to 32 bits before it goes into the wider field.
        run.skillScore = static_cast<uint32_t>(mode->getScoreValue(0));
    }
    // This flag also lifts the replay size limit in buildScoreBlob.
    run.multiController = game->m_pTrack != nullptr && game->m_pTrack->isMultiControllerTrack();
    if (const UserInputRecorder* recorder = game->m_pUserInputRecorder) {
        run.recording = recorder->getCompressed();
        run.recordingSize = static_cast<uint32_t>(std::max(recorder->getCompressedSize(), 0));
    }
}

// Returns 0 when nobody is signed in, and callers treat 0 as having no user.
uint64_t SharingManager::signedInUserId() const
{
    const user_track_menu::CurrentPlayer me = user_track_menu::currentPlayer();
    return me.signedIn ? me.id : 0;
}

void SharingManager::unlockAchievement(int32_t index)
{
    VelbyWrapper::unlockIfRunning(index);
}

// ---- Downloading another player's track ---------------------------------------------------------

namespace {

// An id with all 64 bits set means that there is no track to download; downloadTrack answers it
// with error 1.
constexpr uint64_t kNoOnlineId = ~0ull;
// The creation time in a track file's header (game clock seconds).
constexpr uint32_t kTrackCreatedTimeOffset = 17;
// The save-new job's results that the storage device check answers.
constexpr int32_t kSaveResultDeviceFirst = 1;
// Save results 1 to 3 are reported as a storage device problem, 4 as missing room; see trackSaved
// for the codes the menus get.
constexpr int32_t kSaveResultDeviceLast = 3;
constexpr int32_t kSaveResultNoRoom = 4;
constexpr int32_t kDownloadDeviceCode = 6;
constexpr uint16_t kDownloadSavingIndicator = 4;

void resetPendingSave(UserTrackSaveInfo* save)
{
    if (save != nullptr)
        save->clear();
}

} // namespace

void SharingManager::answerDownload(bool success, int32_t runningId, int32_t error, bool deviceCheck,
                                    int32_t deviceCode)
{
    FlashCallBacks::userTrackDownloadCompleted(success, runningId, error, deviceCheck, deviceCode, 1);
}

// A transfer holds the shared members from its start until its last answer. A cancelled download
// counts too, because the client may still write into the buffers until its completion arrives,
// and so does a downloaded track whose save has not finished.
bool SharingManager::isTransferBusy() const
{
    return m_uploadStage != kUploadIdle || m_downloadActive != 0 || m_downloadCancelled != 0 || m_waitingForSave != 0;
}

void SharingManager::downloadTrack(uint64_t onlineId)
{
    // One transfer at a time: a second transfer would write over the buffers of the first.
    if (isTransferBusy()) {
        // The menus get code 4, the same as for a download that failed, and the running transfer
        // is left alone.
        answerDownload(false, 0, 4);
        return;
    }
    if (!connectionCheck(Client::UGCTaskDownloadContent))
        return;
    resetPendingSave(pendingSave());
    // The first check that fails decides the code: 1 for no id, 2 for a track already stored
    // locally, 5 for too little storage. Nothing has been requested by then, so no cleanup is
    // needed.
    int32_t error = 0;
    if (onlineId == kNoOnlineId)
        error = 1;
    else if (findLocalTrack(onlineId) != 0)
        error = 2;
    if (error == 0) {
        KZ_LOG_INFO("Initial Save estimated sizes %d estimated %d\n", static_cast<int32_t>(kDownloadEstimateBytes),
                    static_cast<int32_t>(kDownloadEstimateBytes));
        if (!hasStorageFor(kDownloadEstimateBytes))
            error = 5;
    }
    if (error != 0) {
        answerDownload(false, 0, error);
        return;
    }
    std::memset(m_transferBuffer.get(), 0, kTransferBufferSize);
    m_transfer = Pallastre::UGCBlobSet();
    // Slot 0 is the track, slot 1 the replay and slot 2 the screenshot. Each size is the room
    // available in its buffer.
    m_transfer.count = 3;
    m_transfer.blobs[0] = m_transferBuffer.get();
    m_transfer.sizes[0] = static_cast<int32_t>(kTransferBufferSize);
    GameBase* game = GameBase::getInstance();
    if (UserInputRecorder* recorder = game != nullptr ? game->m_pUserInputRecorder : nullptr) {
        // The replay lands directly in the recorder's compressed buffer and so replaces the
        // recording held there. Without a recorder the slot keeps its default.
        m_transfer.blobs[1] = recorder->getCompressed();
        m_transfer.sizes[1] = UserInputRecorder::kCompressedCapacity;
    }
    m_transfer.blobs[2] = m_screenshotBuffer.get();
    m_transfer.sizes[2] = kScreenshotBufferSize;
    m_transferMetadata = Metadata();
    // Set before the request, so that the completion finds a download in flight even if it comes
    // during the call.
    m_downloadActive = 1;
    if (Client* sharing = client())
        sharing->downloadContent(onlineId, &m_transferMetadata, &m_transfer, this);
}

void SharingManager::cancelDownload()
{
    // The request is not stopped, its result is just dropped on arrival. Without an active
    // download the flag stays clear, since no completion would come to reset it and isTransferBusy
    // would block further transfers.
    if (m_downloadActive != 0)
        m_downloadCancelled = 1;
}

void SharingManager::saveDownloadedTrack()
{
    // The download task replaced the capacities by the sizes it received.
    const auto trackSize = static_cast<uint32_t>(std::max(m_transfer.sizes[0], 0));
    const auto replaySize = static_cast<uint32_t>(std::max(m_transfer.sizes[1], 0));
    const auto screenshotSize = static_cast<uint32_t>(std::max(m_transfer.sizes[2], 0));
    KZ_LOG_INFO("TrackSize: %u, replaySize: %u, screenshotSize: %u \n", trackSize, replaySize, screenshotSize);
    // A track of 40000, a replay of 12000 and a screenshot of 30000 bytes ask for 82000 bytes plus
    // kSaveEstimateBytes.
    const uint32_t estimate = trackSize + replaySize + screenshotSize + kSaveEstimateBytes;
    KZ_LOG_INFO("Initial Save estimated sizes %d estimated %d\n", static_cast<int32_t>(estimate),
                static_cast<int32_t>(estimate));
    if (!hasStorageFor(estimate)) {
        answerDownload(false, 0, 5);
        return;
    }
    // From here the received sizes are checked against the buffers before anything is copied. The
    // creation time sits at bytes 17 to 20, so a track needs at least 21 bytes.
    UserTrackSaveInfo* save = pendingSave();
    TrackLoader* loader = trackLoader();
    // The download task never hands over more than the buffers hold; a track too small for its
    // header is not a track.
    if (save == nullptr || trackSize > kTransferBufferSize || trackSize < kTrackCreatedTimeOffset + 4 ||
        screenshotSize > static_cast<uint32_t>(kScreenshotBufferSize)) {
        answerDownload(false, 0, 4);
        return;
    }
    TrackMetadata& metadata = save->metadata;
    if (loader != nullptr) {
        // The loader reads from its own buffer, so the track is copied there before
        // loadDownloadedTrack is called; the transfer buffer keeps the data as it was received.
        std::memcpy(loader->getTrackBuffer(), m_transferBuffer.get(), trackSize);
        loader->setTrackBufferLength(static_cast<int>(trackSize));
    }
    if (!loadDownloadedTrack(flagsToType(m_transferMetadata.flags), metadata)) {
        KZ_LOG_INFO("Downloaded track does not load \n");
        answerDownload(false, 0, 4);
        return;
    }
    // The save information borrows the recorder's buffer and the screenshot buffer and copies
    // neither. They must stay unchanged until the save is done, which m_waitingForSave ensures by
    // keeping isTransferBusy true.
    save->replay = replaySize != 0 ? m_transfer.blobs[1] : nullptr;
    save->replayLength = replaySize;
    m_screenshotSize = static_cast<int32_t>(screenshotSize);
    save->thumbnail = m_screenshotBuffer.get();
    save->thumbnailLength = screenshotSize;
    KZ_LOG_INFO("Saving track, screenshot size: %d \n", m_screenshotSize);
    // The data was uploaded before the back end settled the track's id: the saved copy names the
    // record's. The record carries no parent id: the loaded track keeps the one its data names, and
    // a first upload's data, which names none, is its own parent.
    if (loader != nullptr) {
        const uint64_t contentId = m_transferMetadata.contentId;
        // The loader's own field and the bytes in its buffer are both set, so that the two agree;
        // the bytes are written only if the track is long enough to contain them.
        loader->setPallastreId(contentId);
        if (trackSize >= kTrackOnlineIdOffset + 8)
            kz::ByteWriter(loader->getTrackBuffer() + kTrackOnlineIdOffset, 8).u64(contentId);
        if (trackSize >= kTrackParentIdOffset + 8 &&
            kz::ByteReader(loader->getTrackBuffer() + kTrackParentIdOffset, 8).u64() == 0) {
            // With content id 500 and a stored parent of 0 the parent becomes 500, while a stored
            // parent of 320 is left as it is.
            loader->setParentId(contentId);
            kz::ByteWriter(loader->getTrackBuffer() + kTrackParentIdOffset, 8).u64(contentId);
        }
    }
    // The track's own medal scores and description stay; the rest comes from the online record.
    int32_t medals[TrackMetadata::kMedalCount][2];
    // Set aside here, because recordToMetadata is given the whole metadata, and copied back
    // straight after it.
    std::memcpy(medals, metadata.medalLimits, sizeof(medals));
    char description[sizeof(metadata.description)];
    std::memcpy(description, metadata.description, sizeof(description));
    const uint32_t now = nowSeconds();
    recordToMetadata(m_transferMetadata, now, metadata);
    std::memcpy(metadata.medalLimits, medals, sizeof(medals));
    std::memcpy(metadata.description, description, sizeof(description));
    // Read from the data as received, so the saved track keeps its own creation time and not the
    // time of the download.
    save->creationTime = kz::ByteReader(m_transferBuffer.get() + kTrackCreatedTimeOffset, 4).u32();
    KZ_LOG_INFO("Created date: %u, now: %u \n", save->creationTime, now);
    KZ_LOG_INFO("Saving track, type: %d, difficulty: %d, worldId: %d\n", metadata.type, metadata.difficulty,
                metadata.worldId);
    KZ_LOG_INFO("Medal scores for loaded track:\n");
    for (int i = 0; i < TrackMetadata::kMedalCount; ++i)
        KZ_LOG_INFO(" score %d: %d %d\n", i, metadata.medalLimits[i][0], metadata.medalLimits[i][1]);
    KZ_LOG_INFO("saveTrack, hash: %llu \n", static_cast<unsigned long long>(metadata.extraId));
    addLatestDownload(m_transferMetadata.contentId);
    FlashCallBacks::showSavingIndicator(kDownloadSavingIndicator, false, false);
    // trackSaved ignores any result while this is 0, so it has to be set before the save starts.
    m_waitingForSave = 1;
    if (!startSaveNew(m_transferMetadata.name)) {
        // Nothing would ever answer: the menus hear the failure now.
        m_waitingForSave = 0;
        FlashCallBacks::hideSavingIndicator(kDownloadSavingIndicator);
        answerDownload(false, 0, 3);
        return;
    }
    FlashCallBacks::hideSavingIndicator(kDownloadSavingIndicator);
}

// Ends a download once its save is done; saves that no download waits for are ignored. Result 0 is
// success. Results 1 to 3 are answered with code 5 and the device check, 4 with code 6, and
// anything else with code 3. Clearing the flag first frees the transfer members.
void SharingManager::trackSaved(uint16_t runningId, int32_t result)
{
    if (m_waitingForSave == 0)
        return;
    m_waitingForSave = 0;
    KZ_LOG_INFO("SharingManager::trackSaved, runningId: %u \n", static_cast<unsigned>(runningId));
    if (result == 0)
        answerDownload(true, runningId, 0);
    else if (result >= kSaveResultDeviceFirst && result <= kSaveResultDeviceLast)
        answerDownload(false, runningId, 5, true, kDownloadDeviceCode);
    else if (result == kSaveResultNoRoom)
        answerDownload(false, runningId, 6);
    else
        answerDownload(false, runningId, 3);
}

// Returns 0 when the track is not stored locally or there is no track manager.
uint16_t SharingManager::findLocalTrack(uint64_t onlineId)
{
    return m_userTracks != nullptr ? m_userTracks->findTrack(onlineId) : 0;
}

UserTrackSaveInfo* SharingManager::pendingSave()
{
    return m_userTracks != nullptr ? &m_userTracks->getSaveInfo() : nullptr;
}

void SharingManager::addLatestDownload(uint64_t onlineId)
{
    if (m_userTracks != nullptr)
        m_userTracks->addLatestDownload(onlineId);
}

bool SharingManager::startSaveNew(const kz::String& name)
{
    return m_userTracks != nullptr && m_userTracks->startSaveNew(name);
}

// Without a storage device manager the space counts as sufficient. The required space is worked
// out by the manager from the byte count, so it may differ from the plain number.
bool SharingManager::hasStorageFor(uint32_t bytes)
{
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    return devices == nullptr || devices->hasFreeSpace(devices->getRequiredSpace(bytes, 1));
}

TrackLoader* SharingManager::trackLoader() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrackLoader : nullptr;
}

// Loads the track from the loader's buffer into the running world and takes the medal limits and
// description from its settings. It returns false without a loader or a world, or when the data is
// refused. The caller must have filled the loader's buffer and its length before.
bool SharingManager::loadDownloadedTrack(int32_t gameMode, TrackMetadata& metadata)
{
    GameBase* game = GameBase::getInstance();
    TrackLoader* loader = trackLoader();
    Track* world = game != nullptr ? game->m_pTrack : nullptr;
    if (loader == nullptr || world == nullptr)
        return false;
    // The world is given the mode and set up for one player before the loader works on it.
    world->setGameMode(gameMode);
    world->setTrackReference(true, 0);
    world->initSinglePlayer();
    // Data the dry run refuses leaves the running track as it is; good data replaces what it holds.
    int loaded = loader->loadTrackFromBuffer(true);
    if (loaded == TrackLoader::kOk) {
        world->clearTrack();
        loaded = loader->loadTrackFromBuffer(false);
    }
    // The state is reset after a refused load as well, since the setup above has already touched
    // the world.
    world->setState(Track::StateNone);
    if (loaded != TrackLoader::kOk)
        return false;
    // The settings belong to the new track only after a successful load, so they are read no
    // earlier.
    const TrackSettings& settings = world->getSettings();
    for (int medal = 0; medal < TrackMetadata::kMedalCount; ++medal) {
        metadata.medalLimits[medal][0] = settings.getMedalLimit(medal, TrackSettings::ScorePrimary);
        metadata.medalLimits[medal][1] = settings.getMedalLimit(medal, TrackSettings::ScoreSecondary);
    }
    const kz::String description = settings.getDescription();
    // A longer description is cut so that the closing zero still fits into the fixed field.
    const size_t length = std::min<size_t>(description.getLength(), sizeof(metadata.description) - 1);
    std::memcpy(metadata.description, description.getData(), length);
    metadata.description[length] = '\0';
    return true;
}

// ---- Uploading one of the player's tracks -------------------------------------------------------

bool SharingManager::writeTrackIds(uint8_t* track, uint32_t size, uint64_t authorId, uint64_t onlineId,
                                   uint64_t parentId)
{
    // Either all three ids are written or none: a track too short to hold the parent id is left
    // untouched.
    if (track == nullptr || size < kTrackParentIdOffset + 8)
        return false;
    kz::ByteWriter(track + kTrackAuthorOffset, 8).u64(authorId);
    kz::ByteWriter(track + kTrackOnlineIdOffset, 8).u64(onlineId);
    kz::ByteWriter(track + kTrackParentIdOffset, 8).u64(parentId);
    return true;
}

int32_t SharingManager::copyScreenshotToPixelBuffer()
{
    // The blob begins with its own total size in four bytes, which is how its length is known
    // here.
    const uint8_t* blob = editorScreenshotBlob();
    uint32_t size = 0;
    if (blob != nullptr)
        std::memcpy(&size, blob, sizeof(size));
    KZ_LOG_INFO("Screenshot size %d\n", static_cast<int32_t>(size));
    // A picture that is too large is dropped as a whole, because a cut JPEG would be useless; the
    // upload then goes on without a screenshot.
    if (size > kMaxUploadScreenshot) {
        KZ_LOG_INFO("over max screenshot size, size: %u \n", size);
        size = 0;
    }
    if (size != 0)
        std::memcpy(m_screenshotBuffer.get(), blob, size);
    m_screenshotSize = static_cast<int32_t>(size);
    return m_screenshotSize;
}

void SharingManager::cancelUpload()
{
    // Just marks the cancel. The stage under way runs to its answer, and enterUploadStage then
    // ends the upload without a message, which is why the saving indicator is hidden here.
    m_uploadCancelled = 1;
    FlashCallBacks::hideSavingIndicator(kUploadSavingIndicator);
}

namespace {

// The text kinds of the word filter's request, as the refusal's mask names them.
constexpr uint8_t kTextName = 1;
constexpr uint8_t kTextDescription = 2;
constexpr uint8_t kTextInstructions = 4;
// The upload's answers besides success and the general failure.
constexpr int32_t kUploadNoRecord = 1;
constexpr int32_t kUploadNotAuthor = 2;
constexpr int32_t kUploadResaveFailed = 3;
constexpr int32_t kUploadRefusedText = 4;

// Answers with a specific code. The mask matters for refused texts, where it names the kinds that
// failed.
void answerUpload(int32_t code, uint32_t mask = 0)
{
    FlashCallBacks::uploadCompleted(false, code, mask);
}

} // namespace

// First stage of an upload: checks that the player may upload the track in the loader, fills the
// online record and the save information from it, and sends its texts to the word filter. The
// stage stays idle until that request, so the earlier returns need not reset it. Type and
// difficulty are taken from the track's own record; the arguments of those names appear just in
// the log.
void SharingManager::uploadTrack(int32_t id, const kz::String& name, const int32_t& type, const int32_t& difficulty,
                                 const int32_t* tags, int32_t tagCount, const uint8_t& visibility)
{
    // The upper 16 bits are the running id: 0x00120003 gives 0x12 = 18, and the low byte 3 goes
    // into m_uploadTag.
    const auto runningId = static_cast<uint16_t>(static_cast<uint32_t>(id) >> 16);
    // A cancel that came while no stage waited belongs to no upload: it would refuse every later one.
    if (m_uploadCancelled != 0 && m_uploadStage == kUploadIdle) {
        KZ_LOG_INFO("Upload cancel without an upload cleared \n");
        m_uploadCancelled = 0;
    }
    // One transfer at a time: the stages share the transfer members and the track loader's data.
    if (m_uploadCancelled != 0 || isTransferBusy()) {
        answerUploadFailed();
        return;
    }
    const uint64_t me = signedInUserId();
    if (me == 0) {
        answerUpload(kUploadNotAuthor);
        return;
    }
    FlashCallBacks::showSavingIndicator(kUploadSavingIndicator, false, false);
    // Offline the check's failed completion has answered already; the menus hear it twice.
    if (!connectionCheck(Client::UGCTaskCreateContent)) {
        answerUploadFailed();
        return;
    }
    UserTrackSaveInfo* save = pendingSave();
    // Cleared before it is filled, so nothing from an earlier save gets into this one.
    resetPendingSave(save);
    // Points into the loader's buffer and copies nothing, so the track must stay loaded until the
    // upload has finished.
    UploadSource source;
    const bool haveSource = readUploadSource(source);
    KZ_LOG_INFO("desc %s, instr %s\n", source.description.getData(), source.instructions.getData());
    const UserTrackInfo* info = uploadRecord(runningId);
    if (info == nullptr) {
        answerUpload(kUploadNoRecord);
        return;
    }
    if (!haveSource || save == nullptr || source.data == nullptr) {
        answerUploadFailed();
        return;
    }
    KZ_LOG_INFO(
        "Upload track parameters: \n id: %d \n name: %s \n mode: %d \n mode2: %d \n difficulty: %d \n tags: -- \n "
        "visibility: %d \n",
        id, name.getData(), type, static_cast<int32_t>(info->type), difficulty, static_cast<int32_t>(visibility));
    m_uploadRunningId = runningId;
    m_uploadTag = static_cast<uint8_t>(id & 0xFF);
    loadTrack(id);
    m_uploadTrackData = source.data;
    m_transferTrackSize = source.size;
    m_transferMetadata = Metadata();
    m_transferMetadata.name = name;
    m_transferMetadata.secondName = name;
    m_transferMetadata.flags = encodeTrackFlags(info->type, info->difficulty, info->world, 0, source.multiController);
    TrackMetadata& metadata = save->metadata;
    // Limits the count to 0 through TrackMetadata::kTagCount, so neither a negative nor an
    // oversized count reads or writes past the arrays.
    const int32_t given = std::max(0, std::min(tagCount, TrackMetadata::kTagCount));
    for (int32_t i = 0; i < TrackMetadata::kTagCount; ++i) {
        // A missing tag is -1 in the local metadata and descriptor 0 in the online record;
        // descriptorToTag turns that 0 into -1 again.
        const int32_t tag = i < given && tags != nullptr ? tags[i] : -1;
        if (i < given)
            KZ_LOG_INFO(" tag%d: %d \n", i, tag);
        m_transferMetadata.tags[i] = i < given ? tagToDescriptor(tag) : 0;
        metadata.tags[i] = tag;
    }
    const uint32_t now = nowSeconds();
    metadata.creatorId = me;
    metadata.createdDate = GameUtils::systemTimeToFileTime(utcNow());
    save->creationTime = now;
    metadata.difficulty = info->difficulty;
    metadata.type = info->type;
    metadata.worldId = info->world;
    KZ_LOG_INFO("Scoreformats %llx\n", static_cast<unsigned long long>(source.scoreFormats));
    metadata.scoreFormats = source.scoreFormats;
    m_transferMetadata.scoreFormats = source.scoreFormats;
    std::memcpy(metadata.medalLimits, source.medals, sizeof(metadata.medalLimits));
    const size_t length = std::min<size_t>(source.description.getLength(), sizeof(metadata.description) - 1);
    std::memcpy(metadata.description, source.description.getData(), length);
    metadata.description[length] = '\0';
    metadata.multiController = source.multiController ? 1 : 0;
    KZ_LOG_INFO("Multiconroller? %d\n", source.multiController ? 1 : 0);
    // The new creation time goes straight into the loader's bytes, which are the ones sent later;
    // a track under 21 bytes has no such field.
    if (m_transferTrackSize >= kTrackCreatedTimeOffset + 4)
        kz::ByteWriter(m_uploadTrackData + kTrackCreatedTimeOffset, 4).u32(now);
    KZ_LOG_INFO("Created date from buffer %d, from track uid %d \n", static_cast<int32_t>(now),
                static_cast<int32_t>(info->creationTime));
    // The author id in the track data has to be the signed-in user, so a track made by somebody
    // else is turned down.
    if (source.authorId != me) {
        answerUpload(kUploadNotAuthor);
        return;
    }
    m_uploadAuthorId = me;
    // The parent id as it was before any upload id is written. writeUploadIds runs twice and must
    // not take the id from its first run for a real parent.
    m_uploadParentBefore = source.parentId;
    if (name.isEmpty()) {
        answerUpload(kUploadRefusedText);
        return;
    }
    // The two arrays run in parallel, and empty texts are left out of both. Without a description
    // they hold the name and the instructions with kinds 1 and 4, so a refusal of the second text
    // is reported as 4.
    m_verifyStrings.clear();
    m_verifyKinds.clear();
    m_verifyStrings.pushBack(name);
    m_verifyKinds.pushBack(kTextName);
    if (!source.description.isEmpty()) {
        m_verifyStrings.pushBack(source.description);
        m_verifyKinds.pushBack(kTextDescription);
    }
    if (!source.instructions.isEmpty()) {
        m_verifyStrings.pushBack(source.instructions);
        m_verifyKinds.pushBack(kTextInstructions);
    }
    kz::system::WordFilter* filter = wordFilter();
    // Set before the request, because stringVerifyResults drops answers that arrive in any other
    // stage.
    m_uploadStage = kUploadVerifying;
    const int32_t request =
        filter != nullptr ? filter->verifyStrings(this, m_verifyStrings.getData(), m_verifyStrings.getCount()) : -1;
    if (request < 0) {
        // Nothing would ever answer: the upload ends here.
        KZ_LOG_WARNING("Word filter refused the upload's texts request \n");
        m_uploadStage = kUploadIdle;
        answerUploadFailed();
    }
}

// Called when the awaited answer of a stage has come. It puts the upload back to idle, so the
// caller must set the next stage itself before its next request. A pending cancel is used up here
// and returns false, on which the callers stop without an answer to the menus.
bool SharingManager::enterUploadStage()
{
    m_uploadStage = kUploadIdle;
    if (m_uploadCancelled == 0)
        return true;
    m_uploadCancelled = 0;
    KZ_LOG_INFO("Upload cancelled \n");
    return false;
}

// Common end for failed stages. It also works when no stage is waiting, as after a failed
// connection check, and then just answers the menus.
void SharingManager::failUploadStage(bool hideIndicator)
{
    // A failure of a cancelled stage ends the upload as silently as its success would.
    if (m_uploadStage != kUploadIdle && !enterUploadStage())
        return;
    m_uploadStage = kUploadIdle;
    if (hideIndicator)
        FlashCallBacks::hideSavingIndicator(kUploadSavingIndicator);
    answerUploadFailed();
}

void SharingManager::stringVerifyResults(const kz::Array<uint8_t>& results, int32_t requestId)
{
    if (m_uploadStage != kUploadVerifying) {
        KZ_LOG_INFO("Word filter answer %d without an upload waiting \n", requestId);
        return;
    }
    if (!enterUploadStage())
        return;
    KZ_LOG_INFO("String verify call returned\n");
    // An answer without any results says nothing about the texts, so it counts as a general
    // failure and not as a refusal.
    if (results.getCount() == 0) {
        answerUploadFailed();
        return;
    }
    // If the name and the instructions are refused, the mask is 1 | 4 = 5. A mask of 0 lets the
    // upload go on.
    uint32_t mask = 0;
    // A text the answer leaves out did not pass.
    for (int i = 0; i < m_verifyKinds.getCount(); ++i)
        if (i >= results.getCount() || results[i] == 0)
            mask |= m_verifyKinds[i];
    if (mask != 0) {
        answerUpload(kUploadRefusedText, mask);
        return;
    }
    continueUploadTrackAfterStringVerify();
}

void SharingManager::continueUploadTrackAfterStringVerify()
{
    KZ_LOG_INFO("Creating ugcid for file upload \n");
    Client* sharing = client();
    if (sharing == nullptr) {
        failUploadStage(true);
        return;
    }
    // Set before the call, since uploadTrackContinue accepts the new id in this stage alone.
    m_uploadStage = kUploadCreatingId;
    sharing->createUgcid(this);
}

// Prepares the shared members for the track that is already in the loader: it clears the transfer
// buffer and takes over the loader's length. Nothing is read from storage, and the id serves just
// the log.
void SharingManager::loadTrack(int32_t id)
{
    std::memset(m_transferBuffer.get(), 0, kTransferBufferSize);
    TrackLoader* loader = trackLoader();
    m_transferTrackSize = loader != nullptr ? static_cast<uint32_t>(std::max(loader->getTrackBufferLength(), 0)) : 0;
    KZ_LOG_INFO("SharingManager::loadTrack: %u \n", static_cast<uint32_t>(id) >> 16);
}

// Puts the online, parent and author ids into the data to be sent, and the first two into the
// loader's fields. A track without a parent becomes its own: with online id 500 an earlier parent
// of 0 gives 500, while an earlier parent of 320 stays 320.
void SharingManager::writeUploadIds(uint64_t onlineId)
{
    const uint64_t parentId = m_uploadParentBefore != 0 ? m_uploadParentBefore : onlineId;
    setLoaderIds(onlineId, parentId);
    writeTrackIds(m_uploadTrackData, m_transferTrackSize, m_uploadAuthorId, onlineId, parentId);
}

void SharingManager::uploadTrackContinue(uint32_t contentId)
{
    // An id that arrives in another stage is ignored, so a stray completion cannot restart the
    // sending.
    if (m_uploadStage != kUploadCreatingId) {
        KZ_LOG_INFO("Content id %u without an upload waiting \n", contentId);
        return;
    }
    if (!enterUploadStage())
        return;
    UserTrackSaveInfo* save = pendingSave();
    // The source is read again because time has passed since the first stage, and the stored
    // pointer is good only if the loader still uses the same buffer.
    UploadSource source;
    if (save == nullptr || !readUploadSource(source) || source.data != m_uploadTrackData) {
        // The track the upload read is no longer in the loader.
        answerUploadFailed();
        return;
    }
    // The back end's id is a signed 32-bit value.
    const auto onlineId = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(contentId)));
    // 42 stays 42, while 0xFFFFFFFF is extended by its sign to 64 set bits.
    m_transferMetadata.contentId = onlineId;
    save->metadata.onlineId = onlineId;
    KZ_LOG_INFO("Uploading file, track saved: \n pallastreId: %u \n parentId: %u \n filename: %s \n",
                static_cast<uint32_t>(onlineId),
                static_cast<uint32_t>(m_uploadParentBefore != 0 ? m_uploadParentBefore : onlineId),
                m_transferMetadata.name.getData());
    // Has to happen before the content is sent, because the transfer below points to these same
    // bytes.
    writeUploadIds(onlineId);
    m_transfer = Pallastre::UGCBlobSet();
    m_transfer.blobs[0] = m_uploadTrackData;
    m_transfer.sizes[0] = static_cast<int32_t>(m_transferTrackSize);
    // The replay goes into the local save alone. Slot 1 of the transfer stays empty, and the log
    // below gives its size as 0.
    save->replay = source.replay;
    save->replayLength = source.replay != nullptr ? source.replaySize : 0;
    const uint8_t* editorShot = editorScreenshotBlob();
    // Read for the log only, so that a picture dropped for its size still shows its original
    // length there.
    uint32_t editorShotSize = 0;
    if (editorShot != nullptr)
        std::memcpy(&editorShotSize, editorShot, sizeof(editorShotSize));
    // Sets m_screenshotSize, on which the following lines depend; with size 0 both the transfer
    // and the save get a null picture.
    copyScreenshotToPixelBuffer();
    m_transfer.blobs[2] = m_screenshotSize != 0 ? m_screenshotBuffer.get() : nullptr;
    m_transfer.sizes[2] = m_screenshotSize;
    save->thumbnail = m_screenshotSize != 0 ? m_screenshotBuffer.get() : nullptr;
    save->thumbnailLength = static_cast<uint32_t>(m_screenshotSize);
    KZ_LOG_INFO("Screenshot original byte size: %d \n", static_cast<int32_t>(editorShotSize));
    KZ_LOG_INFO("Screenshot jpg byte size: %d \n", m_screenshotSize);
    KZ_LOG_INFO("Uploading file, trackSize: %u, replaySize: %u, screenshotSize: %u \n", m_transferTrackSize, 0u,
                static_cast<uint32_t>(m_screenshotSize));
    m_transfer.count = 3;
    m_transferMetadata.callerValue = 0;
    const uint8_t allowedBikes = allowedBikeMask(source.bikes);
    save->metadata.allowedBikes = allowedBikes;
    m_transferMetadata.blobKind = allowedBikes;
    m_transferMetadata.blobVersion = kMetadataBlobVersion;
    KZ_LOG_INFO("Description length: %d \n", static_cast<int32_t>(source.description.getLength()));
    // The blob is written into a member buffer, because the record keeps a pointer to it while the
    // client is sending.
    const uint32_t blobSize = writeMetadataBlob(allowedBikes, source.description, m_transferMetadata.scoreFormats,
                                                m_metadataBlob.get(), kMetadataBlobCapacity);
    m_transferMetadata.metadataBlobBuffer = m_metadataBlob.get();
    m_transferMetadata.metadataBlobCapacity = kMetadataBlobCapacity;
    m_transferMetadata.metadataBlobSize = static_cast<int32_t>(blobSize);
    KZ_LOG_INFO("Metadata blob size: %d \n", static_cast<int32_t>(blobSize));
    KZ_LOG_INFO("Allowed bikes: %d \n", static_cast<int32_t>(allowedBikes));
    KZ_LOG_INFO("Uploading file, size: %d \n", static_cast<int32_t>(m_transferTrackSize));
    Client* sharing = client();
    if (sharing == nullptr) {
        answerUploadFailed();
        return;
    }
    // Follows the last early return, so a missing client leaves the upload idle.
    m_uploadStage = kUploadCreatingContent;
    sharing->createContent(onlineId, &m_transferMetadata, &m_transfer, this);
}

void SharingManager::uploadTrackFinish(uint64_t onlineId, uint64_t leaderboardId)
{
    // Content that arrives in another stage is ignored, and the local track is not changed for it.
    if (m_uploadStage != kUploadCreatingContent) {
        KZ_LOG_INFO("Created content without an upload waiting \n");
        return;
    }
    if (!enterUploadStage())
        return;
    UserTrackSaveInfo* save = pendingSave();
    if (save == nullptr) {
        answerUploadFailed();
        return;
    }
    m_transferMetadata.contentId = onlineId;
    // The back end may have given the track another id than the one asked for: the local copy
    // carries the final one.
    writeUploadIds(onlineId);
    TrackMetadata& metadata = save->metadata;
    // Both ids go into the save information before the resave, which is meant to store them with
    // the track.
    metadata.onlineId = onlineId;
    metadata.leaderboardId = leaderboardId;
    KZ_LOG_INFO("Upload finish, lbid %lld, onlineId %lld, scoreFormat %llx\n", static_cast<long long>(leaderboardId),
                static_cast<long long>(onlineId), static_cast<unsigned long long>(metadata.scoreFormats));
    // addScore refuses tracks whose extra id is not 0, so clearing it keeps scores on the uploaded
    // track possible.
    metadata.extraId = 0;
    KZ_LOG_INFO("uploadTrackFinish, hash: %llu \n", 0ull);
    // At this point the track is already online, so a failed resave has an answer of its own, code
    // 3, apart from the general failure.
    if (resaveUploadedTrack(m_uploadRunningId, m_transferMetadata.name) != 0) {
        KZ_LOG_INFO("Resave failed \n");
        answerUpload(kUploadResaveFailed);
        return;
    }
    FlashCallBacks::uploadCompleted(true, 0, 0);
    KZ_LOG_INFO("Upload success \n");
}

// Gathers what an upload needs from the loader, the running track, the game mode and the recorder.
// The data and replay pointers are borrowed, not copied. It returns false without a loader or a
// track and then leaves the source as it was; a missing recorder just means that there is no
// replay.
bool SharingManager::readUploadSource(UploadSource& source)
{
    GameBase* game = GameBase::getInstance();
    TrackLoader* loader = trackLoader();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (loader == nullptr || track == nullptr)
        return false;
    source.data = loader->getTrackBuffer();
    // A negative length from the loader counts as 0.
    source.size = static_cast<uint32_t>(std::max(loader->getTrackBufferLength(), 0));
    source.authorId = loader->getUserId();
    source.parentId = loader->getParentId();
    const TrackSettings& settings = track->getSettings();
    source.description = settings.getDescription();
    source.instructions = settings.getDetailedDescription();
    source.bikes = settings.getAllowedBikes();
    for (int medal = 0; medal < UploadSource::kMedalCount; ++medal) {
        source.medals[medal][0] = settings.getMedalLimit(medal, TrackSettings::ScorePrimary);
        source.medals[medal][1] = settings.getMedalLimit(medal, TrackSettings::ScoreSecondary);
    }
    source.multiController = track->isMultiControllerTrack();
    const IGameMode* mode =
        game->m_pGameModeSupport != nullptr ? game->m_pGameModeSupport->getCurrentGameMode() : nullptr;
    // Packs the formats of the current mode, the same way scoreRun does for a score.
    source.scoreFormats = ScoreMetaDataBitPacker::pack(mode);
    if (const UserInputRecorder* recorder = game->m_pUserInputRecorder) {
        source.replay = recorder->getCompressed();
        source.replaySize = static_cast<uint32_t>(std::max(recorder->getCompressedSize(), 0));
    }
    return true;
}

void SharingManager::setLoaderIds(uint64_t onlineId, uint64_t parentId)
{
    if (TrackLoader* loader = trackLoader()) {
        loader->setPallastreId(onlineId);
        loader->setParentId(parentId);
    }
}

const UserTrackInfo* SharingManager::uploadRecord(uint16_t runningId)
{
    return m_userTracks != nullptr ? m_userTracks->getUserTrackInfo(runningId) : nullptr;
}

// Without a track manager this gives -1, which the caller treats like any other failed resave.
int SharingManager::resaveUploadedTrack(uint16_t runningId, const kz::String& name)
{
    return m_userTracks != nullptr ? m_userTracks->resaveTrackInternal(runningId, name) : -1;
}

kz::system::WordFilter* SharingManager::wordFilter() const
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_wordFilter : nullptr;
}

// The editor's current screenshot as a screenshot blob: its whole size, the picture's width and
// height, then the JPEG bytes of its first level. The blob is rewritten only when the screenshot's
// picture differs from the one it holds; null without an editor, without a screenshot or for a
// screenshot that is not a whole JPEG record.
const uint8_t* SharingManager::editorScreenshotBlob() const
{
    using kz::graphics::level_access::bytesOfLevel;
    using kz::graphics::level_access::pixelsOfLevel;
    GameBase* game = GameBase::getInstance();
    const kz::graphics::Texture* shot =
        game != nullptr && game->m_pEditor != nullptr ? game->m_pEditor->getScreenshot() : nullptr;
    // Just the one source format is accepted, because the code below reads the level's bytes as a
    // length, a size and a JPEG.
    if (shot == nullptr || shot->getFormat() != kScreenshotSourceFormat || shot->getWidth() <= 0 ||
        shot->getHeight() <= 0)
        return nullptr;
    const uint8_t* record = pixelsOfLevel(*shot, 0);
    // The level must at least hold the header. That also keeps the subtraction in the next length
    // check from going below zero.
    const uint64_t recordBytes = bytesOfLevel(*shot, 0);
    if (record == nullptr || recordBytes < kScreenshotHeaderSize)
        return nullptr;
    // The level's record: the JPEG's length, the width and height, then the JPEG.
    const uint32_t imageBytes = kz::ByteReader(record, 4).u32();
    if (imageBytes == 0 || imageBytes > recordBytes - kScreenshotHeaderSize)
        return nullptr;
    const auto width = static_cast<uint32_t>(shot->getWidth());
    const auto height = static_cast<uint32_t>(shot->getHeight());
    // The header is three 32-bit words, 12 bytes, so a JPEG of 5000 bytes gives a blob of 5012.
    const uint32_t total = kScreenshotHeaderSize + imageBytes;
    const uint8_t* image = record + kScreenshotHeaderSize;
    std::vector<uint8_t>& blob = m_editorScreenshotBlob;
    // The size is compared first, so an empty or shorter blob fails there and its header and
    // picture bytes are not read.
    const bool same = blob.size() == total && kz::ByteReader(blob.data() + 4, 4).u32() == width &&
                      kz::ByteReader(blob.data() + 8, 4).u32() == height &&
                      std::memcmp(blob.data() + kScreenshotHeaderSize, image, imageBytes) == 0;
    if (!same) {
        // Refilling may move the vector's storage, so a pointer from an earlier call is no longer
        // valid once the picture has changed.
        blob.assign(total, 0);
        kz::ByteWriter(blob.data(), static_cast<int>(total))
            .u32(total)
            .u32(width)
            .u32(height)
            .bytes(image, static_cast<int>(imageBytes));
    }
    // The pointer leads into a member and is good until the next call that finds another picture;
    // callers copy what they need.
    return blob.data();
}
