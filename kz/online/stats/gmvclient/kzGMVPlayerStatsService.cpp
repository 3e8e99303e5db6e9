/*
 * Runs the remote statistics calls over one client and two call contexts, one for reads and one
 * for the write. onLoginComplete builds these and binds the session; after that callers fill the
 * player and query lists or the write properties, and a read or write method passes them on
 * through start. A true answer only means the call was started, so the outcome is read later from
 * the caller's context and the rows from the result lists.
 */
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/stats/gmvclient/kzGMVServiceCalls.h"
#include "kz/online/stats/gmvclient/kzGMVStatsWriteProperties.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/PlayerStats/src/Client/PlayerStatsClient.h"

namespace kz::online {

GMVPlayerStatsService::GMVPlayerStatsService() = default;

GMVPlayerStatsService::~GMVPlayerStatsService()
{
    // Running calls are cancelled first, while the client and the lists they were given still
    // exist; the contexts go last because the calls were started on them.
    for (auto& context : m_contexts)
        gmvCancelInProgress(context.get());
    m_writeProperties.reset();
    m_client.reset();
    for (auto& context : m_contexts)
        context.reset();
    if (getInstance() == this)
        setInstance(nullptr);
}

void GMVPlayerStatsService::onLoginComplete(Vexmar::Credentials* session)
{
    // A second log-in keeps the existing contexts, client and write properties and only rebinds
    // the client. Binding comes last, so m_ready is not true while one of them is still null.
    for (auto& context : m_contexts)
        gmvMakeOnce(context);
    gmvMakeOnce(m_client, kProtocolId);
    gmvMakeOnce(m_writeProperties);
    gmvBindSession(*m_client, session, m_ready, m_status);
}

bool GMVPlayerStatsService::isCallInProgress(Caller caller) const
{
    return gmvCallState(m_contexts[caller].get()) == Vexmar::CallContext::CallInProgress;
}

uint32_t GMVPlayerStatsService::getErrorCode(Caller caller) const { return gmvFailedCode(m_contexts[caller].get()); }

template <typename Start>
bool GMVPlayerStatsService::start(Caller caller, const char* name, Start&& call)
{
    // Past this check the contexts and the client exist, so the pointers used here and in the
    // callables are not null.
    if (!m_ready)
        return false;
    m_status = 0;
    Vexmar::ProtocolCallContext* context = m_contexts[caller].get();
    context->Reset();
    if (call(context))
        return true;
    KZ_LOG_INFO("%s failed: %s\n", name, gmvResultText(context).getData());
    return false;
}

bool GMVPlayerStatsService::writeGameStats()
{
    return start(CallerWrite, "writeStats", [this](Vexmar::ProtocolCallContext* context) {
        return m_client->WriteStats(context, m_writeProperties->getUpdates());
    });
}

bool GMVPlayerStatsService::readStatsByPlayers()
{
    // The old rows go even when the service is not ready, so a refused read does not leave them to
    // be taken for new ones.
    m_statboardResults.clear();
    return start(CallerQuery, "readStatsByPlayers", [this](Vexmar::ProtocolCallContext* context) {
        return m_client->ReadStatsByPlayers(context, m_players, m_statboardQueries, &m_statboardResults);
    });
}

bool GMVPlayerStatsService::readLeaderboardsByRank(uint32_t startingRank, uint32_t count)
{
    m_leaderboardResults.clear();
    return start(CallerQuery, "ReadLeaderboardsByRank", [&](Vexmar::ProtocolCallContext* context) {
        return m_client->ReadLeaderboardsByRank(context, startingRank, count, m_leaderboardQueries,
                                                &m_leaderboardResults);
    });
}

bool GMVPlayerStatsService::readLeaderboardsByPlayers()
{
    m_leaderboardResults.clear();
    return start(CallerQuery, "readLeaderboardsByPlayers", [this](Vexmar::ProtocolCallContext* context) {
        return m_client->ReadLeaderboardsByPlayers(context, m_players, m_leaderboardQueries, &m_leaderboardResults);
    });
}

bool GMVPlayerStatsService::readLeaderboardsNearPlayer(uint32_t player, uint32_t count)
{
    m_leaderboardResults.clear();
    return start(CallerQuery, "readLeaderboardsNearPlayer", [&](Vexmar::ProtocolCallContext* context) {
        return m_client->ReadLeaderboardsNearPlayer(context, player, count, m_leaderboardQueries,
                                                    &m_leaderboardResults);
    });
}

void GMVPlayerStatsService::handleError(Caller caller)
{
    const uint32_t code = getErrorCode(caller);
    // A code of 0 means the context holds no failure, as when no context exists yet; the status
    // then keeps its value and the line is still logged.
    if (code != 0)
        m_status = 5;
    KZ_LOG_WARNING("GMVPlayerStatsService failed with error 0x%02X - 0x%08X\n", m_status, code);
}

void GMVPlayerStatsService::cancelCurrentCall(Caller caller)
{
    if (isCallInProgress(caller))
        m_contexts[caller]->Cancel();
}

} // namespace kz::online
