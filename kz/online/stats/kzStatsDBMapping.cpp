/*
 * Holds the mapping's default answers, which a game may override: the player ids a query asks for,
 * chosen by its type, and an empty fill of the service's player list.
 */
#include "kz/online/stats/kzStatsDBMapping.h"

#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/stats/kzStatsQuery.h"

namespace kz::online {

int32_t StatsDBMapping::collectPlayers(const StatsQuery& query, uint64_t* out)
{
    switch (query.type) {
    case StatsQuery::TypeStatboard:
    case StatsQuery::TypeLeaderboardNearPlayer:
        out[0] = query.playerId;
        return 1;
    // The player comes first, then the known friends: player 7 with friend ids 5, 0 and 9 gives 7,
    // 5, 9 and the count 3.
    case StatsQuery::TypeLeaderboardByPlayers: {
        out[0] = query.playerId;
        FriendsClient* friends = FriendsClient::getInstance();
        const int32_t count = friends != nullptr ? friends->getFriendCount() : 0;
        // A friend whose id is not known (0) is no player to ask for.
        int32_t written = 1;
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t id = friends->getFriendId(static_cast<uint32_t>(i));
            if (id != 0)
                out[written++] = id;
        }
        return written;
    }
    // playerId holds a starting rank here, so out stays untouched although the count is 1.
    case StatsQuery::TypeLeaderboardByRank:
        return 1;
    default:
        return 0;
    }
}

int32_t StatsDBMapping::fillQueryPlayers(const StatsQuery&) { return 0; }

} // namespace kz::online
