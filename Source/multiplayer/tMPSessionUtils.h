#pragma once

#include "kz/base/kzString.h"
#include "kz/network/kzMessagingGroup.h"

#include <cstdint>

namespace kz::online {
class GameSession;
class MatchmakingClient;
} // namespace kz::online

// Small readings of the messaging group, the game session and the matchmaking client that the
// race flow, its menu calls and the track's multiplayer set-up share.

// Every member of the group (local and remote) at its member id (the per-session order index);
// the count is the number of members.
struct MPMemberTable {
    kz::network::MessagingGroup::Member* m_members[kz::network::MessagingGroup::kMaxMembers] = {};
    uint32_t m_count = 0;
};
void getMemberTable(kz::network::MessagingGroup& group, MPMemberTable& out);

// The member above state 1 whose user has the 64-bit global id; otherwise (logged) the head of the
// remote member list, or null when the group has none.
kz::network::MessagingGroup::Member* getMemberByGlobalId(kz::network::MessagingGroup& group, uint64_t globalId);

// Whether the session's game plan holds a heat at its current index.
bool hasMoreTracks(const kz::online::GameSession& session);

// The matchmaking client searches or waits for players (its states 5 to 11).
bool isMatchmaking(const kz::online::MatchmakingClient& client);
bool isMatchmakingState(int32_t state);

// The driving-line block: four {key, value} pairs of 32-bit little-endian words.
constexpr int kMPPairCount = 4;
constexpr int kMPPairBlockBytes = kMPPairCount * 8;
// The value of the first pair with the key; 0 when none has it.
uint32_t lookupPairValue(const uint8_t (&block)[kMPPairBlockBytes], uint32_t key);

// The localised text of the id; the id itself while there are no texts or none of that id.
kz::String mpLocalizedText(const char* id);
// The localised text of the id with "%1" replaced by the value; without such a text, the id.
kz::String mpLocalizedText(const char* id, const char* value);
