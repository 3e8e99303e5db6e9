#pragma once

#include "kz/network/kzMessagingGroup.h"
#include "kz/online/ranking/kzSkill.h"

#include <cstdint>

namespace kz::online {

class GameSession;

// The change of a member's skill from a game: the pairwise skill update against every other
// participant, summed. The skill itself is left as it is.
class SkillCalculator {
public:
    // 2 when member a ranked better than b, 1 for the same rank, 0 when worse; a member without
    // an entry in the session's ranking counts as ranked last.
    static int outcome(GameSession& session, int32_t a, int32_t b);
    // Whether the slot takes part in the game that is rated (connected or joined).
    static bool isParticipant(const network::MessagingGroup::Member& member);

    Skill update(network::MessagingGroup::Member& member, GameSession& session);
};

} // namespace kz::online
