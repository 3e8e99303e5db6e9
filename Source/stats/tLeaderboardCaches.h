#pragma once

#include "Source/stats/tLeaderboardItem.h"
#include "kz/online/stats/kzLeaderboardManager.h"

#include <cstdint>

// The leaderboard manager of the game's rows: a window of one online leaderboard, or the friends'
// rows of each track of one event (7 rows for each of at most 50 tracks).
using GameLeaderboardManager = kz::online::LeaderboardManager<LeaderboardItem, 7, 50>;

// The game's leaderboard caches, which the leaderboard menus read. GameBase makes them with the
// statistics handler as the loaders' listener.
class LeaderboardCaches {
public:
    LeaderboardCaches(kz::online::LeaderboardDataTranslator<LeaderboardItem>* translator,
                      kz::online::LeaderboardListener* listener, kz::online::LeaderboardBackEnd* backEnd = nullptr)
        : m_manager(translator, listener, backEnd)
    {
    }
    LeaderboardCaches(const LeaderboardCaches&) = delete;
    LeaderboardCaches& operator=(const LeaderboardCaches&) = delete;

    GameLeaderboardManager& getManager() { return m_manager; }
    // A new record of that leaderboard: its event slot is loaded again when next selected.
    void markStale(int32_t leaderboardId) { m_manager.getEventCache().markStale(static_cast<uint32_t>(leaderboardId)); }
    void update(uint64_t nowMs) { m_manager.update(nowMs); }

private:
    GameLeaderboardManager m_manager;
};
