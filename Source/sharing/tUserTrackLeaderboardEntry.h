#pragma once

#include "kz/online/contentsharing/kzContentSharingRecords.h"

#include <cstdint>
#include <vector>

// One row of a user track's leaderboard: what the back end's leaderboard task writes (its base,
// which the replay requests point at), then what the row's downloaded blob adds.
struct UserTrackLeaderboardEntry : kz::online::UGCLeaderboardRow {
    // A usable ghost is exactly this long.
    static constexpr int32_t kGhostSize = 240;
    enum GhostState : int32_t { GhostNotLoaded = 0, GhostRequested = 1, GhostLoaded = 2 };

    // The decimal score of a skill-game track.
    uint64_t skillScore = 0;
    // The row's ghost; its storage is kept when the row is emptied.
    std::vector<uint8_t> ghost;
    int32_t ghostState = GhostNotLoaded;
    // The row's full replay (a compressed input recording); may be empty.
    std::vector<uint8_t> replay;
    uint8_t hasFullReplay = 0;

    // The entry whose row a replay request names; every row the leaderboards hand the tasks is an
    // entry's.
    static UserTrackLeaderboardEntry* fromRow(kz::online::UGCLeaderboardRow* row)
    {
        return static_cast<UserTrackLeaderboardEntry*>(row);
    }

    // Scores are packed so that a larger value is better, compared as signed numbers.
    int64_t packedScore() const { return static_cast<int64_t>(score); }
    // Empties the ghost and the replay.
    void clearBlobs()
    {
        ghost.clear();
        replay.clear();
        hasFullReplay = 0;
        ghostState = GhostNotLoaded;
    }
};
