#pragma once

namespace kz::online {

// The process-wide values of the skill model and the experience curve. Until the online race flow
// sets its values (setForOnlineRaces) the performance deviation is 0.
struct RankingTunables {
    // The skill model's performance deviation.
    double m_beta = 0.0;
    // The chance of a draw between equal players; kept in single precision.
    float m_drawProbability = 0.1f;
    // Experience of one pairing: (1 + K1)^((won + K2) x K3) x K4.
    double m_k1 = 0.5;
    double m_k2 = -0.5;
    double m_k3 = 2.0;
    double m_k4 = 1.0;

    static RankingTunables& get();
    // The race flow's values: K1 0.8, K4 0.82, the draw probability 0.1 and beta 1.
    void setForOnlineRaces();
};

} // namespace kz::online
