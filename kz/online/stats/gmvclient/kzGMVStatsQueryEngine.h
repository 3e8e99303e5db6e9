#pragma once

#include "kz/online/stats/kzStatsDBMapping.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/online/stats/gmvclient/kzGMVQueryResultSet.h"

#include <memory>

namespace kz::online {

class QuerySpecs;

// The back end's query engine: each query becomes one read of the player-statistics service, on
// the engine's own call context, judged by that call's state. Creates the service singleton.
class GMVStatsQueryEngine : public StatsQueryEngine {
public:
    static constexpr uint32_t kMaxRows = 100;

    GMVStatsQueryEngine();
    ~GMVStatsQueryEngine() override;

    void init() override;
    bool isQueryRunning() override;
    bool hasQueryFailed() override;
    void handleQueryError() override;
    QueryResultSet* getResultSet() override { return &m_resultSet; }
    void finalizeQuery() override;
    int32_t startQuery(const StatsQuery& query) override;
    void cancelRunningQuery() override;

    int32_t statsQueryInternal(const StatsQuery& query);
    int32_t leaderboardQueryInternal(const StatsQuery& query);

    // The game's mapping, not owned; stored once, before the first query runs.
    void setMapping(StatsDBMapping* mapping) { m_mapping = mapping; }
    StatsDBMapping* getMapping() const { return m_mapping; }

private:
    StatsDBMapping* m_mapping = nullptr;
    GMVQueryResultSet m_resultSet;
    std::unique_ptr<QuerySpecs> m_statboardSpecs[StatsDBMapping::kSpecCount];
    std::unique_ptr<QuerySpecs> m_leaderboardSpecs[StatsDBMapping::kSpecCount];
};

} // namespace kz::online
