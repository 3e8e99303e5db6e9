#include "Source/multiplayer/tLANGameProcessor.h"
#include "Source/multiplayer/tLiveGameProcessor.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/messaging/kzGMVMessagingClient.h"
#include "kz/online/messaging/kzInvite.h"
#include "kz/online/ranking/kzRankingTunables.h"
#include "kz/system/kzGMVProfileManager.h"
#include "tests/kz/online/ScriptedPlatform.h"
#include "tests/kz/online/SessionLoopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace livegameprocessor {
namespace {

using namespace sessionloopback;
using kz::online::MatchmakingClient;
using kz::online::SessionClient;
using kz::online::SessionManager;
using G = GameSession;

// Parties on loopback machines 127.0.0.2 and up, each with its own session client, session
// manager, matchmaking and messaging clients and online processor; the platform and the back end
// are scripted. The private session goes None, Inited, Joined on its own; from Joined the party
// host may configure a race (a step every member readies).
class LiveGameProcessorTest : public SessionLoopback {
public:
    // Sessions of the machine's address; a search is recorded and stays in flight.
    class Client : public SessionClient {
    public:
        Client(LiveGameProcessorTest& test, int n) : m_test(test), m_n(n) {}
        bool init() override
        {
            const bool done = SessionClient::init();
            for (int type = G::TypeSingle; type <= G::TypeStats; ++type) {
                S& settings = getGameSettings(type);
                settings.setOption(S::OptionMaxNumPlayers, 3);
                settings.m_parameters.at(S::ParameterListeningAddress) =
                    ("rudp://127.0.0." + std::to_string(2 + m_n) + ":0").c_str();
            }
            // What the templates bring that the searches must change or keep.
            getGameSettings(G::TypeGlobal).setOption(S::OptionMaxNumPlayers, 8);
            S& party = getGameSettings(G::TypePrivate);
            party.setFlag(S::FlagRanked, true);
            party.setFlag(S::FlagMatchmaked, true);
            party.setOption(S::OptionMinNumPlayers, 2);
            return done;
        }
        G* createSession(const S& settings) override
        {
            auto* session = new G(settings, &kz::system::System::getInstance()->getTimerManager());
            if (m_n >= 0)
                session->setConnectionFactory(m_test.m_factories[static_cast<size_t>(m_n)].get());
            session->init();
            return session;
        }
        bool querySessions(const S& search) override
        {
            m_searches.push_back(search);
            return true;
        }
        LiveGameProcessorTest& m_test;
        int m_n;
        std::vector<S> m_searches;
    };
    class Online : public kz::online::OnlineSubSystem {
    public:
        kz::online::User* getActiveUser() override { return m_user.get(); }
        std::unique_ptr<kz::online::User> m_user;
    };
    // The processor's active user is the machine's.
    class Processor : public LiveGameProcessor {
    public:
        explicit Processor(kz::online::User* user) : m_user(user) {}
        kz::online::User* getActiveUser() const override { return m_user; }
        void onMessage(const kz::MessageQueue::Message& message) override
        {
            m_shown.push_back(message.m_text.getData());
            LiveGameProcessor::onMessage(message);
        }
        kz::online::User* m_user;
        std::vector<std::string> m_shown;
    };
    struct Node {
        std::unique_ptr<Online> m_online;
        std::unique_ptr<Client> m_client;
        std::unique_ptr<SessionManager> m_manager;
        std::unique_ptr<MatchmakingClient> m_matchmaking;
        std::unique_ptr<kz::online::GMVMessagingClient> m_messaging;
        std::unique_ptr<Processor> m_processor;
    };

    LiveGameProcessorTest()
    {
        linkPublicJoinAndResets();
        kz::StateMachineSettings& party = m_multiplayer.getMultiplayerSettings().m_privateSession;
        link(party, G::StateJoined, G::StateSettingsConfigured, TransitionSettings::TypeCollective);
        party.m_states.at(G::StateSettingsConfigured).m_parameters.at(kz::StateSettings::ParameterName) =
            G::getStateName(G::StateSettingsConfigured);
        m_profiles.setProfileOnline();
        kz::system::System::getInstance()->m_profileManager = &m_profiles;
        kz::online::VelbyPlatform::install(&m_platform);
        kz::online::GMVWrapper::install(&m_wrapper);
        m_tunables = kz::online::RankingTunables::get();
    }
    ~LiveGameProcessorTest() override
    {
        zvtest::LogCapture quiet;
        kz::online::RankingTunables::get() = m_tunables;
        for (Node& node : m_nodes) {
            node.m_processor.reset();
            node.m_matchmaking.reset();
            node.m_messaging.reset();
            node.m_manager.reset();
        }
        m_nodes.clear();
        m_factories.clear();
        kz::online::GMVWrapper::install(nullptr);
        kz::online::VelbyPlatform::install(nullptr);
        kz::system::System::getInstance()->m_profileManager = nullptr;
    }
    Node& addNode()
    {
        const int n = static_cast<int>(m_nodes.size());
        auto factory = std::make_unique<kz::network::ConnectionFactory>(m_network->getProtocolFactory());
        factory->configure(&m_connection, &m_sockets, &m_streams);
        factory->addSocketFactory(new kz::network::RDPSocketFactory());
        factory->setWaitRound([this] { m_loop.round(); });
        m_factories.push_back(std::move(factory));
        Node node;
        node.m_online = std::make_unique<Online>();
        node.m_online->m_user = std::make_unique<kz::online::User>(0x300 + n, 0, kz::String(("rider" + std::to_string(n)).c_str()), nullptr);
        node.m_online->m_user->m_settings.m_natType.set(1);
        node.m_client = std::make_unique<Client>(*this, n);
        node.m_client->init();
        node.m_manager = std::make_unique<SessionManager>(*node.m_online);
        node.m_manager->init(*node.m_client);
        node.m_matchmaking = std::make_unique<MatchmakingClient>(node.m_online.get(), &kz::system::System::getInstance()->getTimerManager());
        node.m_messaging = std::make_unique<kz::online::GMVMessagingClient>();
        node.m_messaging->setSessionManager(node.m_manager.get());
        node.m_processor = std::make_unique<Processor>(node.m_online->m_user.get());
        node.m_processor->setServices(node.m_manager.get(), node.m_matchmaking.get());
        node.m_processor->setBackEndSessionClient(node.m_client.get());
        node.m_processor->setMessaging(node.m_messaging.get());
        m_nodes.push_back(std::move(node));
        return m_nodes.back();
    }
    Processor& processor(int n) { return *m_nodes[static_cast<size_t>(n)].m_processor; }
    Node& node(int n) { return m_nodes[static_cast<size_t>(n)]; }
    G* party(int n) { return node(n).m_manager->getPartySession(); }
    // The processor initialised (no ranking client here: its statistics query fails, and the
    // matchmaking client is reset after it), and its party joined.
    void initAndJoin(int n)
    {
        zvtest::LogCapture quiet;
        processor(n).init();
        node(n).m_matchmaking->disconnect();
        ASSERT_NE(party(n), nullptr);
        ASSERT_TRUE(m_loop.runUntil([&] { return party(n)->isStateSet(G::StateJoined); }, 20000)) << n;
    }
    // Node n's party session joins node 0's.
    void joinNodeZeroParty(int n)
    {
        kz::online::SessionDescription description;
        description.m_settings = party(0)->getSessionSettings();
        description.m_settings.setFlag(S::FlagBackground, false);
        description.m_hostAddress = party(0)->getHostAddress();
        zvtest::LogCapture quiet;
        G* joined = node(n).m_manager->joinSession(description);
        ASSERT_NE(joined, nullptr);
        processor(n).setSession(joined);
        ASSERT_TRUE(m_loop.runUntil([&] { return joined->isStateSet(G::StateJoined) && party(0)->countJoinedMembers() == 2; }, 20000));
    }
    static int32_t stateOf(G* session) { return session->getCurrentState()->getIndex(); }

    kz::system::GMVProfileManager m_profiles;
    scriptedplatform::ScriptedPlatform m_platform;
    scriptedplatform::URLWrapper m_wrapper;
    kz::online::RankingTunables m_tunables;
    std::vector<std::unique_ptr<kz::network::ConnectionFactory>> m_factories;
    std::vector<Node> m_nodes;
};

// Every mode's search is the session client's template of its type with the table's changes; the
// matchmaking client searches with it, and a rematch searches again with the last mode.
TEST_F(LiveGameProcessorTest, FindRaceSearchesWithTheTemplateOfTheModeChangedAsEachModeAsks)
{
    addNode();
    initAndJoin(0);
    struct Case {
        int32_t mode;
        int type;
        bool ranked, stats, matchmaked;
        int32_t maxPlayers;
        int32_t statisticTypes; // -1: not set by the search
        int32_t bailOut;        // -1: not set by the search
    };
    const Case cases[] = {
        {-1, G::TypeGlobal, true, true, true, 8, 3, -1},   {0, G::TypeGlobal, true, true, true, 8, 3, -1},
        {1, G::TypeGlobal, true, true, true, 8, 3, -1},    {2, G::TypeGlobal, true, true, true, 8, 3, -1},
        {3, G::TypePrivate, false, false, false, 3, -1, 0},
    };
    Client& client = *node(0).m_client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        client.m_searches.clear();
        node(0).m_matchmaking->disconnect();
        zvtest::LogCapture log;
        processor(0).findRace(c.mode);
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, ("Finding race of mode " + std::to_string(c.mode)).c_str()), 1) << text;
        EXPECT_EQ(node(0).m_matchmaking->getState(), MatchmakingClient::StateSearchingSessions) << text;
        ASSERT_EQ(client.m_searches.size(), 1u) << text;
        const S& search = client.m_searches[0];
        EXPECT_EQ(search.m_type.value, c.type);
        EXPECT_EQ(search.hasFlag(S::FlagRanked), c.ranked);
        EXPECT_EQ(search.hasFlag(S::FlagStats), c.stats);
        EXPECT_EQ(search.hasFlag(S::FlagMatchmaked), c.matchmaked);
        EXPECT_TRUE(search.isOptionSet(S::OptionMode));
        EXPECT_EQ(search.m_options[S::OptionMode].value, c.mode);
        EXPECT_EQ(search.m_options[S::OptionMaxNumPlayers].value, c.maxPlayers) << "kept from the template";
        EXPECT_EQ(search.isOptionSet(S::OptionStatisticTypes) ? search.m_options[S::OptionStatisticTypes].value : -1,
                  c.statisticTypes);
        const auto& game = search.m_game.m_options;
        EXPECT_EQ(game.getCount() > 0 && game[0].isSet() ? game[0].value : -1, c.bailOut);
    }
    node(0).m_matchmaking->disconnect();
    processor(0).findRace(1);
    node(0).m_matchmaking->disconnect();
    client.m_searches.clear();
    zvtest::LogCapture log;
    processor(0).replay();
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Rematching for mode 1"), 1);
    ASSERT_EQ(client.m_searches.size(), 1u);
    EXPECT_EQ(client.m_searches[0].m_options[S::OptionMode].value, 1) << "the last mode asked for";
    EXPECT_EQ(processor(0).getSession(), party(0)) << "the rematch follows the party";
}

TEST_F(LiveGameProcessorTest, ThePublicModesOfferedGrowWithTheMultiplayerLevel)
{
    addNode();
    struct Case {
        double level;
        bool zorvan, motocross, supercross;
    };
    const Case cases[] = {{0.0, false, false, true}, {0.99, false, false, true}, {1.0, false, true, true},
                          {4.99, false, true, true}, {5.0, true, true, true},    {12.0, true, true, true}};
    kz::SettingArray<kz::SettingNumber>& modes = node(0).m_client->getModeTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Whatever was offered before is forgotten.
        for (int m = 0; m < 3; ++m)
            modes.at(m).set(1);
        node(0).m_online->m_user->m_rating.m_totalXP.m_value = c.level;
        processor(0).setAllowedSearchModes();
        EXPECT_EQ(modes[LiveGameProcessor::kModeZorvan].isSet(), c.zorvan);
        EXPECT_EQ(modes[LiveGameProcessor::kModeMotocross].isSet(), c.motocross);
        EXPECT_EQ(modes[LiveGameProcessor::kModeSupercross].isSet(), c.supercross);
        EXPECT_EQ(modes[LiveGameProcessor::kModeSupercross].value, 1);
    }
}

// The online init sets the ranking model's values, installs the back end's session client, hosts
// the party and follows it.
TEST_F(LiveGameProcessorTest, InitSetsTheRankingValuesAndHostsThePartyThroughTheBackEndClient)
{
    addNode();
    kz::online::RankingTunables::get() = kz::online::RankingTunables();
    initAndJoin(0);
    const kz::online::RankingTunables& tunables = kz::online::RankingTunables::get();
    EXPECT_DOUBLE_EQ(tunables.m_k1, 0.8);
    EXPECT_DOUBLE_EQ(tunables.m_k4, 0.82);
    EXPECT_FLOAT_EQ(tunables.m_drawProbability, 0.1f);
    EXPECT_DOUBLE_EQ(tunables.m_beta, 1.0);
    EXPECT_EQ(LiveGameProcessor::getInstalledSessionClient(), node(0).m_client.get());
    EXPECT_EQ(processor(0).getSession(), party(0));
    EXPECT_EQ(node(0).m_manager->getActiveSession(), party(0));
    EXPECT_TRUE(party(0)->isHost());
    EXPECT_EQ(MPGameProcessor::getCurrent(), &processor(0));
}

// Before the party session has reached Inited the invitations wait in a ring of four; the fifth
// drops the oldest, and the four go out through the platform when the party is up.
TEST_F(LiveGameProcessorTest, AFifthInviteBeforeThePartyIsUpDropsTheOldest)
{
    addNode();
    m_platform.m_friends = 8;
    zvtest::LogCapture log;
    // While the profile is not online the party cannot be hosted.
    kz::system::System::getInstance()->m_profileManager = nullptr;
    for (uint64_t friendIndex = 0; friendIndex < 5; ++friendIndex)
        processor(0).inviteUser(friendIndex);
    EXPECT_EQ(processor(0).getQueuedInviteCount(), 4);
    EXPECT_TRUE(m_platform.m_calls.empty());
    kz::system::System::getInstance()->m_profileManager = &m_profiles;
    processor(0).ensurePartySession();
    ASSERT_NE(party(0), nullptr);
    ASSERT_TRUE(m_loop.runUntil([&] { return party(0)->isStateSet(G::StateJoined); }, 20000));
    EXPECT_EQ(m_platform.m_calls, (std::vector<std::string>{"friend 1", "friend 2", "friend 3", "friend 4"}));
    EXPECT_EQ(processor(0).getQueuedInviteCount(), 0);
    // With the party up, an invitation goes at once.
    m_platform.m_calls.clear();
    processor(0).inviteUser(6);
    EXPECT_EQ(m_platform.m_calls, std::vector<std::string>{"friend 6"});
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Sending queued invite to"), 5) << text;
}

// The back end's messaging client holding an invitation the player accepted in the overlay.
class HeldInviteMessaging : public kz::online::GMVMessagingClient {
public:
    void holdInvite()
    {
        auto invite = std::make_unique<kz::online::Invite>();
        invite->m_session = std::make_unique<kz::online::SessionDescription>();
        invite->m_name = "held";
        appendInvite(std::move(invite));
    }
};

// When the party's host is assigned, the menus' online control is enabled only while no
// invitation waits in the messaging client.
TEST_F(LiveGameProcessorTest, APendingInvitationWithholdsTheOnlineControlWhenTheHostIsAssigned)
{
    addNode();
    auto held = std::make_unique<HeldInviteMessaging>();
    HeldInviteMessaging& messaging = *held;
    messaging.setSessionManager(node(0).m_manager.get());
    processor(0).setMessaging(&messaging);
    node(0).m_messaging = std::move(held);
    initAndJoin(0);
    struct Case {
        const char* what;
        bool held;
        const char* line;
    };
    for (const Case& c : {Case{"no invitation", false, "Updating Live control 1"},
                          Case{"an invitation waits", true, "Updating Live control 0"}}) {
        if (c.held)
            messaging.holdInvite();
        zvtest::LogCapture log;
        party(0)->raise(G::MessageTypeHostAssigned);
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, c.line), 1) << c.what << "\n" << text;
    }
}

// After the party host has cancelled the search, a member's cancel only resets its matchmaking
// client: the party stays, nothing is shown. A cancel of one's own search goes back to the party
// lobby.
TEST_F(LiveGameProcessorTest, CancellingAfterThePartyHostCancelledOnlyResetsTheMatchmakingClient)
{
    addNode();
    initAndJoin(0);
    MatchmakingClient& matchmaking = *node(0).m_matchmaking;
    processor(0).findRace(2);
    ASSERT_EQ(matchmaking.getState(), MatchmakingClient::StateSearchingSessions);
    {
        zvtest::LogCapture quiet;
        matchmaking.onActiveSessionEvent(*node(0).m_manager, party(0), SessionManager::EventPartyToLobby);
    }
    ASSERT_EQ(matchmaking.getLastError(), MatchmakingClient::ErrorPartyHostCancelled);
    settle(1000);
    processor(0).m_shown.clear();
    zvtest::LogCapture log;
    processor(0).cancelMatchmaking();
    settle(1000);
    std::string text = log.finish();
    EXPECT_EQ(matchmaking.getState(), MatchmakingClient::StateNone);
    EXPECT_EQ(matchmaking.getLastError(), MatchmakingClient::ErrorNone);
    EXPECT_EQ(processor(0).getSession(), party(0));
    EXPECT_TRUE(node(0).m_manager->isSessionJoined(party(0)));
    EXPECT_EQ(zvtest::countInLog(text, "Cancelling matchmaking..."), 1) << text;
    EXPECT_TRUE(processor(0).m_shown.empty()) << processor(0).m_shown[0];

    processor(0).findRace(2);
    zvtest::LogCapture own;
    processor(0).cancelMatchmaking();
    settle(1000);
    text = own.finish();
    EXPECT_GE(zvtest::countInLog(text, "Ensuring party session active"), 1) << text;
    EXPECT_EQ(matchmaking.getState(), MatchmakingClient::StateNone);
    EXPECT_EQ(processor(0).getSession(), party(0));
}

// Leaving a race: the party host takes the party back to the game room (a new race configured);
// a member of the party only goes back to its lobby.
TEST_F(LiveGameProcessorTest, ExitToPrivateLobbyConfiguresANewRaceOnTheHostAndResetsAClientToTheLobby)
{
    addNode();
    addNode();
    initAndJoin(0);
    joinNodeZeroParty(1);
    ASSERT_FALSE(party(1)->isHost());
    zvtest::LogCapture clientLog;
    processor(1).exitToPrivateLobby();
    const std::string clientText = clientLog.finish();
    EXPECT_EQ(zvtest::countInLog(clientText, "Exiting to Private lobby..."), 1);
    EXPECT_EQ(zvtest::countInLog(clientText, "Ensuring party session active"), 1) << clientText;
    EXPECT_FALSE(party(1)->isStateRequested(G::StateSettingsConfigured));

    zvtest::LogCapture hostLog;
    processor(0).exitToPrivateLobby();
    const std::string hostText = hostLog.finish();
    EXPECT_EQ(zvtest::countInLog(hostText, "Ensuring party session active"), 0) << hostText;
    EXPECT_TRUE(party(0)->isStateRequested(G::StateSettingsConfigured)) << hostText;
}

// The party host's private race needs its minimum of joined players (two here): alone, the race
// is configured but cannot start, and the party stays in the game room.
TEST_F(LiveGameProcessorTest, APrivateRaceWithTooFewPlayersStaysInTheGameRoom)
{
    addNode();
    initAndJoin(0);
    G* session = party(0);
    zvtest::LogCapture log;
    processor(0).createPrivateRace();
    EXPECT_TRUE(session->isStateRequested(G::StateSettingsConfigured));
    processor(0).startPrivateRace();
    settle(2000);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Creating private race"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Min num players not joined!"), 1) << text;
    EXPECT_EQ(stateOf(session), G::StateJoined);
    // A processor that follows no session starts nothing.
    Processor idle(nullptr);
    zvtest::LogCapture none;
    idle.startPrivateRace();
    EXPECT_EQ(zvtest::countInLog(none.finish(), "Min num players"), 0);
}

// LAN play installs the LAN session client, through which the online processor's searches then
// go; the online init puts the back end's client back.
TEST_F(LiveGameProcessorTest, TheOnlineInitPutsTheBackEndSessionClientBackAfterALANInit)
{
    addNode();
    Client lanClient(*this, -1);
    lanClient.init();
    LANGameProcessor lan;
    lan.setServices(node(0).m_manager.get(), node(0).m_matchmaking.get());
    lan.setLANSessionClient(&lanClient);
    zvtest::LogCapture log;
    lan.init();
    EXPECT_EQ(LiveGameProcessor::getInstalledSessionClient(), &lanClient);
    EXPECT_EQ(MPGameProcessor::getCurrent(), &lan);
    EXPECT_EQ(party(0)->getCurrentState()->getIndex(), G::StateNone) << "the LAN init creates no party";
    processor(0).findRace(2);
    EXPECT_EQ(lanClient.m_searches.size(), 1u);
    EXPECT_TRUE(node(0).m_client->m_searches.empty());

    processor(0).init();
    node(0).m_matchmaking->disconnect();
    EXPECT_EQ(LiveGameProcessor::getInstalledSessionClient(), node(0).m_client.get());
    processor(0).findRace(2);
    EXPECT_EQ(lanClient.m_searches.size(), 1u);
    EXPECT_EQ(node(0).m_client->m_searches.size(), 1u);
    lan.uninit();
}

// Offline (the statistics query of the init failed), a search the matchmaking client refuses
// ends at once in the search's error, which the lobby shows, rather than in a wait without end.
TEST_F(LiveGameProcessorTest, ASearchRefusedByAClientInItsErrorStateEndsInTheSearchError)
{
    addNode();
    {
        zvtest::LogCapture quiet;
        processor(0).init();
    }
    ASSERT_EQ(node(0).m_matchmaking->getState(), MatchmakingClient::StateError);
    zvtest::LogCapture log;
    processor(0).findRace(2);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Trying to start matchmaking in state 'StateError'"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Matchmaking failed with error"), 1) << text;
    EXPECT_TRUE(node(0).m_client->m_searches.empty());
}

// A LAN race's session, left for online play, is retired when the online init makes the race's
// slot anew and deleted when the online processor prunes it: the LAN processor that followed it
// forgets it then, and its own reset and end (as at Quit) touch no session that is gone.
TEST_F(LiveGameProcessorTest, AProcessorForgetsTheSessionItFollowedWhenTheSessionIsDeleted)
{
    // Hears the deletion; a session still there at the test's end forgets it.
    struct Gone : G::DeletionListener {
        ~Gone() override
        {
            if (m_session != nullptr)
                m_session->removeDeletionListener(this);
        }
        void onGameSessionDeleted(G&) override { m_session = nullptr; m_gone = true; }
        G* m_session = nullptr;
        bool m_gone = false;
    } gone;
    addNode();
    Client lanClient(*this, -1);
    lanClient.init();
    auto lan = std::make_unique<LANGameProcessor>();
    lan->setServices(node(0).m_manager.get(), node(0).m_matchmaking.get());
    lan->setLANSessionClient(&lanClient);
    std::unique_ptr<zvtest::LogCapture> quiet = std::make_unique<zvtest::LogCapture>();
    lan->init();
    G* lanRace = node(0).m_manager->getSession(G::TypeGlobal);
    ASSERT_NE(lanRace, nullptr);
    gone.m_session = lanRace;
    lanRace->addDeletionListener(&gone);
    // The LAN search's race, as the matchmaking client hands it to the processor listening.
    lan->onMatchmakingSessionFound(*lanRace);
    ASSERT_EQ(lan->getSession(), lanRace);

    processor(0).init();
    node(0).m_matchmaking->disconnect();
    ASSERT_NE(node(0).m_manager->getSession(G::TypeGlobal), lanRace) << "the online init makes the race anew";
    processor(0).reset();
    ASSERT_TRUE(m_loop.runUntil([&] {
        node(0).m_manager->pruneSessions();
        return gone.m_gone;
    }, 20000)) << "the retired LAN race is deleted";
    // What follows is heard: a processor that still names the deleted session reads freed memory.
    quiet.reset();

    EXPECT_EQ(lan->getSession(), nullptr);
    lan->uninit();
    lan.reset();
}

} // namespace
} // namespace livegameprocessor
