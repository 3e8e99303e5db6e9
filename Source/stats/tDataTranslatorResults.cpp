// The read side of the statistics mapping: query results into the loaded record, the friend rows,
// the statistics comparison rows and the leaderboard pages.
#include "Source/stats/tDataTranslator.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/stats/tStatsBlock.h"
#include "Source/stats/tStatsResultRows.h"
#include "Source/stats/tStatsRowOrder.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/stats/kzQueryResultSet.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A mode's property of a kind, read as 0 where the mode has none.
int64_t translatedKindValue(const IGameMode& mode, const StatsResultRows& rows, int32_t row, int32_t kind)
{
    // A kind the mode does not have must not reach the rows: 0 is itself a property id
    // (kSingleValue) and a negative id would wrap in the unsigned cast. Callers therefore can't
    // tell a missing property from a stored 0.
    const int32_t id = mode.getStatId(kind);
    return id == IGameMode::kNoStatId || id <= 0 ? 0 : rows.integerOr0(row, static_cast<uint32_t>(id));
}

// The split words of the mode's split range into words (the rest zero).
void readTranslatedSplits(const IGameMode& mode, const StatsResultRows& rows, int32_t row, uint64_t* words)
{
    // Clearing first means a mode without splits, or with fewer than kSplitWords, leaves no words
    // of an earlier row behind. The caller's array must have room for kSplitWords words.
    std::fill(words, words + StatsRecord::kSplitWords, 0);
    const int32_t first = mode.getStatId(DataTranslator::KindFirstSplit);
    if (first == IGameMode::kNoStatId || first <= 0)
        return;
    const int32_t last = mode.getStatId(DataTranslator::KindLastSplit);
    // The last id is inclusive: ids 200 to 203 would fill words 0 to 3. The second condition stops
    // a range wider than the array from writing past its end.
    for (int32_t id = first; id <= last && id - first < StatsRecord::kSplitWords; ++id)
        words[id - first] = static_cast<uint64_t>(rows.integerOr0(row, static_cast<uint32_t>(id)));
}

// Keeps the low 32 bits and wraps instead of clamping: -1 becomes 4294967295 and 4294967301
// becomes 5. The fields filled through it are unsigned.
uint32_t translatedLow32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

// Clamps where translatedLow32 wraps, so an oversized value keeps its sign: 3000000000 becomes
// 2147483647, not a negative number.
int32_t translatedInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Rank ascending, the unranked last.
bool rankedBefore(uint32_t a, uint32_t b)
{
    // Rank 0 means unranked, so a plain comparison would put it first. Rank 5 against 0 gives
    // true, 0 against 5 false, and 0 against 0 false, which keeps this a strict ordering as
    // std::stable_sort requires.
    if (a == 0 || b == 0)
        return a != 0 && b == 0;
    return a < b;
}

// The instance can be null, so each caller tests the result before reading from it.
kz::online::GMVPlayerStatsService* translatorStatsService() { return kz::online::GMVPlayerStatsService::getInstance(); }

} // namespace

// Experience 0 gives level 1, 12.7 gives 13 because the fraction is dropped, and 59 or more gives
// 60.
int32_t DataTranslator::levelOf(double experience)
{
    const double level = experience + 1.0;
    // Written as a negated comparison so that NaN, which fails every comparison, also ends at
    // level 1 instead of reaching the integer cast.
    if (!(level >= 1.0))
        return 1;
    // The upper limit is tested on the double, before the cast, because converting a double too
    // large for int32_t is undefined.
    return level >= kMaxLevel ? kMaxLevel : static_cast<int32_t>(level);
}

void DataTranslator::copyName(char* field, int32_t size, const char* name)
{
    if (size <= 0)
        return;
    // Zeroing the whole field supplies the terminator, since strncpy writes none when the name
    // fills its size - 1 characters. With size 4, "abcde" is stored as "abc". A null name leaves
    // an empty string. The name must not lie inside the field, as it would be erased before the
    // copy.
    std::memset(field, 0, static_cast<size_t>(size));
    if (name != nullptr)
        std::strncpy(field, name, static_cast<size_t>(size - 1));
}

// ---- The running track's leaderboard ----

int32_t DataTranslator::translateInGameStats(kz::online::QueryResultSet* result, int32_t leaderboardId,
                                             uint64_t playerId, StatsRecord& loaded, FriendScores& scores)
{
    if (result == nullptr)
        return 0;
    // Looks up just the three boards that translateBoard can use; one absent from the result is
    // skipped and its part of the record stays as it was. boardOf turns the negative ids into real
    // board numbers before the lookup.
    for (int32_t board : {kOverallBoard, kSecondTotalBoard, boardOf(leaderboardId)}) {
        const int32_t table = result->findTable(static_cast<uint32_t>(board));
        // The row view is a temporary that lives until this statement ends, so translateBoard must
        // not keep a reference to it.
        if (table >= 0)
            translateBoard(board, leaderboardId, playerId, *StatsResultRows::ofColumns(*result, static_cast<uint32_t>(table)),
                           loaded, scores);
    }
    // This counts the tables of the whole result, including ones that were not translated above.
    return std::max(result->getTableCount(), 0);
}

void DataTranslator::translateInGameStatsVOZ(const kz::online::StatsQuery& request, int32_t leaderboardId,
                                             uint64_t playerId, StatsRecord& loaded, FriendScores& scores)
{
    if (translatorStatsService() == nullptr)
        return;
    // The request type decides which of the service's two result lists is read, so it must be the
    // request that the service's last read answered.
    if (request.type == kz::online::StatsQuery::TypeLeaderboardByPlayers)
        translateInGameStatsVOZForIDAndFriendQuery(leaderboardId, playerId, loaded, scores);
    else
        translateInGameStatsVOZForIDQuery(leaderboardId, playerId, loaded, scores);
}

void DataTranslator::translateInGameStatsVOZForIDQuery(int32_t leaderboardId, uint64_t playerId,
                                                       StatsRecord& loaded, FriendScores& scores)
{
    kz::online::GMVPlayerStatsService* service = translatorStatsService();
    if (service == nullptr)
        return;
    // Results are handed over in the service's order, and translateBoard ignores boards that are
    // neither a total nor the requested one.
    for (const Vexmar::StatboardResult& result : service->getStatboardResults())
        translateBoard(static_cast<int32_t>(result.m_boardID), leaderboardId, playerId,
                       *StatsResultRows::ofStatboard(result), loaded, scores);
}

void DataTranslator::translateInGameStatsVOZForIDAndFriendQuery(int32_t leaderboardId, uint64_t playerId,
                                                                StatsRecord& loaded, FriendScores& scores)
{
    kz::online::GMVPlayerStatsService* service = translatorStatsService();
    if (service == nullptr)
        return;
    for (const Vexmar::LeaderboardResult& result : service->getLeaderboardResults())
        translateBoard(static_cast<int32_t>(result.m_boardID), leaderboardId, playerId,
                       *StatsResultRows::ofLeaderboard(result), loaded, scores);
}

// Routes one board's rows by board number. The two totals boards are tested first, so they go to
// the totals even when one of them is the requested leaderboard.
void DataTranslator::translateBoard(int32_t board, int32_t leaderboardId, uint64_t playerId,
                                    const StatsResultRows& rows, StatsRecord& loaded, FriendScores& scores)
{
    if (board == kOverallBoard) {
        translateTotals(loaded.firstTotal, playerId, rows);
        return;
    }
    if (board == kSecondTotalBoard) {
        translateTotals(loaded.secondTotal, playerId, rows);
        return;
    }
    if (board != boardOf(leaderboardId))
        return;
    // Without a mode the property ids of the board are unknown, so the record and the friend rows
    // keep their former contents.
    if (const IGameMode* mode = leaderboardMode(board))
        translateTrackBoard(*mode, playerId, rows, loaded, scores);
}

void DataTranslator::translateTotals(StatsRecord::TotalBlock& total, uint64_t playerId, const StatsResultRows& rows)
{
    // A player missing from the rows keeps the former totals, unlike translateTrackBoard, which
    // resets its fields before it looks for the player.
    const int32_t row = rows.findPlayer(playerId);
    if (row < 0)
        return;
    total.total = static_cast<uint64_t>(rows.score(row));
    StatsBlock::setInteger(total.stats, StatsBlock::Playtime, rows.integerOr0(row, StatsBlock::Playtime));
}

void DataTranslator::translateTrackBoard(const IGameMode& mode, uint64_t playerId, const StatsResultRows& rows,
                                         StatsRecord& loaded, FriendScores& scores)
{
    // Everything is reset before the rows are read, so a player who is absent or unranked on this
    // board ends with zeros and not with the values of the track loaded before.
    scores.clear();
    loaded.replaySize = 0;
    loaded.sortKey = 0;
    loaded.globalScore = 0;
    loaded.faults = 0;
    loaded.time = 0;
    loaded.endPosition = 0;
    std::fill(std::begin(loaded.splits), std::end(loaded.splits), 0);
    int32_t count = 0;
    for (int32_t row = 0; row < rows.count(); ++row) {
        if (rows.rank(row) == 0)
            continue;
        const int64_t faults = translatedKindValue(mode, rows, row, KindFaults);
        const int64_t time = translatedKindValue(mode, rows, row, KindTime);
        const auto endPosition = static_cast<uint64_t>(translatedKindValue(mode, rows, row, KindEndPosition));
        // The player's own record is filled before the capacity test below, so it is loaded even
        // when the player's row comes after the friend block is full.
        if (rows.playerId(row) == playerId) {
            loaded.sortKey = static_cast<uint64_t>(rows.score(row));
            loaded.globalScore = translatedInt32(translatedKindValue(mode, rows, row, KindGlobalScore));
            loaded.faults = translatedInt32(faults);
            loaded.time = translatedInt32(time);
            loaded.endPosition = endPosition;
            readTranslatedSplits(mode, rows, row, loaded.splits);
        }
        // Rows past the block's capacity are left out.
        if (count >= FriendScores::kMaxRows)
            continue;
        FriendScores::Row& out = scores.rows[count++];
        out.id = rows.playerId(row);
        out.rank = rows.rank(row);
        copyName(out.name, FriendScores::kMaxName + 1, rows.name(row));
        out.valid = true;
        out.faults = translatedInt32(faults);
        out.time = translatedInt32(time);
        out.endPosition = endPosition;
        readTranslatedSplits(mode, rows, row, out.splits);
    }
    scores.rowCount = count;
    KZ_LOG_INFO("Valid friendScores: %d (friends %d)\n", count, rows.count());
    // Ranks can arrive in any order. The row indexes below are looked up after this sort because
    // sorting moves the rows.
    std::stable_sort(scores.rows, scores.rows + count,
                     [](const FriendScores::Row& a, const FriendScores::Row& b) { return rankedBefore(a.rank, b.rank); });
    scores.playerRow = scores.findRow(playerId);
    const uint64_t chosen = comparisonFriend();
    // A comparison friend of 0 means that none is chosen, and -1 then marks that no row is
    // selected.
    scores.selectedRow = chosen != 0 ? scores.findRow(chosen) : -1;
    KZ_LOG_INFO("User row in friendScores: %d\n", scores.playerRow);
}

// ---- The statistics comparison ----

void DataTranslator::translateComparisonStatsVOZ(const kz::online::StatsQuery& query, int32_t leaderboardId,
                                                 StatsRows& rows)
{
    kz::online::GMVPlayerStatsService* service = translatorStatsService();
    // Without any leaderboard result the rows keep their former contents. When results exist but
    // the requested board is not among them, the rows are rebuilt with names and ids alone.
    if (service == nullptr || service->getLeaderboardResults().empty())
        return;
    const Vexmar::LeaderboardResult* board = nullptr;
    for (const Vexmar::LeaderboardResult& result : service->getLeaderboardResults())
        if (static_cast<int32_t>(result.m_boardID) == boardOf(leaderboardId))
            board = &result;
    const std::unique_ptr<StatsResultRows> ranks =
        board != nullptr ? StatsResultRows::ofLeaderboard(*board) : nullptr;
    rows.clear();
    // The player's own name first, then every friend's in the friends client's order.
    kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance();
    const int32_t friendCount = friends != nullptr ? std::max(friends->getFriendCount(), 0) : 0;
    const kz::String own = activeUserName();
    // The player takes one of the kMaxRows places, so at most kMaxRows - 1 friends are listed and
    // later friends are left out.
    const int32_t names = std::min(1 + friendCount, StatsRows::kMaxRows);
    for (int32_t k = 0; k < names; ++k) {
        // The friends client is used only for k above 0, which cannot happen when it is null
        // because friendCount is then 0.
        const char* name = k == 0 ? own.getData() : friends->getFriendName(static_cast<uint32_t>(k - 1));
        // The player is the query's player whatever the name cache knows.
        const uint64_t id = k == 0 ? query.playerId : playerIdOfName(name);
        StatsRow& row = rows.rows[k];
        const int32_t found = id != 0 && ranks != nullptr ? ranks->findPlayer(id) : -1;
        // Someone without a result still gets a row, with the name from the friends client or the
        // active user. An id the name cache does not know (0) is stored as kUnknownPlayer.
        if (found < 0) {
            copyName(row.name, StatsRow::kMaxName + 1, name);
            row.id = id != 0 ? id : kUnknownPlayer;
            continue;
        }
        row.id = id;
        row.rank = ranks->rank(found);
        // An unranked row is marked invalid, yet its name and statistics are still copied below.
        row.valid = row.rank != 0;
        copyName(row.name, StatsRow::kMaxName + 1, ranks->name(found));
        for (int32_t i = 0; i < StatsBlock::kFieldCount; ++i) {
            const uint32_t property = StatsBlock::idAt(i);
            double real = 0.0;
            int64_t integer = 0;
            // The property's type selects both the reader and the setter. A property the result
            // lacks is not set, so the row keeps what clear() left there.
            if (StatsBlock::typeOf(property) == StatsBlock::TypeDouble) {
                if (ranks->real(found, property, real))
                    StatsBlock::setDouble(row.stats, property, real);
            } else if (ranks->integer(found, property, integer)) {
                StatsBlock::setInteger(row.stats, property, integer);
            }
        }
    }
    rows.rowCount = names;
    // The sort places the rows using the player and the comparison friend, so the player's index
    // can only be looked up afterwards.
    StatsRowOrder::sort(rows.rows, rows.rowCount, query.playerId, comparisonFriend());
    rows.playerRow = StatsRowOrder::find(rows.rows, rows.rowCount, query.playerId);
    KZ_LOG_INFO("User row in friendScores: %d\n", rows.playerRow);
}

// ---- Leaderboard pages ----

int32_t DataTranslator::translateItemsVOZ(uint32_t leaderboardId, LeaderboardItem* items, int32_t capacity)
{
    kz::online::GMVPlayerStatsService* service = translatorStatsService();
    if (service == nullptr || service->getLeaderboardResults().empty())
        return 0;
    const Vexmar::LeaderboardResult* board = nullptr;
    // The id is compared as given, without boardOf, so callers must pass the real board number
    // here.
    for (const Vexmar::LeaderboardResult& result : service->getLeaderboardResults())
        if (result.m_boardID == leaderboardId)
            board = &result;
    if (board == nullptr) {
        KZ_LOG_WARNING("Leaderboard %d was not found\n", static_cast<int32_t>(leaderboardId));
        return 0;
    }
    if (items == nullptr || capacity <= 0)
        return 0;
    const std::unique_ptr<StatsResultRows> rows = StatsResultRows::ofLeaderboard(*board);
    // With 120 rows and room for 50, the first 50 are translated in the result's order; ranking
    // them is left to sortAndFilter.
    const int32_t count = std::min(rows->count(), capacity);
    for (int32_t i = 0; i < count; ++i)
        translateItem(static_cast<int32_t>(leaderboardId), *rows, i, items[i]);
    return count;
}

int32_t DataTranslator::totalRowCountVOZ(uint32_t leaderboardId)
{
    kz::online::GMVPlayerStatsService* service = translatorStatsService();
    if (service == nullptr)
        return 0;
    // Returns the service's count of all players on the board, not the number of rows it fetched.
    // The count is unsigned, so it is capped before the cast to keep it from turning negative.
    for (const Vexmar::LeaderboardResult& result : service->getLeaderboardResults())
        if (result.m_boardID == leaderboardId)
            return static_cast<int32_t>(std::min<uint32_t>(result.m_leaderboardTotalPlayerCount,
                                                           static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
    return 0;
}

// Which value lands in valueA to valueD depends on the kind of board, so a reader of the item must
// know the board too.
void DataTranslator::translateItem(int32_t board, const StatsResultRows& rows, int32_t row, LeaderboardItem& item) const
{
    item = LeaderboardItem();
    copyName(item.name, LeaderboardItem::kNameSize, rows.name(row));
    item.rank = rows.rank(row);
    item.playerId = rows.playerId(row) & 0xFFFFFFFFu;
    // An unranked row keeps just its name and id with default values elsewhere; sortAndFilter
    // later drops such rows from the page.
    if (item.rank == 0)
        return;
    const int64_t score = rows.score(row);
    if (isMultiplayerBoard(board)) {
        item.valueD = translatedInt32(std::max<int64_t>(score, 0));
        item.country = static_cast<int16_t>(rows.integerOr0(row, kCountry));
        item.valueB = translatedLow32(rows.integerOr0(row, StatsBlock::MultiplayerWins));
        item.valueC = translatedLow32(rows.integerOr0(row, StatsBlock::MultiplayerRaces));
        item.valueA = translatedLow32(rows.integerOr0(row, kRaceDuration));
        const double experience = rows.realOr0(row, StatsBlock::MultiplayerXP);
        item.level = static_cast<uint64_t>(levelOf(experience));
        KZ_LOG_INFO("%u: [score=%d, skill=(%.2f,%.2f), xp=%.2f, wins=%u/%u, playtime=%u]\n", item.rank, item.valueD,
                    rows.realOr0(row, kSkillMean) + 3.0, rows.realOr0(row, kSkillDeviation) + 1.0, experience,
                    item.valueB, item.valueC, item.valueA);
        return;
    }
    if (board == kOverallBoard || board == kSecondTotalBoard) {
        item.valueA = item.valueB = translatedLow32(score);
        item.country = static_cast<int16_t>(rows.integerOr0(row, kCountry));
        const auto ticks = static_cast<uint64_t>(rows.integerOr0(row, StatsBlock::Playtime));
        // Playtime is stored in ticks and shown in whole seconds; the integer division drops the
        // rest, so 59999 ms gives 59.
        item.valueC = static_cast<uint32_t>(GameUtils::ticksToMilliseconds64(ticks) / 1000);
        if (board == kOverallBoard)
            item.extra = static_cast<int16_t>(rows.integerOr0(row, StatsBlock::DifficultyMedals));
        return;
    }
    // Ids from kTrackBoardLimit up are never offered to leaderboardMode. They and boards without a
    // mode show the bare score in both valueA and valueB.
    const IGameMode* mode = board < kTrackBoardLimit ? leaderboardMode(board) : nullptr;
    if (mode == nullptr) {
        item.valueA = item.valueB = translatedLow32(score);
        item.valueC = 0;
        return;
    }
    // On a track board the mode supplies each property id, the country's included, where the
    // boards above use the fixed kCountry.
    item.valueA = translatedLow32(translatedKindValue(*mode, rows, row, KindGlobalScore));
    item.valueB = translatedLow32(translatedKindValue(*mode, rows, row, KindFaults));
    item.valueC = translatedLow32(translatedKindValue(*mode, rows, row, KindTime));
    item.country = static_cast<int16_t>(translatedKindValue(*mode, rows, row, KindCountry));
    item.valueD = translatedInt32(translatedKindValue(*mode, rows, row, KindReplaySize));
}

int32_t DataTranslator::sortAndFilter(LeaderboardItem* items, int32_t count, int32_t index, int32_t& newIndex)
{
    newIndex = -1;
    if (items == nullptr || count <= 0)
        return 0;
    // The rank is saved because the sort moves the rows and makes the index meaningless. An index
    // out of range or an unranked row gives 0, and newIndex then stays -1.
    const uint32_t remembered = index >= 0 && index < count ? items[index].rank : 0;
    std::stable_sort(items, items + count,
                     [](const LeaderboardItem& a, const LeaderboardItem& b) { return rankedBefore(a.rank, b.rank); });
    for (int32_t i = 0; i < count; ++i) {
        KZ_LOG_INFO("%d %d %d\n", static_cast<int32_t>(items[i].rank), static_cast<int32_t>(items[i].valueB),
                    static_cast<int32_t>(items[i].valueC));
        // The page keeps only the ranked rows.
        if (items[i].rank == 0)
            return i;
        if (remembered != 0 && items[i].rank == remembered && newIndex < 0)
            newIndex = i;
    }
    return count;
}

int32_t DataTranslator::copyItemWindow(const LeaderboardItem* source, LeaderboardItem* destination, int32_t count,
                                       int32_t capacity, int32_t& position)
{
    if (source == nullptr || destination == nullptr || count <= 0 || capacity <= 0)
        return 0;
    // Everything fits, so the rows are copied whole and position stays valid as it is.
    if (count < capacity) {
        std::copy(source, source + count, destination);
        return count;
    }
    // Puts position in the middle of the window, or shows the last rows when it is near the end.
    // With 100 rows and a capacity of 10, position 50 starts at 45 and position 97 at 90.
    int32_t start = position + (capacity - capacity / 2) < count ? position - capacity / 2 : count - capacity;
    // Near the top the centred start goes negative: position 2 in the same example gives -3, which
    // becomes 0.
    start = std::max(start, 0);
    std::copy(source + start, source + start + capacity, destination);
    // The comparison friend's row stays in sight, at the top or at the bottom.
    const uint64_t chosen = comparisonFriend();
    int32_t friendRow = -1;
    for (int32_t i = 0; chosen != 0 && i < count && friendRow < 0; ++i)
        if (source[i].playerId == chosen)
            friendRow = i;
    // A friend outside the window replaces its first or last row, depending on the side the friend
    // lies on. The replaced row is not shown, and the friend's rank no longer follows on from its
    // neighbour's.
    if (friendRow >= 0 && friendRow < start)
        destination[0] = source[friendRow];
    else if (friendRow >= start + capacity)
        destination[capacity - 1] = source[friendRow];
    // Callers get the position relative to the window: 50 with a start of 45 becomes 5.
    position -= start;
    return capacity;
}
