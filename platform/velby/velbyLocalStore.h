#pragma once

// The stand-in's files in the platform folder, read from their text. They are outside input:
// every reader refuses what does not follow its form and keeps what it could read of a list.

#include "platform/velby/velby.h"

#include <string>
#include <vector>

namespace platform::velby {

struct LocalAccount {
    std::string userName;
    std::string accountId;
};

struct LocalParty {
    std::string leaderId;
    std::vector<VELBY_PartyMember> members;
};

// Longest text kept from a file (names, ids); longer ones are refused.
constexpr size_t kMaxLocalText = 255;
// Most entries kept from one list.
constexpr size_t kMaxLocalEntries = 1024;

// account.json: {"userName": text, "accountId": text}; both needed, neither empty.
bool parseAccount(const std::string& text, LocalAccount& out);
// friends.json: [{"accountId": text, "name": text, "status": n, "state": n}, ...]; entries
// without an id are skipped.
bool parseFriends(const std::string& text, std::vector<VELBY_Friend>& out);
// party.json: {"leader": text, "members": [{"accountId": text, "name": text}, ...]}.
bool parseParty(const std::string& text, LocalParty& out);
// achievements.json: [{"id": n, "achieved": bool}, ...]; ids are 0..2^31-1.
bool parseAchievements(const std::string& text, std::vector<VELBY_Achievement>& out);
// The achievement table written back in the form parseAchievements reads.
std::string formatAchievements(const std::vector<VELBY_Achievement>& table);

// The whole of a small regular file (at most 1 MiB); false when missing or larger.
bool readLocalFile(const std::string& path, std::string& out);

} // namespace platform::velby
