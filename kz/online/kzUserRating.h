#pragma once

#include "kz/online/ranking/kzSkill.h"
#include "kz/online/ranking/kzXPValue.h"

#include <cstdint>

namespace kz::online {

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
