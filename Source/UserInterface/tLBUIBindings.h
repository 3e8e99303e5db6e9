#pragma once

#include <cstdint>

namespace kz {
class FlashMenuHost;
}

// Binds the leaderboard and my-stats menus' game functions, all direct natives.
void registerLBUIBindings(kz::FlashMenuHost* host);

extern const char* const kLeaderboardMenuFunctionNames[];
extern const uint32_t kLeaderboardMenuFunctionCount;

// The leaderboard menus' state: the filter of the last fetch (-1 before the first) and the compare
// user when the my-stats screens were entered; reset returns both to their start.
int32_t leaderboardMenuFilter();
uint64_t leaderboardMenuCompareUserAtEntry();
void resetLeaderboardMenuState();
