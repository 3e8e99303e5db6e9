/*
 * Tests set the translator's public fields, and its overridden queries read them back at each
 * call, so a change between two calls takes effect at once. Rows for the back end start as Player
 * values, which leaderboard() and statboard() turn into result objects through the shared
 * statSet(). StatsService gives access to the process-wide service singleton and must stay in
 * scope while a test uses it, because its destructor destroys or empties that singleton.
 */
#pragma once

// A statistics translator whose game answers are the test's, the back end's player-statistics
// service with scripted rows, and a friends client with scripted friends.

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/stats/tDataTranslator.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace stats_translator_test {

class TestTranslator : public DataTranslator {
public:
    GameModeSupport modes;
    // Boards with another mode than the standard one; boards 1..255 are standard otherwise.
    std::map<int32_t, int32_t> modeOfBoard;
    int32_t ghost = 1;
    uint64_t ghostFriendId = 0;
    uint64_t comparison = 0;
    int32_t countryCode = 0;
    bool replay = false;
    ProfileStore store;
    // Must stay declared after store: members are constructed in declaration order, and this one
    // is built from store.
    ProfileStatsHandler statistics{store};
    bool hasStatistics = true;
    std::string userName = "Rider";
    std::map<std::string, uint64_t> ids;

protected:
    IGameMode* leaderboardMode(int32_t board) const override
    {
        // An entry in the map wins even outside the standard range: board 300 mapped to a mode
        // gets that mode, while an unmapped 300, like board 0, gets null.
        const auto it = modeOfBoard.find(board);
        if (it != modeOfBoard.end())
            return modes.getGameMode(it->second);
        return board > 0 && board < 256 ? modes.getGameMode(IGameMode::Standard) : nullptr;
    }
    int32_t ghostMode() const override { return ghost; }
    uint64_t ghostFriend() const override { return ghostFriendId; }
    uint64_t comparisonFriend() const override { return comparison; }
    int32_t country() const override { return countryCode; }
    bool replayRunning() const override { return replay; }
    ProfileStatsHandler* profileStatistics() const override
    {
        // The method is const, so the member is const here and needs the cast. The pointer refers
        // to this translator's own member and is valid only as long as the translator lives.
        return hasStatistics ? const_cast<ProfileStatsHandler*>(&statistics) : nullptr;
    }
    kz::String activeUserName() const override { return kz::String(userName.c_str()); }
    uint64_t playerIdOfName(const char* name) const override
    {
        // A null name is looked up as the empty string, since building a std::string from null is
        // undefined. Unknown names give 0.
        const auto it = ids.find(name != nullptr ? name : "");
        return it != ids.end() ? it->second : 0;
    }
};

class ScriptedFriends : public kz::online::FriendsClient {
public:
    struct Friend {
        std::string name;
        uint64_t id;
    };
    std::vector<Friend> friends;
    std::vector<uint32_t> refreshed;

    int32_t getFriendCount() override { return static_cast<int32_t>(friends.size()); }
    uint64_t getFriendId(uint32_t index) override { return index < friends.size() ? friends[index].id : 0; }
    const char* getFriendName(uint32_t index) override
    {
        // The pointer refers into the friends vector, so changing the list can leave it dangling.
        return index < friends.size() ? friends[index].name.c_str() : nullptr;
    }
    // Differs for each friend: index 0 gives 1, index 2 gives 3. Unlike the id and the name, it is
    // not checked against the list's size.
    int32_t getFriendStatus(uint32_t index) override { return static_cast<int32_t>(index) + 1; }
    void refreshFriends(uint32_t userIndex) override { refreshed.push_back(userIndex); }
};

// One player's statistics as the back end answers them.
struct Player {
    uint32_t id;
    std::string name;
    uint32_t rank;
    std::vector<std::pair<uint32_t, Vexmar::Variant>> stats;
};

inline Vexmar::PlayerStatSet statSet(const Player& player)
{
    Vexmar::PlayerStatSet set;
    set.m_playerPID = player.id;
    set.m_playerName = Vexmar::String(player.name.c_str());
    for (const auto& [id, value] : player.stats) {
        Vexmar::PropertyVariant property;
        property.m_ID = id;
        property.m_value = value;
        set.m_stats.push_back(property);
    }
    return set;
}

// Rows keep the order given, and the rank comes from the player, not from the position. The kScore
// statistic is also copied into m_score; if it occurs twice, the last one counts.
inline Vexmar::LeaderboardResult leaderboard(uint32_t board, const std::vector<Player>& players)
{
    Vexmar::LeaderboardResult result;
    result.m_boardID = board;
    for (const Player& player : players) {
        Vexmar::PlayerRank rank;
        rank.m_playerStatSet = statSet(player);
        rank.m_rank = player.rank;
        for (const auto& [id, value] : player.stats)
            if (id == DataTranslator::kScore)
                rank.m_score = value;
        result.m_playerRanks.push_back(rank);
    }
    return result;
}

// These rows carry no rank, so Player::rank is ignored here.
inline Vexmar::StatboardResult statboard(uint32_t board, const std::vector<Player>& players)
{
    Vexmar::StatboardResult result;
    result.m_boardID = board;
    for (const Player& player : players)
        result.m_playerStatSets.push_back(statSet(player));
    return result;
}

inline Vexmar::Variant i64(int64_t value) { return Vexmar::Variant(static_cast<Vexmar::qInt64>(value)); }
inline Vexmar::Variant u64(uint64_t value) { return Vexmar::Variant(static_cast<Vexmar::qUnsignedInt64>(value)); }
inline Vexmar::Variant real(double value) { return Vexmar::Variant(value); }

// The service singleton for one test: the statistics component's when there is one, emptied.
struct StatsService {
    StatsService() : made(kz::online::GMVPlayerStatsService::getInstance() == nullptr)
    {
        if (made)
            kz::online::GMVPlayerStatsService::createInstance();
    }
    // An instance made here is destroyed, and the early return keeps the clearing below from
    // asking for it again. A borrowed one stays alive for its owner and only loses its rows, so
    // they don't reach the next test.
    ~StatsService()
    {
        if (made) {
            kz::online::GMVPlayerStatsService::destroyInstance();
            return;
        }
        kz::online::GMVPlayerStatsService::getInstance()->getLeaderboardResults().clear();
        kz::online::GMVPlayerStatsService::getInstance()->getStatboardResults().clear();
    }
    const bool made;
    kz::online::GMVPlayerStatsService& operator*() const { return *kz::online::GMVPlayerStatsService::getInstance(); }
    kz::online::GMVPlayerStatsService* operator->() const { return kz::online::GMVPlayerStatsService::getInstance(); }
};

} // namespace stats_translator_test
