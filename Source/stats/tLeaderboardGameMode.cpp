/*
 * Looks up a leaderboard's game mode through the game's track info manager; the result is null
 * while the game or either of its two helpers is missing, so callers must check it.
 */
#include "Source/stats/tLeaderboardGameMode.h"

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/tGameBase.h"

IGameMode* LeaderboardGameMode::get(uint8_t leaderboardId, bool overrideMetadata)
{
    const GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pGameModeSupport == nullptr || game->m_pTrackInfoManager == nullptr)
        return nullptr;
    return game->m_pTrackInfoManager->getGameModeSupportForLB(*game->m_pGameModeSupport, leaderboardId,
                                                              overrideMetadata);
}
