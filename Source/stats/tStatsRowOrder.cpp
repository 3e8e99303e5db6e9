/*
 * Orders the rows of a statistics list and works out, statistic by statistic, who leads. sort puts
 * the player first and the comparison friend second, and compare relies on that by taking row 0 as
 * the player and row 1 as the friend, so sorting comes first. No state is kept between calls.
 */
#include "Source/stats/tStatsRowOrder.h"

#include "Source/stats/tStatsBlock.h"

#include <algorithm>
#include <strings.h>

namespace {

int statsRowGroup(const StatsRow& row, uint64_t player, uint64_t comparisonFriend)
{
    if (row.id == player)
        return 0;
    // A friend id of 0 means no friend; without that test a row with id 0 would land in this
    // group.
    if (comparisonFriend != 0 && row.id == comparisonFriend)
        return 1;
    return row.valid ? 2 : 3;
}

} // namespace

void StatsRowOrder::sort(StatsRow* rows, int32_t count, uint64_t player, uint64_t comparisonFriend)
{
    if (rows == nullptr || count <= 1)
        return;
    // Names compare without regard to case, and rows equal in group and name keep their order.
    std::stable_sort(rows, rows + count, [player, comparisonFriend](const StatsRow& a, const StatsRow& b) {
        const int ga = statsRowGroup(a, player, comparisonFriend);
        const int gb = statsRowGroup(b, player, comparisonFriend);
        if (ga != gb)
            return ga < gb;
        return strcasecmp(a.name, b.name) < 0;
    });
}

int32_t StatsRowOrder::find(const StatsRow* rows, int32_t count, uint64_t id)
{
    for (int32_t i = 0; rows != nullptr && i < count; ++i)
        if (rows[i].id == id)
            return i;
    return -1;
}

void StatsRowOrder::compare(const StatsRow* rows, int32_t count, bool comparing, uint8_t* result)
{
    // The caller provides kComparisonBytes bytes. They are cleared first, so fewer than two rows
    // give all zeros.
    std::fill(result, result + kComparisonBytes, 0);
    if (rows == nullptr || count < 2)
        return;
    for (int i = 0; i < kComparisonBytes; ++i) {
        const uint32_t id = StatsBlock::idAt(i);
        if (comparing) {
            result[i] = StatsBlock::compare(rows[1].stats, rows[0].stats, id) >= 0 ? 1 : 0;
            continue;
        }
        // The player's row leads until a friend's row with statistics beats it.
        int32_t best = 0;
        // The index must fit one byte, so rows after 255 are not considered. The strict comparison
        // keeps the earlier row on ties: values 5, 9, 9 give 1.
        for (int32_t row = 1; row < count && row <= 0xFF; ++row)
            if (rows[row].valid && StatsBlock::compare(rows[row].stats, rows[best].stats, id) > 0)
                best = row;
        result[i] = static_cast<uint8_t>(best);
    }
}
