#pragma once

#include <cstdint>

namespace kz::online {

// The multiplayer leaderboards and which of a user's rating slots a game mode uses: modes 0, 1
// and 2 have their own board and slot, and every later mode shares the third.
struct RankingModes {
    static constexpr uint32_t kBoardMode0 = 169;
    static constexpr uint32_t kBoardMode1 = 168;
    static constexpr uint32_t kBoardMode2 = 167;

    // 0, 1 or 2.
    static int slotOf(int32_t mode) { return mode <= 0 ? 0 : (mode >= 2 ? 2 : 1); }
    static uint32_t boardOf(int32_t mode)
    {
        static constexpr uint32_t kBoards[3] = {kBoardMode0, kBoardMode1, kBoardMode2};
        return kBoards[slotOf(mode)];
    }
};

} // namespace kz::online
