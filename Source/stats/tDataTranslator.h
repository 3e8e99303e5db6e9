#pragma once

#include "Source/stats/tLeaderboardItem.h"
#include "Source/stats/tStatsRecord.h"
#include "kz/base/kzString.h"
#include "kz/online/stats/kzLeaderboardDataTranslator.h"
#include "kz/online/stats/kzStatsDBMapping.h"

#include <cstdint>

class IGameMode;
class ProfileStatsHandler;
class StatsResultRows;
namespace kz::online {
class QueryResultSet;
}

// The game's mapping between the back end's numbered statistics properties and the game's own
// records. Write side: which properties a leaderboard query fetches, which players it concerns,
// and which properties a statistics write carries from which fields. Read side: query results
// back into the statistics rows, the loaded record and the leaderboard pages.
class DataTranslator : public kz::online::LeaderboardDataTranslator<LeaderboardItem>,
                       public kz::online::StatsDBMapping {
public:
    // Statistics properties outside the block of StatsBlock.
    enum Property : uint32_t {
        kSingleValue = 0,
        kSingleValueQuery = 1,
        kCountry = 159,
        kScore = 177,
        kSkillMean = 178,
        kSkillDeviation = 179,
        kRaceDuration = 180,
    };
    enum PropertyType : uint8_t { Int32, Int64, Double };
    // Column kinds of a track leaderboard, as the game modes number them (IGameMode::getStatId).
    enum ColumnKind : int32_t {
        KindGlobalScore = 1,
        KindFaults = 2,
        KindTime = 3,
        KindEndPosition = 4,
        KindReplaySize = 5,
        KindFirstSplit = 6,
        KindLastSplit = 7,
        KindCountry = 8,
    };

    // Leaderboards with a layout of their own.
    static constexpr int32_t kOverallBoard = 1;
    static constexpr int32_t kSecondTotalBoard = 2;
    static constexpr int32_t kFirstMultiplayerBoard = 167;
    static constexpr int32_t kLastMultiplayerBoard = 169;
    // Ids below this one can be track leaderboards.
    static constexpr int32_t kTrackBoardLimit = 65536;
    // A query type asking each board's single value, and a write kind writing it.
    static constexpr uint32_t kSingleValueType = 50;
    // The query type that also asks the splits and the score.
    static constexpr uint32_t kFullQueryType = 1;
    // Multiplayer race durations above this are not believed (seconds).
    static constexpr uint32_t kMaxRaceDuration = 4800;
    static constexpr int32_t kMaxLevel = 60;
    // A friend without a player id in the comparison.
    static constexpr uint64_t kUnknownPlayer = 0xFFFFFFFFu;

    DataTranslator() = default;
    ~DataTranslator() override = default;
    DataTranslator(const DataTranslator&) = delete;
    DataTranslator& operator=(const DataTranslator&) = delete;

    static PropertyType propertyType(uint32_t id);
    // -1, -2 and -3 stand for the leaderboards 77, 76 and 75.
    static int32_t boardOf(int32_t leaderboardId);
    static bool isMultiplayerBoard(int32_t board) { return board >= kFirstMultiplayerBoard && board <= kLastMultiplayerBoard; }

    // ---- The statistics layer's mapping ----
    int32_t fillQuerySpecs(const kz::online::StatsQuery& query, kz::online::QuerySpecs** specs) override
    {
        return setLeaderBoardSpecs(query, specs);
    }
    int32_t collectPlayers(const kz::online::StatsQuery& query, uint64_t* out) override
    {
        return getQueryPlayers(query, out);
    }
    int32_t fillQueryPlayers(const kz::online::StatsQuery& query) override { return addQueryPlayersVOZ(query); }
    void fillWriteProperties(const kz::online::StatsEntry& entry, kz::online::StatsWriteProperties& properties) override;

    // ---- Write side ----
    // Up to five boards of the query, in order, up to the first 0; the number specified.
    int32_t setLeaderBoardSpecs(const kz::online::StatsQuery& query, kz::online::QuerySpecs** specs);
    void setLeaderBoardSpec(kz::online::QuerySpecs& spec, int32_t leaderboardId, uint32_t queryType);
    // The query's players into ids (room for 1 + the friends); the number written.
    int32_t getQueryPlayers(const kz::online::StatsQuery& query, uint64_t* ids);
    // The same players into the player-statistics service's player set; the number added.
    int32_t addQueryPlayersVOZ(const kz::online::StatsQuery& query);

    // ---- Read side ----
    // The running track's leaderboard from the query engine's column result: leaderboards 1 and 2
    // give the totals of the loaded record, the track's leaderboard its fields and the friend
    // rows. The number of leaderboards in the result.
    int32_t translateInGameStats(kz::online::QueryResultSet* result, int32_t leaderboardId, uint64_t playerId,
                                 StatsRecord& loaded, FriendScores& scores);
    // The same from the player-statistics service's last read: a query without a friend list
    // read the stat boards, one with a friend list the leaderboards. Nothing without a result.
    void translateInGameStatsVOZ(const kz::online::StatsQuery& request, int32_t leaderboardId, uint64_t playerId,
                                 StatsRecord& loaded, FriendScores& scores);
    void translateInGameStatsVOZForIDQuery(int32_t leaderboardId, uint64_t playerId, StatsRecord& loaded,
                                           FriendScores& scores);
    void translateInGameStatsVOZForIDAndFriendQuery(int32_t leaderboardId, uint64_t playerId, StatsRecord& loaded,
                                                    FriendScores& scores);
    // The overall statistics of the player and every friend into rows, in the row order.
    void translateComparisonStatsVOZ(const kz::online::StatsQuery& query, int32_t leaderboardId, StatsRows& rows);

    int32_t translateItemsVOZ(uint32_t leaderboardId, LeaderboardItem* items, int32_t capacity) override;
    int32_t totalRowCountVOZ(uint32_t leaderboardId) override;
    int32_t sortAndFilter(LeaderboardItem* items, int32_t count, int32_t index, int32_t& newIndex) override;
    int32_t copyItemWindow(const LeaderboardItem* source, LeaderboardItem* destination, int32_t count,
                           int32_t capacity, int32_t& position) override;

    // The multiplayer level of an experience: experience + 1 within 1..60, whole.
    static int32_t levelOf(double experience);
    // Names are cut to the field; the field stays terminated.
    static void copyName(char* field, int32_t size, const char* name);

protected:
    // ---- The game's answers (virtual so that a test can give its own) ----
    // The game mode whose layout a track leaderboard has; none for other boards.
    virtual IGameMode* leaderboardMode(int32_t board) const;
    virtual int32_t ghostMode() const;
    virtual uint64_t ghostFriend() const;
    virtual uint64_t comparisonFriend() const;
    // The player's country that GameBase keeps.
    virtual int32_t country() const;
    // The current game state is a replay.
    virtual bool replayRunning() const;
    virtual ProfileStatsHandler* profileStatistics() const;
    virtual kz::String activeUserName() const;
    // The name cache's player id of a name; 0 when it does not know it.
    virtual uint64_t playerIdOfName(const char* name) const;

private:
    void writeMultiplayer(const void* record, kz::online::StatsWriteProperties& properties);
    void writeTotals(int32_t board, const StatsRecord::TotalBlock& block, kz::online::StatsWriteProperties& properties);
    void writeTrackRun(int32_t board, const StatsRecord& record, kz::online::StatsWriteProperties& properties);
    // One leaderboard's rows into the loaded record or the friend rows.
    void translateBoard(int32_t board, int32_t leaderboardId, uint64_t playerId, const StatsResultRows& rows,
                        StatsRecord& loaded, FriendScores& scores);
    void translateTotals(StatsRecord::TotalBlock& total, uint64_t playerId, const StatsResultRows& rows);
    void translateTrackBoard(const IGameMode& mode, uint64_t playerId, const StatsResultRows& rows,
                             StatsRecord& loaded, FriendScores& scores);
    void translateItem(int32_t board, const StatsResultRows& rows, int32_t row, LeaderboardItem& item) const;
};
