#pragma once

#include "kz/online/stats/gmvclient/kzGMVQuerySpecsBoards.h"

namespace kz::online {

// Fills the player-statistics service's leaderboard query list (the context id stays 0).
class GMVQuerySpecsLeaderboard
    : public GMVQuerySpecsOf<Vexmar::LeaderboardQuery, &GMVPlayerStatsService::getLeaderboardQueries> {};

} // namespace kz::online
