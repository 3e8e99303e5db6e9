/*
 * Drives the same-screen race processor through hosting, joining, starting, leaving and returning
 * to the lobby, all on a simulated clock. The fixture loads the multiplayer configuration, then
 * hands a test client to the session manager, which supplies the local session the processor works
 * on. Nothing advances by itself: after a request a test calls run() or reach(), which move the
 * shared clock and poll the timers and the session. createRace() has to succeed before session()
 * or current() may be used.
 */
#include "Source/multiplayer/tLocalMPGameProcessor.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/mp/session/kzState.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzTimerManager.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace localmp_processor_test {
namespace {

using kz::String;
using kz::online::GameSession;
using LocalSettings = kz::online::GameSessionSettings;

// Global because the timer manager is given a plain function as its clock; the fixture sets it
// back to 1000 for each test.
uint32_t g_localMPNow = 1000;
uint32_t localMPClock() { return g_localMPNow; }

// The session client of the test: sessions on the test's timers, two to four players on one
// screen.
class LocalMPTestClient : public kz::online::SessionClient {
public:
    explicit LocalMPTestClient(kz::system::TimerManager& timers) : m_timers(timers) {}
    bool init() override
    {
        const bool done = SessionClient::init();
        LocalSettings& local = getGameSettings(GameSession::TypeLocal);
        local.setOption(LocalSettings::OptionMaxNumPlayers, 4);
        local.setOption(LocalSettings::OptionMinNumPlayers, 2);
        return done;
    }
    GameSession* createSession(const LocalSettings& settings) override
    {
        // The new session is returned as a raw pointer and keeps the address of m_timers, so the
        // timer manager has to outlive it.
        auto* session = new GameSession(settings, &m_timers);
        session->init();
        return session;
    }
    kz::system::TimerManager& m_timers;
};

// The online subsystem of the test: its active user is the player on controller 0.
class LocalMPTestOnline : public kz::online::OnlineSubSystem {
public:
    kz::online::User* getActiveUser() override { return &m_player; }
    kz::online::User m_player{7, 0, String("first"), nullptr};
};

// The same-screen processor with the game's own session states, the session manager of an online
// subsystem of the test's own, and a second player on controller 1.
class LocalMPGameProcessorTest : public testing::Test {
protected:
    LocalMPGameProcessorTest()
    {
        g_localMPNow = 1000;
        m_timers.setClock(&localMPClock);
        EXPECT_TRUE(GameSession::registerStateNames());
        // The file manager is global, so one that already exists is reused and m_files stays
        // empty. The working directory must be set before the load below, which names its file by
        // a relative path.
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager->setWorkingDirectory(String(ZV_SOURCE_DIR "/data/config"));
        zvtest::LogCapture quiet;
        EXPECT_TRUE(m_loader.load(String("conf_kz.xml")));
        m_multiplayer.configure(String("multiplayer"), m_loader);
        kz::mp::MultiplayerSubSystem::setInstance(&m_multiplayer);
        m_client.init();
        m_online.getSessionManager().init(m_client);
    }
    ~LocalMPGameProcessorTest() override
    {
        zvtest::LogCapture quiet;
        // The processor lets go of its session before the manager is reset, so it holds no pointer
        // to a session the reset may drop. The global instance is cleared because m_multiplayer
        // dies with the fixture.
        m_processor.uninit();
        m_processor.setSession(nullptr);
        m_online.getSessionManager().reset();
        kz::mp::MultiplayerSubSystem::setInstance(nullptr);
    }
    void run(uint32_t ms)
    {
        // Time moves in whole steps of 10 ms, so other values round up: run(25) advances the clock
        // by 30.
        for (uint32_t t = 0; t < ms; t += 10) {
            g_localMPNow += 10;
            m_timers.poll(g_localMPNow);
            // Fetched again on each step, since the processor has no session before a race is
            // created.
            if (GameSession* session = m_processor.getSession())
                session->poll(g_localMPNow);
        }
    }
    // Dereferences without a check, which is why the tests use ASSERT_TRUE on createRace().
    GameSession& session() { return *m_processor.getSession(); }
    int current() { return session().getCurrentState()->getIndex(); }
    // Steps until the state is current; false after two seconds.
    bool reach(int32_t state)
    {
        // At most 100 rounds of 20 ms. The comparison after the loop also catches a state reached
        // in the last round.
        for (int i = 0; i < 100 && current() != state; ++i)
            run(20);
        return current() == state;
    }

    std::unique_ptr<kz::file::FileManager> m_files;
    kz::XMLConfigLoader m_loader;
    kz::mp::MultiplayerSubSystem m_multiplayer;
    // Declared before the client and the processor, which both refer to it, so it is destroyed
    // after them.
    kz::system::TimerManager m_timers;
    LocalMPTestClient m_client{m_timers};
    LocalMPTestOnline m_online;
    kz::online::User m_second{8, 1, String("second"), nullptr};
    LocalMPGameProcessor m_processor{&m_timers};
};

TEST_F(LocalMPGameProcessorTest, WithoutARaceUsersNeitherJoinNorLeaveAndNothingStarts)
{
    zvtest::LogCapture log;
    EXPECT_FALSE(m_processor.addLocalUser(&m_second));
    EXPECT_FALSE(m_processor.removeLocalUser(&m_second));
    EXPECT_FALSE(m_processor.startRace());
    m_processor.resetToLobby();
    EXPECT_EQ(m_processor.getSession(), nullptr);
    // The manager already has a local session at this point, still in StateNone, although the
    // processor has none.
    EXPECT_EQ(m_online.getSessionManager().getSession(GameSession::TypeLocal)->getCurrentState()->getIndex(),
              GameSession::StateNone)
        << "the local session was not touched";
}

TEST_F(LocalMPGameProcessorTest, ARaceIsHostedWithBailoutAndStartsOnlyWithEnoughPlayers)
{
    zvtest::LogCapture log;
    ASSERT_TRUE(m_processor.createRace());
    EXPECT_EQ(MPGameProcessor::getCurrent(), &m_processor);
    ASSERT_EQ(m_processor.getSession(), m_online.getSessionManager().getSession(GameSession::TypeLocal));
    EXPECT_EQ(m_online.getSessionManager().getActiveSession(), &session());
    LocalSettings& settings = session().getSessionSettings();
    EXPECT_EQ(settings.m_game.m_options.at(0).value, 1) << "bail-out on";
    EXPECT_EQ(settings.getOption(LocalSettings::OptionMode), 2);
    ASSERT_TRUE(reach(GameSession::StateJoined));
    // Requested is not yet current: the session still stands in StateJoined while this state is
    // asked for.
    EXPECT_TRUE(session().isStateRequested(GameSession::StateSettingsConfigured));

    // One player: the race stays in the game room.
    EXPECT_FALSE(m_processor.startRace());
    // Twenty polls give a wrongly accepted start time to show itself.
    run(200);
    EXPECT_EQ(current(), GameSession::StateJoined);

    // A second controller joins; now the race goes on to the game settings.
    ASSERT_TRUE(m_processor.addLocalUser(&m_second));
    run(100);
    EXPECT_EQ(session().countJoinedMembers(), 2u);
    EXPECT_TRUE(m_processor.startRace());
    EXPECT_TRUE(session().isStateRequested(GameSession::StateSettingsConfigured));
    const std::string text = log.finish();
    size_t at = 0;
    for (const char* line : {"Creating local race", "Starting local race (bailout=1)", "\tnot enough players joined (1)",
                             "Starting local race (bailout=1)"}) {
        // Each search begins one past the previous match, which enforces the order. It also makes
        // the second "Starting local race" a separate entry; searching from 0 would find the first
        // one again.
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found + 1;
    }
}

TEST_F(LocalMPGameProcessorTest, APlayerLeavesAndTheLobbyKeepsTheSessionAndTheOthers)
{
    zvtest::LogCapture log;
    ASSERT_TRUE(m_processor.createRace());
    ASSERT_TRUE(reach(GameSession::StateJoined));
    ASSERT_TRUE(m_processor.addLocalUser(&m_second));
    run(100);
    ASSERT_EQ(session().countJoinedMembers(), 2u);
    EXPECT_TRUE(m_processor.removeLocalUser(&m_second));
    run(100);
    EXPECT_EQ(session().countJoinedMembers(), 1u);
    EXPECT_FALSE(m_processor.removeLocalUser(&m_second)) << "no longer in the race";

    // Back to the game room: the same session with its player, its game settings asked for again.
    GameSession* before = &session();
    m_processor.resetToLobby();
    run(200);
    EXPECT_EQ(current(), GameSession::StateJoined);
    // Compares addresses, so a replacement session with equal contents would normally fail here.
    EXPECT_EQ(m_processor.getSession(), before);
    EXPECT_EQ(session().countJoinedMembers(), 1u);
    EXPECT_TRUE(session().isStateRequested(GameSession::StateSettingsConfigured));
}

} // namespace
} // namespace localmp_processor_test
