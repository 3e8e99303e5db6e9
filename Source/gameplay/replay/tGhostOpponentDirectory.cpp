/*
 * Answers who stands behind a ghost by asking the game's other services: the platform wrapper, the
 * statistics handler, the title-managed storage and the sharing manager. Lookups keep no result
 * and go through the running game or platform object on each call. Where the service is absent,
 * the answer is 0 or an empty identity, so callers need no check of their own. Names for the menus
 * go the other way, through the world notices.
 */
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"

#include "Source/Velby/tVelbyWrapper.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/tGameBase.h"

#include <cstdlib>

namespace {

StatsHandler* statsHandler()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pStatsHandler : nullptr;
}

} // namespace

uint64_t GameGhostOpponentDirectory::localUserId() const
{
    VelbyWrapper* platform = VelbyWrapper::getInstance();
    char accountId[64] = {};
    if (platform == nullptr || !platform->getAccountId(accountId, sizeof(accountId)))
        return 0;
    char* end = nullptr;
    const unsigned long long id = std::strtoull(accountId, &end, 10);
    // The whole text must be digits: "123x" stops at the x and gives 0, and empty text leaves end
    // at the start. The minus test is needed because strtoull accepts a sign and would return "-1"
    // as the largest value.
    return end != accountId && *end == '\0' && accountId[0] != '-' ? static_cast<uint64_t>(id) : 0;
}

GhostOpponentDirectory::Identity GhostOpponentDirectory::statsOpponent(int32_t index) const
{
    StatsHandler* stats = statsHandler();
    if (stats == nullptr)
        return {};
    return {stats->getGhostOpponentName(index), stats->getGhostOpponentId(index)};
}

uint64_t GhostOpponentDirectory::chosenOpponentId() const
{
    const StatsHandler* stats = statsHandler();
    return stats != nullptr ? stats->getGhostFriend() : 0;
}

uint8_t GhostOpponentDirectory::profileIcon(uint64_t id) const
{
    const GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pTMSHandler == nullptr)
        return 0;
    return static_cast<uint8_t>(game->m_pTMSHandler->getDeveloperType(id));
}

GhostOpponentDirectory::Identity GameGhostOpponentDirectory::sharedOpponent(int32_t index) const
{
    Identity who;
    const GameBase* game = GameBase::getInstance();
    kz::String name;
    if (game != nullptr && game->m_pSharingManager != nullptr &&
        game->m_pSharingManager->getGhostOpponentEntry(index, name, who.id))
        who.name = name.getData() != nullptr ? name.getData() : "";
    return who;
}

void GameGhostOpponentDirectory::showGhostNames(const GhostOpponentEntry* entries, int32_t count)
{
    worldNotices().ghostNames(entries, count);
}

GameGhostOpponentDirectory& GameGhostOpponentDirectory::instance()
{
    // Made on the first call and kept until the program ends.
    static GameGhostOpponentDirectory directory;
    return directory;
}
