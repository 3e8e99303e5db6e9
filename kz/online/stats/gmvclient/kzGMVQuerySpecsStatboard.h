#pragma once

#include "kz/online/stats/gmvclient/kzGMVQuerySpecsBoards.h"

namespace kz::online {

// Fills the player-statistics service's stat-board query list (no context ids, no sort criteria).
class GMVQuerySpecsStatboard
    : public GMVQuerySpecsOf<Vexmar::StatboardQuery, &GMVPlayerStatsService::getStatboardQueries> {};

} // namespace kz::online
