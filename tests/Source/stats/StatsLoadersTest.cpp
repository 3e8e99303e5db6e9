// The statistics loaders of the handler and the statistics comparison of the menus: the score
// load's query and its answer, the my-stats load online and offline, the choice of the comparison
// friend, the row order and the comparison bytes.

#include "tests/Source/stats/StatsTranslatorFixture.h"

#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/stats/tGameStatsLoader.h"
#include "Source/stats/tMyStatsLoader.h"
#include "Source/stats/tStatsBlock.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "tests/Source/content/StandardLeaderboards.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace stats_translator_test {
namespace {

using kz::online::StatsQuery;

// The handler on the running track's leaderboard the test names.
class LoaderHandler : public StatsHandler {
public:
    TrackInfoEntry info;

protected:
    TrackInfoEntry runningTrackInfo() const override { return info; }
};

class StatsLoaders : public testing::Test {
protected:
    StatsLoaders()
    {
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pGameModeSupport = &m_modes;
        zvtest::describeStandardLeaderboards(*m_game->m_pTrackInfoManager);
        zvtest::LogCapture quiet;
        m_stats = static_cast<kz::online::StatsClient*>(kz::online::StatsClient::getOrCreate());
        m_stats->init();
        m_handler = std::make_unique<LoaderHandler>();
    }
    ~StatsLoaders() override
    {
        m_handler.reset();
        delete m_stats;
        m_game->m_pGameModeSupport = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    // The running track's leaderboard becomes the handler's.
    void enterTrack(uint8_t leaderboard)
    {
        m_handler->info.present = true;
        m_handler->info.leaderboardId = leaderboard;
        zvtest::LogCapture quiet;
        m_handler->startTrack(false);
    }
    // Rows of the statistics list: id, name, valid, playtime (160) and wins (163).
    void setRows(std::initializer_list<std::tuple<uint64_t, const char*, bool, int64_t, int64_t>> rows)
    {
        StatsRows& list = m_handler->getStatsRows();
        list.clear();
        for (const auto& [id, name, valid, playtime, wins] : rows) {
            StatsRow& row = list.rows[list.rowCount++];
            row.id = id;
            DataTranslator::copyName(row.name, StatsRow::kMaxName + 1, name);
            row.valid = valid;
            StatsBlock::setInteger(row.stats, StatsBlock::Playtime, playtime);
            StatsBlock::setInteger(row.stats, StatsBlock::MultiplayerWins, wins);
        }
    }
    std::string names() const
    {
        std::string out;
        const StatsRows& list = m_handler->getStatsRows();
        for (int32_t i = 0; i < list.rowCount; ++i)
            out += std::string(i ? " " : "") + list.rows[i].name;
        return out;
    }

    zvtest::DocumentsFolder m_documents{"stats-loaders"};
    zvtest::ProfileSystem m_profileSystem{m_documents.path()};
    GameModeSupport m_modes;
    GameBase* m_game = nullptr;
    kz::online::StatsClient* m_stats = nullptr;
    std::unique_ptr<LoaderHandler> m_handler;
};

TEST_F(StatsLoaders, ATrackWithoutALeaderboardFailsTheScoreLoadAtOnce)
{
    enterTrack(0);
    GameStatsLoader* loader = m_handler->getScoreLoader();
    m_handler->getLoadedRecord().time = 5;
    loader->load();
    EXPECT_FALSE(loader->isBusy());
    EXPECT_FALSE(loader->isLoaded());
    EXPECT_EQ(loader->getQueryHandle(), 0u);
    EXPECT_EQ(m_handler->getLoadedRecord().time, 0);
    EXPECT_EQ(m_stats->getQueryEngine()->getQueuedCount(), 0u);
    // Offline, a track with a leaderboard fails the same way.
    enterTrack(5);
    loader->load();
    EXPECT_FALSE(loader->isBusy());
    EXPECT_EQ(m_stats->getQueryEngine()->getQueuedCount(), 0u);
}

TEST_F(StatsLoaders, TheScoreQueryAsksForTheTrackAndTheTotalsAndItsAnswerIsTranslated)
{
    m_profileSystem.profiles->setProfileOnline();
    enterTrack(5);
    m_handler->setGhostMode(StatsHandler::GhostAbove);
    GameStatsLoader* loader = m_handler->getScoreLoader();
    loader->load();
    ASSERT_TRUE(loader->isBusy());
    EXPECT_NE(loader->getQueryHandle(), 0u);
    EXPECT_TRUE(m_handler->getScoreLoader() != nullptr);
    // The query as the engine runs it: with the friends (ghost mode 2), the track and the totals.
    kz::online::StatsQueryEngine* engine = m_stats->getQueryEngine();
    ASSERT_EQ(engine->getQueuedCount(), 1u);
    // Not logged in: the query fails when it starts and the load with it.
    {
        zvtest::LogCapture quiet;
        m_stats->tick(10);
        m_stats->tick(20);
    }
    EXPECT_FALSE(loader->isBusy());
    EXPECT_FALSE(loader->isLoaded());
    EXPECT_EQ(loader->getQueryHandle(), 0u);

    // The answer of a query that completed, from the back end's rows.
    StatsService service;
    service->getLeaderboardResults().push_back(leaderboard(
        5, {Player{7, "Me", 2, {{101, i64(1)}, {102, i64(60000)}, {177, u64(900)}}},
            Player{21, "Friend", 1, {{101, i64(0)}, {102, i64(50000)}, {177, u64(990)}}}}));
    StatsQuery query;
    query.type = StatsQuery::TypeLeaderboardByPlayers;
    query.playerId = 7;
    query.params[0] = 5;
    query.params[1] = 1;
    query.params[2] = 2;
    zvtest::LogCapture log;
    loader->queryCompleted(query, nullptr);
    EXPECT_NE(log.finish().find("translate time"), std::string::npos);
    EXPECT_TRUE(loader->isLoaded());
    EXPECT_EQ(m_handler->getLoadedRecord().loaded, 1);
    EXPECT_EQ(m_handler->getLoadedRecord().leaderboardId, 5);
    EXPECT_EQ(m_handler->getLoadedRecord().time, 60000);
    EXPECT_EQ(m_handler->getFriendScores().rowCount, 2);
    EXPECT_EQ(m_handler->getFriendScores().playerRow, 1);
}

TEST_F(StatsLoaders, WithoutAnOnlineProfileTheComparisonIsThePlayersLiveRowAlone)
{
    MyStatsLoader* loader = m_handler->getMyStatsLoader();
    setRows({{1, "stale", true, 0, 0}});
    zvtest::LogCapture log;
    loader->load();
    const std::string text = log.finish();
    EXPECT_NE(text.find("MenuManager.execute.onMyStatsLoadCompletion"), std::string::npos) << text;
    const StatsRows& rows = m_handler->getStatsRows();
    ASSERT_EQ(rows.rowCount, 1);
    EXPECT_EQ(rows.playerRow, 0);
    EXPECT_TRUE(rows.rows[0].valid);
    EXPECT_STREQ(rows.rows[0].name, m_handler->getMyStats().name);
    EXPECT_NE(std::string(rows.rows[0].name), "");
    EXPECT_NE(text.find("Loaded xp value 0.00"), std::string::npos) << text;
    EXPECT_FALSE(loader->isLoaded());
    EXPECT_EQ(loader->getQueryHandle(), 0u);
}

TEST_F(StatsLoaders, AnOnlineComparisonIsQueuedAndItsRowsAreOrdered)
{
    m_profileSystem.profiles->setProfileOnline();
    PlayerProfileData* profile = new PlayerProfileData();
    profile->createSections();
    m_game->m_pProfile = profile;
    profile->m_stats->m_playtime = 42;
    MyStatsLoader* loader = m_handler->getMyStatsLoader();
    loader->load();
    EXPECT_NE(loader->getQueryHandle(), 0u);
    EXPECT_EQ(m_stats->getQueryEngine()->getQueuedCount(), 1u);
    ScriptedFriends friends;
    friends.friends = {{"zoe", 0}, {"amy", 0}};
    StatsService service;
    const uint64_t me = m_handler->getMyStats().id;
    service->getLeaderboardResults().push_back(
        leaderboard(1, {Player{static_cast<uint32_t>(me), "Me", 4, {{160, u64(5)}}}}));
    StatsQuery query;
    query.type = StatsQuery::TypeLeaderboardByPlayers;
    query.playerId = me;
    query.params[0] = 1;
    zvtest::LogCapture quiet;
    loader->queryCompleted(query, nullptr);
    EXPECT_TRUE(loader->isLoaded());
    const StatsRows& rows = m_handler->getStatsRows();
    ASSERT_EQ(rows.rowCount, 3);
    EXPECT_EQ(rows.playerRow, 0);
    EXPECT_EQ(rows.rows[0].id, me);
    // The player's row shows the live profile, not what the back end last heard.
    EXPECT_EQ(StatsBlock::getInteger(rows.rows[0].stats, StatsBlock::Playtime), 42);
    EXPECT_EQ(names().substr(names().find(' ') + 1), "amy zoe");
}

TEST_F(StatsLoaders, ChoosingTheComparisonFriendOrdersAndComparesTheRows)
{
    m_handler->getMyStats().id = 7;
    setRows({{7, "Me", true, 100, 5}, {21, "amy", true, 300, 9}, {22, "zoe", true, 200, 3}, {23, "bob", false, 999, 99}});
    // zoe is chosen: she moves beside the player whatever her name.
    m_handler->selectComparisonFriend(2);
    EXPECT_EQ(m_handler->getComparisonFriend(), 22u);
    EXPECT_EQ(StatsHandler::getSelectedComparisonFriend(), 22u);
    EXPECT_EQ(names(), "Me zoe amy bob");
    int32_t end = 0;
    int32_t start = 0;
    m_handler->getFriendRange(end, start);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(start, 3);
    // Against the friend: 1 where the friend has at least the player's value.
    const uint8_t* bytes = m_handler->getComparison();
    EXPECT_EQ(bytes[0], 1); // play time 200 >= 100
    EXPECT_EQ(bytes[3], 0); // wins 3 < 5
    EXPECT_EQ(bytes[1], 1); // equal (both 0)

    // The friend's own row again clears the choice; the rows go back to the name order.
    m_handler->selectComparisonFriend(1);
    EXPECT_EQ(m_handler->getComparisonFriend(), 0u);
    EXPECT_EQ(names(), "Me amy zoe bob");
    m_handler->getFriendRange(end, start);
    EXPECT_EQ(start, 3);
    // The leaders: the row with the largest value among the player and the friends with
    // statistics (bob has none); the player's row leads ties.
    EXPECT_EQ(bytes[0], 1); // amy's 300
    EXPECT_EQ(bytes[3], 1); // amy's 9 wins
    EXPECT_EQ(bytes[1], 0); // nobody beats the player's 0

    // The last row can be chosen too, and the player's own row clears the choice.
    m_handler->selectComparisonFriend(3);
    EXPECT_EQ(m_handler->getComparisonFriend(), 23u);
    EXPECT_EQ(names(), "Me bob amy zoe");
    m_handler->selectComparisonFriend(0);
    EXPECT_EQ(m_handler->getComparisonFriend(), 0u);
    m_handler->selectComparisonFriend(1);
    EXPECT_EQ(m_handler->getComparisonFriend(), 21u);
    const int32_t own = 0;
    m_handler->getStatsRows().rows[2].id = 7; // a second row of the player's own
    m_handler->selectComparisonFriend(2);
    EXPECT_EQ(m_handler->getComparisonFriend(), 0u);
    EXPECT_EQ(m_handler->getStatsRow(own), &m_handler->getMyStats());
    EXPECT_EQ(m_handler->getStatsRow(9), nullptr);
}

} // namespace
} // namespace stats_translator_test
