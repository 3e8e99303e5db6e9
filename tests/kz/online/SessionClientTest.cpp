/*
 * Tests the session clients: the settings kept for each session type, the sessions made from them,
 * rooms for hosted sessions, the search for rooms, and reading the log-in file. Most tests use a
 * fixture that installs a fake back end, drives the timers from a clock it steps by hand and
 * listens for finished searches. A search starts with querySessions, moves on as timers fall due,
 * and ends by handing descriptions to the fixture, which owns them from then on. The fake back end
 * must be installed before the client is initialised, and the client goes before the back end is
 * taken out.
 */
#include "kz/file/kzFileManager.h"
#include "kz/online/kzGMVSessionClient.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzTimerManager.h"
#include "tests/kz/online/FakeGMVWrapper.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sessionclient {
namespace {

using kz::online::GameSession;
using kz::online::GMVSessionClient;
using kz::online::GMVWrapper;
using gmvfake::FakeWrapper;
using kz::online::SessionClient;
using kz::online::SessionDescription;
using S = kz::online::GameSessionSettings;

// Milliseconds. It is a global because the timer manager takes a plain function as its clock; each
// fixture sets it back to 0.
uint32_t g_clientClock = 0;
uint32_t clientClock()
{
    return g_clientClock;
}

class SessionClientTest : public testing::Test, public SessionClient::EventListener {
public:
    // The order matters: the back end and the clock are in place before the client is made and
    // initialised, and the listener is set before a test can start a search.
    SessionClientTest()
    {
        GMVWrapper::install(&m_wrapper);
        m_timers.setClock(&clientClock);
        g_clientClock = 0;
        m_client = std::make_unique<GMVSessionClient>(&m_timers);
        m_client->init();
        m_client->setSearchListener(this);
    }
    ~SessionClientTest() override
    {
        // The client goes first, while the back end is still installed and the timer manager it
        // was given still exists.
        m_client.reset();
        GMVWrapper::install(nullptr);
        for (SessionDescription* d : m_found)
            delete d;
    }
    // Takes over the descriptions, adding to those of earlier searches, and notes the time so that
    // a test can check when the search ended. The count shows whether a search completed once,
    // twice or not at all.
    void onSessionClientSearchComplete(std::vector<SessionDescription*>& found) override
    {
        ++m_completions;
        m_found.insert(m_found.end(), found.begin(), found.end());
        m_completedAt = g_clientClock;
    }
    // Runs the clock a millisecond at a time up to the time, firing what falls due (a timer
    // fires at the first poll past its deadline).
    void runTo(uint32_t until)
    {
        // A time already reached fires nothing. Single steps keep each timer within a millisecond
        // of its deadline; one jump would blur the times the tests check.
        while (g_clientClock < until) {
            ++g_clientClock;
            m_timers.poll(g_clientClock);
        }
    }
    // The settings a search starts from. The listening address ends in virtual port 3, which the
    // host addresses of the rooms found must carry; its port 5500 matches the local address in the
    // calls expected for a hosted room.
    S search(int mode = 0)
    {
        S s;
        s.setOption(S::OptionMode, mode);
        s.setOption(S::OptionMaxNumPlayers, 8);
        s.setOption(S::OptionNumPrivateSlots, 2);
        s.m_parameters.at(S::ParameterListeningAddress) = "rudp://0.0.0.0:5500:3";
        return s;
    }

    FakeWrapper m_wrapper;
    kz::system::TimerManager m_timers;
    std::unique_ptr<GMVSessionClient> m_client;
    // Owned here: deleted by the destructor, or by a test that clears the list between cases.
    std::vector<SessionDescription*> m_found;
    int m_completions = 0;
    uint32_t m_completedAt = 0;
};

TEST_F(SessionClientTest, EachTypeHasItsGameSettingsAndUnknownTypesGetThePublicOnes)
{
    SessionClient plain;
    S& privateSession = plain.getSessionSettings().m_privateSession;
    // Set before init, because init raises or lowers the private slots to the number of players: 6
    // players give 6 private slots, so a private session has no public places.
    privateSession.setOption(S::OptionMaxNumPlayers, 6);
    ASSERT_TRUE(plain.init());
    EXPECT_EQ(privateSession.getOption(S::OptionNumPrivateSlots), 6);
    EXPECT_TRUE(plain.getSessionSettings().m_singlePlayerSession.hasFlag(S::FlagIsHost));
    for (int type = GameSession::TypeSingle; type <= GameSession::TypeStats; ++type)
        EXPECT_EQ(plain.getGameSettings(type).m_type.value, type) << SessionClient::getSessionTypeName(type);
    // The values just outside the valid types, one on each side.
    for (int type : {0, 6}) {
        zvtest::LogCapture log;
        // The addresses are compared: an unknown type gets the public settings themselves, not a
        // copy, so a change made through the result changes the public sessions.
        EXPECT_EQ(&plain.getGameSettings(type), &plain.getSessionSettings().m_publicSession);
        EXPECT_EQ(zvtest::countInLog(log.finish(), "Unidentified session type -- returning invalid settings!"), 1);
    }
    EXPECT_STREQ(SessionClient::getSessionTypeName(6), "<invalid>");
    // Sessions made from a type or a description; one from a description is a client of its host.
    zvtest::LogCapture quiet;
    // The caller owns the session that is returned.
    std::unique_ptr<GameSession> local(plain.createSessionOfType(GameSession::TypeLocal));
    EXPECT_EQ(local->getSessionSettings().m_type.value, GameSession::TypeLocal);
    SessionDescription description;
    description.m_settings = plain.getGameSettings(GameSession::TypeGlobal);
    // Set on purpose, so that the check below shows the flag being cleared and not merely missing.
    description.m_settings.setFlag(S::FlagIsHost, true);
    description.m_hostAddress = kz::network::SocketAddress("rudp://10.1.2.3:3074:2");
    std::unique_ptr<GameSession> joiner(plain.createSessionFromDescription(description));
    EXPECT_FALSE(joiner->getSessionSettings().hasFlag(S::FlagIsHost));
    // The host address travels as text in the settings, so it is parsed again before it is
    // compared.
    const kz::network::SocketAddress host(joiner->getSessionSettings().getParameter(S::ParameterHostAddress));
    EXPECT_EQ(host.getAddress(), description.m_hostAddress.getAddress());
    EXPECT_EQ(host.getPort(), 3074);
}

TEST_F(SessionClientTest, SessionsTakeTheClientsStateSettingsAndModeTable)
{
    zvtest::LogCapture log;
    // Makes this client the one that sessions look to. It is taken out again at the end of the
    // test, before the fixture deletes the client.
    SessionClient::setInstance(m_client.get());
    // A statistics machine of its own, and only mode 1 of two allowed.
    kz::StateMachineSettings& stats = m_client->getSessionSettings().m_statsStates;
    // A name that the defaults would not give, so finding it in the session proves that the
    // machine came from this client.
    stats.m_states.at(3).m_parameters.at(kz::StateSettings::ParameterName) = "custom";
    m_client->getModeTable()[1].set(1);
    S& single = m_client->getGameSettings(GameSession::TypeSingle);
    // -1 leaves the mode open, so resolveGameMode has to choose. Of the two modes only entry 1 of
    // the table is set, which leaves 1 as the one possible answer.
    single.setOption(S::OptionMode, -1);
    single.setOption(S::OptionNumModes, 2);
    std::unique_ptr<GameSession> statsSession(m_client->createSessionOfType(GameSession::TypeStats));
    const kz::StateMachineSettings& taken = statsSession->getSettings();
    ASSERT_GT(taken.m_states.getCount(), 3);
    EXPECT_STREQ(taken.m_states[3].m_parameters[kz::StateSettings::ParameterName].text.getData(), "custom");
    std::unique_ptr<GameSession> singleSession(m_client->createSessionOfType(GameSession::TypeSingle));
    singleSession->resolveGameMode();
    EXPECT_EQ(singleSession->getSessionSettings().getOption(S::OptionMode), 1);
    SessionClient::setInstance(nullptr);
}

TEST_F(SessionClientTest, HostRanksAskTheBackEndForTheLogInAndNATKind)
{
    // The fixture's client was initialised with the fake wrapper installed.
    for (const auto& [loggedIn, kind] : {std::pair{true, 2}, std::pair{false, 3}}) {
        // Changed after the client was initialised: the query has to ask the back end at each call
        // and not keep an earlier answer.
        m_wrapper.m_loggedIn = loggedIn;
        m_wrapper.m_natKind = kind;
        const kz::network::OnlineStatus status = kz::network::MessagingGroup::queryOnlineStatus();
        EXPECT_EQ(status.m_loggedIn, loggedIn);
        EXPECT_EQ(status.m_natType, kind);
    }
    // The query is held outside the fixture, so it is taken out here and not left behind for later
    // code.
    kz::network::MessagingGroup::setOnlineStatusQuery(nullptr);
}

TEST_F(SessionClientTest, AHostedSessionBecomesARoomOnlyWhenItCanBeJoined)
{
    struct Case {
        const char* name;
        int type;
        bool host;
        int mode;
        bool loggedIn;
        // Kinds 1 and 2 let the session become a room, 3 does not.
        int32_t nat;
        // The number the back end gives the new room; -1 means that it could not make one.
        int32_t room;
        std::vector<std::string> calls;
    };
    // The first two cases get a room, through the same four calls in the same order. Each later
    // case changes one thing from the first, so an empty call list can be put down to that one
    // condition. In the last one the create call is made but fails, and nothing follows it.
    const Case cases[] = {
        {"a public host",
         GameSession::TypeGlobal,
         true,
         0,
         true,
         2,
         41,
         {"create ModeZorvan 6", "join 41", "urls 41 81.2.3.4:3074 192.168.1.20:5500", "host 41"}},
        {"a private host", GameSession::TypePrivate, true, 1, true, 1, 9, {"create ModeZorvan 6", "join 9",
                                                                           "urls 9 81.2.3.4:3074 192.168.1.20:5500",
                                                                           "host 9"}},
        {"a skill game", GameSession::TypeGlobal, true, 3, true, 2, 41, {}},
        {"a client", GameSession::TypeGlobal, false, 0, true, 2, 41, {}},
        {"a local session", GameSession::TypeLocal, true, 0, true, 2, 41, {}},
        {"logged out", GameSession::TypeGlobal, true, 0, false, 2, 41, {}},
        {"unreachable NAT", GameSession::TypeGlobal, true, 0, true, 3, 41, {}},
        {"the room could not be made", GameSession::TypeGlobal, true, 0, true, 2, -1, {"create ModeZorvan 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        // Cleared before the query, so the comparison below also shows that the query itself adds
        // no calls to this list.
        m_wrapper.m_calls.clear();
        m_wrapper.m_loggedIn = true;
        // The search needs a logged-in user, so the log-in state of the case is applied only after
        // it has started.
        ASSERT_TRUE(m_client->querySessions(search(0)));
        m_wrapper.m_loggedIn = c.loggedIn;
        m_wrapper.m_natKind = c.nat;
        m_wrapper.m_createdRoom = c.room;
        S settings;
        settings.m_type.set(static_cast<uint8_t>(c.type));
        settings.setFlag(S::FlagIsHost, c.host);
        settings.setOption(S::OptionMode, c.mode);
        GameSession session(settings);
        m_client->registerSession(&session);
        EXPECT_EQ(m_wrapper.m_calls, c.calls);
        // More than one call means that the room was made and joined, and the session then carries
        // its number. After a lone failed create the number stays 0.
        EXPECT_EQ(session.getSessionNumber(), c.calls.size() > 1 ? static_cast<uint32_t>(c.room) : 0u);
    }
}

TEST_F(SessionClientTest, ASearchThatFindsNothingGivesUpAfterItsAttempts)
{
    struct Case {
        uint32_t start;
        // The number of attempts expected for a search started at that clock time; it varies with
        // the time.
        int limit;
    };
    for (const Case c : {Case{600, 8}, Case{605, 23}}) {
        SCOPED_TRACE(c.start);
        zvtest::LogCapture log;
        // The second case sets the clock back from 9800 to 605. The first case ended with no
        // search pending.
        g_clientClock = c.start;
        m_completions = 0;
        m_wrapper.m_searches.clear();
        m_wrapper.m_waits = 0;
        ASSERT_TRUE(m_client->querySessions(search(2)));
        EXPECT_EQ(m_client->getAttemptLimit(), c.limit);
        // Each tick comes a millisecond after its deadline.
        const uint32_t end = c.start + 900u * static_cast<uint32_t>(c.limit);
        // Attempts are 900 ms apart: from 600 with 8 attempts the end is 600 + 7200 = 7800, and at
        // 7799 the search must still be running.
        runTo(end - 1);
        EXPECT_EQ(m_completions, 0);
        // Runs well past the end, to show that the listener is told once and that no further
        // search follows.
        runTo(end + 2000);
        EXPECT_EQ(m_completions, 1);
        EXPECT_GE(m_completedAt, end);
        // Each tick may add its millisecond of delay to the next, so 8 attempts that should end at
        // 7800 may end as late as 7808.
        EXPECT_LE(m_completedAt, end + static_cast<uint32_t>(c.limit));
        EXPECT_TRUE(m_found.empty());
        // Every attempt searched; the last search was not collected.
        EXPECT_EQ(static_cast<int>(m_wrapper.m_searches.size()), c.limit);
        EXPECT_EQ(m_wrapper.m_waits, c.limit - 1);
        EXPECT_EQ(m_wrapper.m_searches.front(), "ModeSupperCross");
        EXPECT_FALSE(m_client->isPending());
    }
}

TEST_F(SessionClientTest, RoomsWithFreePlacesBecomeDescriptionsOfTheirHosts)
{
    struct Case {
        const char* name;
        const char* hostFirst;
        const char* expectedHost;
        bool probes;
    };
    const Case cases[] = {
        {"a host behind another address", "vxudp:/address=93.4.5.6;port=4000", "rudp://93.4.5.6:4000", true},
        {"a host behind the same public address", "vxudp:/address=81.2.3.4;port=4000", "rudp://192.168.1.30:4001",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        // The list still holds the previous case's result, which has to be deleted before the list
        // is cleared.
        for (SessionDescription* d : m_found)
            delete d;
        m_found.clear();
        m_completions = 0;
        m_wrapper.m_probes = 0;
        // Room number and places. With the participants below, room 12 has 4 - 4 = 0 places left
        // and room 30 has 4 - 2 = 2, the free slots expected later.
        m_wrapper.m_rooms = {{12, 4}, {30, 4}, {31, 4}};
        m_wrapper.m_participants = {{12, 4}, {30, 2}};
        m_wrapper.m_hostURLs = {{12, FakeWrapper::urls({c.hostFirst, "vxudp:/address=192.168.1.30;port=4001"})},
                                {30, FakeWrapper::urls({c.hostFirst, "vxudp:/address=192.168.1.30;port=4001"})}};
        ASSERT_TRUE(m_client->querySessions(search(1)));
        // Long enough for one 900 ms tick, at which the first search is collected, but not for a
        // second.
        runTo(g_clientClock + 1000);
        ASSERT_EQ(m_completions, 1);
        // Room 12 is full and room 31 has no host URLs.
        ASSERT_EQ(m_found.size(), 1u);
        const SessionDescription& d = *m_found[0];
        EXPECT_EQ(d.m_sessionId, 30u);
        EXPECT_EQ(d.m_freeSlots, 2u);
        EXPECT_EQ(d.m_settings.m_options[S::OptionMode].value, 2);
        // The host's address and port at the listening address's virtual port, transport 1.
        const kz::network::SocketAddress expected(c.expectedHost);
        const kz::network::SocketAddress written(d.m_settings.getParameter(S::ParameterHostAddress));
        // The address is kept twice, as an object and as text in the settings that a joining
        // session reads; both must name the same host.
        for (const kz::network::SocketAddress* a : {&d.m_hostAddress, &written}) {
            EXPECT_EQ(a->getAddress(), expected.getAddress());
            EXPECT_EQ(a->getPort(), expected.getPort());
            EXPECT_EQ(a->getVirtualPort(), 3);
        }
        EXPECT_EQ(d.m_hostAddress.getTransport(), 1u);
        EXPECT_EQ(m_wrapper.m_probes > 0, c.probes);
        EXPECT_FALSE(m_client->isPending());
    }
}

TEST_F(SessionClientTest, UnreachableRoomsAndFailedReadsSearchAgainAndLoggedOutSearchesNeverStart)
{
    zvtest::LogCapture log;
    m_wrapper.m_rooms = {{30, 4}};
    m_wrapper.m_participants = {{30, 1}};
    m_wrapper.m_hostURLs = {{30, FakeWrapper::urls({"vxudp:/address=93.4.5.6;port=4000",
                                                    "vxudp:/address=192.168.1.30;port=4001"})}};
    for (int failure = 0; failure < 2; ++failure) {
        SCOPED_TRACE(failure);
        // The first pass has a host that does not answer the probe, the second a host that answers
        // but whose participants cannot be read.
        m_wrapper.m_probeAnswer = failure != 0;
        m_wrapper.m_participantsFail = failure == 1;
        m_wrapper.m_searches.clear();
        // In the second pass the first search is still pending; a new query is accepted all the
        // same.
        ASSERT_TRUE(m_client->querySessions(search(0)));
        runTo(g_clientClock + 1000);
        EXPECT_EQ(m_completions, 0);
        // One search at the start and one at the 900 ms tick: a failure leads to another attempt,
        // not to an empty result.
        EXPECT_EQ(m_wrapper.m_searches.size(), 2u) << "searched again";
        EXPECT_TRUE(m_client->isPending());
    }
    // A new client without a pending search, so that isPending below speaks for the refused query
    // alone.
    m_client.reset(new GMVSessionClient(&m_timers));
    m_wrapper.m_loggedIn = false;
    EXPECT_FALSE(m_client->querySessions(search(0)));
    EXPECT_FALSE(m_client->isPending());
    m_client->cancelMatchmaking();
    // Covers the whole test: the searches, the change of client and the cancel leave a single
    // finish between them.
    EXPECT_EQ(m_wrapper.m_calls, std::vector<std::string>{"finish"});
}

TEST(GMVLoginInfoTest, TheLogInIsReadOnlyFromAFileNobodyElseMayRead)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool present;
        fs::perms perms;
        bool read;
    };
    const Case cases[] = {
        {"private to its owner", true, fs::perms::owner_read | fs::perms::owner_write, true},
        {"readable by the group", true, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
        {"readable by everyone", true, fs::perms::owner_read | fs::perms::others_read, false},
        {"missing", false, fs::perms::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::ScratchFolder scratch("gmvuser");
        std::unique_ptr<kz::file::FileManager> files;
        // The file manager is global, so one is made only if none exists yet. It is owned by this
        // pass and, being declared after the scratch folder, goes before the folder does.
        if (kz::file::g_fileManager == nullptr)
            files.reset(kz::file::createFileManager());
        // The log-in file is looked up under the working directory, so each case sees only what it
        // wrote itself.
        kz::file::g_fileManager->setWorkingDirectory(kz::String(scratch.path().c_str()));
        if (c.present) {
            fs::create_directories(scratch.path() + "/config");
            const std::string path = scratch.path() + "/config/conf_gmvuser.xml";
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete before its permissions are narrowed.
            std::ofstream(path) << "<GmvUser>\n<GMVUser LoginUser=\"rider7\" LoginPwd=\"s3cret-pw\"/>\n</GmvUser>\n";
            fs::permissions(path, c.perms);
        }
        zvtest::LogCapture log;
        kz::GMVLoginInfo login;
        EXPECT_EQ(login.load(), c.read);
        // A refused or missing file leaves both user and password empty.
        EXPECT_STREQ(login.getUser().getData(), c.read ? "rider7" : "");
        EXPECT_STREQ(login.getPassword().getData(), c.read ? "s3cret-pw" : "");
        // The back-end session client keeps what it read.
        GMVSessionClient client;
        // init succeeds even when no log-in could be read; the user name is then empty.
        ASSERT_TRUE(client.init());
        EXPECT_STREQ(client.getUserName().getData(), c.read ? "rider7" : "");
        const std::string text = log.finish();
        EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << "the password is never logged";
        // Two warnings, as the file is read twice: once by login.load() and once by the client's
        // init. A missing file gives none.
        EXPECT_EQ(zvtest::countInLog(text, "may be read by others"), c.present && !c.read ? 2 : 0) << text;
    }
}

} // namespace
} // namespace sessionclient
