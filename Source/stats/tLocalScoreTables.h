#pragma once

#include "Source/GameModeSupport/tScoreValue.h"
#include "Source/stats/tLocalScorePlayer.h"
#include "Source/stats/tSplitPair.h"

#include <cstdint>
#include <cstring>
#include <vector>

// What the local session scores keep, as a fresh score file would hold it: no rows, no players, no
// split runs.
struct LocalScoreTables {
    static constexpr int kLeaderboardCount = 250;
    static constexpr int kRowCount = 12;
    static constexpr int kPlayerCount = 30;
    static constexpr uint8_t kNoPlayer = 0xFF;
    static constexpr uint16_t kNoSplits = 0xFFFF;
    static constexpr uint32_t kReservedPairs = 3000;

    LocalScoreTables()
    {
        for (uint16_t& start : splitStart)
            start = kNoSplits;
        std::memset(rowPlayers, kNoPlayer, sizeof(rowPlayers));
        splitPool.reserve(kReservedPairs);
    }

    // Per leaderboard: index of its first pair in the pool, kNoSplits for none.
    uint16_t splitStart[kLeaderboardCount];
    std::vector<SplitPair> splitPool;
    // Per leaderboard and row, best first: the packed score (0 when empty) and the player's index
    // (kNoPlayer when empty).
    ScoreValue rowScores[kLeaderboardCount][kRowCount] = {};
    uint8_t rowPlayers[kLeaderboardCount][kRowCount];
    LocalScorePlayer players[kPlayerCount];
};
