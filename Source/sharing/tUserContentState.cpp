/*
 * Holds the state of one active user track and checks which arriving data belongs to it. Selecting
 * a track, by online id or by running id, sets the ids and base information, takes the online
 * metadata the sharing manager has, clears the local metadata and score, and queues a details read
 * with the loader. Local metadata comes back later and is matched on the running id, so the result
 * for a track that is no longer selected is dropped. Online counters are laid over the local copy,
 * and changed records go back to the track's container through the loader.
 */
#include "Source/sharing/tUserContentState.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUGCDataLoader.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <cstring>

UserContentState::UserContentState(UserTrackManager* userTracks, SharingManager* sharing)
    : m_userTracks(userTracks), m_sharing(sharing), m_onlineMetadata(std::make_unique<OnlineMetadata>()),
      m_storedScore(UGCDataLoader::resetScore()), m_loader(std::make_unique<UGCDataLoader>(*this))
{
}

UserContentState::~UserContentState() = default;

uint32_t UserContentState::nowSeconds() const
{
    return static_cast<uint32_t>(GameUtils::getCurrentTimeSeconds());
}

// The reset metadata has running id 0, which makes isLocalMetadataLoaded false until the new
// track's own data arrives.
void UserContentState::resetLocalData()
{
    m_localMetadata = UGCDataLoader::resetMetadata();
    m_scoreLoaded = 0;
    m_storedScore = UGCDataLoader::resetScore();
}

void UserContentState::takeOnlineMetadata()
{
    // Without an online id or a match, the online record becomes a default one and is marked
    // invalid, which lets adoptOnlineDetails accept the back end's answer later.
    const OnlineMetadata* found = m_sharing != nullptr && onlineId != 0 ? m_sharing->findMetadata(onlineId) : nullptr;
    *m_onlineMetadata = found != nullptr ? *found : OnlineMetadata();
    m_onlineValid = found != nullptr ? 1 : 0;
}

void UserContentState::setActiveUsetTrackByOnlineID(uint64_t id)
{
    KZ_LOG_INFO("SET GAME ACTIVE TRACK (onlineId): %d", static_cast<int>(id));
    onlineId = id;
    runningId = m_userTracks != nullptr ? m_userTracks->findTrack(id) : 0;
    takeOnlineMetadata();
    // Must follow takeOnlineMetadata, because mode and difficulty are decoded from the flags of
    // the online record just taken.
    updateBaseInfoByOnlineID();
    resetLocalData();
    if (runningId != 0) {
        // A stored track's own information replaces the mode and difficulty derived from the
        // online flags.
        updateBaseInfoByRunningID();
        m_loader->queryDetails(runningId, UGCDataLoader::kFlagsActiveTrack);
    } else {
        KZ_LOG_INFO("GAME ACTIVE TRACK runningId unavailable!");
    }
}

void UserContentState::setActiveUsetTrackByRunningID(uint16_t id)
{
    KZ_LOG_INFO("SET GAME ACTIVE TRACK (runningId): %d", static_cast<int>(id));
    runningId = id;
    // Runs before takeOnlineMetadata, the reverse of the selection by online id: it sets the
    // onlineId that the lookup uses. In the other order the previous track's online record would
    // be taken.
    updateBaseInfoByRunningID();
    takeOnlineMetadata();
    resetLocalData();
    m_loader->queryDetails(runningId, UGCDataLoader::kFlagsActiveTrack);
}

void UserContentState::updateBaseInfoByRunningID()
{
    const UserTrackInfo* info =
        runningId != 0 && m_userTracks != nullptr ? m_userTracks->getUserTrackInfo(runningId) : nullptr;
    if (info != nullptr) {
        onlineId = info->onlineId;
        gameMode = info->type;
        difficulty = info->difficulty;
    } else {
        onlineId = 0;
        gameMode = -1;
        difficulty = -1;
    }
    KZ_LOG_INFO("Set active user with running id %d. found onlineId %lld", static_cast<int>(runningId),
                static_cast<long long>(onlineId));
}

void UserContentState::updateBaseInfoByOnlineID()
{
    if (m_onlineValid != 0) {
        gameMode = SharingManager::flagsToType(m_onlineMetadata->flags);
        difficulty = SharingManager::flagsToDifficulty(m_onlineMetadata->flags);
    } else {
        gameMode = -1;
        difficulty = -1;
    }
    KZ_LOG_INFO("Set active user track with online metadata %lld", static_cast<long long>(onlineId));
}

// The online record wins over the local one. A result of 0 means no leaderboard is known yet, and
// a ghost download that needs the back end stops on it.
uint64_t UserContentState::getActiveLeaderboardId() const
{
    if (m_onlineValid != 0) {
        KZ_LOG_INFO("LBId from online %lld, (local %lld)", static_cast<long long>(m_onlineMetadata->contentIdCopy),
                    static_cast<long long>(m_localMetadata.leaderboardId));
        return m_onlineMetadata->contentIdCopy;
    }
    if (isLocalMetadataLoaded()) {
        KZ_LOG_INFO("LBId from local %lld", static_cast<long long>(m_localMetadata.leaderboardId));
        return m_localMetadata.leaderboardId;
    }
    KZ_LOG_INFO("No active data loaded, LBid = 0");
    return 0;
}

void UserContentState::storeScore(uint16_t id, uint64_t userId, int32_t score0, int32_t score1, int32_t medal,
                                  int64_t sortKey, const uint8_t* ghost, int32_t ghostLength, const uint8_t* replay,
                                  int32_t replayLength)
{
    // Read before m_storedScore is overwritten. The old medal counts when it belongs to the same
    // user: a stored medal 2 followed by a run with medal 3 gives loadedMedal 2, while another
    // user's score gives -1.
    const int32_t previous = m_scoreLoaded != 0 && m_storedScore.userId == userId ? m_storedScore.medal : -1;
    TrackScore score;
    score.userId = userId;
    score.score0 = score0;
    score.score1 = score1;
    score.medal = medal;
    score.loadedMedal = previous;
    score.sortKey = sortKey;
    // A ghost longer than the score's blob is cut to kBlobSize; a null ghost or a length of 0 or
    // less copies nothing.
    const int32_t copied = ghost != nullptr && ghostLength > 0 ? std::min(ghostLength, TrackScore::kBlobSize) : 0;
    if (copied > 0)
        std::memcpy(score.blob, ghost, static_cast<size_t>(copied));
    m_storedScore = score;
    m_scoreLoaded = 1;
    m_loader->flushScore(id, score, replay, replayLength > 0 ? static_cast<uint32_t>(replayLength) : 0);
}

void UserContentState::rateTrack(uint16_t id, int32_t rating)
{
    // Another track's metadata is not held here, so its rating goes to the loader alone. For the
    // active track the whole local record is changed and written, which keeps memory and container
    // equal.
    if (id != runningId) {
        m_loader->flushRating(id, rating);
        return;
    }
    // Until the metadata is loaded the local record holds reset values, and flushing it would
    // write those over the track's own.
    if (!isLocalMetadataLoaded())
        return;
    m_localMetadata.myRating = rating;
    m_loader->flushMetadata(id, m_localMetadata);
}

void UserContentState::onTrackLoaded(uint16_t id, TrackMetadata& metadata, bool loaded)
{
    if (!loaded)
        return;
    metadata.runningId = id;
    // Takes the first load of the active track. A record that already has this running id stays,
    // so a rating or counters changed in memory are not replaced by a later read.
    if (id != 0 && id == runningId && m_localMetadata.runningId != id)
        m_localMetadata = metadata;
}

void UserContentState::onTrackScoreLoaded(const TrackScore* score)
{
    if (score == nullptr) {
        m_scoreLoaded = 0;
        m_storedScore = UGCDataLoader::resetScore();
        return;
    }
    m_storedScore = *score;
    m_scoreLoaded = 1;
}

void UserContentState::adoptOnlineDetails(uint16_t id, const OnlineMetadata& online)
{
    // Details for another track are ignored, and so are details that arrive when an online record
    // is already held.
    if (id == 0 || id != runningId || m_onlineValid != 0)
        return;
    *m_onlineMetadata = online;
    m_onlineValid = 1;
    if (isLocalMetadataLoaded()) {
        refreshOnlineCounters();
        m_loader->flushMetadata(runningId, m_localMetadata);
    }
}

void UserContentState::refreshOnlineCounters()
{
    if (m_localMetadata.runningId == 0)
        return;
    // The time is stamped together with the counters, so it tells how old these online values are.
    m_localMetadata.savedTime = nowSeconds();
    m_localMetadata.rating = static_cast<uint32_t>(m_onlineMetadata->rating);
    m_localMetadata.ratingCount = static_cast<uint32_t>(m_onlineMetadata->ratingCount);
    m_localMetadata.downloads = static_cast<uint32_t>(m_onlineMetadata->downloads);
    m_localMetadata.statusFlag = static_cast<int8_t>(m_onlineMetadata->flagByte1);
    m_localMetadata.banned = static_cast<int8_t>(m_onlineMetadata->flagByte2);
}

void UserContentState::mergeLocalMetadata(TrackMetadata& metadata)
{
    m_localMetadata = metadata;
    // Cleared before the copy back at the end, so the caller's record gets the 0 as well.
    if (gameMode == 0)
        m_localMetadata.scoreFormats = 0;
    if (m_onlineValid != 0)
        refreshOnlineCounters();
    metadata = m_localMetadata;
}

void UserContentState::onLocalDataLoaded(TrackMetadata& metadata, const TrackScore& score)
{
    // The read runs asynchronously, so the selection may have changed since it was queued; its
    // result then belongs to another track.
    if (metadata.runningId == 0 || metadata.runningId != runningId)
        return;
    mergeLocalMetadata(metadata);
    m_storedScore = score;
    m_scoreLoaded = 1;
}
