// The score loader's query through the statistics component logged in to the loopback back end:
// the game's mapping fills the read that the back end receives, and the loader translates the
// back end's scripted rows into the handler's loaded record and friend rows.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/stats/tDataTranslator.h"
#include "Source/stats/tGameStatsLoader.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/online/stats/kzStatsClient.h"
#include "tests/Source/content/StandardLeaderboards.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/LogCapture.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "ViroriDeze/HTTP/HTTPModule.h"

#include <functional>
#include <memory>
#include <string>

namespace stats_loopback_query_test {
namespace {

// Takes a single score load from the login to the translated records, with scripted JSON in place
// of real rows. SetUp logs in and passes the credentials to the statistics client before the
// handler is built. The test then scripts the answer, names the track, starts it and loads. Run
// turns the connection and the client's clock together until the loader stops being busy, and the
// request sent and the handler's records are checked last.
class TrackHandler : public StatsHandler {
public:
    TrackInfoEntry info;

protected:
    TrackInfoEntry runningTrackInfo() const override { return info; }
};

class StatsLoopbackQuery : public gmservicetest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        // The back-end services' calls go through the SDK's HTTP module.
        Vexmar::HTTPModule::Install();
        // An offline profile's score load ends at once with nothing queued, so the loader would
        // never become busy.
        m_profileSystem.profiles->setProfileOnline();
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pGameModeSupport = &m_modes;
        zvtest::describeStandardLeaderboards(*m_game->m_pTrackInfoManager);
        m_stats = static_cast<kz::online::StatsClient*>(kz::online::StatsClient::getOrCreate());
        m_stats->init();
        // The client keeps working with a fixture member, which outlives it because TearDown
        // deletes the client first.
        m_stats->setMapping(&m_mapping);
        Vexmar::CallContext context;
        // A fatal failure from here on leaves SetUp early, yet TearDown still runs; the game and
        // the client already exist by then, and resetting an empty handler does nothing.
        ASSERT_TRUE(m_pServices->Login(&context, nullptr, Vexmar::String("rider"), "correct horse",
                                       Vexmar::String("127.0.0.1"), m_backend.m_uiPort, &m_pCredentials, nullptr));
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), Vexmar::CallContext::CallSuccess);
        // Without a login a queued query fails as soon as it starts, and the load fails with it.
        m_stats->loginCompleted(m_pCredentials);
        zvtest::LogCapture quiet;
        m_handler = std::make_unique<TrackHandler>();
    }
    void TearDown() override
    {
        // Teardown runs against the order of SetUp: the handler goes while the client and the game
        // still exist, and the game goes last.
        m_handler.reset();
        delete m_stats;
        m_game->m_pGameModeSupport = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    // The condition is tested before each round, so one that already holds costs no time. At most
    // 3000 rounds of 10 move the clock from 1000 to 31000, and the last test counts a result that
    // arrived in the final round.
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

    zvtest::DocumentsFolder m_documents{"stats-loopback-query"};
    // Declared after the folder because its constructor takes the folder's path.
    zvtest::ProfileSystem m_profileSystem{m_documents.path()};
    GameModeSupport m_modes;
    GameBase* m_game = nullptr;
    DataTranslator m_mapping;
    kz::online::StatsClient* m_stats = nullptr;
    Vexmar::Credentials* m_pCredentials = nullptr;
    std::unique_ptr<TrackHandler> m_handler;
    uint32_t m_now = 1000;
};

// Stat(101, "int64", 2) gives {"m_ID": 101, "m_value": {"type": "int64", "value": 2}}.
std::string Stat(uint32_t id, const char* type, long long value)
{
    return R"({"m_ID": )" + std::to_string(id) + R"(, "m_value": {"type": ")" + type +
           R"(", "value": )" + std::to_string(value) + "}}";
}

// The stats are Stat results already joined by commas, and the name goes in unescaped, so a quote
// in it would break the JSON.
std::string Rank(uint32_t pid, const char* name, uint32_t rank, long long score, const std::string& stats)
{
    return R"({"m_playerStatSet": {"m_playerPID": )" + std::to_string(pid) + R"(, "m_playerName": ")" + name +
           R"(", "m_submittedTime": {"year": 2026, "month": 12, "day": 16, "hour": 7, "minute": 30, "second": 0},)"
           R"( "m_stats": [)" + stats + R"(]}, "m_rankStatus": 0, "m_rank": )" + std::to_string(rank) +
           R"(, "m_score": {"type": "int64", "value": )" + std::to_string(score) + "}}";
}

// The total player count is fixed at 2, even for the totals board, which is given one row.
std::string Board(uint32_t board, const std::string& ranks)
{
    return R"({"m_boardID": )" + std::to_string(board) +
           R"(, "m_contextID": 0, "m_resetFrequency": 0, "m_leaderboardTotalPlayerCount": 2, "m_playerRanks": [)" +
           ranks + "]}";
}

TEST_F(StatsLoopbackQuery, TheScoreLoadReadsTheTrackAndTheTotalsAndTranslatesTheAnswer)
{
    // The scripted rows must carry the profile's own id for the loader to recognise them as the
    // player's.
    const auto player = static_cast<uint32_t>(m_profileSystem.profiles->getActiveProfile()->getOnlineId());
    // These come back as faults 2, time 61000 and first split 77.
    const std::string mine = Stat(101, "int64", 2) + ", " + Stat(102, "int64", 61000) + ", " + Stat(105, "uint64", 77);
    const std::string theirs = Stat(101, "int64", 0) + ", " + Stat(102, "int64", 52000);
    // Method 5: ReadLeaderboardsByPlayers.
    ScriptAnswer(55, 5,
                 R"({"outs": [[)" + Board(5, Rank(player, "rider", 2, 4000, mine) + ", " + Rank(99, "friend", 1, 4100, theirs)) +
                     ", " + Board(1, Rank(player, "rider", 7, 123456, Stat(160, "uint64", 3600))) + "]]}");
    m_handler->info.present = true;
    m_handler->info.leaderboardId = 5;
    m_handler->setGhostMode(StatsHandler::GhostAbove);
    zvtest::LogCapture log;
    // The info is filled in beforehand, as starting the track makes its leaderboard the handler's.
    m_handler->startTrack(false);
    GameStatsLoader* loader = m_handler->getScoreLoader();
    loader->load();
    ASSERT_TRUE(loader->isBusy());
    // The streamed log is evaluated only when the assertion fails, so on success the capture is
    // finished once, on the next line.
    ASSERT_TRUE(Run([&] { return !loader->isBusy(); })) << log.finish();
    const std::string text = log.finish();
    ASSERT_TRUE(loader->isLoaded()) << text;
    EXPECT_NE(text.find("translate time"), std::string::npos);

    // What the back end was asked: the player's rows of the track with its splits and score, and
    // the two totals.
    const std::string request = NextRequest(55);
    EXPECT_EQ(gmservicetest::Member(request, "name"), "\"ReadLeaderboardsByPlayers\"");
    std::string track = "[100, 101, 102, 104, 159";
    for (int id = 105; id <= 134; ++id)
        track += ", " + std::to_string(id);
    track += ", 177]";
    // Three boards are asked for but the script answers only 5 and 1; the load still completes.
    const std::string queries =
        R"([{"m_boardID": 5, "m_contextID": 0, "m_resetFrequency": 0, "m_statIDs": )" + track + "}, " +
        R"({"m_boardID": 1, "m_contextID": 0, "m_resetFrequency": 0, "m_statIDs": [160, 161, 165, 164, 163, 162, 166, )"
        R"(168, 167, 169, 170, 171, 172, 175, 176, 174, 159, 173, 177]}, )" +
        R"({"m_boardID": 2, "m_contextID": 0, "m_resetFrequency": 0, "m_statIDs": [160, 159, 177]}])";
    // The id list holds the player alone; friend 99 appears only because the script returns that
    // row.
    EXPECT_TRUE(gmservicetest::SameJson(gmservicetest::Member(request, "args"),
                                        "[[" + std::to_string(player) + "], " + queries + "]"));

    const StatsRecord& loaded = m_handler->getLoadedRecord();
    EXPECT_EQ(loaded.loaded, 1);
    EXPECT_EQ(loaded.leaderboardId, 5);
    EXPECT_EQ(loaded.faults, 2);
    EXPECT_EQ(loaded.time, 61000);
    // Taken from the row's m_score, not from a statistic; the total 123456 below comes from board
    // 1 the same way.
    EXPECT_EQ(loaded.sortKey, 4000u);
    EXPECT_EQ(loaded.splits[0], 77u);
    EXPECT_EQ(loaded.firstTotal.total, 123456u);
    const FriendScores& scores = m_handler->getFriendScores();
    ASSERT_EQ(scores.rowCount, 2);
    // The friend is scripted second but comes out first, with the better rank and the shorter
    // time, which puts the player at row 1.
    EXPECT_EQ(scores.rows[0].id, 99u);
    EXPECT_EQ(scores.rows[0].time, 52000);
    EXPECT_EQ(scores.playerRow, 1);
}

} // namespace
} // namespace stats_loopback_query_test
