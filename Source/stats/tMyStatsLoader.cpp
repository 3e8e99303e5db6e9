/*
 * Fills the handler's statistics rows for the menus, from a leaderboard query when the active
 * profile is online and from the profile alone otherwise. load resets the rows, prepares the
 * player's own row and queues the query; the engine later answers through one of the query
 * callbacks. Those paths, and a load that cannot queue, end in finish, which tells the handler the
 * result. A nonzero m_queryHandle marks a query that may still call back.
 */
#include "Source/stats/tMyStatsLoader.h"

#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tStatsQueryAccess.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/system/kzProfileManager.h"

MyStatsLoader::MyStatsLoader(StatsHandler* handler) : m_handler(handler) {}

MyStatsLoader::~MyStatsLoader()
{
    // The engine holds this object as the listener, so a pending query must not outlive it.
    if (m_queryHandle != 0)
        if (kz::online::StatsQueryEngine* engine = stats_query::engine())
            engine->cancelQuery(m_queryHandle);
}

void MyStatsLoader::load()
{
    m_loaded = false;
    m_handler->getStatsRows().clear();
    StatsRow& own = m_handler->getMyStats();
    // A fresh row drops what an earlier profile left behind when there is no active profile now.
    own = StatsRow();
    const kz::system::Profile* profile = stats_query::activeProfile();
    if (profile != nullptr) {
        own.id = profile->getOnlineId();
        DataTranslator::copyName(own.name, StatsRow::kMaxName + 1, profile->getName().getData());
        own.valid = true;
        m_handler->overrideMyStats(own.stats);
    }
    kz::online::StatsQueryEngine* engine = stats_query::engine();
    if (profile != nullptr && engine != nullptr && stats_query::activeProfileOnline()) {
        const uint32_t boards[kz::online::StatsQuery::kParamCount] = {DataTranslator::kOverallBoard, 0, 0, 0, 0};
        const uint32_t handle = engine->queueQuery(kz::online::StatsQuery::TypeLeaderboardByPlayers, own.id, boards,
                                                   profile->getIndex(), this, kQueryType, kMaxRows);
        if (handle != kz::online::StatsQueryEngine::kRefused) {
            m_queryHandle = handle;
            return;
        }
    }
    // Reached without a profile, an engine or an online user, or when the query is refused. The
    // handler then hears the failure before load returns.
    ownRowAlone();
    finish(ResultFailed);
}

void MyStatsLoader::queryCompleted(const kz::online::StatsQuery& query, kz::online::QueryResultSet*)
{
    m_queryHandle = 0;
    const uint64_t started = kz::time::getMilliseconds();
    StatsRows& rows = m_handler->getStatsRows();
    m_translator.translateComparisonStatsVOZ(query, DataTranslator::kOverallBoard, rows);
    // An empty answer still counts as loaded; the list just shows the player alone.
    if (rows.rowCount == 0) {
        ownRowAlone();
    } else if (rows.playerRow >= 0) {
        // The player's row shows the live profile, not what the back end last heard.
        StatsRow& row = rows.rows[rows.playerRow];
        m_handler->overrideMyStats(row.stats);
        row.valid = true;
    }
    KZ_LOG_INFO("translate time %d\n", static_cast<int32_t>(kz::time::getMilliseconds() - started));
    m_loaded = true;
    finish(ResultLoaded);
}

void MyStatsLoader::queryFailed(const kz::online::StatsQuery&)
{
    m_queryHandle = 0;
    ownRowAlone();
    finish(ResultFailed);
}

void MyStatsLoader::queryCancelled(const kz::online::StatsQuery&)
{
    m_queryHandle = 0;
    ownRowAlone();
    finish(ResultCancelled);
}

void MyStatsLoader::cancel()
{
    // The handle is cleared before the engine is called, so a callback from inside cancelQuery
    // finds no query pending.
    const uint32_t handle = m_queryHandle;
    m_queryHandle = 0;
    if (handle != 0)
        if (kz::online::StatsQueryEngine* engine = stats_query::engine())
            engine->cancelQuery(handle);
}

void MyStatsLoader::ownRowAlone()
{
    StatsRows& rows = m_handler->getStatsRows();
    rows.clear();
    StatsRow& own = m_handler->getMyStats();
    // The live values go into the own row first, because the list receives a copy of it.
    m_handler->overrideMyStats(own.stats);
    rows.rows[0] = own;
    rows.rowCount = 1;
    rows.playerRow = 0;
}

void MyStatsLoader::finish(int32_t result) { m_handler->onMyStatsLoaded(result); }
