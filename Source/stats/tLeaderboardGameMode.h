#pragma once

#include <cstdint>

class IGameMode;

// Which game mode's leaderboard layout applies to a leaderboard: the one step that the local
// session scores and the record check share.
class LeaderboardGameMode {
public:
    // The mode of the track whose leaderboard id this is; with overrideMetadata a skill game takes
    // over that track's metadata first. Null without the game's modes.
    static IGameMode* get(uint8_t leaderboardId, bool overrideMetadata);
};
