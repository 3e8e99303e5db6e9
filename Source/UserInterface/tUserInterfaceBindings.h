#pragma once

#include <cstdint>

namespace kz {
class FlashMenuHost;
}

// Binds the main menus' game functions on the host: the delayed ones on row 0, "resetTrack" as a
// string function and the direct natives; then the leaderboard, editor and multiplayer
// registrars with the same host.
void registerUserInterfaceBindings(kz::FlashMenuHost* host);

// Main thread, once a frame while no row runs: the race counters the menus show (scores, bars,
// the checkpoint and its split time) are copied from the race, for the Menu row's next frame.
void publishRaceCounters();
// The copy emptied, as before any race: a game that ends leaves none to the next.
void clearRaceCounters();

// The names bound by registerUserInterfaceBindings, in binding order (tests and the natives list).
extern const char* const kDelayedMenuFunctionNames[];
extern const uint32_t kDelayedMenuFunctionCount;
extern const char* const kDirectMenuFunctionNames[];
extern const uint32_t kDirectMenuFunctionCount;
