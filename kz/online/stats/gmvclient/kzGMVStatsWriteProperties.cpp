/*
 * Builds the list of board updates that the service's statistics write sends. After a reset,
 * setLeaderboardId opens an update and the setData overloads add columns to the newest one, so a
 * board has to be set before its columns, and its columns before the next board.
 */
#include "kz/online/stats/gmvclient/kzGMVStatsWriteProperties.h"

#include "kz/base/kzLogSink.h"

#include <cmath>

namespace kz::online {

void GMVStatsWriteProperties::reset() { m_updates.clear(); }

void GMVStatsWriteProperties::setLeaderboardId(uint32_t board)
{
    KZ_LOG_INFO("Set Leaderboard [%d]\n", static_cast<int>(board));
    // A board already in the list gets no second update and keeps its place.
    for (const Vexmar::PlayerStatUpdate& update : m_updates)
        if (update.m_boardID == board)
            return;
    Vexmar::PlayerStatUpdate update;
    update.m_boardID = board;
    m_updates.push_back(update);
}

void GMVStatsWriteProperties::setData(uint32_t column, double value)
{
    // NaN and the infinities are stored as 0, so the update carries finite numbers only.
    if (!std::isfinite(value))
        value = 0.0;
    KZ_LOG_INFO("    Col[%d]=%f\n", static_cast<int>(column), value);
    append(column, Vexmar::Variant(value));
}

void GMVStatsWriteProperties::setData(uint32_t column, float value)
{
    if (!std::isfinite(value))
        value = 0.0f;
    KZ_LOG_INFO("    Col[%d]=%f\n", static_cast<int>(column), static_cast<double>(value));
    // Floats are widened to double here and 32-bit integers to 64 bits below, so the records hold
    // just two kinds of value.
    append(column, Vexmar::Variant(static_cast<double>(value)));
}

void GMVStatsWriteProperties::setData(uint32_t column, int64_t value)
{
    KZ_LOG_INFO("    Col[%d]=%lld\n", static_cast<int>(column), static_cast<long long>(value));
    append(column, Vexmar::Variant(static_cast<Vexmar::qInt64>(value)));
}

void GMVStatsWriteProperties::setData(uint32_t column, int32_t value)
{
    KZ_LOG_INFO("    Col[%d]=%d\n", static_cast<int>(column), value);
    append(column, Vexmar::Variant(static_cast<Vexmar::qInt64>(value)));
}

void GMVStatsWriteProperties::append(uint32_t column, const Vexmar::Variant& value)
{
    // The setters log the column before this check, so a refused column still shows its Col line.
    if (m_updates.empty()) {
        KZ_LOG_WARNING("Stats column %u refused: no leaderboard is set\n", column);
        return;
    }
    Vexmar::PropertyVariant stat;
    stat.m_ID = column;
    stat.SetValue(value);
    m_updates.back().m_stats.push_back(stat);
}

} // namespace kz::online
