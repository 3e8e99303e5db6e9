#pragma once

#include "Source/stats/tStatsRecord.h"

#include <cstdint>

// How the statistics rows of the player and the friends are ordered and compared: the player's own
// row first, then the comparison friend's, then the rows with statistics, each group by name.
class StatsRowOrder {
public:
    static constexpr int kComparisonBytes = 13;

    static void sort(StatsRow* rows, int32_t count, uint64_t player, uint64_t comparisonFriend);
    // The row of the id, -1 when none.
    static int32_t find(const StatsRow* rows, int32_t count, uint64_t id);
    // The comparison of row 0 against the list. With comparing set (row 1 is the comparison
    // friend) byte i is 1 where the friend's statistic i is at least the player's; otherwise byte
    // i is the index of the row with the largest statistic i: the player's row 0 unless a later
    // row with statistics is larger (the first such row on ties).
    static void compare(const StatsRow* rows, int32_t count, bool comparing, uint8_t* result);
};
