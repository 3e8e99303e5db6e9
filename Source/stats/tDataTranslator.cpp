// The write side of the statistics mapping: the properties a query asks for, its players, and the
// properties a statistics write carries; and the game's answers the mapping reads.
#include "Source/stats/tDataTranslator.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameStates/tGameState.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/stats/tLeaderboardGameMode.h"
#include "Source/stats/tStatsBlock.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzUser.h"
#include "kz/online/ranking/kzRankingClient.h"
#include "kz/online/stats/kzQuerySpecs.h"
#include "kz/online/stats/kzStatsEntry.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsWriteProperties.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"

#include <bit>

namespace {

using kz::online::StatsQuery;

// Leaderboard 1's properties, in the order asked and written.
constexpr uint32_t kOverallPropertyOrder[] = {160, 161, 165, 164, 163, 162, 166, 168, 167, 169, 170, 171, 172, 175, 176, 174};
// Passed with the board number by setLeaderBoardSpec, so each board asked for there gets the same
// reset frequency.
constexpr uint32_t kStatsResetFrequency = 0;

// Tells whether a mode has a property for a kind. The test for a positive id also keeps the later
// casts to uint32_t from turning a negative id into a huge property number.
bool hasTranslatorStat(int32_t id) { return id != IGameMode::kNoStatId && id > 0; }

// The block's field through the writer in its own type.
void writeStatsBlockField(kz::online::StatsWriteProperties& properties, const uint8_t* block, uint32_t id)
{
    // The argument's type decides how setData stores the value, so each case hands over the
    // field's own type. The cast in the 32-bit case is therefore needed although the value comes
    // from the same getInteger as the default case.
    switch (StatsBlock::typeOf(id)) {
    case StatsBlock::TypeDouble:
        properties.setData(id, StatsBlock::getDouble(block, id));
        break;
    case StatsBlock::TypeI32:
        properties.setData(id, static_cast<int32_t>(StatsBlock::getInteger(block, id)));
        break;
    default:
        properties.setData(id, StatsBlock::getInteger(block, id));
        break;
    }
}

} // namespace

// Gives the value type of a property id. An id that is not listed counts as Int32, so a new 64-bit
// or floating-point property has to be entered here. For example, 160 and 161 give Int64, 162
// gives Double, and the range 105 to 158 includes both ends.
DataTranslator::PropertyType DataTranslator::propertyType(uint32_t id)
{
    if (id == 162 || id == kSkillMean || id == kSkillDeviation)
        return Double;
    if (id == 103 || (id >= 105 && id <= 158) || id == 160 || id == 161 || id == 169 || id == 171 || id == 172 ||
        id == 175 || id == 176 || id == kScore || id == kRaceDuration)
        return Int64;
    return Int32;
}

int32_t DataTranslator::boardOf(int32_t leaderboardId)
{
    // Three negative ids stand for fixed boards, so -1 becomes 77. Other ids pass through
    // unchanged, so an id that is already mapped can be mapped again without harm.
    switch (leaderboardId) {
    case -1:
        return 77;
    case -2:
        return 76;
    case -3:
        return 75;
    default:
        return leaderboardId;
    }
}

// ---- The properties a query asks for ----

int32_t DataTranslator::setLeaderBoardSpecs(const StatsQuery& query, kz::online::QuerySpecs** specs)
{
    // The parameter list ends at the first 0 or after kParamCount entries. With 5, 9, 0, 7 the
    // boards 5 and 9 are handled, the 7 is not reached and the result is 2.
    int32_t count = 0;
    for (; count < static_cast<int32_t>(StatsQuery::kParamCount); ++count) {
        const auto id = static_cast<int32_t>(query.params[count]);
        if (id == 0)
            break;
        // A null array or a null slot is skipped but still counted, so a caller can pass null just
        // to learn how many specs the query needs.
        if (specs != nullptr && specs[count] != nullptr)
            setLeaderBoardSpec(*specs[count], id, query.mode);
    }
    return count;
}

// Adds one board and the properties to read from it. The tests run from the narrowest case to the
// general one: the single-value query, the two totals boards, the multiplayer boards, then the
// track boards, whose property ids come from their game mode. The board is added before any
// return, so a board without a mode still ends up in the spec, with no properties.
void DataTranslator::setLeaderBoardSpec(kz::online::QuerySpecs& spec, int32_t leaderboardId, uint32_t queryType)
{
    const int32_t board = boardOf(leaderboardId);
    spec.addBoard(static_cast<uint32_t>(board), kStatsResetFrequency);
    // Tested before the kind of board, because this query type asks for the same single property
    // on any board.
    if (queryType == kSingleValueType) {
        spec.addStat(kSingleValueQuery);
        return;
    }
    if (board == kOverallBoard) {
        for (uint32_t id : kOverallPropertyOrder)
            spec.addStat(id);
        // Property 173 is not in the shared order list, so it is asked for separately. The overall
        // board thus gets 16 properties from the list and 3 from here.
        for (uint32_t id : {static_cast<uint32_t>(kCountry), 173u, static_cast<uint32_t>(kScore)})
            spec.addStat(id);
        return;
    }
    if (board == kSecondTotalBoard) {
        for (uint32_t id : {160u, static_cast<uint32_t>(kCountry), static_cast<uint32_t>(kScore)})
            spec.addStat(id);
        return;
    }
    if (isMultiplayerBoard(board)) {
        KZ_LOG_INFO("Reading custom MP leaderboard statistics\n");
        for (uint32_t id : {178u, 179u, 163u, 164u, 180u, 162u, 159u})
            spec.addStat(id);
        return;
    }
    const IGameMode* mode = leaderboardMode(board);
    if (mode == nullptr)
        return;
    // The global score and the faults are asked always; a mode without them has no such column.
    for (int32_t kind : {KindGlobalScore, KindFaults, KindTime, KindReplaySize, KindCountry})
        if (hasTranslatorStat(mode->getStatId(kind)))
            spec.addStat(static_cast<uint32_t>(mode->getStatId(kind)));
    // Other query types stop with the columns of a plain leaderboard row. Only a full query goes
    // on to the end position, the splits and the score.
    if (queryType != kFullQueryType)
        return;
    if (hasTranslatorStat(mode->getStatId(KindEndPosition)))
        spec.addStat(static_cast<uint32_t>(mode->getStatId(KindEndPosition)));
    // The splits occupy consecutive property ids, both ends included: a first id of 120 and a last
    // of 123 would add four properties. A mode without splits is recognised by its first id alone.
    const int32_t first = mode->getStatId(KindFirstSplit);
    if (hasTranslatorStat(first))
        for (int32_t id = first; id <= mode->getStatId(KindLastSplit); ++id)
            spec.addStat(static_cast<uint32_t>(id));
    spec.addStat(kScore);
}

// ---- Players of a query ----

int32_t DataTranslator::getQueryPlayers(const StatsQuery& query, uint64_t* ids)
{
    // A full query against a friend's ghost ignores the query type and asks for exactly the player
    // and that friend. With no friend chosen, or with the player as the friend, only one id is
    // written, so the same player is not asked for twice.
    if (query.mode == kFullQueryType && ghostMode() == StatsHandler::GhostFriend) {
        ids[0] = query.playerId;
        const uint64_t ghost = ghostFriend();
        if (ghost != 0 && ghost != query.playerId) {
            ids[1] = ghost;
            return 2;
        }
        return 1;
    }
    switch (query.type) {
    case StatsQuery::TypeStatboard:
    case StatsQuery::TypeLeaderboardNearPlayer:
        ids[0] = query.playerId;
        return 1;
    case StatsQuery::TypeLeaderboardByPlayers: {
        // The player comes first and the friends follow from index 1, so the caller's array must
        // have room for the friend count plus one. Without a friends client the player stands
        // alone.
        ids[0] = query.playerId;
        kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance();
        const int32_t count = friends != nullptr ? friends->getFriendCount() : 0;
        for (int32_t i = 0; i < count; ++i)
            ids[1 + i] = friends->getFriendId(static_cast<uint32_t>(i));
        return 1 + count;
    }
    // A query by rank counts as one entry, but ids is left untouched.
    case StatsQuery::TypeLeaderboardByRank:
        return 1;
    default:
        return 0;
    }
}

// Refills the player list that the statistics service itself holds and returns the number of
// players for the query. Without the service nothing is changed and the result is 0.
int32_t DataTranslator::addQueryPlayersVOZ(const StatsQuery& query)
{
    kz::online::GMVPlayerStatsService* service = kz::online::GMVPlayerStatsService::getInstance();
    if (service == nullptr)
        return 0;
    // The back end knows its players by the low word of their ids.
    std::list<Vexmar::qUnsignedInt32>& players = service->getPlayers();
    // The list is the service's own and outlives this call, so the players of the previous query
    // must go first. An unknown query type therefore leaves it empty.
    players.clear();
    auto add = [&players](uint64_t id) { players.push_back(static_cast<Vexmar::qUnsignedInt32>(id & 0xFFFFFFFFu)); };
    if (query.mode == kFullQueryType && ghostMode() == StatsHandler::GhostFriend) {
        add(query.playerId);
        add(ghostFriend());
        return 2;
    }
    switch (query.type) {
    case StatsQuery::TypeStatboard:
    case StatsQuery::TypeLeaderboardByRank:
    case StatsQuery::TypeLeaderboardNearPlayer:
        add(query.playerId);
        return 1;
    case StatsQuery::TypeLeaderboardByPlayers: {
        add(query.playerId);
        // Counts what is really added, not the friend count, so the result matches the list's
        // length. With three friends, one of them with id 0, the result is 3: the player and two
        // friends.
        int32_t added = 1;
        kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance();
        const int32_t count = friends != nullptr ? friends->getFriendCount() : 0;
        // A friend whose id the name cache did not find is no player to ask for.
        for (int32_t i = 0; i < count; ++i)
            if (const uint64_t id = friends->getFriendId(static_cast<uint32_t>(i)); id != 0) {
                add(id);
                ++added;
            }
        return added;
    }
    default:
        return 0;
    }
}

// ---- Statistics writes ----

void DataTranslator::fillWriteProperties(const kz::online::StatsEntry& entry,
                                         kz::online::StatsWriteProperties& properties)
{
    // The board number is used as it stands, without boardOf. It also decides which type
    // entry.data is cast to: the ranking client's record for multiplayer boards, a TotalBlock for
    // the two totals boards, a StatsRecord for the rest. A board paired with the wrong kind of
    // data would be read as the wrong type.
    const auto board = static_cast<int32_t>(entry.boardId);
    // Checked before the data pointer, because this kind accepts null data: the entry then carries
    // just its board. The same holds for a board that is not one of the two totals boards.
    if (entry.kind == kSingleValueType) {
        properties.setLeaderboardId(entry.boardId);
        if ((board == kOverallBoard || board == kSecondTotalBoard) && entry.data != nullptr)
            properties.setData(kSingleValue, static_cast<int32_t>(
                                                 static_cast<const StatsRecord::TotalBlock*>(entry.data)->total));
        return;
    }
    if (entry.data == nullptr) {
        properties.setLeaderboardId(entry.boardId);
        return;
    }
    if (isMultiplayerBoard(board)) {
        // Set here because writeMultiplayer, unlike the other two writers, does not receive the
        // board and cannot set it.
        properties.setLeaderboardId(entry.boardId);
        writeMultiplayer(entry.data, properties);
    } else if (board == kOverallBoard || board == kSecondTotalBoard) {
        writeTotals(board, *static_cast<const StatsRecord::TotalBlock*>(entry.data), properties);
    } else {
        writeTrackRun(board, *static_cast<const StatsRecord*>(entry.data), properties);
    }
}

// Besides filling the properties, this raises the race, win and playtime counters of the player's
// profile when the record is marked as counted. Calling it twice for such a record would count the
// race twice.
void DataTranslator::writeMultiplayer(const void* data, kz::online::StatsWriteProperties& properties)
{
    const auto& record = *static_cast<const kz::online::RankingClient::StatsRecord*>(data);
    // A longer race is not believed; it counts as none.
    const uint32_t duration = record.m_playTime > kMaxRaceDuration ? 0 : record.m_playTime;
    const auto locale = static_cast<int32_t>(record.m_locale);
    // The floating-point values are also logged as their raw bits, since two decimals would hide
    // small changes. The time shown is the duration after the limit was applied, not the record's
    // own.
    KZ_LOG_INFO("[ score=%lld skill=(%.2f,%.2f){%llx,%llx} xp=%.2f(%llx) nraces=%d win=%u time=%us country=%d "
                "standing=%d team=%d uid=%llx ]\n",
                static_cast<long long>(record.m_scoreIncrement), record.m_meanChange, record.m_deviationChange,
                static_cast<unsigned long long>(std::bit_cast<uint64_t>(record.m_meanChange)),
                static_cast<unsigned long long>(std::bit_cast<uint64_t>(record.m_deviationChange)), record.m_xpGain,
                static_cast<unsigned long long>(std::bit_cast<uint64_t>(record.m_xpGain)),
                static_cast<int32_t>(record.m_races), static_cast<uint32_t>(record.m_win), duration, locale,
                static_cast<int32_t>(record.m_totalPoints), static_cast<int32_t>(record.m_memberNumber),
                static_cast<unsigned long long>(record.m_playerId));
    // The casts to int64_t here and for the race duration agree with propertyType, which lists
    // both properties as Int64.
    properties.setData(kScore, static_cast<int64_t>(record.m_scoreIncrement));
    properties.setData(kSkillMean, record.m_meanChange);
    properties.setData(kSkillDeviation, record.m_deviationChange);
    properties.setData(StatsBlock::MultiplayerXP, record.m_xpGain);
    properties.setData(StatsBlock::MultiplayerRaces, static_cast<int32_t>(record.m_races));
    properties.setData(StatsBlock::MultiplayerWins, static_cast<int32_t>(record.m_win));
    properties.setData(kRaceDuration, static_cast<int64_t>(duration));
    properties.setData(kCountry, locale);
    // An uncounted race still has its properties written above; only the profile counters stay as
    // they are.
    if (record.m_counted == 0)
        return;
    ProfileStatsHandler* statistics = profileStatistics();
    if (statistics == nullptr)
        return;
    ++statistics->m_multiplayerRaces;
    // A running replay adds no playtime, though the race and a win still count. The profile keeps
    // 60 units for each unit of duration, so 90 adds 5400; widening before the multiplication
    // keeps the product from overflowing 32 bits.
    if (!replayRunning())
        statistics->m_multiplayerPlaytime += static_cast<uint64_t>(duration) * 60u;
    if (record.m_win != 0) {
        // Raised before the achievement check, so that the check sees this win included.
        ++statistics->m_multiplayerWins;
        statistics->checkWinsAchievement();
    }
}

void DataTranslator::writeTotals(int32_t board, const StatsRecord::TotalBlock& block,
                                 kz::online::StatsWriteProperties& properties)
{
    properties.setLeaderboardId(static_cast<uint32_t>(board));
    properties.setData(kScore, static_cast<int64_t>(block.total));
    // Both totals boards carry the playtime, so it is written before they part. The loop over the
    // overall properties leaves it out to avoid writing it twice.
    writeStatsBlockField(properties, block.stats, StatsBlock::Playtime);
    if (board == kSecondTotalBoard) {
        properties.setData(kCountry, country());
        return;
    }
    // The query side walks the same array, so a property added to it is both asked for and
    // written.
    for (uint32_t id : kOverallPropertyOrder)
        if (id != StatsBlock::Playtime)
            writeStatsBlockField(properties, block.stats, id);
    properties.setData(kCountry, country());
    writeStatsBlockField(properties, block.stats, StatsBlock::DifficultyMedals);
}

void DataTranslator::writeTrackRun(int32_t board, const StatsRecord& record,
                                   kz::online::StatsWriteProperties& properties)
{
    properties.setLeaderboardId(static_cast<uint32_t>(board));
    // Board and score are set before the mode is looked up, so a run on a board without a mode
    // still carries these two.
    properties.setData(kScore, static_cast<int64_t>(record.sortKey));
    const IGameMode* mode = leaderboardMode(board);
    if (mode == nullptr)
        return;
    // Writes a 32-bit value under the id the mode gives for the kind, and drops it when the mode
    // has none. The end position and the splits bypass this helper because they are written as
    // 64-bit values.
    auto set32 = [&](int32_t kind, int32_t value) {
        if (hasTranslatorStat(mode->getStatId(kind)))
            properties.setData(static_cast<uint32_t>(mode->getStatId(kind)), value);
    };
    set32(KindGlobalScore, record.globalScore);
    set32(KindFaults, record.faults);
    set32(KindTime, record.time);
    set32(KindReplaySize, record.replaySize);
    if (hasTranslatorStat(mode->getStatId(KindEndPosition)))
        properties.setData(static_cast<uint32_t>(mode->getStatId(KindEndPosition)),
                           static_cast<int64_t>(record.endPosition));
    set32(KindCountry, country());
    const int32_t first = mode->getStatId(KindFirstSplit);
    if (!hasTranslatorStat(first))
        return;
    // The second condition guards the record's array: a mode that names more split ids than
    // kSplitWords gets only the first kSplitWords written. The id minus the first id is the index,
    // so ids 120 and 121 would take splits 0 and 1.
    for (int32_t id = first; id <= mode->getStatId(KindLastSplit) && id - first < StatsRecord::kSplitWords; ++id)
        properties.setData(static_cast<uint32_t>(id), static_cast<int64_t>(record.splits[id - first]));
}

// ---- The game's answers ----

IGameMode* DataTranslator::leaderboardMode(int32_t board) const
{
    // The range is checked before the cast to 8 bits; otherwise board 257 would wrap to 1 and
    // return another board's mode. Callers must expect null.
    if (board <= 0 || board > 0xFF)
        return nullptr;
    return LeaderboardGameMode::get(static_cast<uint8_t>(board), false);
}

int32_t DataTranslator::ghostMode() const
{
    // Without a game or a statistics handler the answer is the player's own ghost, so queries fall
    // back to choosing players by their type.
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pStatsHandler != nullptr ? game->m_pStatsHandler->getGhostMode()
                                                                : StatsHandler::GhostOwn;
}

uint64_t DataTranslator::ghostFriend() const
{
    // 0 means that no friend is chosen, which getQueryPlayers tests for.
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pStatsHandler != nullptr ? game->m_pStatsHandler->getGhostFriend() : 0;
}

uint64_t DataTranslator::comparisonFriend() const { return StatsHandler::getSelectedComparisonFriend(); }

int32_t DataTranslator::country() const
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr ? static_cast<int32_t>(game->m_statisticsTag) : 0;
}

bool DataTranslator::replayRunning() const
{
    // Any missing object counts as no replay, in which case writeMultiplayer adds the playtime.
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pGameState != nullptr &&
           game->m_pGameState->getTypeId() == GameState::TypeReplay;
}

ProfileStatsHandler* DataTranslator::profileStatistics() const { return PlayerProfileData::gameStatistics(); }

kz::String DataTranslator::activeUserName() const
{
    // The name is returned by value, and it is a default-constructed string when no user is
    // active.
    kz::online::OnlineSubSystem* online = kz::online::OnlineSubSystem::getInstance();
    kz::online::User* user = online != nullptr ? online->getActiveUser() : nullptr;
    return user != nullptr ? user->m_name : kz::String();
}

uint64_t DataTranslator::playerIdOfName(const char* name) const
{
    // All three conditions guard the lookup, so a null or empty name gives 0 without asking the
    // cache.
    kz::online::GamertagCacheClient* cache = kz::online::GamertagCacheClient::getInstance();
    return cache != nullptr && name != nullptr && name[0] != '\0' ? cache->getPid(name) : 0;
}
