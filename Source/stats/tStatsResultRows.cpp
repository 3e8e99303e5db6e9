/*
 * Gives several kinds of leaderboard answer one row interface, so that callers read player, rank,
 * score and properties without knowing the source. Rank records and stat-board sets both become
 * StatSetRows, which keeps pointers into the result it was built from; a table of the query engine
 * becomes StatColumnRows, which forwards its reads to the result set. Neither form copies the
 * statistics, so the source result must outlive the rows and stay unchanged meanwhile. Row indexes
 * are not checked here: callers stay within 0 to count() - 1.
 */
#include "Source/stats/tStatsResultRows.h"

#include "Source/stats/tDataTranslator.h"
#include "kz/online/stats/kzQueryResultSet.h"

#include "Galdermoot/Services/PlayerStats/src/Common/PlayerStatsProtocolDDL.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// A player's statistics set: the properties by id.
bool findStatsProperty(const Vexmar::PlayerStatSet& set, uint32_t id, const Vexmar::Variant*& value)
{
    // The first property with the id wins if a set holds duplicates. On a miss value keeps what it
    // held, so it may be read only after a true return.
    for (const Vexmar::PropertyVariant& property : set.m_stats)
        if (property.m_ID == id) {
            value = &property.m_value;
            return true;
        }
    return false;
}

// Rows over player statistics sets, each with its rank and score.
class StatSetRows : public StatsResultRows {
public:
    // Owns nothing. A null score means the source gave no separate score, as with stat-board rows.
    struct Row {
        const Vexmar::PlayerStatSet* set;
        uint32_t rank;
        const Vexmar::Variant* score;
    };

    int32_t count() const override { return static_cast<int32_t>(m_rows.size()); }
    uint64_t playerId(int32_t row) const override { return m_rows[row].set->m_playerPID; }
    const char* name(int32_t row) const override
    {
        const char* text = m_rows[row].set->m_playerName.CStr();
        return text != nullptr ? text : "";
    }
    uint32_t rank(int32_t row) const override { return m_rows[row].rank; }
    int64_t score(int32_t row) const override
    {
        // The record's own score is used when it is an integer variant. A missing score, or one of
        // another type such as a double, falls back to the set's kScore property, and to 0 without
        // that.
        int64_t value = 0;
        if (m_rows[row].score != nullptr && variantInteger(*m_rows[row].score, value))
            return value;
        return integerOr0(row, DataTranslator::kScore);
    }
    bool integer(int32_t row, uint32_t id, int64_t& value) const override
    {
        const Vexmar::Variant* variant = nullptr;
        // The search has to come first: variant is null until it succeeds.
        return findStatsProperty(*m_rows[row].set, id, variant) && variantInteger(*variant, value);
    }
    bool real(int32_t row, uint32_t id, double& value) const override
    {
        const Vexmar::Variant* variant = nullptr;
        return findStatsProperty(*m_rows[row].set, id, variant) && variantReal(*variant, value);
    }

    std::vector<Row> m_rows;
};

// Reads one table in place. The column is found by property id on each call, and its type is taken
// from DataTranslator, not from the cell, which decides the getter to use.
class StatColumnRows : public StatsResultRows {
public:
    StatColumnRows(kz::online::QueryResultSet& result, uint32_t table) : m_result(result), m_table(table) {}

    // A negative row count becomes 0, so loops over the rows do not run.
    int32_t count() const override { return std::max(m_result.getRowCount(m_table), 0); }
    uint64_t playerId(int32_t row) const override { return m_result.getPlayerId(m_table, static_cast<uint32_t>(row)); }
    const char* name(int32_t row) const override
    {
        const char* text = m_result.getPlayerName(m_table, static_cast<uint32_t>(row));
        return text != nullptr ? text : "";
    }
    uint32_t rank(int32_t row) const override
    {
        // A negative rank becomes 0, the rank of a player without statistics; the cast alone would
        // turn -1 into 4294967295.
        return static_cast<uint32_t>(std::max(m_result.getRank(m_table, static_cast<uint32_t>(row)), 0));
    }
    int64_t score(int32_t row) const override
    {
        return static_cast<int64_t>(m_result.getScore(m_table, static_cast<uint32_t>(row)));
    }
    bool integer(int32_t row, uint32_t id, int64_t& value) const override
    {
        const int32_t column = m_result.findColumn(m_table, id);
        if (column < 0)
            return false;
        const auto r = static_cast<uint32_t>(row);
        const auto c = static_cast<uint32_t>(column);
        switch (DataTranslator::propertyType(id)) {
        case DataTranslator::Int64:
            value = static_cast<int64_t>(m_result.getInt64(m_table, r, c));
            return true;
        // A Double column reads as absent instead of being cut to a whole number.
        case DataTranslator::Double:
            return false;
        default:
            value = m_result.getInt(m_table, r, c);
            return true;
        }
    }
    bool real(int32_t row, uint32_t id, double& value) const override
    {
        const int32_t column = m_result.findColumn(m_table, id);
        // Only Double properties succeed here. Whole-number columns are not widened, whereas
        // variantReal does widen them for the other row form.
        if (column < 0 || DataTranslator::propertyType(id) != DataTranslator::Double)
            return false;
        value = m_result.getDouble(m_table, static_cast<uint32_t>(row), static_cast<uint32_t>(column));
        return true;
    }

private:
    kz::online::QueryResultSet& m_result;
    uint32_t m_table;
};

} // namespace

int32_t StatsResultRows::findPlayer(uint64_t id) const
{
    // Uses the virtual count() and playerId(), so one linear search serves both row forms; the
    // first match wins.
    for (int32_t row = 0; row < count(); ++row)
        if (playerId(row) == id)
            return row;
    return -1;
}

std::unique_ptr<StatsResultRows> StatsResultRows::ofLeaderboard(const Vexmar::LeaderboardResult& result)
{
    auto rows = std::make_unique<StatSetRows>();
    // The loop variable has to be a reference: the rows store addresses inside each record, and a
    // copy would leave them dangling.
    for (const Vexmar::PlayerRank& rank : result.m_playerRanks)
        rows->m_rows.push_back({&rank.m_playerStatSet, rank.m_rank, &rank.m_score});
    return rows;
}

std::unique_ptr<StatsResultRows> StatsResultRows::ofStatboard(const Vexmar::StatboardResult& result)
{
    auto rows = std::make_unique<StatSetRows>();
    uint32_t rank = 0;
    // Ranks are positions, so three sets get 1, 2 and 3. The increment comes before the store
    // because rank 0 means no statistics. The null score sends score() to the kScore property.
    for (const Vexmar::PlayerStatSet& set : result.m_playerStatSets)
        rows->m_rows.push_back({&set, ++rank, nullptr});
    return rows;
}

std::unique_ptr<StatsResultRows> StatsResultRows::ofColumns(kz::online::QueryResultSet& result, uint32_t table)
{
    return std::make_unique<StatColumnRows>(result, table);
}

bool StatsResultRows::variantInteger(const Vexmar::Variant& variant, int64_t& value)
{
    // Doubles and other types return false and leave value untouched.
    switch (variant.GetDataType()) {
    case Vexmar::Variant::TypeInt64:
        value = variant.GetInt64Value();
        return true;
    case Vexmar::Variant::TypeUInt64:
        value = static_cast<int64_t>(variant.GetUInt64Value());
        return true;
    case Vexmar::Variant::TypeBool:
        value = variant.GetBoolValue() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool StatsResultRows::variantReal(const Vexmar::Variant& variant, double& value)
{
    if (variant.GetDataType() == Vexmar::Variant::TypeDouble) {
        value = variant.GetDoubleValue();
        return true;
    }
    // Whole numbers and booleans widen, so an integer 7 reads as 7.0; above 2^53 the conversion
    // may round.
    int64_t integer = 0;
    if (!variantInteger(variant, integer))
        return false;
    value = static_cast<double>(integer);
    return true;
}
