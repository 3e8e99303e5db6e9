#include "Source/UserInterface/tUserTrackMenuSteps.h"

#include "Source/sharing/tUGCDataLoader.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/tGameBase.h"

// [call site] The sharing manager: content-sharing operations and their completions, rating,
// reporting and moderation, track search and feeds, cross promotion and telemetry records:
// SharingManager::downloadTrack, cancelDownload, uploadTrack, cancelUpload, startPlayingTrack,
// reportTrack, rateTrack, isOnline and getTMSDataState.
void UserTrackMenuSteps::downloadTrack(uint64_t)
{
}
void UserTrackMenuSteps::cancelDownload()
{
}
void UserTrackMenuSteps::uploadTrack(uint16_t, const std::string&, int32_t, int32_t, const int32_t (&)[4], int32_t)
{
}
void UserTrackMenuSteps::cancelUpload()
{
}
void UserTrackMenuSteps::startPlayingTrack(uint16_t, uint64_t, uint64_t, bool, int32_t, int32_t)
{
}
void UserTrackMenuSteps::reportTrack(uint64_t, uint8_t)
{
}
void UserTrackMenuSteps::rateTrack(uint64_t, uint8_t, uint16_t)
{
}
bool UserTrackMenuSteps::isOnline()
{
    return false;
}
int32_t UserTrackMenuSteps::getTMSDataState()
{
    return 0;
}

// [call site] Ghost opponents from the leaderboards, and full replays:
// SharingManager::downloadFullReplayForActiveTrack.
void UserTrackMenuSteps::downloadFullReplayForActiveTrack(int32_t, int32_t)
{
}

// [call site] User-track leaderboards with their memory cache and file cache:
// SharingManager::downloadLeaderboardForActiveTrack.
void UserTrackMenuSteps::downloadLeaderboardForActiveTrack(int32_t, int32_t, int32_t, int32_t)
{
}

namespace {

// The game's active user track, or null before the game made it.
UserContentState* activeUserContent()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserContentState : nullptr;
}

} // namespace

void UserTrackMenuSteps::rateActiveTrack(uint16_t runningId, uint8_t rating)
{
    if (UserContentState* state = activeUserContent())
        state->rateTrack(runningId, rating);
}
void UserTrackMenuSteps::setActiveTrackByOnlineId(uint64_t onlineId)
{
    if (UserContentState* state = activeUserContent())
        state->setActiveUsetTrackByOnlineID(onlineId);
}
void UserTrackMenuSteps::setActiveTrackByRunningId(uint16_t runningId)
{
    if (UserContentState* state = activeUserContent())
        state->setActiveUsetTrackByRunningID(runningId);
}
uint16_t UserTrackMenuSteps::activeTrackRunningId()
{
    const UserContentState* state = activeUserContent();
    return state != nullptr ? state->runningId : 0;
}
void UserTrackMenuSteps::queryDetails(uint16_t runningId, uint32_t mask)
{
    if (UserContentState* state = activeUserContent())
        state->getLoader().queryDetails(runningId, mask);
}
bool UserTrackMenuSteps::activeTrackResult(ActiveTrackResult& result)
{
    const UserContentState* state = activeUserContent();
    if (state == nullptr || state->runningId == 0)
        return false;
    const TrackScore& score = state->getStoredScore();
    const TrackMetadata& metadata = state->getLocalMetadata();
    result.medal = state->isScoreLoaded() ? score.medal : -1;
    result.medalOld = state->isScoreLoaded() ? score.loadedMedal : -1;
    result.scoreFormat = metadata.scoreFormats;
    for (int i = 0; i < TrackMetadata::kMedalCount; ++i) {
        result.limits[i][0] = metadata.medalLimits[i][0];
        result.limits[i][1] = metadata.medalLimits[i][1];
    }
    return true;
}

namespace {
UserTrackMenuSteps g_unconnectedSteps;
UserTrackMenuSteps* g_installedSteps = nullptr;
} // namespace

UserTrackMenuSteps& userTrackMenuSteps()
{
    return g_installedSteps != nullptr ? *g_installedSteps : g_unconnectedSteps;
}

void setUserTrackMenuSteps(UserTrackMenuSteps* steps)
{
    g_installedSteps = steps;
}
