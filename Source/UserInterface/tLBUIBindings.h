#pragma once

#include <cstdint>

namespace kz {
class FlashMenuHost;
}

// Binds the leaderboard and my-stats menus' game functions, all direct natives.
void registerLBUIBindings(kz::FlashMenuHost* host);

extern const char* const kLeaderboardMenuFunctionNames[];
extern const uint32_t kLeaderboardMenuFunctionCount;
