#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

// What the user-track lists, details and leaderboards tell the menus about the players they show.
namespace user_track_menu {

// The signed-in profile of the profile store: its back-end id and name; id 0 and no name without
// one.
struct CurrentPlayer {
    bool signedIn = false;
    uint64_t id = 0;
    kz::String name;
};
CurrentPlayer currentPlayer();
// The player's entry in the title-managed storage's developer list; 0 for players not listed.
int32_t profileIconOf(uint64_t playerId);
// The player the statistics handler compares the runs with; 0 for none.
uint64_t nemesisId();
} // namespace user_track_menu
