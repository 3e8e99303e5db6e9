#pragma once

#include <cstdint>

namespace kz::online {

class QueryResultListener;

// One queued statistics query, copied by value into and out of the query engine's ring.
struct StatsQuery {
    enum Type : uint32_t {
        TypeStatboard = 0,            // a stat board by players
        TypeLeaderboardByPlayers = 1, // the leaderboard rows of the player and his friends
        TypeLeaderboardByRank = 2,    // the low 32 bits of playerId are the starting rank
        TypeLeaderboardNearPlayer = 3,
    };
    static constexpr uint32_t kParamCount = 5;

    uint32_t id = 0; // 0 in the engine's current slot: no query is current
    uint32_t type = TypeStatboard;
    uint64_t playerId = 0;
    uint32_t params[kParamCount] = {};
    uint32_t user = 0;
    uint32_t mode = 0;
    uint32_t count = 0;
    QueryResultListener* listener = nullptr; // not owned
};

} // namespace kz::online
