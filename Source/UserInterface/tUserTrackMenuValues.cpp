/*
 * Answers the menus' questions about players from the profile store and the game's handlers,
 * falling back to an empty or 0 answer when the source is missing.
 */
#include "Source/UserInterface/tUserTrackMenuValues.h"

#include "Source/metagame/tProfileStore.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "kz/system/kzProfileManager.h"

namespace user_track_menu {

CurrentPlayer currentPlayer()
{
    // The default values already describe nobody being signed in, so only a found profile has to
    // fill anything.
    CurrentPlayer player;
    if (const kz::system::Profile* profile = ProfileStore::getCurrentProfile()) {
        player.signedIn = true;
        player.id = profile->getOnlineId();
        player.name = profile->getName();
    }
    return player;
}

int32_t profileIconOf(uint64_t playerId)
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pTMSHandler != nullptr ? game->m_pTMSHandler->getDeveloperType(playerId) : 0;
}

uint64_t nemesisId()
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pStatsHandler != nullptr ? game->m_pStatsHandler->getComparisonFriend() : 0;
}

} // namespace user_track_menu
