#pragma once

#include <cstdint>

namespace kz::online {

// The game's translation of leaderboard pages: the leaderboard cache loader hands it the pages of
// the back end's last read and gets back the game's rows. Item is the game's row type.
template <typename Item>
class LeaderboardDataTranslator {
public:
    virtual ~LeaderboardDataTranslator() = default;
    // Called by the cache loader; the game has nothing to do there.
    virtual void noOperation() {}
    // The rows of the leaderboard from the player-statistics service's last read, at most capacity;
    // the number written (0 when the service holds no result or not that leaderboard).
    virtual int32_t translateItemsVOZ(uint32_t leaderboardId, Item* items, int32_t capacity) = 0;
    // The number of rows the leaderboard holds in all, from the same read; 0 when not known.
    virtual int32_t totalRowCountVOZ(uint32_t leaderboardId)
    {
        (void)leaderboardId;
        return 0;
    }
    // Sorts the page by rank (unranked last) and returns the number of ranked rows; newIndex
    // becomes the new place of the row at index (-1 when gone).
    virtual int32_t sortAndFilter(Item* items, int32_t count, int32_t index, int32_t& newIndex) = 0;
    // A window of at most capacity rows around position; position becomes the place inside the
    // window. The number written.
    virtual int32_t copyItemWindow(const Item* source, Item* destination, int32_t count, int32_t capacity,
                                   int32_t& position) = 0;
};

} // namespace kz::online
