// The player statistics client against the loopback back end: its requests decode in the
// independent wire check to the arguments given, and the boards the wire check encodes replace
// what the caller's lists held.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"

#include "Galdermoot/Services/PlayerStats/src/Client/PlayerStatsClient.h"

#include <functional>

namespace gmtest_playerstats {

using namespace Vexmar;
using gmservicetest::SameJson;

// Exercises the statistics client's requests and answers separately. The first half sends each
// operation to a back end with no script for it and compares the decoded arguments with
// hand-written JSON. The second half scripts successful answers for two of the reads and checks
// the decoded lists field by field. Scripts stay in force once set, so the unscripted half has to
// come first.
constexpr qUnsignedInt16 kProtocol = 55;

class PlayerStatsClientTest : public gmservicetest::ServiceLoopbackTest {
protected:
    // A failed ASSERT in the helper returns only from the helper; this wrapper makes SetUp stop
    // there too.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogInAndBind(&m_client)); }

    PlayerStatsClient m_client{kProtocol};
};

// Only the board varies, so Query(9) must encode to exactly kQueryJ; a change to the fixed values
// here has to be made there as well.
LeaderboardQuery Query(qUnsignedInt32 uiBoard)
{
    LeaderboardQuery query;
    query.m_boardID = uiBoard;
    query.m_contextID = 2;
    query.m_resetFrequency = 1;
    query.m_statIDs = {4, 5};
    return query;
}
const std::string kQueryJ = "{\"m_boardID\":9,\"m_contextID\":2,\"m_resetFrequency\":1,\"m_statIDs\":[4,5]}";

TEST_F(PlayerStatsClientTest, RequestsCarryTheirArgumentsAndBoardsReplaceTheCallersLists)
{
    using P = ProtocolCallContext;
    std::list<StatboardResult> statboards;
    std::list<LeaderboardResult> leaderboards;
    PlayerStatUpdate update;
    update.m_boardID = 3;
    update.m_contextIDs = {1, 2};
    PropertyVariant stat;
    stat.m_ID = 5;
    // The variant's type travels with its value: a qInt64 of -4 is expected on the wire as type
    // "int64", value -4.
    stat.SetValue(Variant(qInt64(-4)));
    update.m_stats = {stat};
    StatboardQuery statQuery;
    statQuery.m_boardID = 3;
    statQuery.m_contextIDs = {1};
    statQuery.m_resetFrequency = 2;
    statQuery.m_statIDs = {5};
    PlayerStatSortCriteria sort;
    sort.m_sortStatID = 5;
    sort.m_sortOrder = 1;
    statQuery.m_sortCriterias = {sort};
    // Each call is expected to end in CallFailure because nothing is scripted yet; what counts is
    // the request the back end saw. The output lists are local to the caller and so do not appear
    // in the expected arguments. The comparison ignores the order of object members but not of
    // array elements.
    ExpectEachSent(kProtocol, {
        // An empty list is its count alone.
        {"WriteStats of nothing", [&](P* p) { return m_client.WriteStats(p, {}); }, "[[]]"},
        {"WriteStats", [&](P* p) { return m_client.WriteStats(p, {update}); },
         "[[{\"m_boardID\":3,\"m_contextIDs\":[1,2],\"m_stats\":[{\"m_ID\":5,\"m_value\":{\"type\":\"int64\",\"value\":-4}}]}]]"},
        {"ReadStatsByPlayers", [&](P* p) { return m_client.ReadStatsByPlayers(p, {1234, 7}, {statQuery}, &statboards); },
         "[[1234,7],[{\"m_boardID\":3,\"m_contextIDs\":[1],\"m_resetFrequency\":2,\"m_statIDs\":[5],"
         "\"m_sortCriterias\":[{\"m_sortStatID\":5,\"m_sortOrder\":1}]}]]"},
        {"ReadLeaderboardsNearPlayer",
         [&](P* p) { return m_client.ReadLeaderboardsNearPlayer(p, 1234, 10, {Query(9)}, &leaderboards); },
         "[1234,10,[" + kQueryJ + "]]"},
        {"ReadLeaderboardsByRank", [&](P* p) { return m_client.ReadLeaderboardsByRank(p, 1, 20, {Query(9)}, &leaderboards); },
         "[1,20,[" + kQueryJ + "]]"},
        {"ReadLeaderboardsByPlayers",
         [&](P* p) { return m_client.ReadLeaderboardsByPlayers(p, {1234}, {Query(9)}, &leaderboards); },
         "[[1234],[" + kQueryJ + "]]"},
    });

    // A rank carries its statistics inline; a board without ranks keeps the back end's total.
    const std::string rankJ =
        "{\"m_playerStatSet\":{\"m_playerPID\":1234,\"m_playerName\":\"rider\",\"m_submittedTime\":"
        "{\"year\":2026,\"month\":12,\"day\":16,\"hour\":7,\"minute\":30,\"second\":0},\"m_stats\":["
        "{\"m_ID\":5,\"m_value\":{\"type\":\"double\",\"value\":61.5}}]},\"m_rankStatus\":2,\"m_rank\":14,"
        "\"m_score\":{\"type\":\"int64\",\"value\":61500}}";
    // Method 4 is the one ReadLeaderboardsByRank calls. The single entry of "outs" is the whole
    // list of boards, here board 9 with one rank and board 10 with none.
    ScriptAnswer(kProtocol, 4,
                 "{\"outs\":[[{\"m_boardID\":9,\"m_contextID\":2,\"m_resetFrequency\":1,\"m_leaderboardTotalPlayerCount\":300,"
                 "\"m_playerRanks\":[" + rankJ + "]},{\"m_boardID\":10,\"m_contextID\":2,\"m_resetFrequency\":1,"
                 "\"m_leaderboardTotalPlayerCount\":57,\"m_playerRanks\":[]}]]}");
    // Three default entries go in and two boards come back: a client that appended would leave
    // five, and one that overwrote in place without trimming would leave three.
    leaderboards.assign(3, LeaderboardResult());
    ProtocolCallContext read;
    ASSERT_TRUE(m_client.ReadLeaderboardsByRank(&read, 1, 20, {Query(9), Query(10)}, &leaderboards));
    ASSERT_EQ(Complete(read), CallContext::CallSuccess);
    // The size checks are fatal because front() and back() on an empty list are undefined.
    ASSERT_EQ(leaderboards.size(), 2u);
    const LeaderboardResult& first = leaderboards.front();
    EXPECT_EQ(first.m_leaderboardTotalPlayerCount, 300u);
    ASSERT_EQ(first.m_playerRanks.size(), 1u);
    const PlayerRank& rank = first.m_playerRanks.front();
    EXPECT_EQ(rank.m_playerStatSet.m_playerPID, 1234u);
    EXPECT_STREQ(rank.m_playerStatSet.m_playerName.CStr(), "rider");
    EXPECT_EQ(rank.m_playerStatSet.m_submittedTime.GetMinute(), 30u);
    ASSERT_EQ(rank.m_playerStatSet.m_stats.size(), 1u);
    // 61.5 has an exact binary form, so comparing the double for equality is sound.
    EXPECT_EQ(rank.m_playerStatSet.m_stats.front().GetValue().GetDoubleValue(), 61.5);
    EXPECT_EQ(rank.m_rankStatus, 2u);
    EXPECT_EQ(rank.GetRank(), 14u);
    // The score is an int64 while the statistic above is a double, so each variant must be decoded
    // by its own type tag.
    EXPECT_EQ(rank.GetScore().GetInt64Value(), 61500);
    const LeaderboardResult& empty = leaderboards.back();
    EXPECT_EQ(empty.m_boardID, 10u);
    EXPECT_TRUE(empty.m_playerRanks.empty());
    // The total is read from its own field: 57 players with no ranks listed.
    EXPECT_EQ(empty.m_leaderboardTotalPlayerCount, 57u);

    // A statboard's sets and default values, into a list that held one before.
    ScriptAnswer(kProtocol, 2,
                 "{\"outs\":[[{\"m_boardID\":3,\"m_contextID\":1,\"m_resetFrequency\":2,\"m_playerStatSets\":[{\"m_playerPID\":7,"
                 "\"m_playerName\":\"friend\",\"m_submittedTime\":{\"year\":0,\"month\":0,\"day\":0,\"hour\":0,\"minute\":0,"
                 "\"second\":0},\"m_stats\":[]}],\"m_defaultStatValues\":[{\"m_ID\":5,\"m_value\":{\"type\":\"none\","
                 "\"value\":null}}]}]]}");
    // One stale entry and one answered board: appending would give two, so a size of one shows the
    // list was replaced.
    statboards.assign(1, StatboardResult());
    ProtocolCallContext stats;
    ASSERT_TRUE(m_client.ReadStatsByPlayers(&stats, {7}, {statQuery}, &statboards));
    ASSERT_EQ(Complete(stats), CallContext::CallSuccess);
    ASSERT_EQ(statboards.size(), 1u);
    ASSERT_EQ(statboards.front().m_playerStatSets.size(), 1u);
    EXPECT_STREQ(statboards.front().m_playerStatSets.front().m_playerName.CStr(), "friend");
    // The default's value has type "none", yet its entry must still arrive with its ID.
    ASSERT_EQ(statboards.front().m_defaultStatValues.size(), 1u);
    EXPECT_EQ(statboards.front().m_defaultStatValues.front().m_ID, 5u);
}

} // namespace gmtest_playerstats
