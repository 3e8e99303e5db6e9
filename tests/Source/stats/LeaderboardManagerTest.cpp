// The game's leaderboard manager over a query engine that completes every query on the tick after
// it starts: the queries each filter and each row request sends, the window and the event cache
// the translated rows land in, and what the statistics handler's side hears.

#include "Source/stats/tLeaderboardCaches.h"
#include "kz/base/kzTime.h"
#include "tests/Source/stats/LeaderboardFakes.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace leaderboard_manager_test {
namespace {

using kz::online::StatsQuery;
using zvtest::lbfake::BackEnd;
using zvtest::lbfake::Listener;
using zvtest::lbfake::Ranks;
using zvtest::lbfake::Row;
using zvtest::lbfake::Translator;

class LeaderboardManagerTest : public testing::Test {
protected:
    // Runs the engine until nothing is queued or running.
    void Settle()
    {
        for (int i = 0; i < 10; ++i) {
            m_now += 10;
            m_backEnd.queryEngine.update(m_now);
        }
    }
    GameLeaderboardManager& Manager() { return m_caches.getManager(); }

    BackEnd m_backEnd;
    Translator m_translator;
    Listener m_listener;
    LeaderboardCaches m_caches{&m_translator, &m_listener, &m_backEnd};
    uint32_t m_now = 1000;
};

TEST_F(LeaderboardManagerTest, EachFilterAsksItsViewWithTheWindowsLeaderboardAndTheAccount)
{
    struct Case {
        int32_t filter;
        uint32_t extra;
        uint32_t view;
        uint64_t start; // rank in the low half, pivot in the high half
    };
    const Case cases[] = {
        {0, 0, StatsQuery::TypeLeaderboardByPlayers, 0x0000000500000077ull},
        {1, 0, StatsQuery::TypeLeaderboardNearPlayer, 0x0000000500000077ull},
        {2, 0, StatsQuery::TypeLeaderboardByRank, 0x0000000100000001ull},
        {3, 2, StatsQuery::TypeLeaderboardByRank, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        m_backEnd.queryEngine.started.clear();
        Manager().getWindow().leaderboardId = 42;
        Manager().startFetch(c.filter, c.extra);
        EXPECT_EQ(Manager().getMode(), GameLeaderboardManager::ModeSingle);
        EXPECT_TRUE(Manager().isLoading());
        Settle();
        ASSERT_EQ(m_backEnd.queryEngine.started.size(), 1u);
        const StatsQuery& query = m_backEnd.queryEngine.started[0];
        EXPECT_EQ(query.type, c.view);
        EXPECT_EQ(query.playerId, c.start);
        EXPECT_EQ(query.params[0], 42u);
        EXPECT_EQ(query.params[1], 0u);
        EXPECT_EQ(query.user, 2u);
        EXPECT_EQ(query.mode, c.extra);
        EXPECT_EQ(query.count, 100u);
    }
}

TEST_F(LeaderboardManagerTest, CompletionsFillTheWindowAndTellTheListener)
{
    Manager().getWindow().leaderboardId = 9;

    // Near the player: the cache starts at the first row's rank, the player's row is highlighted.
    m_translator.pages[9] = Ranks(31, 40, 35);
    m_translator.total = 500;
    Manager().startFetch(1, 0);
    Settle();
    const auto& window = Manager().getWindow();
    EXPECT_FALSE(Manager().isLoading());
    EXPECT_EQ(window.firstIndex, 30);
    EXPECT_EQ(window.cachedCount, 40);
    EXPECT_EQ(window.totalCount, 500);
    EXPECT_EQ(window.highlightOffset, 4);
    ASSERT_NE(Manager().getLeaderboardItem(30), nullptr);
    EXPECT_EQ(Manager().getLeaderboardItem(30)->rank, 31u);
    EXPECT_STREQ(Manager().getLeaderboardItem(69)->name, "p70");
    // Friends: the cache starts at 0 whatever the ranks; a total below the rows is the rows.
    m_translator.total = 0;
    Manager().startFetch(0, 0);
    Settle();
    EXPECT_EQ(window.firstIndex, 0);
    EXPECT_EQ(window.totalCount, 40);

    // An empty leaderboard clears the counts; a failure too.
    m_translator.pages[9].clear();
    Manager().startFetch(2, 0);
    Settle();
    EXPECT_EQ(window.cachedCount, 0);
    EXPECT_EQ(window.totalCount, 0);
    EXPECT_EQ(Manager().getLeaderboardItem(0), nullptr);
    m_translator.pages[9] = Ranks(1, 10);
    m_backEnd.queryEngine.fail = true;
    Manager().startFetch(2, 0);
    Settle();
    EXPECT_EQ(window.totalCount, 0);
    EXPECT_FALSE(Manager().isLoading());

    const std::vector<std::string> heard = {"start", "completion 0", "start", "completion 0",
                                            "start", "completion 1", "start", "completion 2"};
    EXPECT_EQ(m_listener.heard, heard);
}

TEST_F(LeaderboardManagerTest, ARowPastTheCacheRequestsItsPageOnceAndAnswersNothingWhileItLoads)
{
    Manager().getWindow().leaderboardId = 9;
    m_translator.pages[9] = Ranks(1, 100);
    m_translator.total = 1000;
    Manager().startFetch(2, 0);
    Settle();
    m_backEnd.queryEngine.started.clear();
    m_listener.heard.clear();

    // Row 160 lies 60 past the cached rows 0..99.
    zvtest::LogCapture log;
    EXPECT_EQ(Manager().getLeaderboardItem(160), nullptr);
    EXPECT_EQ(Manager().getLeaderboardItem(5), nullptr);
    EXPECT_EQ(Manager().getLeaderboardItem(161), nullptr);
    m_translator.pages[9] = Ranks(111, 100);
    Settle();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "getRow initiated a fetch, itemIndex = 160"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Load Data (view 2, rank 111 pivot 161)"), 1) << text;
    ASSERT_EQ(m_backEnd.queryEngine.started.size(), 1u);
    EXPECT_EQ(m_backEnd.queryEngine.started[0].type, StatsQuery::TypeLeaderboardByRank);
    EXPECT_EQ(m_backEnd.queryEngine.started[0].playerId, (161ull << 32) | 111u);

    // The page arrived: row 160 is the row of rank 161, which is highlighted.
    const auto& window = Manager().getWindow();
    EXPECT_EQ(window.firstIndex, 110);
    EXPECT_EQ(window.highlightOffset, 50);
    ASSERT_NE(Manager().getLeaderboardItem(160), nullptr);
    EXPECT_EQ(Manager().getLeaderboardItem(160)->rank, 161u);
    // Past the total nothing is fetched; a row below 50 asks from rank 1.
    EXPECT_EQ(Manager().getLeaderboardItem(1000), nullptr);
    EXPECT_EQ(Manager().getLeaderboardItem(20), nullptr);
    Settle();
    ASSERT_EQ(m_backEnd.queryEngine.started.size(), 2u);
    EXPECT_EQ(m_backEnd.queryEngine.started[1].playerId, (21ull << 32) | 1u);
}

TEST_F(LeaderboardManagerTest, ANewLoadCancelsThePendingQueryFirst)
{
    Manager().getWindow().leaderboardId = 9;
    m_translator.pages[9] = Ranks(1, 5);
    Manager().startFetch(2, 0);
    const uint32_t first = Manager().getCacheLoader().getQueryId();
    Manager().startFetch(0, 0);
    EXPECT_NE(Manager().getCacheLoader().getQueryId(), first);
    Settle();
    ASSERT_EQ(m_backEnd.queryEngine.started.size(), 1u);
    EXPECT_EQ(m_backEnd.queryEngine.started[0].type, StatsQuery::TypeLeaderboardByPlayers);
    EXPECT_EQ(Manager().getWindow().cachedCount, 5);
}

TEST_F(LeaderboardManagerTest, TheEventCacheLoadsTheNewestSelectedTrackAndServesItsSlot)
{
    auto& cache = Manager().getEventCache();
    for (uint32_t id : {11u, 12u, 13u})
        cache.appendId(id);
    std::vector<LeaderboardItem> friends = {Row(4, 1001), Row(9, 0x77), Row(12, 1002)};
    m_translator.pages[12] = friends;
    m_translator.pages[13] = {Row(1, 1003)};

    // Slot 0, then slot 1 before anything was sent: only slot 1 is asked, with the slots after it
    // that are not loaded.
    Manager().selectEventTrack(0);
    Manager().selectEventTrack(1);
    auto& loader = Manager().getMultiLoader();
    EXPECT_EQ(loader.getPendingCount(), 1);
    EXPECT_EQ(loader.getPendingSlot(), 1);
    EXPECT_TRUE(Manager().isLoading());
    EXPECT_EQ(Manager().getCurrentLeaderboardId(), 12u);
    EXPECT_EQ(Manager().getLeaderboardItem(0), nullptr);
    const uint64_t now = kz::time::getMilliseconds();
    Manager().update(now);
    EXPECT_EQ(loader.getQueryId(), 0u) << "sent before the request was quiet";
    Manager().update(now + kz::online::MultiCacheLoader<LeaderboardItem, 7, 50>::kQuietMs + 1000);
    EXPECT_NE(loader.getQueryId(), 0u);
    Settle();
    ASSERT_EQ(m_backEnd.queryEngine.started.size(), 1u);
    const StatsQuery& query = m_backEnd.queryEngine.started[0];
    EXPECT_EQ(query.type, StatsQuery::TypeLeaderboardByPlayers);
    EXPECT_EQ(query.params[0], 12u);
    EXPECT_EQ(query.params[1], 13u);
    EXPECT_EQ(query.params[2], 0u);

    EXPECT_FALSE(Manager().isLoading());
    EXPECT_TRUE(cache.loaded[1]);
    EXPECT_TRUE(cache.loaded[2]);
    EXPECT_FALSE(cache.loaded[0]);
    EXPECT_EQ(cache.rowCount[1], 3);
    EXPECT_EQ(cache.highlighted[1], 1);
    ASSERT_NE(Manager().getLeaderboardItem(2), nullptr);
    EXPECT_EQ(Manager().getLeaderboardItem(2)->rank, 12u);
    EXPECT_EQ(Manager().getLeaderboardItem(3), nullptr);

    // A loaded slot answers at once; a stale one is asked again.
    m_listener.heard.clear();
    Manager().selectEventTrack(2);
    EXPECT_EQ(m_listener.heard, std::vector<std::string>{"refresh"});
    EXPECT_FALSE(Manager().isLoading());
    m_caches.markStale(13);
    EXPECT_FALSE(cache.loaded[2]);
    m_caches.markStale(99);
    EXPECT_TRUE(cache.loaded[1]);
    Manager().selectEventTrack(2);
    EXPECT_TRUE(Manager().isLoading());

    // Reset empties every slot and the ring; the selection stays.
    cache.reset();
    EXPECT_EQ(cache.count, 0);
    EXPECT_EQ(cache.selectedSlot, 2);
    EXPECT_EQ(Manager().getLeaderboardItem(0), nullptr);
}

TEST_F(LeaderboardManagerTest, TheIdRingHoldsFiftyTracks)
{
    auto& cache = Manager().getEventCache();
    for (uint32_t id = 1; id <= 50; ++id)
        EXPECT_TRUE(cache.appendId(id));
    EXPECT_FALSE(cache.appendId(51));
    EXPECT_EQ(cache.idAt(49), 50u);
    EXPECT_EQ(cache.slotOf(50), 49);
    EXPECT_EQ(cache.slotOf(51), -1);
    EXPECT_EQ(cache.idAt(50), 0u);
    EXPECT_EQ(cache.idAt(-1), 0u);
}

} // namespace
} // namespace leaderboard_manager_test
