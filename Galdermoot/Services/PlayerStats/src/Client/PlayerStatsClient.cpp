/*
 * Puts the statistics calls of one service client on a single PlayerStatsProtocolClient, which the
 * constructor creates and the destructor releases. The base class passes credentials in through
 * SetProtocolCredentials, and the read and write methods then forward their arguments unchanged.
 * No state is kept per call: the caller's context and result list carry it.
 */
#include "Galdermoot/Services/PlayerStats/src/Client/PlayerStatsClient.h"

namespace Vexmar {

// The protocol ID comes from the caller and is not a constant of the class, unlike the service
// kind.
PlayerStatsClient::PlayerStatsClient(qUnsignedInt16 uiProtocolID)
    : ServiceClient(kKind), m_pProtocol(new PlayerStatsProtocolClient(uiProtocolID))
{
    RegisterPlayerStatsDDLDeclarations();
}

PlayerStatsClient::~PlayerStatsClient() { m_pProtocol->Release(); }

// The protocol client gets its credentials from this class here and nowhere else, so a bind has to
// come before the calls below.
void PlayerStatsClient::SetProtocolCredentials(Credentials* pCredentials) { m_pProtocol->SetCredentials(pCredentials); }

bool PlayerStatsClient::WriteStats(ProtocolCallContext* pContext, const std::list<PlayerStatUpdate>& lstUpdates)
{
    return m_pProtocol->WriteStats(pContext, lstUpdates);
}

bool PlayerStatsClient::ReadStatsByPlayers(ProtocolCallContext* pContext, const std::list<qUnsignedInt32>& lstPlayers,
                                           const std::list<StatboardQuery>& lstQueries,
                                           std::list<StatboardResult>* plstResults)
{
    // The results arrive after this returns, so the list behind plstResults must live until the
    // context has completed. The same holds for the three leaderboard reads.
    return m_pProtocol->ReadStatsByPlayers(pContext, lstPlayers, lstQueries, plstResults);
}

bool PlayerStatsClient::ReadLeaderboardsNearPlayer(ProtocolCallContext* pContext, qUnsignedInt32 pidPlayer,
                                                   qUnsignedInt32 uiCount, const std::list<LeaderboardQuery>& lstQueries,
                                                   std::list<LeaderboardResult>* plstResults)
{
    return m_pProtocol->ReadLeaderboardsNearPlayer(pContext, pidPlayer, uiCount, lstQueries, plstResults);
}

bool PlayerStatsClient::ReadLeaderboardsByRank(ProtocolCallContext* pContext, qUnsignedInt32 uiStartingRank,
                                               qUnsignedInt32 uiCount, const std::list<LeaderboardQuery>& lstQueries,
                                               std::list<LeaderboardResult>* plstResults)
{
    return m_pProtocol->ReadLeaderboardsByRank(pContext, uiStartingRank, uiCount, lstQueries, plstResults);
}

bool PlayerStatsClient::ReadLeaderboardsByPlayers(ProtocolCallContext* pContext,
                                                  const std::list<qUnsignedInt32>& lstPlayers,
                                                  const std::list<LeaderboardQuery>& lstQueries,
                                                  std::list<LeaderboardResult>* plstResults)
{
    return m_pProtocol->ReadLeaderboardsByPlayers(pContext, lstPlayers, lstQueries, plstResults);
}

} // namespace Vexmar
