/*
 * Queues one statistics query for the handler's leaderboard and turns the answer into the
 * handler's loaded record and friend scores. load() either keeps the query handle and raises the
 * busy flag, or reports a failure at once. The completed, failed and cancelled callbacks each drop
 * the handle and end in finish(), which settles the flags and tells the handler. A non-zero handle
 * marks a query that can still be cancelled.
 */
#include "Source/stats/tGameStatsLoader.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/stats/tLeaderboardGameMode.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tStatsQueryAccess.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/online/stats/kzQueryResultSet.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/system/kzProfileManager.h"

GameStatsLoader::GameStatsLoader(StatsHandler* handler) : m_handler(handler) {}

// A query still queued must not call back into a loader that is gone.
GameStatsLoader::~GameStatsLoader()
{
    if (m_queryHandle != 0)
        if (kz::online::StatsQueryEngine* engine = stats_query::engine())
            engine->cancelQuery(m_queryHandle);
}

void GameStatsLoader::load()
{
    // Cleared before anything can fail, so a failed load leaves no record of an earlier track
    // behind.
    m_handler->getLoadedRecord().clear();
    const uint8_t leaderboard = m_handler->getLeaderboardId();
    const IGameMode* mode = leaderboard != 0 ? LeaderboardGameMode::get(leaderboard, false) : nullptr;
    const int32_t modeId = mode != nullptr ? mode->getModeId() : -1;
    const int32_t ghost = m_handler->getGhostMode();
    // Three ghost modes and the skill game ask for the leaderboard by players; endurance takes the
    // plain board whatever the ghost mode is.
    const bool friends = modeId != IGameMode::Endurance &&
                         (ghost == StatsHandler::GhostAbove || ghost == StatsHandler::GhostSpread ||
                          ghost == StatsHandler::GhostComparison || modeId == IGameMode::SkillGame);
    kz::online::StatsQueryEngine* engine = stats_query::engine();
    if (leaderboard != 0 && engine != nullptr && stats_query::activeProfileOnline()) {
        const kz::system::Profile* profile = stats_query::activeProfile();
        // Leaderboard 7 gives {7, 1, 2, 0, 0}; queryCompleted() reads the track's id back from the
        // first entry.
        const uint32_t boards[kz::online::StatsQuery::kParamCount] = {leaderboard, kTotalBoards[0], kTotalBoards[1],
                                                                      0, 0};
        const uint32_t handle = engine->queueQuery(
            friends ? kz::online::StatsQuery::TypeLeaderboardByPlayers : kz::online::StatsQuery::TypeStatboard,
            profile != nullptr ? profile->getOnlineId() : 0, boards, profile != nullptr ? profile->getIndex() : 0,
            this, DataTranslator::kFullQueryType, kMaxRows);
        // A full queue refuses the query: the load fails like any other.
        if (handle != kz::online::StatsQueryEngine::kRefused) {
            m_queryHandle = handle;
            m_busy = true;
            return;
        }
    }
    m_queryHandle = 0;
    finish(false);
}

void GameStatsLoader::queryCompleted(const kz::online::StatsQuery& query, kz::online::QueryResultSet* results)
{
    const uint64_t started = kz::time::getMilliseconds();
    StatsRecord& loaded = m_handler->getLoadedRecord();
    // Taken from the answered query, because the handler's leaderboard may have changed since it
    // was queued.
    const auto leaderboard = static_cast<int32_t>(query.params[0]);
    // The back end's rows stay in its service; a result set with rows is the column form.
    if (results != nullptr && !results->isEmpty())
        m_translator.translateInGameStats(results, leaderboard, query.playerId, loaded, m_handler->getFriendScores());
    else
        m_translator.translateInGameStatsVOZ(query, leaderboard, query.playerId, loaded, m_handler->getFriendScores());
    KZ_LOG_INFO("translate time %d\n", static_cast<int32_t>(kz::time::getMilliseconds() - started));
    loaded.leaderboardId = leaderboard;
    loaded.loaded = 1;
    // Dropped before finish(), so a handler that starts another load from its callback keeps the
    // new handle.
    m_queryHandle = 0;
    finish(true);
}

void GameStatsLoader::queryFailed(const kz::online::StatsQuery&)
{
    m_queryHandle = 0;
    finish(false);
}

void GameStatsLoader::queryCancelled(const kz::online::StatsQuery&)
{
    m_queryHandle = 0;
    finish(false);
}

void GameStatsLoader::cancel()
{
    // The member is zeroed before the engine is called, so a callback made during cancelQuery()
    // already finds no handle. The busy flag is left to queryCancelled().
    const uint32_t handle = m_queryHandle;
    m_queryHandle = 0;
    if (handle != 0)
        if (kz::online::StatsQueryEngine* engine = stats_query::engine())
            engine->cancelQuery(handle);
}

void GameStatsLoader::reset() { m_handler->resetLoadedData(); }

void GameStatsLoader::finish(bool ok)
{
    // Both flags are settled before the handler is told, so it sees the final state.
    m_loaded = ok;
    m_busy = false;
    m_handler->scoreLoadCompleted(ok);
}
