#pragma once

#include <cstdint>

// Turns the game's small presence numbers into the rich-presence values (mode, context id,
// context value) of the local users: every number first shows the other local users as in the
// game (11, -1, -1), then sets the active user's values by the number. It keeps no state; the
// presence component of the online layer keeps the values until they are replaced.
//
// Numbers: 0 on a track or in the editor (by the game state and the track's description), 1 in
// a multiplayer race (by its session), 2 to 10 fixed values (6 leaves the active user's values),
// any other logged and ignored.
//
// The menus' "updateRichPresence" passes its one number, truncated to an integer, to
// handleNewPresence.
class PresenceHandler {
public:
    // The values of "the other local users".
    static constexpr int32_t kOthersMode = 11;
    // A context id that sets no context.
    static constexpr int32_t kNoContext = -1;

    static void handleNewPresence(uint32_t value);

    // The race kind of a multiplayer presence: 7 without a running game of the current
    // multiplayer processor's session, else by the session's mode and type.
    static int32_t multiplayerRaceKind();
    // The race kind of a session's mode (OptionMode), type and, for mode 3, heat game mode.
    static int32_t raceKindOf(int32_t optionMode, int32_t sessionType, int32_t heatMode);
};
