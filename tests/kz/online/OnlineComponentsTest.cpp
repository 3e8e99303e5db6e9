/*
 * Checks how the online subsystem turns configuration sections into components and takes them
 * through their states. Sections written by the fixture's helpers are loaded and handed to
 * configure, which creates the active kinds; init then runs them by Order, and connecting,
 * disconnecting and uninitialising follow. Probe components stand in for the real ones and note
 * each init in one shared list, which has to be cleared between runs. The last two tests use no
 * probes: they drive the arbitration client's request by hand and check what the start-up registry
 * creates.
 */
#include "kz/online/kzGMVSessionClient.h"
#include "kz/online/kzXBoxArbitrationClient.h"
#include "kz/online/kzXBoxOnlineSubSystem.h"
#include "tests/kz/online/OnlineFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace onlinetest {
namespace {

using kz::online::ClientOnlineSubSystem;
using kz::online::OnlineClient;
using kz::online::OnlineSubSystem;
using kz::online::XBoxOnlineSubSystem;

// Walks the kinds upwards, so the result is sorted by kind and says nothing about the order of
// creation or of init.
std::vector<int> createdKinds(const ClientOnlineSubSystem& online)
{
    std::vector<int> kinds;
    for (int32_t kind = 0; kind < OnlineClient::DescCount; ++kind)
        if (online.get(kind) != nullptr)
            kinds.push_back(kind);
    return kinds;
}

// The System is built before the probes and destroyed after them, so the start-up components are
// registered again while it still exists.
class OnlineComponentsTest : public testing::Test {
protected:
    SystemScope m_system;
    ProbeRegistration m_probes;
};

TEST_F(OnlineComponentsTest, ActiveSectionsCreateTheirKindsAndInitialiseThemInOrder)
{
    // Every kind's section, in the element names the configuration uses.
    const char* const kElements[] = {"none",      "systeminfo",     "session",   "matchmaking", "ranking",
                                     "arbitration", "stats",        "presence",  "friends",     "messaging",
                                     "contentsharing", "voicechat", "natresolver", "qos",       "reserved",
                                     "gamertagcache", "youtube",    "hovservice"};
    std::string everyKind;
    for (int kind = 0; kind < OnlineClient::DescCount; ++kind) {
        // Order is 17 minus the kind, so the positions run against the kinds: 12 gets 5, 9 gets 8,
        // 5 gets 12, 3 gets 14 and 2 gets 15. Init therefore has to run 12, 9, 5, 3, 2, which a
        // walk by kind would not give.
        const bool active = kind == 2 || kind == 3 || kind == 5 || kind == 9 || kind == 12;
        everyKind += section(kElements[kind], active ? "yes" : "no", OnlineClient::DescCount - 1 - kind);
    }
    struct Case {
        const char* what;
        std::string sections;
        // Listed by ascending kind, as createdKinds returns them.
        std::vector<int> created;
        // Listed in the order init ran. A kind in the created list but not here exists without
        // having been initialised: with session (2) and messaging (9) both at Order 1, only 2 is
        // run, after ranking (4) at Order 0.
        std::vector<int> initialised;
    };
    const Case cases[] = {
        {"18 sections, five active, initialised by Order", everyKind, {2, 3, 5, 9, 12}, {12, 9, 5, 3, 2}},
        {"a duplicate Order keeps the lower kind",
         section("session", "yes", 1) + section("messaging", "yes", 1) + section("ranking", "yes", 0), {2, 4, 9},
         {4, 2}},
        {"Active is compared exactly", section("session", "Yes", 0) + section("qos", "YES", 1), {}, {}},
        {"Order 0 is a position", section("qos", "yes", 0), {13}, {13}},
        {"Linking 2 creates nothing", section("stats", "yes", 0, 2) + section("friends", "yes", 1, 1), {8}, {8}},
        {"section names in any case", section("NATResolver", "yes", 1) + section("QoS", "yes", 0), {12, 13}, {13, 12}},
        {"an Order past 17 is created but not initialised", section("presence", "yes", 18), {7}, {}},
        {"no section, no component", "", {}, {}},
    };
    for (const Case& c : cases) {
        // The list is a static shared by the probes, so what an earlier case left has to go first.
        initialised().clear();
        zvtest::LogCapture quiet;
        XBoxOnlineSubSystem online;
        configure(online, components(c.sections));
        EXPECT_EQ(createdKinds(online), c.created) << c.what;
        // Init succeeds even when a created component has no usable position or when there is no
        // component at all.
        EXPECT_TRUE(online.init()) << c.what;
        EXPECT_EQ(initialised(), c.initialised) << c.what;
        for (int kind : c.initialised)
            EXPECT_EQ(online.get(kind)->getState(), OnlineClient::StateInitialized) << c.what << " kind " << kind;
        online.uninit();
    }
}

// Both sections ask for Order 1, so the lower kind, the session, holds the position and messaging
// is created without one.
TEST_F(OnlineComponentsTest, UninitialisingLeavesTheKindThatLostItsOrderCreatedAndUntouched)
{
    zvtest::LogCapture quiet;
    XBoxOnlineSubSystem online;
    configure(online, components(section("session", "yes", 1) + section("messaging", "yes", 1)));
    ASSERT_TRUE(online.init());
    online.uninitComponents(&ClientOnlineSubSystem::getConfigName);
    ASSERT_NE(online.get(OnlineClient::DescMessaging), nullptr);
    // StateNone alone would not tell "never initialised" from "uninitialised again". The list of
    // inits at the end settles it, since it names the session alone.
    EXPECT_EQ(online.get(OnlineClient::DescMessaging)->getState(), OnlineClient::StateNone);
    EXPECT_EQ(online.get(OnlineClient::DescSession)->getState(), OnlineClient::StateNone);
    EXPECT_EQ(initialised(), std::vector<int>{OnlineClient::DescSession});
}

// Initialises one session component directly, not through the subsystem's init, so that its own
// return value, state, timer and error can be read. Each case has a fresh subsystem.
TEST_F(OnlineComponentsTest, FlagsAndTimeoutOfASectionDriveInit)
{
    const std::string pollable = "<flags pollable=\"1\"/>";
    const std::string connectOnInit = "<flags connectoninit=\"1\"/>";
    struct Case {
        const char* what;
        std::string inner;
        const char* timeout;
        // Whether the subsystem is put online before the component's init.
        bool online;
        // Chooses the subsystem class. The offline connect is accepted by XBoxOnlineSubSystem,
        // which leaves the component waiting, and refused by the plain ClientOnlineSubSystem,
        // which makes init fail.
        bool xbox;
        int state;
        bool pending;
        // Compared only when a timer is pending. A negative Timeout is raised to 0, so -5 gives
        // period 0 while 250 stays 250.
        uint32_t period;
        // The expected return value of init, which also decides the expected error: ErrorNone for
        // true, ErrorNetwork for false.
        bool result;
    };
    const Case cases[] = {
        {"Pollable with Timeout -5 runs at 0", pollable, "-5", false, true, OnlineClient::StateInitialized, true, 0,
         true},
        {"Pollable with Timeout 250", pollable, "250", false, true, OnlineClient::StateInitialized, true, 250, true},
        {"no flags: no timer", "", "250", false, true, OnlineClient::StateInitialized, false, 0, true},
        {"ConnectOnInit while online connects", connectOnInit, "0", true, true, OnlineClient::StateConnected, false, 0,
         true},
        {"ConnectOnInit offline waits", connectOnInit, "0", false, true, OnlineClient::StateConnecting, false, 0, true},
        {"ConnectOnInit refused by the subsystem", connectOnInit, "0", false, false, OnlineClient::StateConnecting,
         false, 0, false},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture log;
        std::unique_ptr<ClientOnlineSubSystem> online(c.xbox ? new XBoxOnlineSubSystem() : new ClientOnlineSubSystem());
        const std::string text = "<session name=\"Session\" active=\"yes\" order=\"0\" timeout=\"" +
                                 std::string(c.timeout) + "\">" + c.inner + "</session>\n";
        configure(*online, components(text));
        OnlineClient* session = online->get(OnlineClient::DescSession);
        ASSERT_NE(session, nullptr) << c.what;
        // Has to come before init, because ConnectOnInit goes by the subsystem's state at that
        // moment: online it ends in StateConnected, offline in StateConnecting.
        if (c.online)
            online->setState(OnlineSubSystem::StateOnline);
        EXPECT_EQ(session->init(), c.result) << c.what;
        EXPECT_EQ(session->getState(), c.state) << c.what;
        EXPECT_EQ(session->isPending(), c.pending) << c.what;
        if (c.pending) {
            EXPECT_EQ(session->getPeriod(), c.period) << c.what;
            EXPECT_EQ(session->getType(), kz::system::SoftwareTimer::TypePeriodic) << c.what;
        }
        EXPECT_EQ(session->getError(), c.result ? OnlineClient::ErrorNone : OnlineClient::ErrorNetwork) << c.what;

        // A second init changes nothing.
        const int state = session->getState();
        // True even after a refused first init: the component is then in StateConnecting, which
        // already counts as initialised, so the call neither retries nor changes the state.
        EXPECT_TRUE(session->init()) << c.what;
        EXPECT_EQ(session->getState(), state) << c.what;
        const std::string text2 = log.finish();
        // The capture spans both inits, and only the second may write this line.
        EXPECT_EQ(zvtest::countInLog(text2, "Already initialized\n"), 1) << c.what << text2;
        if (!c.result) {
            EXPECT_NE(text2.find("Error 'ErrorNetwork' occured"), std::string::npos) << text2;
        }
        session->uninit();
        // Uninit also has to stop the periodic timer of the Pollable cases.
        EXPECT_FALSE(session->isPending()) << c.what;
    }
}

// Only the session has ConnectOnInit. While offline it waits in StateConnecting, and connectAll
// later takes it and the ranking component, which never asked to connect, to StateConnected.
TEST_F(OnlineComponentsTest, AWaitingComponentConnectsWithTheOthers)
{
    zvtest::LogCapture quiet;
    XBoxOnlineSubSystem online;
    configure(online, components(section("session", "yes", 0, 1, "<flags connectoninit=\"1\"/>") +
                                 section("ranking", "yes", 1)));
    ASSERT_TRUE(online.init());
    // A component that is still waiting does not keep the subsystem from being inited.
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateInited);
    EXPECT_EQ(online.get(OnlineClient::DescSession)->getState(), OnlineClient::StateConnecting);
    online.connectAll();
    EXPECT_EQ(online.get(OnlineClient::DescSession)->getState(), OnlineClient::StateConnected);
    EXPECT_EQ(online.get(OnlineClient::DescRanking)->getState(), OnlineClient::StateConnected);
    online.disconnectAll();
    // Disconnecting goes back to StateInitialized, not to the waiting state the session had before
    // connectAll.
    EXPECT_EQ(online.get(OnlineClient::DescSession)->getState(), OnlineClient::StateInitialized);
}

// Uses the plain subsystem, which refuses to connect, so the log shows a failing component from
// start to end: the component reports its error first, then the subsystem names the component that
// failed.
TEST_F(OnlineComponentsTest, TheComponentLogsItsInitialisationUnderItsName)
{
    zvtest::LogCapture log;
    {
        ClientOnlineSubSystem online;
        configure(online, components(section("session", "yes", 0, 1, "<flags connectoninit=\"1\"/>")));
        // One component's failure is logged but does not fail the subsystem's init.
        EXPECT_TRUE(online.init());
    }
    // The inner block has ended, so the subsystem is destroyed before the capture is read.
    zvtest::expectInOrder(log.finish(), {"Initializing online client components!\n",
                                         "Initializing component 'session'\n", "Error 'ErrorNetwork' occured\n",
                                         "Failed to initialize component 'session'\n"});
}

} // namespace
} // namespace onlinetest

namespace {

using kz::online::ArbitrationClient;
using kz::online::XBoxArbitrationClient;

// Runs a request through the client's own processor by hand, once to success and once to failure,
// and checks the line logged and the flag kept for each outcome.
TEST(ArbitrationClient, TheRegistrationHooksLogAndRecord)
{
    struct Case {
        const char* what;
        bool succeed;
        const char* line;
        bool registered;
    };
    const Case cases[] = {
        {"finished", true, "Arbitration registration successful!\n", true},
        {"failed", false, "Arbitration registration failed!\n", false},
    };
    for (const Case& c : cases) {
        XBoxArbitrationClient client;
        // Without a session nothing is registered, so the request below has to be allocated by the
        // test.
        EXPECT_FALSE(client.registerSession(nullptr)) << c.what;
        auto& processor = client.getProcessor();
        kz::system::XBoxAsyncRequest* request = processor.allocRequest(1, 0);
        // Started after registerSession, so that anything the refused call logs stays out of the
        // count.
        zvtest::LogCapture log;
        // The platform's registration request would run like this one.
        processor.activateRequest(request);
        request->setState(kz::AsyncRequest::StateRunning);
        if (c.succeed)
            request->end();
        else
            request->fail(1);
        // The request is settled by end or fail first, and the processor is polled before the log
        // and the flag are read.
        processor.poll(0);
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, c.line), 1) << c.what << text;
        EXPECT_EQ(client.isRegistered(), c.registered) << c.what;
        // Disconnecting drops the registration. In the failed case the flag was false already and
        // must stay so.
        client.disconnect();
        EXPECT_FALSE(client.isRegistered()) << c.what;
    }
}

// Checks that the registry hands out one instance per component: a second create returns the first
// object, and getInstance gives the same pointer until it is deleted.
TEST(ArbitrationClient, StartUpRegistersTheOneArbitrationComponent)
{
    // The entries checked here are the start-up ones. Tests with probes replace them for a while
    // and call this function again when they finish, so it has to bear repeated calls.
    EXPECT_TRUE(kz::online::registerOnlineComponents());
    const auto* entry = kz::online::OnlineClientRegistry::getEntry(kz::online::OnlineClient::DescArbitration);
    ASSERT_NE(entry, nullptr);
    kz::online::OnlineClient* first = kz::online::OnlineClientRegistry::create(kz::online::OnlineClient::DescArbitration);
    ASSERT_NE(dynamic_cast<XBoxArbitrationClient*>(first), nullptr);
    EXPECT_EQ(kz::online::OnlineClientRegistry::create(kz::online::OnlineClient::DescArbitration), first);
    EXPECT_EQ(ArbitrationClient::getInstance(), first);
    // The test owns what create returned. Both creates gave the same pointer, so it is deleted
    // once, and the instance pointer must then be null.
    delete first;
    EXPECT_EQ(ArbitrationClient::getInstance(), nullptr);
    // Kinds 0, 1, 10, 16 and 17 lie in the valid range but create nothing here. 18 is one past the
    // last kind and must give null as well.
    for (int32_t kind : {0, 1, 10, 16, 17, 18})
        EXPECT_EQ(kz::online::OnlineClientRegistry::create(kind), nullptr) << kind;
    // The session component is the back end's, one instance.
    kz::online::OnlineClient* session = kz::online::OnlineClientRegistry::create(kz::online::OnlineClient::DescSession);
    ASSERT_NE(dynamic_cast<kz::online::GMVSessionClient*>(session), nullptr);
    EXPECT_EQ(kz::online::OnlineClientRegistry::create(kz::online::OnlineClient::DescSession), session);
    EXPECT_EQ(kz::online::SessionClient::getInstance(), session);
    delete session;
    EXPECT_EQ(kz::online::SessionClient::getInstance(), nullptr);
}

} // namespace
