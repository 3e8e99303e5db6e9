#pragma once

#include <cstdint>

// One row of a leaderboard page as the leaderboard menus show it. What A-D hold depends on the
// leaderboard: on a track leaderboard the global score, faults, time and replay size; on a
// multiplayer leaderboard the race time, wins, races and score; on the totals the total twice and
// the play time in seconds.
struct LeaderboardItem {
    static constexpr int kNameSize = 16;

    // 0: not ranked.
    uint32_t rank = 0;
    uint64_t playerId = 0;
    uint32_t valueA = 0;
    uint32_t valueB = 0;
    uint32_t valueC = 0;
    uint64_t level = 0;
    int32_t valueD = 0;
    // At most 15 characters and the terminator.
    char name[kNameSize] = {};
    int16_t country = 0;
    int16_t extra = 0;
};

static_assert(sizeof(LeaderboardItem) == 64, "a leaderboard row is 64 bytes");
