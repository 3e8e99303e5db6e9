#pragma once

namespace kz::online {

class QueryResultSet;
struct StatsQuery;

// Told once of the outcome of a query that became current. The query is the engine's current
// record: read it during the call only.
class QueryResultListener {
public:
    virtual ~QueryResultListener() = default;
    virtual void queryCompleted(const StatsQuery& query, QueryResultSet* results) = 0;
    virtual void queryFailed(const StatsQuery& query) = 0;
    virtual void queryCancelled(const StatsQuery& query) = 0;
};

} // namespace kz::online
