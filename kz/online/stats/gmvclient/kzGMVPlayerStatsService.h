#pragma once

#include "kz/base/kzSingleton.h"

#include "Galdermoot/Services/PlayerStats/src/Common/PlayerStatsProtocolDDL.h"

#include <cstdint>
#include <list>
#include <memory>

namespace Vexmar {
class Credentials;
class PlayerStatsClient;
class ProtocolCallContext;
} // namespace Vexmar

namespace kz::online {

class GMVStatsWriteProperties;

// The back end's player-statistics service for the engine: stat-board and leaderboard reads and
// the statistics write. The query engine and the writer each have a call context of their own, so
// a read and a write never share one; each caller runs one call at a time.
class GMVPlayerStatsService : public Singleton<GMVPlayerStatsService> {
public:
    static constexpr uint16_t kProtocolId = 55;

    enum Caller : uint32_t {
        CallerQuery = 0,
        CallerWrite = 1,
        CallerCount = 2,
    };

    GMVPlayerStatsService();
    ~GMVPlayerStatsService() override;

    // Binds to the back end's service session handed over at each log-in (null at log-out).
    void onLoginComplete(Vexmar::Credentials* session);

    // Each answers true when the remote call was started; false at once when not ready.
    bool writeGameStats();
    bool readStatsByPlayers();
    bool readLeaderboardsByRank(uint32_t startingRank, uint32_t count);
    bool readLeaderboardsByPlayers();
    bool readLeaderboardsNearPlayer(uint32_t player, uint32_t count);

    // Status 5 when the caller's call failed; logs the failure either way.
    void handleError(Caller caller);
    // Cancels the caller's call when it is in progress.
    void cancelCurrentCall(Caller caller);

    bool isReady() const { return m_ready; }
    uint32_t getStatus() const { return m_status; }
    // Null before the first log-in completion.
    Vexmar::ProtocolCallContext* getCallContext(Caller caller) const { return m_contexts[caller].get(); }
    // The caller's context is CallInProgress.
    bool isCallInProgress(Caller caller) const;
    // The result code of the caller's failed call, else 0.
    uint32_t getErrorCode(Caller caller) const;

    GMVStatsWriteProperties* getWriteProperties() const { return m_writeProperties.get(); }
    std::list<Vexmar::qUnsignedInt32>& getPlayers() { return m_players; }
    std::list<Vexmar::StatboardQuery>& getStatboardQueries() { return m_statboardQueries; }
    std::list<Vexmar::StatboardResult>& getStatboardResults() { return m_statboardResults; }
    std::list<Vexmar::LeaderboardQuery>& getLeaderboardQueries() { return m_leaderboardQueries; }
    std::list<Vexmar::LeaderboardResult>& getLeaderboardResults() { return m_leaderboardResults; }

private:
    // Not ready: false. Otherwise status 0 and the call started on the caller's context; a refusal
    // logs the text of its result code.
    template <typename Start>
    bool start(Caller caller, const char* name, Start&& call);

    bool m_ready = false;
    uint32_t m_status = 1;
    std::unique_ptr<Vexmar::ProtocolCallContext> m_contexts[CallerCount];
    std::unique_ptr<Vexmar::PlayerStatsClient> m_client;
    std::unique_ptr<GMVStatsWriteProperties> m_writeProperties;
    std::list<Vexmar::qUnsignedInt32> m_players;
    std::list<Vexmar::StatboardQuery> m_statboardQueries;
    std::list<Vexmar::StatboardResult> m_statboardResults;
    std::list<Vexmar::LeaderboardQuery> m_leaderboardQueries;
    std::list<Vexmar::LeaderboardResult> m_leaderboardResults;
};

} // namespace kz::online
