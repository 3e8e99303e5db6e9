#pragma once

#include <cstdint>

namespace kz::online {

// A player's skill on one leaderboard: mean and deviation.
struct Skill {
    double m_mean = 3.0;
    double m_deviation = 1.0;
};

// An experience value and its last change.
struct XPValue {
    double m_value = 0.0;
    double m_lastChange = 0.0;
};

// The rating block of a user: rank, skill and experience on each of the three multiplayer
// leaderboards, and the total experience. It travels in the user record as 128 bytes, field by
// field (see SessionRecordWriter::rating).
struct UserRating {
    static constexpr int kBoards = 3;
    // rank[3], 4 zero bytes, skill[3], xp[3], total XP.
    static constexpr int kWireSize = 4 * kBoards + 4 + 16 * kBoards + 16 * kBoards + 16;

    uint32_t m_rank[kBoards] = {};
    Skill m_skill[kBoards];
    XPValue m_xp[kBoards];
    XPValue m_totalXP;
};

static_assert(UserRating::kWireSize == 128, "the user record's rating block is 128 bytes");

} // namespace kz::online
