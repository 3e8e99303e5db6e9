// The statistics mapping: the properties that queries ask for and writes carry, the players of a
// query, and the translation of scripted results (the back end's rank records and the query
// engine's columns) into the loaded record, the friend rows, the comparison rows and the
// leaderboard pages.

#include "tests/Source/stats/StatsTranslatorFixture.h"

#include "Source/stats/tStatsBlock.h"
#include "kz/online/ranking/kzRankingClient.h"
#include "kz/online/stats/kzQueryResultSet.h"
#include "kz/online/stats/kzQuerySpecs.h"
#include "kz/online/stats/kzStatsEntry.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsWriteProperties.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace stats_translator_test {
namespace {

using kz::online::StatsQuery;
using Ids = std::vector<uint32_t>;

// Stands in for the query engine's spec object and keeps what the translator asks for. Each board
// is stored with its own list of property ids, in the order of the calls, so a test can compare
// whole lists and catch a wrong order or a duplicate as well as a wrong id.
class RecordingSpecs : public kz::online::QuerySpecs {
public:
    void reset() override { boards.clear(); }
    // The second argument is dropped, so no test here can say anything about it.
    void addBoard(uint32_t boardId, uint32_t) override { boards.push_back({boardId, {}}); }
    void addStat(uint32_t statId) override
    {
        // A property belongs to the board added last. One that arrives before any board is
        // dropped, because back() on an empty vector is undefined; the tests would then see it as
        // absent from the list.
        if (!boards.empty())
            boards.back().second.push_back(statId);
    }
    // Board id first, then the property ids asked for under it.
    std::vector<std::pair<uint32_t, Ids>> boards;
};

// Each value the write sets, with the board it went to and its type.
class RecordingProperties : public kz::online::StatsWriteProperties {
public:
    // The type letter tells which setData overload was chosen, and 'f' marks the float one. All
    // values are kept as a double, which is exact for integers up to 2^53; the 64-bit values the
    // tests compare stay below that, so equality checks on them are sound.
    struct Value {
        uint32_t board;
        uint32_t id;
        char type; // 'i' 32-bit, 'l' 64-bit, 'd' double
        double number;
    };
    void reset() override { values.clear(); }
    // Ids are appended rather than overwritten, so comparing the whole vector with a single id
    // also proves that the board was set exactly once.
    void setLeaderboardId(uint32_t board) override { boards.push_back(board); }
    void setData(uint32_t column, double value) override { add(column, 'd', value); }
    void setData(uint32_t column, float value) override { add(column, 'f', value); }
    void setData(uint32_t column, int64_t value) override { add(column, 'l', static_cast<double>(value)); }
    void setData(uint32_t column, int32_t value) override { add(column, 'i', value); }
    // The ids in the order they were written. The tests compare this list exactly, so changing the
    // write order in the translator breaks them even when every value is right.
    Ids ids() const
    {
        Ids out;
        for (const Value& v : values)
            out.push_back(v.id);
        return out;
    }
    // Gives the first value written under the id, or null when there is none. The pointer leads
    // into the vector, so a later setData or reset can invalidate it.
    const Value* find(uint32_t id) const
    {
        for (const Value& v : values)
            if (v.id == id)
                return &v;
        return nullptr;
    }
    std::vector<uint32_t> boards;
    std::vector<Value> values;

private:
    void add(uint32_t id, char type, double number)
    {
        // A value set before any board is filed under board 0, since there is no last board to
        // take the id from.
        values.push_back({boards.empty() ? 0 : boards.back(), id, type, number});
    }
};

// Builds a query with the boards in the leading parameter slots. Boards beyond kParamCount are
// ignored, and slots without a board keep the value that a new StatsQuery gives them. The player
// is 7 unless a test says otherwise.
StatsQuery queryOf(uint32_t type, uint32_t mode, std::vector<uint32_t> boards, uint64_t player = 7)
{
    StatsQuery query;
    query.type = type;
    query.mode = mode;
    query.playerId = player;
    for (size_t i = 0; i < boards.size() && i < StatsQuery::kParamCount; ++i)
        query.params[i] = boards[i];
    return query;
}

// Both ends are included: range(105, 134) gives 30 ids. The last id must not lie more than one
// below the first, because the unsigned subtraction would wrap and ask for a huge vector.
Ids range(uint32_t first, uint32_t last)
{
    Ids out(last - first + 1);
    std::iota(out.begin(), out.end(), first);
    return out;
}

// The first list is taken by value, so the caller's list, such as the shared standard one, stays
// as it was.
Ids concat(Ids a, const Ids& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- The properties a query asks for ----

TEST(StatsMapping, QueriesAskForTheBoardsProperties)
{
    // Each row runs one board and query type through setLeaderBoardSpec. The requested board and
    // the expected one are separate fields because negative boards are mapped to real ones on the
    // way.
    struct Case {
        const char* what;
        int32_t board;
        uint32_t type;
        uint32_t expectedBoard;
        Ids expected;
    };
    const Ids standard = {100, 101, 102, 104, 159};
    // For track boards, type 1 adds the split ids and the sort key 177 to what type 0 asks for.
    // Standard tracks have 30 splits (105 to 134), endurance tracks 54 (105 to 158) and no 104.
    // Negative boards count back from 78, so -2 becomes 78 - 2 = 76. Type 50 asks for id 1 alone,
    // whatever the board's usual columns are.
    const std::vector<Case> cases = {
        {"standard track, type 0", 5, 0, 5, standard},
        {"standard track, type 1", 5, 1, 5, concat(concat(standard, range(105, 134)), {177})},
        {"endurance track, type 1", 9, 1, 9, concat(concat({100, 101, 102, 159}, range(105, 158)), {177})},
        {"skill game, type 1", 11, 1, 11, {100, 101, 102, 104, 159, 103, 177}},
        {"supercross has no columns", 12, 1, 12, {177}},
        {"-2 is 76", -2, 0, 76, standard},
        {"-1 is 77, -3 is 75", -3, 0, 75, standard},
        {"single value", 5, 50, 5, {1}},
        {"overall", 1, 0, 1, {160, 161, 165, 164, 163, 162, 166, 168, 167, 169, 170, 171, 172, 175, 176, 174, 159, 173, 177}},
        {"second total", 2, 1, 2, {160, 159, 177}},
        {"multiplayer", 167, 1, 167, {178, 179, 163, 164, 180, 162, 159}},
        {"a board without a mode", 300, 1, 300, {}},
    };
    TestTranslator translator;
    // Only these three boards get a special mode. Board 5 is left out and is still expected to
    // behave as a standard track, while 300 is left out and has no mode at all.
    translator.modeOfBoard = {{9, IGameMode::Endurance}, {11, IGameMode::SkillGame}, {12, IGameMode::SuperCross}};
    for (const Case& c : cases) {
        RecordingSpecs spec;
        zvtest::LogCapture quiet;
        translator.setLeaderBoardSpec(spec, c.board, c.type);
        // An assertion that stops the test, because the next lines index the first board. It also
        // holds for board 300, which must still be added although it has no properties.
        ASSERT_EQ(spec.boards.size(), 1u) << c.what;
        EXPECT_EQ(spec.boards[0].first, c.expectedBoard) << c.what;
        EXPECT_EQ(spec.boards[0].second, c.expected) << c.what;
    }
}

TEST(StatsMapping, TheBoardListEndsAtTheFirstZero)
{
    // The return value is the number of boards before the first zero parameter, and specs from
    // that point on must stay untouched.
    TestTranslator translator;
    RecordingSpecs specs[5];
    kz::online::QuerySpecs* list[5] = {&specs[0], &specs[1], &specs[2], &specs[3], &specs[4]};
    // A zero in the first slot ends the list at once, so 5 and 1 behind it are not read.
    EXPECT_EQ(translator.setLeaderBoardSpecs(queryOf(0, 0, {0, 5, 1}), list), 0);
    for (const RecordingSpecs& spec : specs)
        EXPECT_TRUE(spec.boards.empty());
    // Boards 5, 1 and 2 go to the first three specs in order; the 9 after the zero is ignored and
    // the fourth spec stays empty.
    EXPECT_EQ(translator.setLeaderBoardSpecs(queryOf(0, 0, {5, 1, 2, 0, 9}), list), 3);
    EXPECT_EQ(specs[2].boards[0].first, 2u);
    EXPECT_TRUE(specs[3].boards.empty());
    // Here no zero stops the walk, so the count must end at the five slots. The specs still hold
    // the boards of the call before, which is why only the count is checked.
    EXPECT_EQ(translator.setLeaderBoardSpecs(queryOf(0, 0, {5, 1, 2, 3, 4}), list), 5);
}

// ---- Players of a query ----

TEST(StatsMapping, QueryPlayersByScopeAndByTheChosenGhost)
{
    ScriptedFriends friends;
    // Friend "b" has id 0 on purpose: the plain id list and the service's player list treat such a
    // friend differently.
    friends.friends = {{"a", 21}, {"b", 0}, {"c", 23}};
    StatsService service;
    // One query is checked through both routes: ids is what getQueryPlayers writes to the caller's
    // array, servicePlayers is what addQueryPlayersVOZ leaves in the service.
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t mode;
        int32_t ghostMode;
        uint64_t ghostFriend;
        std::vector<uint64_t> ids;
        std::vector<uint32_t> servicePlayers;
    };
    // The two routes differ in the edge cases. With all friends, the id array keeps the 0 of "b"
    // (7, 21, 0, 23) while the service list skips it (7, 21, 23). For a ghost friend equal to the
    // player, or none, the array holds the player once, but the service list still gets a second
    // entry: 7, 7 or 7, 0.
    const std::vector<Case> cases = {
        {"stat board", 0, 1, 1, 0, {7}, {7}},
        {"near the player", 3, 0, 1, 0, {7}, {7}},
        {"by rank writes no id", 2, 0, 1, 0, {}, {7}},
        {"the friends in order", 1, 1, 2, 0, {7, 21, 0, 23}, {7, 21, 23}},
        {"the ghost friend", 0, 1, 3, 44, {7, 44}, {7, 44}},
        {"a ghost friend that is the player", 1, 1, 3, 7, {7}, {7, 7}},
        {"no ghost friend", 1, 1, 3, 0, {7}, {7, 0}},
        {"ghost mode 3 only for type 1", 0, 0, 3, 44, {7}, {7}},
        {"an unknown scope", 9, 0, 1, 0, {}, {}},
    };
    for (const Case& c : cases) {
        TestTranslator translator;
        translator.ghost = c.ghostMode;
        translator.ghostFriendId = c.ghostFriend;
        // Room for eight ids; the largest case writes four, the player and three friends.
        uint64_t ids[8] = {};
        const StatsQuery query = queryOf(c.type, c.mode, {5});
        const int32_t count = translator.getQueryPlayers(query, ids);
        // A query by rank reports one player without giving an id for it, so the array can't be
        // compared with the expected list and only the count is checked.
        if (c.type == StatsQuery::TypeLeaderboardByRank)
            EXPECT_EQ(count, 1) << c.what;
        else
            EXPECT_EQ(std::vector<uint64_t>(ids, ids + count), c.ids) << c.what;
        // The service is shared by all cases. Since its list must match exactly each time, the
        // call has to replace the players of the previous case and not add to them.
        EXPECT_EQ(translator.addQueryPlayersVOZ(query), static_cast<int32_t>(c.servicePlayers.size())) << c.what;
        EXPECT_EQ(std::vector<uint32_t>(service->getPlayers().begin(), service->getPlayers().end()), c.servicePlayers)
            << c.what;
    }
}

// ---- Statistics writes ----

kz::online::RankingClient::StatsRecord multiplayerRecord(uint32_t seconds, uint8_t win)
{
    // The fields hold distinct values where it matters, so that a mix-up between them shows in the
    // written properties or in the log line. The duration and the win flag vary by case; m_counted
    // is 1, which lets the record reach the profile's counters.
    kz::online::RankingClient::StatsRecord record;
    record.m_playerId = 0x1234;
    record.m_xpGain = 2.5;
    record.m_scoreIncrement = -40;
    record.m_meanChange = 0.25;
    record.m_deviationChange = -0.5;
    record.m_races = 1;
    record.m_win = win;
    record.m_counted = 1;
    record.m_totalPoints = 3;
    record.m_memberNumber = 2;
    record.m_playTime = seconds;
    record.m_locale = 31;
    return record;
}

TEST(StatsMapping, AMultiplayerWriteAndTheProfilesCounters)
{
    // The duration is what goes to the board under id 180, while playtime and wins are what the
    // profile gains. They are separate because a replay affects one and not the other.
    struct Case {
        const char* what;
        uint32_t seconds;
        uint8_t win;
        bool replay;
        double duration;
        uint64_t playtime;
        uint32_t wins;
    };
    // The profile's play time is 60 times the seconds, so 100 s adds 6000. A duration of 5000 s is
    // written as 0 and adds nothing, yet the race and its win still count. A replay writes its 100
    // s to the board but leaves the play time at 0.
    const std::vector<Case> cases = {
        {"an unbelievable duration counts as none", 5000, 1, false, 0, 0, 1},
        {"a lost race of 100 s", 100, 0, false, 100, 6000, 0},
        {"a replay adds no play time", 100, 1, true, 100, 0, 1},
    };
    for (const Case& c : cases) {
        // A new translator for each case, so the counters start fresh and the race count of 1
        // below belongs to this write alone.
        TestTranslator translator;
        translator.replay = c.replay;
        // The entry passed below holds only a pointer to this record, so the record must live
        // until the write is done.
        const auto record = multiplayerRecord(c.seconds, c.win);
        RecordingProperties properties;
        zvtest::LogCapture log;
        translator.fillWriteProperties(kz::online::StatsEntry{&record, 0, 168}, properties);
        // These come from m_locale, m_totalPoints and m_memberNumber, and the player id 0x1234 is
        // printed in hexadecimal without a prefix.
        EXPECT_NE(log.finish().find("country=31 standing=3 team=2 uid=1234 ]"), std::string::npos) << c.what;
        EXPECT_EQ(properties.boards, std::vector<uint32_t>{168}) << c.what;
        EXPECT_EQ(properties.ids(), (Ids{177, 178, 179, 162, 164, 163, 180, 159})) << c.what;
        EXPECT_EQ(properties.find(180)->number, c.duration) << c.what;
        EXPECT_EQ(properties.find(180)->type, 'l') << c.what;
        // The score increment goes out signed: -40 must not turn into a large unsigned number.
        EXPECT_EQ(properties.find(177)->number, -40) << c.what;
        EXPECT_EQ(properties.find(162)->type, 'd') << c.what;
        EXPECT_EQ(translator.statistics.m_multiplayerRaces, 1u) << c.what;
        EXPECT_EQ(translator.statistics.m_multiplayerWins, c.wins) << c.what;
        EXPECT_EQ(translator.statistics.m_multiplayerPlaytime, c.playtime) << c.what;
    }
    // A record that does not count for the profile leaves it alone.
    TestTranslator translator;
    auto record = multiplayerRecord(100, 1);
    record.m_counted = 0;
    RecordingProperties properties;
    zvtest::LogCapture quiet;
    translator.fillWriteProperties(kz::online::StatsEntry{&record, 0, 169}, properties);
    EXPECT_EQ(translator.statistics.m_multiplayerRaces, 0u);
}

TEST(StatsMapping, TheOverallAndSecondTotalsFieldByField)
{
    TestTranslator translator;
    translator.countryCode = 44;
    StatsRecord::TotalBlock block;
    // The upper half is 1 and the lower half 2, so a 64-bit read gives 4294967298 and a 32-bit
    // read gives 2. The checks below use this to tell the full total from the repair value.
    block.total = 0x100000002ull;
    // Every field gets a value made from its own id, for example 1160 for the integer 160 and
    // 162.5 for the double 162. Two swapped fields would therefore be noticed.
    for (int i = 0; i < StatsBlock::kFieldCount; ++i) {
        const uint32_t id = StatsBlock::idAt(i);
        if (StatsBlock::typeOf(id) == StatsBlock::TypeDouble)
            StatsBlock::setDouble(block.stats, id, 0.5 + id);
        else
            StatsBlock::setInteger(block.stats, id, 1000 + id);
    }
    RecordingProperties overall;
    translator.fillWriteProperties(kz::online::StatsEntry{&block, 0, 1}, overall);
    EXPECT_EQ(overall.ids(),
              (Ids{177, 160, 161, 165, 164, 163, 162, 166, 168, 167, 169, 170, 171, 172, 175, 176, 174, 159, 173}));
    EXPECT_EQ(overall.find(177)->number, static_cast<double>(0x100000002ull));
    EXPECT_EQ(overall.find(159)->number, 44);
    for (const RecordingProperties::Value& value : overall.values) {
        // Ids that aren't fields of the block are skipped here. 177 carries the total and 159 the
        // country code, and both were checked just above.
        if (!StatsBlock::has(value.id))
            continue;
        const StatsBlock::Type type = StatsBlock::typeOf(value.id);
        EXPECT_EQ(value.number, type == StatsBlock::TypeDouble ? 0.5 + value.id : 1000.0 + value.id) << value.id;
        // The overload must match the field's declared type: double, 32-bit or, for everything
        // else, 64-bit.
        EXPECT_EQ(value.type, type == StatsBlock::TypeDouble ? 'd' : type == StatsBlock::TypeI32 ? 'i' : 'l')
            << value.id;
    }
    RecordingProperties second;
    translator.fillWriteProperties(kz::online::StatsEntry{&block, 0, 2}, second);
    // The second total takes just field 160 from the same block, next to the sort key and the
    // country.
    EXPECT_EQ(second.ids(), (Ids{177, 160, 159}));
    // The single value of a score repair: the total's first 32-bit word, nothing else.
    RecordingProperties repair;
    translator.fillWriteProperties(kz::online::StatsEntry{&block, 50, 1}, repair);
    EXPECT_EQ(repair.ids(), (Ids{0}));
    // Of 0x100000002 only the 2 is written. The full total would read 4294967298.
    EXPECT_EQ(repair.find(0)->number, 2);
}

TEST(StatsMapping, ATrackRunFieldByField)
{
    // The same record is written to boards 5, 11 and 400 in turn. Its own leaderboardId stays 5,
    // so the differing columns show that the board in the entry decides the mode.
    TestTranslator translator;
    translator.countryCode = 12;
    translator.modeOfBoard = {{11, IGameMode::SkillGame}, {12, IGameMode::SuperCross}};
    StatsRecord record;
    record.leaderboardId = 5;
    record.faults = 3;
    record.time = 65432;
    // Needs 40 bits, so a cut to 32 bits on the way to id 103 would change it.
    record.endPosition = 0xABCDEF0123ull;
    record.replaySize = 4000;
    record.globalScore = 812;
    record.sortKey = 0x7000000000001ull;
    // Each split has its index in both halves of the word. Split 29 is 29 * 2^32 + 29, so a 32-bit
    // write would leave only 29 and fail the check of id 134, which is 105 + 29.
    for (int i = 0; i < StatsRecord::kSplitWords; ++i)
        record.splits[i] = 0x100000000ull * i + i;
    RecordingProperties standard;
    translator.fillWriteProperties(kz::online::StatsEntry{&record, 0, 5}, standard);
    EXPECT_EQ(standard.ids(), concat({177, 100, 101, 102, 104, 159}, range(105, 134)));
    EXPECT_EQ(standard.find(177)->number, static_cast<double>(0x7000000000001ull));
    EXPECT_EQ(standard.find(100)->number, 812);
    EXPECT_EQ(standard.find(101)->number, 3);
    EXPECT_EQ(standard.find(102)->number, 65432);
    EXPECT_EQ(standard.find(104)->number, 4000);
    EXPECT_EQ(standard.find(159)->number, 12);
    EXPECT_EQ(standard.find(134)->number, static_cast<double>(record.splits[29]));
    EXPECT_EQ(standard.find(134)->type, 'l');
    RecordingProperties skill;
    translator.fillWriteProperties(kz::online::StatsEntry{&record, 0, 11}, skill);
    // A skill game adds the end position under 103, between 104 and the country, and has no
    // splits.
    EXPECT_EQ(skill.ids(), (Ids{177, 100, 101, 102, 104, 103, 159}));
    EXPECT_EQ(skill.find(103)->number, static_cast<double>(0xABCDEF0123ull));
    // Without a mode the board gets the sort key alone.
    RecordingProperties unknown;
    translator.fillWriteProperties(kz::online::StatsEntry{&record, 0, 400}, unknown);
    EXPECT_EQ(unknown.ids(), (Ids{177}));
}

// ---- The running track's leaderboard ----

Player trackPlayer(uint32_t id, const char* name, uint32_t rank, int32_t faults, int32_t time)
{
    // The sort key is 5000 plus the player's id, so a loaded record shows whose it is: 5007
    // belongs to player 7. Splits carry the player's id in the upper half and the property id in
    // the lower one for the same reason.
    Player player{id, name, rank, {}};
    player.stats = {{100, i64(900)}, {101, i64(faults)}, {102, i64(time)}, {177, u64(5000 + id)}};
    for (uint32_t split = 105; split <= 134; ++split)
        player.stats.push_back({split, u64(0x100000000ull * id + split)});
    return player;
}

TEST(StatsTranslation, TheTrackBoardFillsTheLoadedRecordAndTheFriendRowsByRank)
{
    StatsService service;
    TestTranslator translator;
    // Player 33 is the chosen comparison friend, which the selected row must point at.
    translator.comparison = 33;
    // The players are deliberately not in rank order. Ranks 4, 2, 0 and 1 must come out as 50, 7,
    // 33, and player 40 with rank 0 is left out, which gives the logged "3 (friends 4)".
    service->getLeaderboardResults().push_back(
        leaderboard(5, {trackPlayer(33, "Chosen", 4, 2, 70000), trackPlayer(7, "Me", 2, 1, 60000),
                        trackPlayer(40, "Nobody", 0, 0, 0), trackPlayer(50, "Best", 1, 0, 50000)}));
    // Board 1 feeds the first total. Board 2 is in the query too but has no result, so the second
    // total must end at 0.
    service->getLeaderboardResults().push_back(leaderboard(1, {Player{7, "Me", 3, {{177, u64(123456)}, {160, u64(777)}}}}));
    StatsRecord loaded;
    FriendScores scores;
    zvtest::LogCapture log;
    translator.translateInGameStatsVOZ(queryOf(1, 1, {5, 1, 2}), 5, 7, loaded, scores);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Valid friendScores: 3 (friends 4)"), std::string::npos) << text;
    EXPECT_NE(text.find("User row in friendScores: 1"), std::string::npos) << text;
    // Stops the test on a wrong count before the rows are indexed.
    ASSERT_EQ(scores.rowCount, 3);
    EXPECT_EQ(scores.rows[0].id, 50u);
    EXPECT_EQ(scores.rows[1].id, 7u);
    EXPECT_EQ(scores.rows[2].id, 33u);
    EXPECT_STREQ(scores.rows[2].name, "Chosen");
    EXPECT_EQ(scores.rows[2].faults, 2);
    EXPECT_EQ(scores.rows[2].time, 70000);
    EXPECT_EQ(scores.rows[2].splits[29], 0x100000000ull * 33 + 134);
    // The track has 30 splits, indices 0 to 29, so the next slot must stay 0.
    EXPECT_EQ(scores.rows[2].splits[30], 0u);
    EXPECT_EQ(scores.playerRow, 1);
    EXPECT_EQ(scores.selectedRow, 2);
    EXPECT_EQ(loaded.sortKey, 5007u);
    EXPECT_EQ(loaded.globalScore, 900);
    EXPECT_EQ(loaded.faults, 1);
    EXPECT_EQ(loaded.time, 60000);
    EXPECT_EQ(loaded.splits[0], 0x100000000ull * 7 + 105);
    EXPECT_EQ(loaded.firstTotal.total, 123456u);
    EXPECT_EQ(StatsBlock::getInteger(loaded.firstTotal.stats, 160), 777);
    EXPECT_EQ(loaded.secondTotal.total, 0u);
}

TEST(StatsTranslation, APlayerWithoutARankLeavesTheRecordZeroed)
{
    StatsService service;
    TestTranslator translator;
    service->getLeaderboardResults().push_back(
        leaderboard(5, {trackPlayer(7, "Me", 0, 1, 60000), trackPlayer(50, "Best", 1, 0, 50000)}));
    StatsRecord loaded;
    // Filled with leftovers first, to show that the translation clears the record rather than just
    // skipping it when the player has rank 0.
    loaded.time = 99;
    loaded.splits[3] = 5;
    FriendScores scores;
    zvtest::LogCapture quiet;
    translator.translateInGameStatsVOZ(queryOf(1, 1, {5}), 5, 7, loaded, scores);
    EXPECT_EQ(loaded.time, 0);
    EXPECT_EQ(loaded.sortKey, 0u);
    EXPECT_EQ(loaded.splits[3], 0u);
    // Only the ranked player 50 becomes a row; without a row of his own, the player's index is -1.
    EXPECT_EQ(scores.rowCount, 1);
    EXPECT_EQ(scores.playerRow, -1);
}

TEST(StatsTranslation, StatBoardSetsAreThePlayerAndTheGhostFriend)
{
    StatsService service;
    TestTranslator translator;
    // Both players have rank 0 and are still expected as rows: the rank filter of the leaderboard
    // form does not apply to stat boards. The order is that of the result, the player first and
    // the ghost second.
    service->getStatboardResults().push_back(
        statboard(5, {trackPlayer(7, "Me", 0, 1, 60000), trackPlayer(44, "Ghost", 0, 0, 58000)}));
    // A result of the other kind is not read.
    service->getLeaderboardResults().push_back(leaderboard(5, {trackPlayer(60, "Stale", 1, 0, 1)}));
    StatsRecord loaded;
    FriendScores scores;
    zvtest::LogCapture quiet;
    translator.translateInGameStatsVOZ(queryOf(0, 1, {5}), 5, 7, loaded, scores);
    // The other result also names board 5, so reading it as well would bring in player 60 and
    // break this count.
    ASSERT_EQ(scores.rowCount, 2);
    EXPECT_EQ(scores.findRow(44), 1);
    EXPECT_EQ(loaded.time, 60000);
    EXPECT_EQ(loaded.sortKey, 5007u);
}

TEST(StatsTranslation, RowsAndNamesBeyondTheirRoomAreCut)
{
    StatsService service;
    TestTranslator translator;
    std::vector<Player> players;
    const std::string longName(60, 'n');
    // The friends take ranks 1 to 120 and the player comes last with 121. The rows are full before
    // his turn, so he has no row index, yet his record must be loaded all the same.
    for (uint32_t i = 1; i <= 120; ++i)
        players.push_back(trackPlayer(100 + i, longName.c_str(), i, 0, static_cast<int32_t>(i)));
    players.push_back(trackPlayer(7, "Me", 121, 0, 5));
    service->getLeaderboardResults().push_back(leaderboard(5, players));
    StatsRecord loaded;
    FriendScores scores;
    zvtest::LogCapture quiet;
    translator.translateInGameStatsVOZ(queryOf(1, 1, {5}), 5, 7, loaded, scores);
    EXPECT_EQ(scores.rowCount, FriendScores::kMaxRows);
    // kMaxName counts characters without the terminator: a name of 60 is cut to exactly that
    // length and must still end in a zero.
    EXPECT_EQ(std::strlen(scores.rows[0].name), static_cast<size_t>(FriendScores::kMaxName));
    // The player's own result is still loaded.
    EXPECT_EQ(loaded.time, 5);
    EXPECT_EQ(scores.playerRow, -1);
}

// The query engine's columns: one table per board, the columns by property id.
class ScriptedColumns : public kz::online::QueryResultSet {
public:
    struct Row {
        uint64_t id;
        int32_t rank;
        uint64_t score;
        std::map<uint32_t, int64_t> values;
    };
    // A table's position here is its index in the calls below, which need not follow the board
    // ids.
    std::vector<std::pair<uint32_t, std::vector<Row>>> tables;

    bool isEmpty() override { return tables.empty(); }
    int32_t getTableCount() override { return static_cast<int32_t>(tables.size()); }
    // Gives the table's index, or -1 when no table carries the board. The other calls use the
    // index unchecked, so it must come from here or lie below getTableCount().
    int32_t findTable(uint32_t boardId) override
    {
        for (size_t i = 0; i < tables.size(); ++i)
            if (tables[i].first == boardId)
                return static_cast<int32_t>(i);
        return -1;
    }
    int32_t getRowCount(uint32_t t) override { return static_cast<int32_t>(tables[t].second.size()); }
    int32_t getColumnCount(uint32_t) override { return 0; }
    int32_t getTotalRowCount(uint32_t t) override { return getRowCount(t); }
    uint64_t getPlayerId(uint32_t t, uint32_t r) override { return tables[t].second[r].id; }
    int32_t getRank(uint32_t t, uint32_t r) override { return tables[t].second[r].rank; }
    int32_t getRankStatus(uint32_t, uint32_t) override { return 0; }
    const char* getPlayerName(uint32_t, uint32_t) override { return "Column"; }
    uint64_t getScore(uint32_t t, uint32_t r) override { return tables[t].second[r].score; }
    int32_t getCurrentTable() override { return 0; }
    int32_t selectTable(uint32_t) override { return 0; }
    // The column index is the property id.
    int32_t findColumn(uint32_t, uint32_t id) override { return static_cast<int32_t>(id); }
    int32_t getInt(uint32_t t, uint32_t r, uint32_t c) override { return static_cast<int32_t>(value(t, r, c)); }
    uint64_t getInt64(uint32_t t, uint32_t r, uint32_t c) override { return static_cast<uint64_t>(value(t, r, c)); }
    double getDouble(uint32_t t, uint32_t r, uint32_t c) override { return static_cast<double>(value(t, r, c)); }
    double getFloat(uint32_t t, uint32_t r, uint32_t c) override { return getDouble(t, r, c); }
    int32_t getValueType(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }

private:
    int64_t value(uint32_t t, uint32_t r, uint32_t c)
    {
        const auto& values = tables[t].second[r].values;
        const auto it = values.find(c);
        // Absent properties give 0, as for id 105 in the row of player 8.
        return it != values.end() ? it->second : 0;
    }
};

TEST(StatsTranslation, TheColumnFormFillsTheSameOutputs)
{
    TestTranslator translator;
    ScriptedColumns columns;
    // The table for board 2 comes first, so the translator must find tables by board id and not by
    // position. The score 4444 becomes the second total; no row holds id 177, so totals and sort
    // keys can only come from getScore.
    columns.tables.push_back({2, {{7, 9, 4444, {{160, 321}}}}});
    columns.tables.push_back({76, {{8, 1, 10, {{101, 0}, {102, 40000}}}, {7, 2, 20, {{101, 4}, {102, 45000}, {105, 77}}}}});
    StatsRecord loaded;
    FriendScores scores;
    zvtest::LogCapture quiet;
    // Board -2 stands for 76 here as well, which is the id the second table carries.
    EXPECT_EQ(translator.translateInGameStats(&columns, -2, 7, loaded, scores), 2);
    EXPECT_EQ(loaded.secondTotal.total, 4444u);
    EXPECT_EQ(StatsBlock::getInteger(loaded.secondTotal.stats, 160), 321);
    EXPECT_EQ(loaded.faults, 4);
    EXPECT_EQ(loaded.time, 45000);
    EXPECT_EQ(loaded.sortKey, 20u);
    EXPECT_EQ(loaded.splits[0], 77u);
    ASSERT_EQ(scores.rowCount, 2);
    EXPECT_EQ(scores.playerRow, 1);
    // Without a result set the call returns 0 instead of touching the pointer.
    EXPECT_EQ(translator.translateInGameStats(nullptr, 5, 7, loaded, scores), 0);
}

// ---- The statistics comparison ----

TEST(StatsTranslation, TheComparisonListsThePlayerAndEveryFriend)
{
    StatsService service;
    ScriptedFriends friends;
    // All friends carry id 0 in the friend list, so their ids have to be found by name through the
    // translator's map below.
    friends.friends = {{"zed", 0}, {"Bea", 0}, {"nameless", 0}, {"amy", 0}, {"chosen", 0}};
    TestTranslator translator;
    translator.comparison = 25;
    // "nameless" is left out, which makes it the friend whose id can't be found.
    translator.ids = {{"zed", 21}, {"Bea", 22}, {"amy", 24}, {"chosen", 25}};
    Player me{7, "Me", 5, {{160, u64(111)}, {162, real(12.5)}, {174, i64(4)}, {177, u64(1)}}};
    Player bea{22, "Bea", 3, {{163, i64(9)}}};
    Player amy{24, "amy", 8, {}};
    Player chosen{25, "chosen", 0, {}};
    service->getLeaderboardResults().push_back(leaderboard(1, {bea, me, amy, chosen}));
    StatsRows rows;
    zvtest::LogCapture quiet;
    translator.translateComparisonStatsVOZ(queryOf(1, 2, {1}), 1, rows);
    ASSERT_EQ(rows.rowCount, 6);
    // The player comes first, then the chosen friend, even with rank 0. The rest run by name with
    // case ignored: plain byte order would put "Bea" before "amy", and rank order would too, as
    // Bea has rank 3 and amy 8.
    const char* order[] = {"Me", "chosen", "amy", "Bea", "nameless", "zed"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(rows.rows[i].name, order[i]) << i;
    EXPECT_EQ(rows.playerRow, 0);
    EXPECT_EQ(StatsBlock::getInteger(rows.rows[0].stats, 160), 111);
    EXPECT_EQ(StatsBlock::getDouble(rows.rows[0].stats, 162), 12.5);
    EXPECT_EQ(StatsBlock::getInteger(rows.rows[0].stats, 174), 4);
    EXPECT_EQ(StatsBlock::getInteger(rows.rows[3].stats, 163), 9);
    // A friend without an id: rank 0, the unknown id, after the friends with statistics.
    EXPECT_EQ(rows.rows[4].rank, 0u);
    EXPECT_EQ(rows.rows[4].id, DataTranslator::kUnknownPlayer);
    EXPECT_FALSE(rows.rows[4].valid);
    // A friend the board does not rank has the id and no statistics.
    EXPECT_EQ(rows.rows[5].id, 21u);
    EXPECT_FALSE(rows.rows[5].valid);
}

// ---- Leaderboard pages ----

TEST(StatsTranslation, PagesOfEveryKindOfBoard)
{
    StatsService service;
    TestTranslator translator;
    // The extremes are intended: a negative score and negative experience, experience far above
    // the top level, a name too long for its field, and a player with rank 0.
    service->getLeaderboardResults().push_back(leaderboard(
        167, {Player{1, "rookie", 1, {{177, i64(-5)}, {162, real(-0.5)}, {163, i64(2)}, {164, i64(9)}, {180, i64(300)}}},
              Player{2, "veteran-with-a-long-name", 2, {{177, i64(800)}, {162, real(1e9)}, {159, i64(3)}}},
              Player{3, "unranked", 0, {{162, real(10)}}}}));
    service->getLeaderboardResults().push_back(leaderboard(
        1, {Player{4, "total", 1, {{177, u64(7000)}, {160, u64(3600 * 60)}, {159, i64(8)}, {173, i64(0x1234)}}}}));
    service->getLeaderboardResults().push_back(
        leaderboard(5, {Player{5, "track", 6, {{100, i64(800)}, {101, i64(2)}, {102, i64(61000)}, {104, i64(3000)},
                                               {159, i64(9)}}}}));
    // The array is reused by all the calls, and each page overwrites it from the front, so the
    // checks on a page must come before the next call.
    LeaderboardItem items[4];
    zvtest::LogCapture log;
    ASSERT_EQ(translator.translateItemsVOZ(167, items, 4), 3);
    // Experience of -0.5 gives the lowest level, 1, and the score of -5 is raised to 0. For this
    // board the three values A, B and C come from ids 180, 163 and 164.
    EXPECT_EQ(items[0].level, 1u);
    EXPECT_EQ(items[0].valueD, 0);
    EXPECT_EQ(items[0].valueA, 300u);
    EXPECT_EQ(items[0].valueB, 2u);
    EXPECT_EQ(items[0].valueC, 9u);
    // The level stops at 60 however large the experience is.
    EXPECT_EQ(items[1].level, 60u);
    EXPECT_EQ(items[1].valueD, 800);
    EXPECT_EQ(items[1].country, 3);
    // The first 15 characters of the name are kept.
    EXPECT_STREQ(items[1].name, "veteran-with-a-");
    // Experience of 10 doesn't help here: a player without a rank gets level 0, below the 1 of the
    // lowest ranked player. The row itself is kept on the page.
    EXPECT_EQ(items[2].level, 0u);
    EXPECT_EQ(items[2].rank, 0u);
    ASSERT_EQ(translator.translateItemsVOZ(1, items, 4), 1);
    EXPECT_EQ(items[0].valueA, 7000u);
    EXPECT_EQ(items[0].valueB, 7000u);
    // Field 160 is divided by 60: 216000 becomes 3600.
    EXPECT_EQ(items[0].valueC, 3600u);
    EXPECT_EQ(items[0].country, 8);
    EXPECT_EQ(items[0].extra, 0x1234);
    ASSERT_EQ(translator.translateItemsVOZ(5, items, 1), 1);
    // On a track board the values A to D are ids 100, 101, 102 and 104.
    EXPECT_EQ(items[0].valueA, 800u);
    EXPECT_EQ(items[0].valueB, 2u);
    EXPECT_EQ(items[0].valueC, 61000u);
    EXPECT_EQ(items[0].valueD, 3000);
    EXPECT_EQ(items[0].country, 9);
    // A board without a result gives no items and a log line, which is checked below.
    EXPECT_EQ(translator.translateItemsVOZ(99, items, 4), 0);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Leaderboard 99 was not found"), std::string::npos) << text;
    EXPECT_NE(text.find("1: [score=0, skill=(3.00,1.00), xp=-0.50, wins=2/9, playtime=300]"), std::string::npos)
        << text;
}

TEST(StatsTranslation, SortingAPageKeepsTheRankedRows)
{
    TestTranslator translator;
    // One unranked row, then ranks 2 and 1. Sorting drops the first and swaps the other two, so
    // the row at index 1, player 22, ends at index 1 again, now behind rank 1.
    LeaderboardItem items[3];
    items[0].rank = 0;
    items[1].rank = 2;
    items[1].playerId = 22;
    items[2].rank = 1;
    // Starts at a value neither call returns, so an index that is never written would show.
    int32_t newIndex = 9;
    zvtest::LogCapture quiet;
    EXPECT_EQ(translator.sortAndFilter(items, 3, 1, newIndex), 2);
    EXPECT_EQ(newIndex, 1);
    EXPECT_EQ(items[1].playerId, 22u);
    EXPECT_EQ(items[0].rank, 1u);
    // A negative index remembers nothing.
    EXPECT_EQ(translator.sortAndFilter(items, 3, -1, newIndex), 2);
    EXPECT_EQ(newIndex, -1);
}

TEST(StatsTranslation, APagesWindowKeepsTheComparisonFriendInSight)
{
    std::vector<LeaderboardItem> source(100);
    // Rank is index + 1 and id is 1000 + index, so each expected number can be worked out: friend
    // 1080 sits at index 80 with rank 81.
    for (uint32_t i = 0; i < 100; ++i) {
        source[i].rank = i + 1;
        source[i].playerId = 1000 + i;
    }
    // firstRank and lastRank describe the window before the friend is fitted in, top and bottom
    // the edge rows as they end up. The position is an index into the source on the way in and
    // into the window on the way out.
    struct Case {
        const char* what;
        uint64_t comparison;
        int32_t position;
        int32_t firstRank;
        int32_t lastRank;
        int32_t top;
        int32_t bottom;
        int32_t newPosition;
    };
    // The window starts five rows before the position. Index 50 gives indices 45 to 54, ranks 46
    // to 55, and the new position 50 - 45 = 5. At the end it is pushed back to start at 90, so 97
    // becomes 7; at the start it stays at 0. A friend outside replaces the nearest edge row: 1003
    // with rank 4 takes the top, 1080 the bottom.
    const std::vector<Case> cases = {
        {"the middle", 0, 50, 46, 55, 46, 55, 5},
        {"near the end", 0, 97, 91, 100, 91, 100, 7},
        {"near the start", 0, 2, 1, 10, 1, 10, 2},
        {"a friend above the window", 1003, 50, 46, 55, 4, 55, 5},
        {"a friend below the window", 1080, 50, 46, 55, 46, 81, 5},
        {"a friend inside the window", 1048, 50, 46, 55, 46, 55, 5},
    };
    for (const Case& c : cases) {
        TestTranslator translator;
        translator.comparison = c.comparison;
        LeaderboardItem window[10];
        int32_t position = c.position;
        EXPECT_EQ(translator.copyItemWindow(source.data(), window, 100, 10, position), 10) << c.what;
        EXPECT_EQ(window[0].rank, static_cast<uint32_t>(c.top)) << c.what;
        EXPECT_EQ(window[9].rank, static_cast<uint32_t>(c.bottom)) << c.what;
        // The second and the last but one row must be unchanged, which shows that a friend from
        // outside displaces just one edge row.
        EXPECT_EQ(window[1].rank, static_cast<uint32_t>(c.firstRank + 1)) << c.what;
        EXPECT_EQ(window[8].rank, static_cast<uint32_t>(c.lastRank - 1)) << c.what;
        EXPECT_EQ(position, c.newPosition) << c.what;
    }
    // Fewer items than the room: all of them, the position unchanged.
    TestTranslator translator;
    LeaderboardItem window[10];
    int32_t position = 3;
    EXPECT_EQ(translator.copyItemWindow(source.data(), window, 4, 10, position), 4);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(window[3].rank, 4u);
}

TEST(StatsTranslation, WithoutResultsNothingIsWritten)
{
    TestTranslator translator;
    StatsRecord loaded;
    // A marker that must survive. With no result for the board the record is left as it is, unlike
    // the case of a board that has a result but no rank for the player, where it is cleared.
    loaded.time = 5;
    FriendScores scores;
    StatsRows rows;
    LeaderboardItem items[2];
    // No service at all, then an empty one.
    translator.translateInGameStatsVOZ(queryOf(1, 1, {5}), 5, 7, loaded, scores);
    translator.translateComparisonStatsVOZ(queryOf(1, 2, {1}), 1, rows);
    EXPECT_EQ(translator.translateItemsVOZ(5, items, 2), 0);
    // Created only now, because the calls above must run while no service exists. The same calls
    // are then repeated against a service without results.
    StatsService service;
    translator.translateInGameStatsVOZ(queryOf(1, 1, {5}), 5, 7, loaded, scores);
    translator.translateComparisonStatsVOZ(queryOf(1, 2, {1}), 1, rows);
    EXPECT_EQ(loaded.time, 5);
    EXPECT_EQ(rows.rowCount, 0);
    // A value of an unexpected type reads as absent, never as a crash.
    service->getLeaderboardResults().push_back(leaderboard(5, {Player{7, "Me", 1, {{102, Vexmar::Variant("text")}}}}));
    zvtest::LogCapture quiet;
    translator.translateInGameStatsVOZ(queryOf(1, 1, {5}), 5, 7, loaded, scores);
    // The text under id 102 reads as 0, which also replaces the marker 5. The player has rank 1,
    // so the row is still added.
    EXPECT_EQ(loaded.time, 0);
    EXPECT_EQ(scores.rowCount, 1);
}

} // namespace
} // namespace stats_translator_test
