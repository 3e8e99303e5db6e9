#include "Source/stats/tLeaderboardGameMode.h"

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/tGameBase.h"

// [call site] TrackInfoManager::getGameModeSupportForLB (leaderboardId, overrideMetadata) of the
// game's track information. Until the track information exists no leaderboard has a track entry
// of its own, and every leaderboard is laid out as the standard mode's.
IGameMode* LeaderboardGameMode::get(uint8_t leaderboardId, bool overrideMetadata)
{
    (void)leaderboardId;
    (void)overrideMetadata;
    const GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pGameModeSupport == nullptr)
        return nullptr;
    return game->m_pGameModeSupport->getGameMode(IGameMode::Standard);
}
