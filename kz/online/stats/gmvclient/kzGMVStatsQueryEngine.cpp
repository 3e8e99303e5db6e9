/*
 * Turns a stats query into one read of the player-statistics service and reports on it from the
 * state of that service's query context. startQuery picks the stat-board or leaderboard path; each
 * path resets its specs, lets the mapping fill the service's lists and then starts the read, in
 * that order, because the read takes its input from those lists. The engine also creates and
 * destroys the service singleton, so other users have to expect a null instance.
 */
#include "kz/online/stats/gmvclient/kzGMVStatsQueryEngine.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"
#include "kz/online/stats/gmvclient/kzGMVQuerySpecsLeaderboard.h"
#include "kz/online/stats/gmvclient/kzGMVQuerySpecsStatboard.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include "ViroriDeze/Core/CallContext.h"

#include <algorithm>

namespace kz::online {

namespace {

constexpr GMVPlayerStatsService::Caller kQueryCaller = GMVPlayerStatsService::CallerQuery;

bool queryProfileOnline()
{
    system::System* system = system::System::getInstance();
    return system != nullptr && system->m_profileManager != nullptr && system->m_profileManager->isProfileOnline();
}

// The specifications as the mapping takes them.
void specArray(std::unique_ptr<QuerySpecs> (&owned)[StatsDBMapping::kSpecCount],
               QuerySpecs* (&out)[StatsDBMapping::kSpecCount])
{
    // All specs of one kind bind to the same service list and clear it on reset, so every reset
    // has to come before the mapping adds a board; a later one would wipe the boards already
    // added.
    for (uint32_t i = 0; i < StatsDBMapping::kSpecCount; ++i) {
        out[i] = owned[i].get();
        if (out[i] != nullptr)
            out[i]->reset();
    }
}

} // namespace

GMVStatsQueryEngine::GMVStatsQueryEngine() { GMVPlayerStatsService::createInstance(); }

GMVStatsQueryEngine::~GMVStatsQueryEngine() { GMVPlayerStatsService::destroyInstance(); }

void GMVStatsQueryEngine::init()
{
    // Until this has run the specs are null, and a query would hand the mapping null pointers.
    for (uint32_t i = 0; i < StatsDBMapping::kSpecCount; ++i) {
        m_statboardSpecs[i] = std::make_unique<GMVQuerySpecsStatboard>();
        m_leaderboardSpecs[i] = std::make_unique<GMVQuerySpecsLeaderboard>();
    }
}

bool GMVStatsQueryEngine::isQueryRunning()
{
    GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance();
    return service != nullptr && service->isReady() && service->isCallInProgress(kQueryCaller);
}

bool GMVStatsQueryEngine::hasQueryFailed()
{
    GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance();
    // A log-out during a query makes isQueryRunning false and this true, so the query counts as
    // failed.
    if (service == nullptr || !service->isReady() || service->getCallContext(kQueryCaller) == nullptr)
        return true;
    return service->getCallContext(kQueryCaller)->GetState() == Vexmar::CallContext::CallFailure;
}

void GMVStatsQueryEngine::handleQueryError()
{
    if (GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance())
        service->handleError(kQueryCaller);
}

// The rows stay in the service's result lists until the next read of that kind clears them.
void GMVStatsQueryEngine::finalizeQuery() { KZ_LOG_INFO("GMV Stats query completed\n"); }

int32_t GMVStatsQueryEngine::startQuery(const StatsQuery& query)
{
    // The stat-board type is taken out first, so each remaining type up to
    // TypeLeaderboardNearPlayer counts as a leaderboard query; higher values answer -1.
    if (query.type == StatsQuery::TypeStatboard)
        return statsQueryInternal(query);
    if (query.type <= StatsQuery::TypeLeaderboardNearPlayer)
        return leaderboardQueryInternal(query);
    return -1;
}

void GMVStatsQueryEngine::cancelRunningQuery()
{
    if (GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance())
        service->cancelCurrentCall(kQueryCaller);
}

int32_t GMVStatsQueryEngine::statsQueryInternal(const StatsQuery& query)
{
    GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance();
    if (!queryProfileOnline() || service == nullptr)
        return -1;
    KZ_LOG_INFO("Start statboard query\n");
    QuerySpecs* specs[StatsDBMapping::kSpecCount];
    specArray(m_statboardSpecs, specs);
    if (m_mapping != nullptr) {
        m_mapping->fillQuerySpecs(query, specs);
        m_mapping->fillQueryPlayers(query);
    }
    if (!service->readStatsByPlayers())
        return -1;
    m_busy = 1;
    return 0;
}

int32_t GMVStatsQueryEngine::leaderboardQueryInternal(const StatsQuery& query)
{
    GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance();
    if (!queryProfileOnline() || service == nullptr)
        return -1;
    KZ_LOG_INFO("Start leaderboard query\n");
    QuerySpecs* specs[StatsDBMapping::kSpecCount];
    specArray(m_leaderboardSpecs, specs);
    if (m_mapping != nullptr)
        m_mapping->fillQuerySpecs(query, specs);
    // A count of 250 asks for 100 rows, a count of 20 for 20.
    const uint32_t rows = std::min(query.count, kMaxRows);
    // Rank queries carry the starting rank in playerId. The service takes 32 bits, so 0x100000005
    // is passed as 5.
    const auto low = static_cast<uint32_t>(query.playerId & 0xFFFFFFFFu);
    bool started = false;
    switch (query.type) {
    case StatsQuery::TypeLeaderboardByPlayers:
        if (m_mapping != nullptr)
            m_mapping->fillQueryPlayers(query);
        started = service->readLeaderboardsByPlayers();
        break;
    case StatsQuery::TypeLeaderboardByRank:
        started = service->readLeaderboardsByRank(low, rows);
        break;
    default:
        if (m_mapping != nullptr)
            m_mapping->fillQueryPlayers(query);
        // Mode 2 reads the listed players and does not use the row limit; other modes read rows
        // around the single player in low.
        started = query.mode == 2 ? service->readLeaderboardsByPlayers()
                                  : service->readLeaderboardsNearPlayer(low, rows);
        break;
    }
    if (!started)
        return -1;
    m_busy = 2;
    return 0;
}

} // namespace kz::online
