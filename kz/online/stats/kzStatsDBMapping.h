#pragma once

#include <cstdint>

namespace kz::online {

class QuerySpecs;
class StatsWriteProperties;
struct StatsEntry;
struct StatsQuery;

// The game's statistics mapping: which boards, columns and players a query means, and which
// columns a statistics entry writes. The query engine and the writer share one mapping, which the
// game stores in both and keeps alive.
class StatsDBMapping {
public:
    static constexpr uint32_t kSpecCount = 5;

    virtual ~StatsDBMapping() = default;
    // Adds the query's boards through the five specifications; the number added.
    virtual int32_t fillQuerySpecs(const StatsQuery& query, QuerySpecs** specs) = 0;
    // The query's players into out (room for 1 + the friend count); the number written.
    virtual int32_t collectPlayers(const StatsQuery& query, uint64_t* out);
    // Fills the service's player list for the query; the number added.
    virtual int32_t fillQueryPlayers(const StatsQuery& query);
    // The entry's columns into the properties.
    virtual void fillWriteProperties(const StatsEntry& entry, StatsWriteProperties& properties) = 0;
};

} // namespace kz::online
