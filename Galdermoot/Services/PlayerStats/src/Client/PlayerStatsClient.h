#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Services/PlayerStats/src/Common/PlayerStatsProtocolDDL.h"

#include <list>

namespace Vexmar {

// The client of the player statistics service: each operation forwards to the protocol method
// of its name and answers whether the request was sent; a result list is replaced by the reply's
// once the context succeeds.
class PlayerStatsClient : public ServiceClient {
public:
    static constexpr qInt32 kKind = 2;

    explicit PlayerStatsClient(qUnsignedInt16 uiProtocolID);
    ~PlayerStatsClient() override;

    bool WriteStats(ProtocolCallContext* pContext, const std::list<PlayerStatUpdate>& lstUpdates);
    bool ReadStatsByPlayers(ProtocolCallContext* pContext, const std::list<qUnsignedInt32>& lstPlayers,
                            const std::list<StatboardQuery>& lstQueries, std::list<StatboardResult>* plstResults);
    bool ReadLeaderboardsNearPlayer(ProtocolCallContext* pContext, qUnsignedInt32 pidPlayer, qUnsignedInt32 uiCount,
                                    const std::list<LeaderboardQuery>& lstQueries,
                                    std::list<LeaderboardResult>* plstResults);
    bool ReadLeaderboardsByRank(ProtocolCallContext* pContext, qUnsignedInt32 uiStartingRank, qUnsignedInt32 uiCount,
                                const std::list<LeaderboardQuery>& lstQueries,
                                std::list<LeaderboardResult>* plstResults);
    bool ReadLeaderboardsByPlayers(ProtocolCallContext* pContext, const std::list<qUnsignedInt32>& lstPlayers,
                                   const std::list<LeaderboardQuery>& lstQueries,
                                   std::list<LeaderboardResult>* plstResults);

    PlayerStatsProtocolClient* GetProtocol() const { return m_pProtocol; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    PlayerStatsProtocolClient* m_pProtocol;
};

} // namespace Vexmar
