/*
 * Queues statistics queries in a ring and runs them one at a time from update. Each tick first
 * ends a current query that has stopped running, then takes the head of the ring, which stays
 * queued until its friend list allows it to start. A derived engine supplies the real work through
 * the virtual calls. The current slot is free when its id is 0.
 */
#include "kz/online/stats/kzStatsQueryEngine.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/stats/kzQueryResultListener.h"

namespace kz::online {

int32_t StatsQueryEngine::startQuery(const StatsQuery&) { return 0; }

uint32_t StatsQueryEngine::queueQuery(uint32_t type, uint64_t playerId,
                                      const uint32_t (&params)[StatsQuery::kParamCount], uint32_t user,
                                      QueryResultListener* listener, uint32_t mode, uint32_t count)
{
    if (getQueuedCount() >= kRingSize) {
        KZ_LOG_WARNING("Query refused: %u queries are queued\n", getQueuedCount());
        return kRefused;
    }
    KZ_LOG_INFO("Enqueue query\n");
    StatsQuery query;
    query.type = type;
    query.playerId = playerId;
    for (uint32_t i = 0; i < StatsQuery::kParamCount; ++i)
        query.params[i] = params[i];
    query.user = user;
    query.mode = mode;
    query.count = count;
    query.listener = listener;
    // Counting up before use makes the first id 1 and leaves 0 to mean no query.
    query.id = ++m_lastId;
    m_ring.push(query);
    return query.id;
}

void StatsQueryEngine::cancelQuery(uint32_t id)
{
    if (id == 0)
        return;
    if (id == m_current.id) {
        cancelRunningQuery();
        // The listener is taken out of the record before it is called, so a cancel made from
        // inside the callback cannot tell it twice.
        if (QueryResultListener* listener = m_current.listener) {
            m_current.listener = nullptr;
            listener->queryCancelled(m_current);
        }
        clearCurrent();
        return;
    }
    // A query waiting for its friend list is found here too, since it is still in the ring and the
    // current slot is empty.
    for (int i = 0; i < m_ring.getCount(); ++i)
        if (m_ring.at(i).id == id) {
            m_ring.removeAt(i);
            return;
        }
}

void StatsQueryEngine::update(uint32_t nowMs)
{
    if (m_current.id != 0 && !isQueryRunning()) {
        if (hasQueryFailed())
            failCurrent(true);
        else
            completeCurrent();
    }
    if (m_busy != 0 || m_current.id != 0 || m_ring.isEmpty())
        return;
    m_current = m_ring.front();
    if (!friendListAllows(nowMs))
        return;
    StatsQuery started;
    // The popped copy is dropped because m_current already holds the same query.
    m_ring.pop(started);
    if (startQuery(m_current) != 0)
        failCurrent(true);
}

bool StatsQueryEngine::friendListAllows(uint32_t nowMs)
{
    FriendsClient* friends = FriendsClient::getInstance();
    if (m_current.type != StatsQuery::TypeLeaderboardByPlayers || friends == nullptr ||
        friends->isFriendListReady(m_current.user)) {
        m_friendWaitId = 0;
        return true;
    }
    // A new query at the head starts its own wait. One first seen at 1000 ms fails on the first
    // tick from 31000 ms on; the unsigned difference stays right when the clock wraps.
    if (m_friendWaitId != m_current.id) {
        m_friendWaitId = m_current.id;
        m_friendWaitStart = nowMs;
    } else if (nowMs - m_friendWaitStart >= kFriendWaitMs) {
        KZ_LOG_WARNING("Query %u failed: the friend list is not ready after %u ms\n", m_current.id,
                       nowMs - m_friendWaitStart);
        m_friendWaitId = 0;
        StatsQuery dropped;
        m_ring.pop(dropped);
        // Nothing was started for this query, so there is no service error to handle.
        failCurrent(false);
        return false;
    }
    // The query stays at the head and is tried again on the next tick.
    friends->refreshFriends(m_current.user);
    m_current.id = 0;
    m_current.listener = nullptr;
    return false;
}

void StatsQueryEngine::completeCurrent()
{
    if (QueryResultListener* listener = m_current.listener) {
        m_current.listener = nullptr;
        // The listener reads the results before finalizeQuery ends the query.
        listener->queryCompleted(m_current, getResultSet());
    }
    finalizeQuery();
    clearCurrent();
}

void StatsQueryEngine::failCurrent(bool handleError)
{
    if (QueryResultListener* listener = m_current.listener) {
        m_current.listener = nullptr;
        listener->queryFailed(m_current);
    }
    if (handleError)
        handleQueryError();
    clearCurrent();
}

void StatsQueryEngine::clearCurrent()
{
    m_current.id = 0;
    m_current.listener = nullptr;
    m_busy = 0;
}

} // namespace kz::online
