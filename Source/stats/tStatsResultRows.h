#pragma once

#include <cstdint>
#include <memory>

namespace Vexmar {
class LeaderboardResult;
class StatboardResult;
class Variant;
} // namespace Vexmar
namespace kz::online {
class QueryResultSet;
}

// One leaderboard of a statistics result, row by row, read by property id: the same rows whether
// they came as the back end's rank records, its stat-board sets or the query engine's columns.
// Values from outside are read by their own type only; a value of another type reads as absent.
class StatsResultRows {
public:
    virtual ~StatsResultRows() = default;
    virtual int32_t count() const = 0;
    virtual uint64_t playerId(int32_t row) const = 0;
    // Never null.
    virtual const char* name(int32_t row) const = 0;
    // 0: the player has no statistics on the leaderboard.
    virtual uint32_t rank(int32_t row) const = 0;
    // The row's leaderboard score.
    virtual int64_t score(int32_t row) const = 0;
    // False when the row does not carry the property.
    virtual bool integer(int32_t row, uint32_t id, int64_t& value) const = 0;
    virtual bool real(int32_t row, uint32_t id, double& value) const = 0;

    int64_t integerOr0(int32_t row, uint32_t id) const
    {
        int64_t value = 0;
        return integer(row, id, value) ? value : 0;
    }
    double realOr0(int32_t row, uint32_t id) const
    {
        double value = 0.0;
        return real(row, id, value) ? value : 0.0;
    }
    // The row of the player, -1 when none.
    int32_t findPlayer(uint64_t id) const;

    // Rank records of the back end's leaderboard read.
    static std::unique_ptr<StatsResultRows> ofLeaderboard(const Vexmar::LeaderboardResult& result);
    // The sets of the back end's stat-board read: each set present is a row with statistics,
    // ranked in the order of the answer.
    static std::unique_ptr<StatsResultRows> ofStatboard(const Vexmar::StatboardResult& result);
    // One table of the query engine's column result; the columns are the query's property ids.
    static std::unique_ptr<StatsResultRows> ofColumns(kz::online::QueryResultSet& result, uint32_t table);

    // A variant's value by its own type; false for any other type.
    static bool variantInteger(const Vexmar::Variant& variant, int64_t& value);
    static bool variantReal(const Vexmar::Variant& variant, double& value);
};
