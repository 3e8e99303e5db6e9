#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/online/stats/kzStatsQuery.h"

#include <cstdint>

namespace kz::online {

class QueryResultSet;

// The statistics query queue: callers queue queries with a listener, the tick runs them one at a
// time in the order queued and tells each listener once. On its own it talks to no server: every
// query completes on the tick after it started, with no result set.
class StatsQueryEngine {
public:
    static constexpr uint32_t kRingSize = 10;
    // What queueQuery answers when the ring is full.
    static constexpr uint32_t kRefused = 0xFFFFFFFFu;
    // How long a by-players query waits for its user's friend list before it fails.
    static constexpr uint32_t kFriendWaitMs = 30000;

    StatsQueryEngine() = default;
    virtual ~StatsQueryEngine() = default;
    StatsQueryEngine(const StatsQueryEngine&) = delete;
    StatsQueryEngine& operator=(const StatsQueryEngine&) = delete;

    virtual void init() {}
    virtual bool isQueryRunning() { return false; }
    virtual bool hasQueryFailed() { return false; }
    virtual void handleQueryError() {}
    virtual QueryResultSet* getResultSet() { return nullptr; }
    virtual void finalizeQuery() {}
    // 0 when the query was started (or accepted), -1 when not.
    virtual int32_t startQuery(const StatsQuery& query);
    virtual void cancelRunningQuery() {}

    // The query's id (from 1), or kRefused, logged, when 10 queries are queued already.
    uint32_t queueQuery(uint32_t type, uint64_t playerId, const uint32_t (&params)[StatsQuery::kParamCount],
                        uint32_t user, QueryResultListener* listener, uint32_t mode, uint32_t count);
    // Cancels the current query (its listener hears queryCancelled) or removes a queued one (its
    // listener hears nothing). An unknown id changes nothing.
    void cancelQuery(uint32_t id);
    // The tick, with the engine's millisecond clock.
    void update(uint32_t nowMs);

    const StatsQuery& getCurrentQuery() const { return m_current; }
    uint32_t getQueuedCount() const { return static_cast<uint32_t>(m_ring.getCount()); }
    bool isBusy() const { return m_busy != 0; }

protected:
    // 1 while a stat-board read runs, 2 while a leaderboard read runs.
    uint32_t m_busy = 0;

private:
    void completeCurrent();
    // The listener hears queryFailed; the service's error is handled when asked.
    void failCurrent(bool handleError);
    void clearCurrent();
    // False when the query must wait for the friend list (it stays at the head), or failed.
    bool friendListAllows(uint32_t nowMs);

    uint32_t m_lastId = 0;
    RingQueue<StatsQuery> m_ring{kRingSize + 1};
    StatsQuery m_current;
    // The by-players query waiting for a friend list, and since when.
    uint32_t m_friendWaitId = 0;
    uint32_t m_friendWaitStart = 0;
};

} // namespace kz::online
