#include "Source/UserInterface/tUserTrackMenuSteps.h"

#include "Source/sharing/tSharingManager.h"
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

// The menus' four values: the board kind, full, and the global window.
void UserTrackMenuSteps::downloadLeaderboardForActiveTrack(int32_t boardKind, int32_t full, int32_t windowFirst,
                                                           int32_t windowLast)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pSharingManager != nullptr)
        game->m_pSharingManager->downloadLeaderboardForActiveTrack(boardKind, full != 0, windowFirst, windowLast);
}

// [call site] The active user track and its details: the user-content state, the UGC data loader,
// the screenshot cache and the leaderboard blob mappers: UserContentState::rateTrack,
// setActiveUsetTrackByOnlineID, setActiveUsetTrackByRunningID, the active track's running id and
// last result, and UGCDataLoader::queryDetails.
void UserTrackMenuSteps::rateActiveTrack(uint16_t, uint8_t)
{
}
void UserTrackMenuSteps::setActiveTrackByOnlineId(uint64_t)
{
}
void UserTrackMenuSteps::setActiveTrackByRunningId(uint16_t)
{
}
uint16_t UserTrackMenuSteps::activeTrackRunningId()
{
    return 0;
}
void UserTrackMenuSteps::queryDetails(uint16_t, uint32_t)
{
}
bool UserTrackMenuSteps::activeTrackResult(ActiveTrackResult&)
{
    return false;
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
