#pragma once

#include <cstdint>

// One row of a local leaderboard as the menus show it.
struct LocalScoreRow {
    static constexpr int kShownNameLength = 15;

    // Row index + 1.
    int32_t rank = 0;
    uint64_t playerId = 0;
    int32_t value0 = 0;
    int32_t value1 = 0;
    // The player's name cut to 15 bytes, NUL-terminated.
    char playerName[kShownNameLength + 1] = {};
    // The game's statistics country value at the time the row was filled.
    uint16_t country = 0;
    uint16_t reserved = 0;
};
