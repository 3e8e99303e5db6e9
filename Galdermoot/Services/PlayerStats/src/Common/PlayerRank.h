#pragma once

// Included by the generated PlayerStatsProtocolDDL.h after _DDL_PlayerRank; include that header
// instead.

namespace Vexmar {

// One leaderboard row: the player's statistics, then the rank's status, number and score.
class PlayerRank : public _DDL_PlayerRank {
public:
    qUnsignedInt32 GetRank() const { return m_rank; }
    const Variant& GetScore() const { return m_score; }
};

} // namespace Vexmar
