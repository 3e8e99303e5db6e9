#pragma once

#include "kz/network/kzMessagingGroup.h"

namespace kz::online {

class GameSession;

// Experience from a game: every other participant adds a gain that is larger for beating him and
// that shrinks as the player's level grows.
class XPCalculator {
public:
    // The gain of one pairing for a player whose experience is `current`.
    static double gain(double current, bool better);
    // Adds the member's gains to its total and to its mode's experience.
    void update(network::MessagingGroup::Member& member, GameSession& session);
};

} // namespace kz::online
