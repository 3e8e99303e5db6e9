/*
 * Supplies the single shared set of tunables, created on the first call and later changed in
 * place.
 */
#include "kz/online/ranking/kzRankingTunables.h"

namespace kz::online {

RankingTunables& RankingTunables::get()
{
    static RankingTunables tunables;
    return tunables;
}

void RankingTunables::setForOnlineRaces()
{
    m_k1 = 0.8;
    m_k4 = 0.82;
    m_drawProbability = 0.1f;
    m_beta = 1.0;
}

} // namespace kz::online
