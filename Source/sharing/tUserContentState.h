#pragma once

#include "Source/gameplay/race/tTrackScore.h"
#include "Source/gameplay/trackfile/tTrackMetadata.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"

#include <cstdint>
#include <memory>

class SharingManager;
class UGCDataLoader;
class UserTrackManager;

namespace Pallastre {
struct PalUGCDownloadedMetaData;
}

// The ids and the base information of the active user track: the one the player has selected in
// the user-track menus or is playing.
struct ActiveUserTrack {
    // 0 when the track is not on the player's storage.
    uint16_t runningId = 0;
    uint64_t onlineId = 0;
    // 0..4 (3 the skill game), -1 unknown.
    int32_t gameMode = -1;
    int32_t difficulty = -1;
};

// The game's record of the active user track: its ids, its online and local metadata and the
// player's stored score for it, with the loader that reads and writes those files. Selection,
// rating and score storing come from the menu and game threads; loaded data from the loader's
// callbacks on the user-track manager's job thread.
class UserContentState : public ActiveUserTrack {
public:
    using OnlineMetadata = Pallastre::PalUGCDownloadedMetaData;

    UserContentState(UserTrackManager* userTracks, SharingManager* sharing);
    virtual ~UserContentState();
    UserContentState(const UserContentState&) = delete;
    UserContentState& operator=(const UserContentState&) = delete;

    // (So spelt.) Select the active track.
    void setActiveUsetTrackByOnlineID(uint64_t onlineId);
    void setActiveUsetTrackByRunningID(uint16_t trackId);
    void updateBaseInfoByRunningID();
    void updateBaseInfoByOnlineID();

    uint64_t getActiveLeaderboardId() const;
    // The end of a run on the active track: kept, and written to the track's score file with the
    // replay.
    void storeScore(uint16_t trackId, uint64_t userId, int32_t score0, int32_t score1, int32_t medal, int64_t sortKey,
                    const uint8_t* ghost, int32_t ghostLength, const uint8_t* replay, int32_t replayLength);
    void rateTrack(uint16_t trackId, int32_t rating);
    // The user-track manager read a track's metadata.
    void onTrackLoaded(uint16_t trackId, TrackMetadata& metadata, bool loaded);
    // The user-track manager read the active track's score (null: none).
    void onTrackScoreLoaded(const TrackScore* score);
    void adoptOnlineDetails(uint16_t trackId, const OnlineMetadata& online);
    void refreshOnlineCounters();
    // The caller gets the merged copy.
    void mergeLocalMetadata(TrackMetadata& metadata);
    void onLocalDataLoaded(TrackMetadata& metadata, const TrackScore& score);

    const OnlineMetadata& getOnlineMetadata() const { return *m_onlineMetadata; }
    bool isOnlineValid() const { return m_onlineValid != 0; }
    const TrackMetadata& getLocalMetadata() const { return m_localMetadata; }
    bool isLocalMetadataLoaded() const { return runningId != 0 && m_localMetadata.runningId == runningId; }
    bool isScoreLoaded() const { return m_scoreLoaded != 0; }
    // previous medal in loadedMedal.
    const TrackScore& getStoredScore() const { return m_storedScore; }
    UGCDataLoader& getLoader() { return *m_loader; }
    UserTrackManager* getUserTracks() const { return m_userTracks; }
    SharingManager* getSharing() const { return m_sharing; }
    void setSharing(SharingManager* sharing) { m_sharing = sharing; }

    // The game clock in whole seconds.
    virtual uint32_t nowSeconds() const;

    // The active track's ids (also the members of the base).
    uint16_t activeRunningId() const { return runningId; }

private:
    void resetLocalData();
    void takeOnlineMetadata();

    UserTrackManager* m_userTracks = nullptr;
    SharingManager* m_sharing = nullptr;
    std::unique_ptr<OnlineMetadata> m_onlineMetadata;
    uint8_t m_onlineValid = 0;
    TrackMetadata m_localMetadata;
    uint8_t m_scoreLoaded = 0;
    TrackScore m_storedScore;
    std::unique_ptr<UGCDataLoader> m_loader;
};
