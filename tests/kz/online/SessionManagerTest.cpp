/*
 * Runs session managers on top of real sessions over the loopback network and checks the events
 * they raise, the sessions they hold as active and secondary, and what a reset does. A test builds
 * its nodes with addNode, and node n's sessions use connection factory n at address 127.0.0.(2+n).
 * Sessions move between states while m_loop runs, so a test requests something and then runs the
 * loop until the state it wants is reached. Events come back through the fixture, which addNode
 * registers with each manager and which files them per node. A derived fixture puts messaging
 * clients over a scripted platform on the same nodes.
 */
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/online/messaging/kzGMVMessagingClient.h"
#include "tests/kz/online/ScriptedPlatform.h"
#include "tests/kz/online/SessionLoopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sessionmanager {
namespace {

using kz::online::SessionClient;
using kz::online::SessionDescription;
using kz::online::SessionManager;
using sessionloopback::SessionLoopback;
using G = kz::online::GameSession;
using S = kz::online::GameSessionSettings;

// Managers on loopback machines 127.0.0.2 and up: each has its own session client, whose sessions
// listen at the machine's address on the machine's connection factory, and its own user.
class SessionManagerTest : public SessionLoopback, public SessionManager::EventListener {
public:
    // Carries the node number so that both the listening address and the connection factory can be
    // derived from it.
    class Client : public SessionClient {
    public:
        Client(SessionManagerTest& test, int n) : m_test(test), m_n(n) {}
        // Every type's settings listen at the machine's address.
        bool init() override
        {
            const bool done = SessionClient::init();
            // The bounds are inclusive, so a session of any type from TypeSingle to TypeStats that
            // this client creates gets the node's own address.
            for (int type = G::TypeSingle; type <= G::TypeStats; ++type) {
                S& settings = getGameSettings(type);
                settings.setOption(S::OptionMaxNumPlayers, 3);
                settings.m_parameters.at(S::ParameterListeningAddress) =
                    ("rudp://127.0.0." + std::to_string(2 + m_n) + ":0").c_str();
            }
            return done;
        }
        // Looks the factory up by node number, so m_factories must already hold entry m_n when a
        // session is created. The session keeps a raw pointer to that factory, which therefore has
        // to outlive it.
        G* createSession(const S& settings) override
        {
            auto* session = new G(settings, &kz::system::System::getInstance()->getTimerManager());
            // The factory is set before init so that the session already has it when
            // initialization starts.
            session->setConnectionFactory(m_test.m_factories[static_cast<size_t>(m_n)].get());
            session->init();
            return session;
        }
        SessionManagerTest& m_test;
        int m_n;
    };
    // Supplies the node's user as the active one; the subsystem owns that user, so it must outlive
    // whatever got the pointer.
    class Online : public kz::online::OnlineSubSystem {
    public:
        kz::online::User* getActiveUser() override { return m_user.get(); }
        std::unique_ptr<kz::online::User> m_user;
    };
    // Members are destroyed in reverse order, so the manager goes before the client and subsystem
    // it was built on. The objects sit behind unique_ptr, so a reference returned by addNode stays
    // valid when m_nodes grows and moves its nodes.
    struct Node {
        std::unique_ptr<Online> m_online;
        std::unique_ptr<Client> m_client;
        std::unique_ptr<SessionManager> m_manager;
        std::vector<uint32_t> m_events;
    };

    SessionManagerTest()
    {
        linkPublicJoinAndResets();
        m_profiles.setProfileOnline();
        // The system singleton gets a raw pointer to a member of this fixture, so the destructor
        // has to clear it before the member dies.
        kz::system::System::getInstance()->m_profileManager = &m_profiles;
    }
    // Takes things down in order of dependence: all managers while every client still exists, then
    // the nodes, and last the factories that sessions refer to by raw pointer.
    ~SessionManagerTest() override
    {
        // Declared first so that whatever the teardown below logs is captured too.
        zvtest::LogCapture quiet;
        for (Node& node : m_nodes)
            node.m_manager.reset();
        m_nodes.clear();
        m_factories.clear();
        kz::system::System::getInstance()->m_profileManager = nullptr;
    }
    // Builds one complete node and returns its manager. Node numbers follow the order of the
    // calls, starting at 0, and pick the address, factory, user id and name: the second call gives
    // user 0x201, "rider1", at 127.0.0.3.
    SessionManager& addNode()
    {
        const int n = static_cast<int>(m_nodes.size());
        auto factory = std::make_unique<kz::network::ConnectionFactory>(m_network->getProtocolFactory());
        factory->configure(&m_connection, &m_sockets, &m_streams);
        factory->addSocketFactory(new kz::network::RDPSocketFactory());
        factory->setWaitRound([this] { m_loop.round(); });
        // Stored at index n before the client is built, because createSession finds the factory
        // through that index.
        m_factories.push_back(std::move(factory));
        Node node;
        node.m_online = std::make_unique<Online>();
        const kz::String name(("rider" + std::to_string(n)).c_str());
        node.m_online->m_user = std::make_unique<kz::online::User>(0x200 + n, 0, name, nullptr);
        node.m_online->m_user->m_settings.m_natType.set(1);
        node.m_client = std::make_unique<Client>(*this, n);
        node.m_client->init();
        node.m_manager = std::make_unique<SessionManager>(*node.m_online);
        node.m_manager->init(*node.m_client);
        // The node is not in m_nodes yet, so an event raised before the push_back below would
        // match no node and go unrecorded.
        node.m_manager->addEventListener(this);
        m_nodes.push_back(std::move(node));
        return manager(n);
    }
    SessionManager& manager(int n) { return *m_nodes[static_cast<size_t>(n)].m_manager; }
    std::vector<uint32_t>& events(int n) { return m_nodes[static_cast<size_t>(n)].m_events; }
    // One listener serves all the managers, so the sender's address decides which node's list gets
    // the event. An event from a manager that belongs to no node is dropped.
    void onActiveSessionEvent(SessionManager& manager, G*, uint32_t event) override
    {
        for (Node& node : m_nodes)
            if (node.m_manager.get() == &manager)
                node.m_events.push_back(event);
    }
    // Node n joins the session of that type that node 0 hosts.
    G* joinNodeZero(int n, int type)
    {
        // Node 0 must already host a session of this type, because the result is used without a
        // null check.
        G* hosted = manager(0).getSession(type);
        SessionDescription description;
        description.m_settings = hosted->getSessionSettings();
        // The settings are copied from the host, whose session may be a background one. Clearing
        // the flag lets the joiner's session become its active one even when node 0 hosted it with
        // background set.
        description.m_settings.setFlag(S::FlagBackground, false);
        description.m_hostAddress = hosted->getHostAddress();
        return manager(n).joinSession(description);
    }
    // Runs the loop until the session has Joined set and returns false if the limit passes first.
    // The session must not be null, as the predicate dereferences it.
    bool joined(G* session)
    {
        return m_loop.runUntil([&] { return session->isStateSet(G::StateJoined); }, 20000);
    }
    // Searches everything recorded since the list was last cleared, so the event need not be the
    // latest one.
    bool hasEvent(int n, uint32_t event)
    {
        return std::find(events(n).begin(), events(n).end(), event) != events(n).end();
    }
    // Sets the error directly on the session, with no network fault needed. The managers react
    // inside this call: the tests check events and active session right after it, without running
    // the loop.
    static void fail(G* session, int error) { session->setError(error, G::ReasonNone); }

    kz::system::GMVProfileManager m_profiles;
    // Indexed by node number, in step with m_nodes.
    std::vector<std::unique_ptr<kz::network::ConnectionFactory>> m_factories;
    std::vector<Node> m_nodes;
};

// Node 0 hosts and node 1 joins, then two errors are set on the client's session to show which of
// them the manager acts on.
TEST_F(SessionManagerTest, HostingAndJoiningAMatchRaiseTheJoinedEventAndAFailureResetsIt)
{
    zvtest::LogCapture log;
    addNode();
    addNode();
    G* hosted = manager(0).hostSessionOfType(G::TypeGlobal, false);
    ASSERT_NE(hosted, nullptr);
    // The streamed log.finish() is evaluated only if the assertion fails, so on success the
    // capture goes on.
    ASSERT_TRUE(joined(hosted)) << log.finish();
    EXPECT_EQ(manager(0).getActiveSession(), hosted);
    G* client = joinNodeZero(1, G::TypeGlobal);
    ASSERT_TRUE(joined(client)) << log.finish();
    // Waited for on its own, since a joined session does not prove that the manager has raised its
    // event yet.
    ASSERT_TRUE(m_loop.runUntil([&] { return hasEvent(1, SessionManager::EventMatchJoined); }, 20000));
    // Comparing the whole list also proves that the event came exactly once and that no other came
    // with it.
    EXPECT_EQ(events(0), std::vector<uint32_t>{SessionManager::EventMatchJoined});
    EXPECT_EQ(events(1), std::vector<uint32_t>{SessionManager::EventMatchJoined});
    EXPECT_TRUE(manager(1).isSessionJoined(client));
    EXPECT_EQ(client->getHostIndex(), 0);

    // Unresponsiveness is left to the session; any other error of the active session resets it.
    fail(client, G::ErrorUserUnresponsive);
    EXPECT_EQ(manager(1).getActiveSession(), client);
    fail(client, G::ErrorHostDisconnect);
    EXPECT_EQ(events(1).back(), SessionManager::EventActiveSessionFailed);
    // The manager lets go of the session at once, but the session itself only winds down to
    // StateNone as the loop runs, hence the wait on the next line.
    EXPECT_EQ(manager(1).getActiveSession(), nullptr);
    EXPECT_TRUE(m_loop.runUntil([&] { return client->getCurrentState()->getIndex() == G::StateNone; }, 20000));
}

// The same error is set on both sessions in turn. On the active one it changes nothing; on the
// secondary one it swaps the two back.
TEST_F(SessionManagerTest, AFailedMigrationSwapsBackAndAPrimarysMigrationErrorIsIgnored)
{
    zvtest::LogCapture log;
    addNode();
    G* match = manager(0).hostSessionOfType(G::TypeGlobal, false);
    G* party = manager(0).hostSessionOfType(G::TypePrivate, false);
    ASSERT_TRUE(joined(match));
    ASSERT_TRUE(joined(party));
    // The party was hosted second, so it took the active place and moved the match to secondary.
    EXPECT_EQ(manager(0).getActiveSession(), party);
    EXPECT_EQ(manager(0).getSecondarySession(), match);
    // Two sessions have been joined but there is one event: joining the private session raises no
    // EventMatchJoined.
    EXPECT_EQ(events(0), std::vector<uint32_t>{SessionManager::EventMatchJoined});
    // Emptied so that the comparison after the second error sees only what that error raised.
    events(0).clear();

    fail(party, G::ErrorSessionMigration);
    EXPECT_EQ(manager(0).getActiveSession(), party);
    EXPECT_NE(log.finish().find("Ignoring migration error since originated from primary one"), std::string::npos);

    fail(match, G::ErrorSessionMigration);
    EXPECT_EQ(manager(0).getActiveSession(), match);
    // The party is never reset as the secondary session.
    EXPECT_EQ(manager(0).getSecondarySession(), party);
    EXPECT_EQ(events(0), std::vector<uint32_t>{SessionManager::EventMigrationFailed});
    // The swap changes which session is active, not which one is stored under its type.
    EXPECT_EQ(manager(0).getSession(G::TypeGlobal), match);

    // Without a secondary session there is nothing to swap.
    manager(0).reset();
    manager(0).swapSessions();
    EXPECT_EQ(manager(0).getActiveSession(), nullptr);
}

// Checks the order of a lobby reset through the log. The stats and local slots are empty, so the
// attempts to reset them show up as warnings with the type numbers 5 and 4.
TEST_F(SessionManagerTest, ResetToLobbyResetsTheMatchSessionsInOrderAndKeepsThePartyHost)
{
    addNode();
    G* party = manager(0).hostSessionOfType(G::TypePrivate, false);
    G* match = manager(0).hostSessionOfType(G::TypeGlobal, true);
    ASSERT_TRUE(joined(party));
    ASSERT_TRUE(joined(match));
    // A background session does not become the active one.
    EXPECT_EQ(manager(0).getActiveSession(), party);
    // Capture starts only now, so the positions found below come from the reset and not from
    // hosting.
    zvtest::LogCapture log;
    manager(0).resetToLobby();
    const std::string text = log.finish();
    const size_t publicReset = text.find("\tresetting session <");
    const size_t stats = text.find("Tried to reset an inactive session 5");
    const size_t local = text.find("Tried to reset an inactive session 4");
    // A missing message gives npos, the largest size_t, and publicReset < stats would then pass by
    // accident. The order is therefore compared only after all three were found.
    ASSERT_NE(publicReset, std::string::npos) << text;
    ASSERT_NE(stats, std::string::npos);
    ASSERT_NE(local, std::string::npos);
    EXPECT_LT(publicReset, stats);
    EXPECT_LT(stats, local);
    EXPECT_NE(text.find("\treturning party host back to lobby <"), std::string::npos);
    EXPECT_EQ(manager(0).getActiveSession(), party);
    EXPECT_EQ(manager(0).getSecondarySession(), nullptr);
    // The match is only on its way down when resetToLobby returns; the loop has to run for it to
    // reach StateNone.
    EXPECT_TRUE(m_loop.runUntil([&] { return match->getCurrentState()->getIndex() == G::StateNone; }, 20000));
    EXPECT_TRUE(manager(0).isSessionJoined(party));
}

// Node 1 is in node 0's party and match at once. Losing the party then raises an event of its own
// and leaves the match active.
TEST_F(SessionManagerTest, APartyClientsPartyFailureInAJoinedMatchIsReported)
{
    zvtest::LogCapture log;
    addNode();
    addNode();
    ASSERT_TRUE(joined(manager(0).hostSessionOfType(G::TypePrivate, false)));
    // Hosted in the background, so the party stays node 0's active session; joinNodeZero clears
    // the flag, so on node 1 the match becomes active.
    ASSERT_TRUE(joined(manager(0).hostSessionOfType(G::TypeGlobal, true)));
    G* party = joinNodeZero(1, G::TypePrivate);
    ASSERT_TRUE(joined(party)) << log.finish();
    G* match = joinNodeZero(1, G::TypeGlobal);
    ASSERT_TRUE(joined(match)) << log.finish();
    ASSERT_EQ(manager(1).getActiveSession(), match);
    EXPECT_TRUE(manager(1).isPartyClient());
    EXPECT_FALSE(manager(0).isPartyClient());
    EXPECT_TRUE(manager(0).isPartyHost());

    fail(party, G::ErrorHostDisconnect);
    EXPECT_EQ(events(1).back(), SessionManager::EventPartyFailedInMatch);
    EXPECT_EQ(manager(1).getActiveSession(), match);
    EXPECT_TRUE(m_loop.runUntil([&] { return party->getCurrentState()->getIndex() == G::StateNone; }, 20000));
}

// A session whose last queued request is a reset is neither inited nor joined, though Joined is
// still on its stack.
TEST_F(SessionManagerTest, ASessionWhoseLastQueuedRequestIsAResetIsNotJoined)
{
    SessionManager& m = addNode();
    G* party = m.hostSessionOfType(G::TypePrivate, false);
    ASSERT_TRUE(joined(party));
    m.activateSession(party);
    // These three hold before the reset is queued, so the false results further down can only come
    // from the queued requests.
    ASSERT_TRUE(SessionManager::isSessionInited(party));
    ASSERT_TRUE(m.isSessionJoined(party));
    ASSERT_TRUE(m.isActiveJoinedSession(party));
    zvtest::LogCapture quiet;
    // Requests activate on the machine's timer: both stay queued, the reset last.
    kz::StateMachine::Description towards;
    towards.m_target = G::StateClosingJoinWindow;
    ASSERT_TRUE(party->requestTransition(towards));
    // The qualified call runs the state machine's own reset and passes by any override in the
    // session.
    ASSERT_TRUE(party->StateMachine::reset(false));
    EXPECT_TRUE(party->isResetPending());
    // The loop has not run since the requests were made, so the session's states are unchanged and
    // only its queue differs.
    EXPECT_TRUE(party->isStateSet(G::StateJoined));
    EXPECT_FALSE(SessionManager::isSessionInited(party));
    EXPECT_FALSE(m.isSessionJoined(party));
    EXPECT_FALSE(m.isActiveJoinedSession(party));
    EXPECT_FALSE(SessionManager::isSessionInited(nullptr));
    EXPECT_FALSE(m.isActiveJoinedSession(nullptr));
}

// A host alone in its session resets it without leaving; a host with a client leaves first.
TEST_F(SessionManagerTest, ResettingASessionLeavesItFirstOnlyWhenOthersAreInIt)
{
    addNode();
    addNode();
    G* alone = manager(0).hostSessionOfType(G::TypeGlobal, true);
    ASSERT_TRUE(joined(alone));
    {
        zvtest::LogCapture log;
        // The session has no other member, so the reset must go ahead without a leave request in
        // the log.
        EXPECT_FALSE(manager(0).resetSession(alone));
        const std::string text = log.finish();
        EXPECT_NE(text.find("\tresetting session <"), std::string::npos) << text;
        EXPECT_EQ(text.find("Requested leave for user"), std::string::npos) << "a session alone is not left\n" << text;
    }
    G* party = manager(0).hostSessionOfType(G::TypePrivate, false);
    ASSERT_TRUE(joined(party));
    ASSERT_TRUE(joined(joinNodeZero(1, G::TypePrivate)));
    // Makes sure that the client counts as a member on the host's side; otherwise this would
    // repeat the case above.
    ASSERT_GT(party->getMemberCount(), 1u);
    // A fresh capture after the joins, so a leave request found in it can only come from this
    // reset.
    zvtest::LogCapture log;
    manager(0).resetSession(party);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Requested leave for user"), std::string::npos) << "the host leaves first\n" << text;
}

// The counterpart of the party host's case: a client's party session is reset, not returned to the
// lobby.
TEST_F(SessionManagerTest, ResetToLobbyResetsAPartyClientsPartySession)
{
    addNode();
    addNode();
    ASSERT_TRUE(joined(manager(0).hostSessionOfType(G::TypePrivate, false)));
    G* party = joinNodeZero(1, G::TypePrivate);
    ASSERT_TRUE(joined(party));
    ASSERT_TRUE(manager(1).isPartyClient());
    zvtest::LogCapture log;
    manager(1).resetToLobby();
    const std::string text = log.finish();
    EXPECT_NE(text.find("\tresetting party client <"), std::string::npos) << text;
    EXPECT_EQ(text.find("returning party host back to lobby"), std::string::npos) << text;
    EXPECT_EQ(manager(1).getSecondarySession(), nullptr);
    EXPECT_TRUE(m_loop.runUntil([&] { return party->getCurrentState()->getIndex() == G::StateNone; }, 20000));
    EXPECT_FALSE(manager(1).isSessionJoined(party));
}

TEST_F(SessionManagerTest, AnInactiveSlotIsWarnedAboutWithItsState)
{
    addNode();
    zvtest::LogCapture log;
    // Nothing was ever hosted in this slot. The warning gives the type as 5 and the state as 0.
    manager(0).resetSession(G::TypeStats);
    EXPECT_NE(log.finish().find("Tried to reset an inactive session 5 (state=0)\n"), std::string::npos);
}

// Removes itself when told; counts what it hears.
class Leaver : public SessionManager::EventListener {
public:
    // Removing itself from inside the callback changes the manager's listener list while that list
    // is being notified.
    void onActiveSessionEvent(SessionManager& manager, G*, uint32_t) override
    {
        ++m_heard;
        manager.removeEventListener(this);
    }
    int m_heard = 0;
};

// Two events are raised with the leaver ahead of the fixture in the list. The leaver must hear
// one; the fixture must hear both, once each.
TEST_F(SessionManagerTest, AListenerMayLeaveDuringANotificationAndTheOthersStillHearIt)
{
    zvtest::LogCapture log;
    SessionManager& m = addNode();
    Leaver leaver;
    // addNode already registered the fixture. It is taken out and added again so that it stands
    // behind the leaver, where a careless removal would skip it.
    m.removeEventListener(this);
    m.addEventListener(&leaver);
    m.addEventListener(this);
    m.addEventListener(this);
    m.raiseEvent(SessionManager::EventPartyToLobby, nullptr);
    m.raiseEvent(SessionManager::EventPartyToLobby, nullptr);
    EXPECT_EQ(leaver.m_heard, 1);
    // Two events for two raises: a skipped listener would leave 1, and counting the double
    // registration twice would give 4.
    EXPECT_EQ(events(0).size(), 2u);
    // A panic reaches the listeners with the active session.
    m.panic();
    EXPECT_EQ(events(0).back(), SessionManager::EventPanic);
}

// The messaging component of node 1 over the loopback machines: the platform and back end are
// scripted, the sessions are real.
class MessagingOverSessions : public SessionManagerTest {
public:
    // Both installs set global pointers to members of this fixture, so only one such fixture can
    // be active at a time.
    MessagingOverSessions()
    {
        kz::online::VelbyPlatform::install(&m_platform);
        kz::online::GMVWrapper::install(&m_wrapper);
    }
    // Runs before the base destructor takes the managers down, and the platform and wrapper
    // members die in between. The pointers are cleared here so that the later teardown cannot
    // reach destroyed objects.
    ~MessagingOverSessions() override
    {
        kz::online::GMVWrapper::install(nullptr);
        kz::online::VelbyPlatform::install(nullptr);
    }
    // Ties a messaging client to the manager and session client of the same node; node n must
    // already have been added.
    void bind(kz::online::GMVMessagingClient& client, int n)
    {
        client.setSessionManager(&manager(n));
        client.setSessionClient(m_nodes[static_cast<size_t>(n)].m_client.get());
    }

    scriptedplatform::ScriptedPlatform m_platform;
    scriptedplatform::URLWrapper m_wrapper;
};

TEST_F(MessagingOverSessions, AnAcceptedInviteJoinsTheHostsPartySessionAndTheNextMovesUp)
{
    zvtest::LogCapture log;
    addNode();
    addNode();
    // An invite names the host's session at virtual port 2, where a game binds its session listener.
    m_nodes[0].m_client->getGameSettings(G::TypePrivate).m_parameters.at(S::ParameterListeningAddress) =
        "rudp://127.0.0.2:0:2";
    G* hosted = manager(0).hostSessionOfType(G::TypePrivate, false);
    ASSERT_TRUE(joined(hosted)) << log.finish();
    ASSERT_EQ(hosted->getHostAddress().getVirtualPort(), 2);
    // Listening with port 0 leaves the real port open until the host is up, so it is read after
    // the join and then given to node 1.
    const uint16_t port = hosted->getHostAddress().getPort();
    // Every machine runs its game on the same UDP port; node 1 listens on its own address.
    m_nodes[1].m_client->getGameSettings(G::TypePrivate).m_parameters.at(S::ParameterListeningAddress) =
        ("rudp://127.0.0.3:" + std::to_string(port)).c_str();
    m_wrapper.m_principal = 21;
    m_wrapper.m_stations[21] = m_wrapper.urls({"vxudp:/address=127.0.0.3;port=3074"});
    m_wrapper.m_stations[20] = m_wrapper.urls({"vxudp:/address=127.0.0.2;port=3074"});
    m_wrapper.m_stations[30] = m_wrapper.urls({"vxudp:/address=127.0.0.9;port=3074"});

    kz::online::GMVMessagingClient messaging;
    bind(messaging, 1);
    messaging.OnInviteAccepted(20, "first", 41);
    messaging.OnInviteAccepted(30, "second", 42);
    ASSERT_EQ(messaging.getInviteCount(), 2u);

    G* party = messaging.acceptInvite(0);
    ASSERT_NE(party, nullptr);
    ASSERT_TRUE(joined(party)) << log.finish();
    EXPECT_EQ(party, manager(1).getPartySession());
    EXPECT_EQ(manager(1).getPartySession()->getHostAddress().getAddress(), hosted->getHostAddress().getAddress());
    // Accepting takes the invite out of the list, so the one that had index 1 now answers to index
    // 0.
    EXPECT_EQ(messaging.getInviteCount(), 1u);
    EXPECT_STREQ(messaging.getInviteName(0).getData(), "second");
    EXPECT_NE(log.finish().find("Accepting invite 0"), std::string::npos);
}

// Leadership changes twice: node 1, a client in node 0's party, becomes leader and hosts, then
// node 0 is told that it does not lead.
TEST_F(MessagingOverSessions, APartyChangeHostsForTheLeaderAndResetsAHostThatNoLongerLeads)
{
    zvtest::LogCapture log;
    addNode();
    addNode();
    G* hosted = manager(0).hostSessionOfType(G::TypePrivate, false);
    ASSERT_TRUE(joined(hosted)) << log.finish();
    G* member = joinNodeZero(1, G::TypePrivate);
    ASSERT_TRUE(joined(member)) << log.finish();
    ASSERT_FALSE(member->isHost());

    // Node 1 now leads the party: it hosts a party session of its own.
    kz::online::GMVMessagingClient second;
    bind(second, 1);
    // Both messaging clients ask the same installed platform, so the flag is set for the node
    // whose notification comes next.
    m_platform.m_leader = true;
    second.OnPartyMemberChanged();
    G* ownParty = manager(1).getPartySession();
    ASSERT_NE(ownParty, nullptr);
    ASSERT_TRUE(joined(ownParty)) << log.finish();
    EXPECT_TRUE(ownParty->isHost());

    // Node 0 no longer leads: its hosted party session is reset.
    kz::online::GMVMessagingClient first;
    bind(first, 0);
    m_platform.m_leader = false;
    first.OnPartyMemberChanged();
    // The hosted session is reset rather than dropped, so the loop has to run until it reaches
    // StateNone.
    EXPECT_TRUE(m_loop.runUntil([&] { return hosted->getCurrentState()->getIndex() == G::StateNone; }, 20000));
    const std::string text = log.finish();
    EXPECT_NE(text.find("Session State:2"), std::string::npos) << text;
}

TEST_F(MessagingOverSessions, AnInviteDuringAPartyRaceIsRejected)
{
    // Gives the private session a transition straight from Joined to GameStarted, which the test
    // needs to put the party into a race.
    link(m_multiplayer.getMultiplayerSettings().m_privateSession, G::StateJoined, G::StateGameStarted,
         kz::TransitionSettings::TypeLocal);
    zvtest::LogCapture log;
    addNode();
    G* party = manager(0).hostSessionOfType(G::TypePrivate, false);
    ASSERT_TRUE(joined(party)) << log.finish();
    kz::TransitionRequest::Description d;
    d.m_target = G::StateGameStarted;
    ASSERT_TRUE(party->requestTransition(d));
    ASSERT_TRUE(m_loop.runUntil([&] { return party->isStateSet(G::StateGameStarted); }, 20000)) << log.finish();

    // Declared before the messaging client so that it outlives the client that holds it as a
    // listener.
    class Heard : public kz::online::MessagingClient::EventListener {
    public:
        void onMessagingClientEvent(const kz::MessageEvent& event) override { m_types.push_back(event.m_type); }
        std::vector<int> m_types;
    } heard;
    kz::online::GMVMessagingClient messaging;
    bind(messaging, 0);
    messaging.addEventListener(&heard);
    // The inviter has a station, so a missing address cannot be the reason for the rejection.
    m_wrapper.m_stations[20] = m_wrapper.urls({"vxudp:/address=127.0.0.9;port=3074"});
    messaging.OnInviteAccepted(20, "during the race", 7);
    // The rejection is the only event raised, and the invite never enters the list.
    EXPECT_EQ(heard.m_types, std::vector<int>{kz::online::MessagingClient::MessageTypeInviteRejected});
    EXPECT_EQ(messaging.getInviteCount(), 0u);
}

} // namespace
} // namespace sessionmanager
