// The leaderboard window's page request through the statistics component logged in to the
// loopback back end: a row past the cached rows asks the page by rank that the back end receives,
// and the game's mapping translates the back end's scripted rows into the window.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/stats/tDataTranslator.h"
#include "Source/stats/tLeaderboardCaches.h"
#include "Source/tGameBase.h"
#include "kz/online/stats/kzStatsClient.h"
#include "tests/Source/content/StandardLeaderboards.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/Source/stats/LeaderboardFakes.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/LogCapture.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "ViroriDeze/HTTP/HTTPModule.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace leaderboard_window_loopback_test {
namespace {

// Fixture that logs a statistics client in to the loopback back end before the test body runs. The
// leaderboard caches take the engine and the signed-in profile from the process, so the request
// under test takes the route through the component and not through a fake engine.
class LeaderboardWindowLoopback : public gmservicetest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        Vexmar::HTTPModule::Install();
        m_profileSystem.profiles->setProfileOnline();
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pGameModeSupport = &m_modes;
        zvtest::describeStandardLeaderboards(*m_game->m_pTrackInfoManager);
        m_stats = static_cast<kz::online::StatsClient*>(kz::online::StatsClient::getOrCreate());
        m_stats->init();
        // The same mapping object serves the client here and the caches as their translator, so
        // both sides agree on how the back end's columns become leaderboard items.
        m_stats->setMapping(&m_mapping);
        Vexmar::CallContext context;
        ASSERT_TRUE(m_pServices->Login(&context, nullptr, Vexmar::String("rider"), "correct horse",
                                       Vexmar::String("127.0.0.1"), m_backend.m_uiPort, &m_pCredentials, nullptr));
        // Login finishes asynchronously: the context has to be pumped until it leaves the
        // in-progress state, and the credentials are handed to the client after success has been
        // asserted.
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), Vexmar::CallContext::CallSuccess);
        m_stats->loginCompleted(m_pCredentials);
    }
    void TearDown() override
    {
        // The caches go first because they work on the statistics component's engine, which the
        // next line deletes.
        m_caches.reset();
        delete m_stats;
        // The mode support is a member of this fixture, so the game object lets go of it before it
        // is destroyed.
        m_game->m_pGameModeSupport = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    // Polls the condition for up to 3000 rounds, each pumping the loopback and moving the test
    // clock on by 10 before the tick. The condition is checked once more after the last round, so
    // an answer arriving then still counts.
    bool Run(const std::function<bool()>& done)
    {
        for (int i = 0; i < 3000; ++i) {
            if (done())
                return true;
            Pump(1);
            m_now += 10;
            m_stats->tick(m_now);
        }
        return done();
    }

    // Declared first because the profile system below takes its path, and destroyed after the
    // members that follow it.
    zvtest::DocumentsFolder m_documents{"leaderboard-window-loopback"};
    zvtest::ProfileSystem m_profileSystem{m_documents.path()};
    GameModeSupport m_modes;
    GameBase* m_game = nullptr;
    DataTranslator m_mapping;
    kz::online::StatsClient* m_stats = nullptr;
    Vexmar::Credentials* m_pCredentials = nullptr;
    zvtest::lbfake::Listener m_listener;
    // The statistics component's engine and the signed-in profile of the process.
    std::unique_ptr<LeaderboardCaches> m_caches = std::make_unique<LeaderboardCaches>(&m_mapping, &m_listener);
    uint32_t m_now = 1000;
};

// One ranked row of the scripted answer. The stat list is empty, so the score is the one statistic
// the row carries; the name goes in unescaped and must hold no quotes.
std::string Rank(uint32_t pid, const char* name, uint32_t rank, long long score)
{
    return R"({"m_playerStatSet": {"m_playerPID": )" + std::to_string(pid) + R"(, "m_playerName": ")" + name +
           R"(", "m_submittedTime": {"year": 2026, "month": 12, "day": 16, "hour": 7, "minute": 30, "second": 0},)"
           R"( "m_stats": []}, "m_rankStatus": 0, "m_rank": )" +
           std::to_string(rank) + R"(, "m_score": {"type": "int64", "value": )" + std::to_string(score) + "}}";
}

TEST_F(LeaderboardWindowLoopback, ARowPastTheCacheAsksItsPageByRankAndTheAnswerFillsTheWindow)
{
    GameLeaderboardManager& manager = m_caches->getManager();
    // The first page of the overall leaderboard is at hand: rows 0..99 of 1000.
    auto& window = manager.getWindow();
    // The window is filled by hand in place of a first fetch. Row 160 is then past the 100 cached
    // rows but below the total of 1000, which is what makes it worth a request.
    window.leaderboardId = 1;
    window.firstIndex = 0;
    window.cachedCount = 100;
    window.totalCount = 1000;

    // Method 4: ReadLeaderboardsByRank.
    ScriptAnswer(55, 4,
                 R"({"outs": [[{"m_boardID": 1, "m_contextID": 0, "m_resetFrequency": 0,)"
                 R"( "m_leaderboardTotalPlayerCount": 1000, "m_playerRanks": [)" +
                     Rank(301, "first", 111, 9000) + ", " + Rank(302, "sixteen-letters!", 161, 7000) + ", " +
                     Rank(303, "third", 162, 6999) + "]}]]}");
    zvtest::LogCapture log;
    EXPECT_EQ(manager.getLeaderboardItem(160), nullptr);
    ASSERT_TRUE(manager.isLoading());
    // While the page loads nothing else is asked.
    EXPECT_EQ(manager.getLeaderboardItem(300), nullptr);
    // Row 3 is among the cached rows, yet it too answers null until the load ends.
    EXPECT_EQ(manager.getLeaderboardItem(3), nullptr);
    ASSERT_TRUE(Run([&] { return !manager.isLoading(); })) << log.finish();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "getRow initiated a fetch"), 1) << text;

    const std::string request = NextRequest(55);
    EXPECT_EQ(gmservicetest::Member(request, "name"), "\"ReadLeaderboardsByRank\"");
    // Row 160 has rank 161, and the page starts 50 ranks earlier: first rank 111, then 100 rows.
    EXPECT_TRUE(gmservicetest::SameJson(
        gmservicetest::Member(request, "args"),
        R"([111, 100, [{"m_boardID": 1, "m_contextID": 0, "m_resetFrequency": 0, "m_statIDs": )"
        R"([160, 161, 165, 164, 163, 162, 166, 168, 167, 169, 170, 171, 172, 175, 176, 174, 159, 173, 177]}]])"))
        << request;

    // Index 110 comes from the first returned rank, 111, less one. Three rows came although 100
    // were asked for, and the highlight is offset 1, the row of the pivot rank 161.
    EXPECT_EQ(window.firstIndex, 110);
    EXPECT_EQ(window.cachedCount, 3);
    EXPECT_EQ(window.totalCount, 1000);
    EXPECT_EQ(window.highlightOffset, 1);
    ASSERT_NE(manager.getLeaderboardItem(110), nullptr);
    EXPECT_EQ(manager.getLeaderboardItem(110)->rank, 111u);
    EXPECT_EQ(manager.getLeaderboardItem(110)->valueA, 9000u);
    // Rows are found by their offset from firstIndex and not by rank: index 111 is the second row
    // returned, player 302, whose rank is 161.
    EXPECT_EQ(manager.getLeaderboardItem(111)->playerId, 302u);
    const std::vector<std::string> heard = {"start", "completion 0"};
    EXPECT_EQ(m_listener.heard, heard);
}

} // namespace
} // namespace leaderboard_window_loopback_test
