#include "Source/gameplay/replay/tGhostOpponentDirectory.h"

#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"

namespace {

StatsHandler* statsHandler()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pStatsHandler : nullptr;
}

} // namespace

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
