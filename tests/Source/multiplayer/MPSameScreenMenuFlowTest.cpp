// A same-screen race played through the menu host with the contract movie as the menus: the menus
// create the race, a second controller joins, the track list, the start, the bike and the next
// round come from the menus, and a heat of two rounds is ridden to the results and back to the game
// room. The track's part (its loading, its start poll, its countdown and the finishes of its
// bikes) is played by the test through the calls the track makes; every other step of the session
// comes from the session's own configuration and the race flow, none from the test. Every call the
// race flow makes into the movie is checked in order with its arguments; the whole trace is the
// golden "mpsamescreen".
#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/multiplayer/tLocalMPGameProcessor.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/mp/session/kzState.h"
#include "kz/mp/session/kzTransitionRequest.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace mp_same_screen_menu_flow_test {

using kz::String;
using kz::online::GameSession;
using zvtest::menuValueText;

// Frames the results screen shows before the players go on: past its 60 frames of delay.
constexpr int kResultsFrames = 70;
// Frames of the way back to the lobby after the game: its 15 s of time-out.
constexpr int kLobbyFrames = 15000 / 20;

uint32_t g_sameScreenNow = 1000;
uint32_t sameScreenClock()
{
    return g_sameScreenNow;
}

// The session client of the same-screen race: sessions on the test's timers, two to four players.
class SameScreenSessionClient : public kz::online::SessionClient {
public:
    explicit SameScreenSessionClient(kz::system::TimerManager& timers) : m_timers(timers) {}
    bool init() override
    {
        const bool done = SessionClient::init();
        kz::online::GameSessionSettings& local = getGameSettings(GameSession::TypeLocal);
        local.setOption(kz::online::GameSessionSettings::OptionMaxNumPlayers, 4);
        local.setOption(kz::online::GameSessionSettings::OptionMinNumPlayers, 2);
        return done;
    }
    GameSession* createSession(const kz::online::GameSessionSettings& settings) override
    {
        auto* session = new GameSession(settings, &m_timers);
        session->init();
        return session;
    }

private:
    kz::system::TimerManager& m_timers;
};

// The player's profile on controller 0.
class SameScreenProfile : public kz::system::Profile {
public:
    SameScreenProfile() : Profile(nullptr) {}
    uint32_t getIndex() const override { return 0; }
    uint64_t getId() const override { return 41; }
    uint64_t getOnlineId() const override { return 41; }
    bool isGuest() const override { return false; }
    bool isSignedInOnline() const override { return false; }
    String getName() const override { return String("Rider"); }
};

class MPSameScreenMenuFlow : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        g_sameScreenNow = 1000;
        m_timers.setClock(&sameScreenClock);
        ASSERT_TRUE(GameSession::registerStateNames());
        kz::file::g_fileManager->setWorkingDirectory(String(ZV_SOURCE_DIR "/data/config"));
        ASSERT_TRUE(m_loader.load(String("conf_kz.xml")));
        kz::file::g_fileManager->setWorkingDirectory(String(m_scratch.path().c_str()));
        m_multiplayer.configure(String("multiplayer"), m_loader);
        kz::mp::MultiplayerSubSystem::setInstance(&m_multiplayer);
        m_online = std::make_unique<kz::online::ClientOnlineSubSystem>();
        m_client.init();
        m_online->getSessionManager().init(m_client);
        m_online->login(m_profile);
        m_local = std::make_unique<LocalMPGameProcessor>(&m_timers);
        kz::Singleton<LocalMPGameProcessor>::setInstance(m_local.get());
        ready();
        m_log.clear();
        takeTrace();
    }
    void TearDown() override
    {
        kz::Singleton<LocalMPGameProcessor>::setInstance(nullptr);
        if (m_local != nullptr) {
            m_local->uninit();
            m_local->setSession(nullptr);
        }
        m_local.reset();
        if (m_online != nullptr)
            m_online->getSessionManager().reset();
        m_online.reset();
        kz::mp::MultiplayerSubSystem::setInstance(nullptr);
        publishMPMenuSnapshot(MPMenuSnapshot());
        ContractMovie::TearDown();
    }

    // One frame: the timers and the session for 20 ms, rows 0 to 5, then the Menu row's pass.
    void frame()
    {
        g_sameScreenNow += 20;
        m_timers.poll(g_sameScreenNow);
        if (GameSession* session = m_local->getSession())
            session->poll(g_sameScreenNow);
        mainPass();
        menuPass();
        for (std::string& line : takeTrace())
            m_flow.push_back(std::move(line));
    }
    // Frames until the session's current state is the one asked for; false after 200 frames.
    bool frameUntil(int32_t state)
    {
        for (int i = 0; i < 200 && current() != state; ++i)
            frame();
        return current() == state;
    }
    int32_t current()
    {
        GameSession* session = m_local->getSession();
        const kz::State* at = session != nullptr ? session->getCurrentState() : nullptr;
        return at != nullptr ? at->getIndex() : -1;
    }
    GameSession& session() { return *m_local->getSession(); }
    // The menus call a native through the movie.
    void menus(const std::vector<gameswf::as_value>& arguments)
    {
        std::string line = "-- menus: " + arguments.front().to_string() + "(";
        for (size_t i = 1; i < arguments.size(); ++i)
            line += (i == 1 ? "" : ", ") + menuValueText(arguments[i]);
        m_flow.push_back(line + ")");
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        for (std::string& traced : takeTrace())
            m_flow.push_back(std::move(traced));
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }
    // Where the race stands, for a failure's message.
    std::string dump()
    {
        std::string text = "state " + std::to_string(current()) + "\n";
        for (const std::string& line : m_flow)
            text += line + "\n";
        for (const std::string& line : m_log)
            text += "log " + line + "\n";
        return text;
    }
    void mark(const std::string& step) { m_flow.push_back("-- " + step); }
    // The track's start poll and its loading: what the running track calls.
    void trackQueues(uint32_t kind)
    {
        m_game->m_pDelayedOperationQueue->queueOperation(new DOMPMenuRequest(kind, 0, 0), DOMPMenuRequest::kRow, 0);
    }
    // A bike reaches the finish: the track writes its result into the session's ranking and posts it,
    // then ends the player's round.
    void bikeFinishes(uint32_t player, uint32_t timeMs)
    {
        kz::online::RankingSession& ranking = session().getRanking();
        ranking.setFaults(player, 0);
        ranking.setTime(player, timeMs);
        ranking.setFlags(player, 0);
        ranking.setProgress(player, 10000);
        ranking.postResult(player);
        session().endRound(false, static_cast<int>(player));
    }
    // The menus' "trackListChanged" argument: one track of the heats.
    gameswf::as_value trackList(int32_t id, int32_t heats)
    {
        MenuHeapLock heap;
        gameswf::as_array* list = newMenuArray();
        gameswf::as_object* track = newMenuObject();
        track->set_member("id", gameswf::as_value(id));
        track->set_member("isuser", gameswf::as_value(false));
        track->set_member("heats", gameswf::as_value(heats));
        list->push(gameswf::as_value(track));
        return gameswf::as_value(list);
    }
    // The lines of the movie's calls only (the menus' own calls and the marks left out).
    std::vector<std::string> movieCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string& line : m_flow)
            if (line.rfind("row", 0) == 0 || line.rfind("now", 0) == 0)
                calls.push_back(line);
        return calls;
    }

    kz::system::TimerManager m_timers;
    kz::XMLConfigLoader m_loader;
    kz::mp::MultiplayerSubSystem m_multiplayer;
    SameScreenSessionClient m_client{m_timers};
    SameScreenProfile m_profile;
    std::unique_ptr<kz::online::ClientOnlineSubSystem> m_online;
    std::unique_ptr<LocalMPGameProcessor> m_local;
    std::vector<std::string> m_flow;
};

TEST_F(MPSameScreenMenuFlow, ARaceOfTwoRoundsReachesTheMenusCallByCall)
{
    mark("the menus create the race");
    menus({"createLocalRace"});
    ASSERT_TRUE(frameUntil(GameSession::StateJoined));
    for (int i = 0; i < 5; ++i)
        frame();

    mark("a second controller joins");
    menus({"joinLocalMultiplayer", 1});
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(session().countJoinedMembers(), 2u);

    mark("the track list and the start");
    menus({"trackListChanged", trackList(12, 2)});
    menus({"startLocalRace"});
    // The game starts and the session asks for the bike selection by itself.
    ASSERT_TRUE(frameUntil(GameSession::StateGameStarted)) << dump();
    frames(5);
    ASSERT_EQ(current(), GameSession::StateGameStarted) << "the bike selection waits for the players\n" << dump();

    mark("the bike; the session goes on to the pre-race screen and the loading");
    menus({"selectBike", 2});
    ASSERT_TRUE(frameUntil(GameSession::StatePreRound)) << dump();
    frames(5);

    for (int round = 1; round <= 2; ++round) {
        mark("round " + std::to_string(round) + ": the track loads and counts down");
        ASSERT_TRUE(m_local->endGameLoading()) << "the session asked for the loading\n" << dump();
        ASSERT_TRUE(frameUntil(GameSession::StateGameLoaded)) << dump();
        trackQueues(DOMPMenuRequest::KindShowHeatInfo);
        frame();
        for (int32_t second = 3; second >= 0; --second) {
            MPGameCallbacks::showStartCount(second);
            if (second == 1)
                MPGameCallbacks::hideHeatInfo();
            frame();
        }
        trackQueues(DOMPMenuRequest::KindStartRound);
        ASSERT_TRUE(frameUntil(GameSession::StateRoundStarted)) << dump();
        frames(5);

        mark("round " + std::to_string(round) + ": both bikes finish");
        // Round one: the first player wins by 1.266 s; round two: the second by 3.5 s.
        bikeFinishes(round == 1 ? 0 : 1, 61234);
        frames(3);
        bikeFinishes(round == 1 ? 1 : 0, round == 1 ? 62500 : 64734);
        if (round == 1) {
            ASSERT_TRUE(frameUntil(GameSession::StateIntermissionStarted)) << dump();
            // The results screen comes 60 frames later; the players look at it for a while.
            frames(kResultsFrames);
            mark("the menus go on to the next round");
            menus({"continueToNextHeat"});
            ASSERT_TRUE(frameUntil(GameSession::StatePreRound)) << dump();
            frames(5);
        }
    }
    ASSERT_TRUE(frameUntil(GameSession::StateGameEnded)) << dump();
    frames(kResultsFrames);
    EXPECT_EQ(current(), GameSession::StateGameEnded) << "the results stay up for their time-out";
    mark("the results' time-out; the game room comes back");
    frames(kLobbyFrames - kResultsFrames - 20);
    EXPECT_EQ(current(), GameSession::StateGameEnded) << "the results stay up for their time-out";
    frames(40);
    EXPECT_EQ(current(), GameSession::StateJoined) << dump();
    frames(5);

    // The calls in order, by name; every one on the Menu row.
    std::vector<std::string> names;
    for (const std::string& line : movieCalls()) {
        EXPECT_EQ(line.rfind("row6 MenuManager.execute.", 0), 0u) << line;
        const size_t start = line.find("execute.") + 8;
        names.push_back(line.substr(start, line.find('(') - start));
    }
    // The queue's standing status comes and goes with its own timer; the order is that of the rest.
    names.erase(std::remove(names.begin(), names.end(), "showMatchmakingStatus"), names.end());
    const std::vector<std::string> loading = {"setInGameLoadingScreen", "startRaceLoading"};
    const std::vector<std::string> ridden = {"showHeatInfo",
                                             "showStartCount",
                                             "showStartCount",
                                             "showStartCount",
                                             "hideHeatInfo",
                                             "showStartCount",
                                             "setInGameGhostPlayerNames",
                                             "playerReady",
                                             "playerReady",
                                             "showPlayerFinished",
                                             "stopEndRaceCountdown",
                                             "showPlayerFinished",
                                             "stopEndRaceCountdown"};
    std::vector<std::string> expected = {"moveToGameRoom", "updateActivePlayers", "updateActivePlayers",
                                         "moveToPreRace", "moveToPreRace"};
    for (int round = 1; round <= 2; ++round) {
        expected.insert(expected.end(), loading.begin(), loading.end());
        expected.insert(expected.end(), ridden.begin(), ridden.end());
        if (round == 1)
            for (const char* name :
                 {"hideFinishDialog", "moveToResults", "playerReady", "playerReady", "startNextHeat", "moveToPreRace"})
                expected.push_back(name);
    }
    // The game's results come first; the game room only after their time-out.
    for (const char* name :
         {"playerReady", "playerReady", "hideFinishDialog", "moveToResults", "moveToGameRoom", "updateActivePlayers"})
        expected.push_back(name);
    EXPECT_EQ(names, expected);

    // The arguments that carry the race: the heat's track, its rounds, the players and the results.
    const auto has = [&](const std::string& piece) {
        for (const std::string& line : m_flow)
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    };
    for (const char* piece : {
             "execute.moveToPreRace(12, 30000, 0, 0)",
             "execute.moveToPreRace(12, 60000, 0, 0)",
             "execute.startRaceLoading(12, false, 0)",
             "track_id: 12, heat_curr: 1, heat_total: 2, num_tracks: 1, curr_track: 1})",
             "track_id: 12, heat_curr: 2, heat_total: 2, num_tracks: 1, curr_track: 1})",
             "name: \"TMP_LOCAL_MP_NAME_1\"",
             "execute.showPlayerFinished(0, 1)",
             "execute.showPlayerFinished(1, 1)",
             "execute.hideFinishDialog(0)",
             // Both players ranked in each heat, the winner first, with their times and points: 10 for
             // the winner, 9 for second place within 4 s (each round's rank and seconds behind).
             "execute.moveToResults(0, {heat_results: {heat_curr: 1, heat_total: 2, results: [{uid: \"41\"",
             "score_base: 10, score_neg: 0, score_curr: 10, score_total: 10, oldxp: 1, newxp: 1, xpnotification: "
             "\"\", time: \"01:01.234\"}",
             "score_base: 9, score_neg: 0, score_curr: 9, score_total: 9, oldxp: 1, newxp: 1, xpnotification: \"\", "
             "time: \"01:02.500\"}",
             "execute.moveToResults(15000, {heat_results: {heat_curr: 2, heat_total: 2, results: [{uid: \"0\"",
             "score_base: 9, score_neg: 0, score_curr: 9, score_total: 19, oldxp: 1, newxp: 1, xpnotification: \"\", "
             "time: \"01:04.734\"}",
             "curr_track: 1, total_tracks: 1}, 1)",
         })
        EXPECT_TRUE(has(piece)) << piece;
    EXPECT_FALSE(has("Lost ")) << "every call found the menus";
    zvtest::expectGolden("mpsamescreen", m_flow);
}

} // namespace mp_same_screen_menu_flow_test
