// The platform stand-ins' files on arbitrary bytes: byte 0 picks the reader (account, friends,
// party, achievements, steam.json), the rest is the file's text. Whatever a reader accepts must
// follow its limits; an achievement table written back must read back the same.

#include "platform/steam/steamApi.h"
#include "platform/velby/velbyLocalStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace platform::velby;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        LocalAccount account;
        if (parseAccount(text, account))
            check(!account.userName.empty() && account.userName.size() <= kMaxLocalText && !account.accountId.empty());
        break;
    }
    case 1: {
        std::vector<VELBY_Friend> friends;
        if (parseFriends(text, friends)) {
            check(friends.size() <= kMaxLocalEntries);
            for (const VELBY_Friend& entry : friends)
                check(!entry.accountId.empty() && entry.accountId.size() <= kMaxLocalText);
        }
        break;
    }
    case 2: {
        LocalParty party;
        if (parseParty(text, party))
            check(party.members.size() <= kMaxLocalEntries);
        break;
    }
    case 3: {
        std::vector<VELBY_Achievement> table;
        if (parseAchievements(text, table)) {
            std::vector<VELBY_Achievement> again;
            check(parseAchievements(formatAchievements(table), again) && again.size() == table.size());
            for (size_t i = 0; i < table.size(); ++i)
                check(again[i].identifier == table[i].identifier && again[i].achieved == table[i].achieved);
        }
        break;
    }
    default: {
        platform::steam::SteamConfig config;
        if (platform::steam::parseSteamConfig(text, config))
            check(config.persona.size() <= 255);
        break;
    }
    }
    return 0;
}
