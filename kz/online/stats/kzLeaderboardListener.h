#pragma once

#include <cstdint>

namespace kz::online {

// Told of the leaderboard loads: a window load started, a window load ended (0 rows came, 1 the
// leaderboard has none, 2 the query failed, 3 it was cancelled), rows of the event cache are ready.
class LeaderboardListener {
public:
    virtual ~LeaderboardListener() = default;
    virtual void onLBLoadStart() = 0;
    virtual void onLBCompletion(int32_t result) = 0;
    virtual void onPreLBRefresh() = 0;
};

} // namespace kz::online
