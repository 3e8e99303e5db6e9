#pragma once

#include <cstdint>

namespace kz::online {

// A player's skill on one leaderboard: mean and deviation, (3, 1) for a player never rated.
struct Skill {
    static constexpr double kMaxMean = 7.0;
    static constexpr double kMaxDeviation = 1.0;

    double m_mean = 3.0;
    double m_deviation = 1.0;

    // 0 <= mean <= 7 and 0 <= deviation <= 1 (a NaN is not valid).
    bool isValid() const;
    // Logs an invalid skill at fatal level and clears a negative deviation; nothing else is
    // clamped, so that a repair still sees what went wrong.
    void limit();
    // trunc((mean - 2.75 x deviation) x 20000), 0 when either value is not a number.
    int64_t getConservativeScore() const;

    Skill& operator+=(const Skill& change)
    {
        m_mean += change.m_mean;
        m_deviation += change.m_deviation;
        return *this;
    }
};

} // namespace kz::online
