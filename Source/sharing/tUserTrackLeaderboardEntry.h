#pragma once

#include "kz/online/contentsharing/kzContentSharingRecords.h"

#include <cstdint>
#include <vector>

// [call site] The active user track and its details: the row of a user-track leaderboard is the
// blob mappers' UserTrackLeaderboardEntry; this declaration is the same record (the task's row
// first, then the skill score, ghost, ghost state, replay and full-replay flag) and gives way to
// theirs when both are in the game.
struct UserTrackLeaderboardEntry {
    enum GhostState : int32_t { GhostNotLoaded = 0, GhostRequested = 1, GhostLoaded = 2 };
    // A usable ghost is exactly this long.
    static constexpr int32_t kGhostSize = 240;

    // score, playerId (the user id), name, position (the rank), country and descriptor, as the
    // leaderboard task writes them.
    kz::online::UGCLeaderboardRow row;
    uint64_t skillScore = 0;
    // The row's ghost and full replay; their lengths are the vectors' sizes, their storage is kept
    // when a row is emptied.
    std::vector<uint8_t> ghost;
    int32_t ghostState = GhostNotLoaded;
    std::vector<uint8_t> replay;
    uint8_t hasFullReplay = 0;

    // Scores are packed so that a larger value is better, compared as signed numbers.
    int64_t score() const { return static_cast<int64_t>(row.score); }
    // Empties the ghost and the replay.
    void clearBlobs()
    {
        ghost.clear();
        replay.clear();
        hasFullReplay = 0;
        ghostState = GhostNotLoaded;
    }
};
