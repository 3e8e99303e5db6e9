// The engine's web-services client against the HTTP peer: the log-in and the service URLs it
// reads, the URLs derived from the online settings, each request's body and query, the task list
// with its full-list path, and the refusals.

#include "tests/client-sdk/private/hovservices/ServicesTestSupport.h"

#include "kz/base/kzString.h"
#include "kz/online/hovservice/kzImplHovServiceClient.h"

#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "tests/support/LogCapture.h"

#include <functional>
#include <memory>

namespace hovservice_client {

using namespace kz::online;
using hstest::ReceivedRequest;

// Drives implHovServiceClient through whole operations. The fixture serves a configuration whose
// entries point at the peer, scripts answers by path and initialises the client; a test then
// queues work with the Do calls and pumps step() until the callbacks have pushed their lines into
// an Events list. Those lines, the captured log and the requests the peer received are what the
// tests compare. Apart from the log-in, the operations need stored credentials, which come from a
// real log-in or from logInDirectly().
constexpr const char* kLoginPath = "/svc/PublicSignupService.svc/REST/LogInAndGet";
constexpr const char* kPassword = "pa55-Word!";
// The SDK session ticket: base64 with "+" and "/" in it.
constexpr const char* kTicket = "+/8A";
// The token bytes are the ones kTicket spells in base64: 251, 255, 0 split into the six-bit values
// 62, 63, 60, 0, which are "+", "/", "8", "A". Change both together. The account Id reappears in
// the /init/ path the fixture scripts.
constexpr const char* kLoginAnswer =
    R"({"LogInResult": {"Token": [251, 255, 0], "HovAccount": {"Name": "n", "Id": "acc-7"}, "ExpirationDate": "2030"}})";

using Events = std::vector<std::string>;

// Records the outcome first and then runs the optional continuation from inside the callback,
// which lets a test queue another operation while the client is still finishing the log-in.
class LoginCallback : public kzHovServiceTaskLoginCallback {
public:
    LoginCallback(Events& events, std::function<void()> then = {}) : m_events(events), m_then(std::move(then)) {}
    void OnTaskLoginDone(bool ok) override
    {
        m_events.push_back(std::string("login ") + (ok ? "ok" : "failed"));
        if (m_then)
            m_then();
    }
    // Held by reference, so the list must outlive the callback. The fixture's destructor still
    // pumps queued tasks after a test's locals are gone; a test therefore has to wait for its
    // callbacks before it ends.
    Events& m_events;
    std::function<void()> m_then;
};

class AccountCallback : public kzHovServiceTaskGetAccountInfoCallback {
public:
    explicit AccountCallback(Events& events) : m_events(events) {}
    void OnTaskDone(int32_t taskId, bool ok, int32_t code, const std::string&, const std::string& velbyId,
                    const std::string& steamId) override
    {
        char line[128];
        // The code is printed as unsigned hex because values such as 0x81000000 are negative in an
        // int32_t. An empty steamId leaves a trailing space, which the expected strings include.
        std::snprintf(line, sizeof(line), "account %d %s 0x%x %s %s", taskId, ok ? "ok" : "failed",
                      static_cast<unsigned>(code), velbyId.c_str(), steamId.c_str());
        m_events.push_back(line);
    }
    Events& m_events;
};

class LinkCallback : public kzHovServiceTaskLinkSteamIdToVelbyIdCallback {
public:
    explicit LinkCallback(Events& events) : m_events(events) {}
    void OnTaskDone(int32_t taskId, bool ok, int32_t, const std::string&) override
    {
        m_events.push_back("link " + std::to_string(taskId) + (ok ? " ok" : " failed"));
    }
    Events& m_events;
};

class HovServiceClientTest : public hstest::ServicesTest {
protected:
    HovServiceClientTest()
    {
        // The base fixture's facade is released first, since the client under test brings its own
        // at init().
        m_pFacade.reset();
        serve({});
        script(kLoginPath, 200, kLoginAnswer);
        // The path is the InitializeUser URL followed by the account Id from kLoginAnswer, so a
        // different Id there needs a different script here.
        script("/init/acc-7/PC/", 200, "");
        // EXPECT is used because the ASSERT macros return from the enclosing function with a value
        // expression that a constructor does not allow.
        EXPECT_TRUE(m_client.init());
    }
    ~HovServiceClientTest() override
    {
        // What the tests left queued finishes before the client goes.
        for (int round = 0; round < 2000 && m_client.countTasks() > 0; ++round)
            step();
        // Runs while m_config and the base fixture still exist. A test that calls deinit() itself
        // has to call init() again before it ends.
        m_client.deinit();
    }

    void serve(const std::vector<std::pair<std::string, std::string>>& extra)
    {
        // These defaults leave out the link, get and external log-in and log-out URLs, so the
        // client derives them from the log-in URL. A test that wants them configured passes them
        // in extra.
        std::vector<std::pair<std::string, std::string>> entries = {
            {"SandboxUrl", "vxudp:/address=127.0.0.1;port=5000"},
            {"HS_Login_Win32", url(kLoginPath)},
            {"InitializeUser", url("/init/")},
            {"RequestFriends", url("/friends")},
            {"LookupVelbyId", url("/lookup")},
            {"VindleId", "vindle-key"},
            {"VelbyGameCode", "ZRV"},
        };
        entries.insert(entries.end(), extra.begin(), extra.end());
        serveConfig(entries);
    }

    void step()
    {
        // The two calls do different work: dispatch() moves the SDK's jobs on, while update() lets
        // the client report finished tasks and free their slots. The full-list test relies on this
        // by calling dispatch() alone.
        dispatch();
        m_client.update();
        m_clock.advance(10);
        waitForWork();
    }
    // A transfer ends on the HTTP engine's thread and resumes the job that waited for it, which
    // wakes the scheduler: the next pass waits for that (or a short while, when only the SDK's own
    // clock moves things on).
    static void waitForWork() { Vexmar::Scheduler::GetInstance()->WaitForWakeUp(kWorkWaitMs); }
    static constexpr uint32_t kWorkWaitMs = 20;
    // Steps until the events reach the count.
    bool waitFor(const Events& events, std::size_t count, int rounds = 3000)
    {
        // The bound turns a callback that never comes into a failed test instead of a hang: 3000
        // rounds of at most 20 ms waiting is about 60 seconds. If the count is already reached, no
        // step is made.
        for (int round = 0; round < rounds && events.size() < count; ++round)
            step();
        return events.size() >= count;
    }

    // Credentials as a finished log-in leaves them, and the online settings it fetched.
    void logInDirectly(const std::string& loginUrl = "")
    {
        // Nothing is sent to the peer on this path, so a test can count received requests from
        // zero afterwards.
        auto* credentials = new hs::PlayerCredentials(Vexmar::String("rider"), Vexmar::String(kPassword));
        credentials->token = Vexmar::String(kTicket);
        m_client.getFacade()->getAuthenticationClient()->storeCredentials(credentials);
        hs::OnlineSettings::Values values = {{"VindleId", "vindle-key"}, {"LookupVelbyId", url("/lookup")}};
        // An empty argument selects the usual log-in URL; the derivation test passes another one
        // to see how the client builds its service URLs from it.
        values["Login"] = loginUrl.empty() ? url("/svc/PublicSignupService.svc/REST/LogInAndGet") : loginUrl;
        m_client.getFacade()->getOnlineSettings()->replaceValues(values);
    }

    // Declared before m_client, so it is constructed earlier and destroyed later: the client's
    // log-in is refused when no online configuration client exists.
    Vexmar::OnlineConfigClient m_config{Vexmar::String("zorvan-pc_1.0")};
    implHovServiceClient m_client;
};

TEST_F(HovServiceClientTest, ALogInReadsTheServiceUrlsAfterTheCallersCallback)
{
    // Served again before the log-in, because the client reads these four URLs while the log-in
    // completes.
    serve({{"HS_Link_Win32", url("/cfg/link")},
           {"HS_Login_External_Win32", url("/cfg/login")},
           {"HS_Logout_External_Win32", url("/cfg/logout")},
           {"HS_Get_Win32", url("/cfg/get")}});
    Events events;
    // The caller's callback queues the account information at once: its URL is still derived.
    auto* callback = new LoginCallback(events, [&] {
        EXPECT_TRUE(m_client.DoGetAccountInfo(nullptr, new AccountCallback(events)));
    });
    int taskId = 0;
    // Capturing starts ahead of DoLogin, since the line with the user name and the starred
    // password is written during that call or soon after.
    zvtest::LogCapture log;
    ASSERT_TRUE(m_client.DoLogin(&taskId, callback, kz::String("rider"), kz::String(kPassword)));
    EXPECT_EQ(taskId, 1);
    ASSERT_TRUE(waitFor(events, 2));
    const std::string lines = log.finish();
    EXPECT_EQ(events[0], "login ok");
    EXPECT_TRUE(m_client.isLoginDone());
    EXPECT_NE(lines.find("HovServiceClient::login rider ,  pwd: ****\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("HovServiceClient::login push into task list\n"), std::string::npos);
    EXPECT_NE(lines.find("HovServiceClient::login call back success facade connect\n"), std::string::npos);
    EXPECT_NE(lines.find("HovServiceClient::Link url [" + url("/cfg/link") + "]\n"), std::string::npos);
    EXPECT_NE(lines.find("HovServiceClient::Login External url [" + url("/cfg/login") + "]\n"), std::string::npos);
    EXPECT_NE(lines.find("HovServiceClient::Logout External url [" + url("/cfg/logout") + "]\n"), std::string::npos);
    EXPECT_NE(lines.find("HovServiceClient::Get url [" + url("/cfg/get") + "]\n"), std::string::npos);
    // Neither the clear password nor the ticket may turn up anywhere in the captured lines, not
    // just in the log-in line.
    EXPECT_EQ(lines.find(kPassword), std::string::npos) << lines;
    EXPECT_EQ(lines.find("+/8A"), std::string::npos) << lines;

    const std::vector<ReceivedRequest> requests = received();
    // The log-in, the user initialisation and the account request make at least three. The checks
    // look at the first and the last, so requests in between may vary.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, kLoginPath);
    // Derived from the online settings' log-in URL; the ticket's "+" and "/" percent-encoded.
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().path, "/svc/PublicSignupService.svc/REST/Get?vindleId=vindle-key&token=%2B%2F8A");
    // No answer is scripted for the derived path, so this task fails. What matters is the URL it
    // used: the callback ran before the configured ones were read.
    EXPECT_EQ(events[1].rfind("account 2 failed", 0), 0u) << events[1];

    // From now on the configuration's URLs serve.
    script("/cfg/get", 200, R"({"GetResult": {"Id": "acc-7", "ExternalAccounts": [{"ExternalAccountType": 11, "Id": "765"}]}})");
    ASSERT_TRUE(m_client.DoGetAccountInfo(&taskId, new AccountCallback(events)));
    EXPECT_EQ(taskId, 3);
    ASSERT_TRUE(waitFor(events, 3));
    // "765" is the Id of the external account with type 11, the same type number the look-up test
    // passes for steam.
    EXPECT_EQ(events[2], "account 3 ok 0x81000000 acc-7 765");
    EXPECT_EQ(received().back().path, "/cfg/get?vindleId=vindle-key&token=%2B%2F8A");
}

TEST_F(HovServiceClientTest, EachLogInSendsItsOwnNameAndPassword)
{
    Events events;
    ASSERT_TRUE(m_client.DoLogin(nullptr, new LoginCallback(events), kz::String("rider"), kz::String(kPassword)));
    ASSERT_TRUE(waitFor(events, 1));
    ASSERT_TRUE(m_client.DoLogin(nullptr, new LoginCallback(events), kz::String("other"), kz::String("second-pw")));
    ASSERT_TRUE(waitFor(events, 2));
    std::vector<std::string> users;
    // Gathers names and passwords from all requests in the order received. With two log-ins the
    // list is rider, its password, other, second-pw; checking both ends shows that the second
    // log-in did not reuse the first one's credentials.
    for (const ReceivedRequest& request : received())
        for (const auto& [name, value] : request.json)
            if (name == "userName" || name == "password")
                users.push_back(value);
    ASSERT_GE(users.size(), 4u);
    EXPECT_EQ(users[0], "rider");
    EXPECT_EQ(users[1], kPassword);
    EXPECT_EQ(users.back(), "second-pw");
    EXPECT_EQ(users[users.size() - 2], "other");
}

TEST_F(HovServiceClientTest, ServiceUrlsAreDerivedFromTheLogInUrl)
{
    logInDirectly();
    // The log-in URL is cut in front of its service name:
    // ".../svc/PublicSignupService.svc/REST/LogInAndGet" leaves ".../svc/", and each operation's
    // service path is appended to that.
    const std::string base = url("/svc/");
    EXPECT_EQ(m_client.resolveUrl(implHovServiceClient::UrlLink), base + "PublicSignupService.svc/REST/Link");
    EXPECT_EQ(m_client.resolveUrl(implHovServiceClient::UrlLoginExternal), base + "PublicOnlineUserService.svc/REST/LogIn");
    EXPECT_EQ(m_client.resolveUrl(implHovServiceClient::UrlLogoutExternal), base + "PublicOnlineUserService.svc/REST/LogOut");
    EXPECT_EQ(m_client.resolveUrl(implHovServiceClient::UrlGet), base + "PublicSignupService.svc/REST/Get");
    // Without the marker the whole log-in URL is kept.
    logInDirectly(url("/plain/"));
    // The same URL kind gave another result above, so a derived URL follows the current online
    // settings and is not kept from the earlier call.
    EXPECT_EQ(m_client.resolveUrl(implHovServiceClient::UrlGet), url("/plain/PublicSignupService.svc/REST/Get"));
}

TEST_F(HovServiceClientTest, EachRequestCarriesItsBody)
{
    logInDirectly();
    Events events;
    const int32_t steam = 11;
    const std::vector<std::string> ids = {"7656", "7657"};
    // The number and the ticket text travel as one string joined by a bar, "480|0A1BFF". The
    // base64 arguments below go out as byte arrays instead: "AQID" as [1,2,3] and "/w==" as [255].
    ASSERT_TRUE(m_client.DoLoginWithSteam(nullptr, nullptr, 0, 480, "0A1BFF"));
    ASSERT_TRUE(m_client.DoLinkSteamIdToVelbyId(nullptr, new LinkCallback(events), "AQID"));
    ASSERT_TRUE(m_client.DoLogoutWithSteam(nullptr, nullptr, "/w=="));
    ASSERT_TRUE(m_client.DoGetVelbyPlayerIdByExternalId(nullptr, nullptr, &steam, &ids));
    ASSERT_TRUE(waitFor(events, 1));
    // Just the link request has a callback to wait for, so these extra passes give the other three
    // time to reach the peer.
    for (int round = 0; round < 50; ++round)
        step();

    std::vector<ReceivedRequest> requests = received();
    ASSERT_EQ(requests.size(), 4u);
    // Several requests can be under way at once, so their arrival order is not fixed. Sorting by
    // path pairs them with the expected table, which must itself stay in path order.
    std::sort(requests.begin(), requests.end(), [](const ReceivedRequest& a, const ReceivedRequest& b) { return a.path < b.path; });
    const struct {
        const char* m_path;
        std::vector<std::pair<std::string, std::string>> m_json;
    } expected[] = {
        {"/lookup", {{"vindleId", "vindle-key"}, {"token", "[251,255,0]"}, {"externalAccountType", "11"},
                     {"externalAccountIds", "[\"7656\",\"7657\"]"}}},
        {"/svc/PublicOnlineUserService.svc/REST/LogIn",
         {{"vindleId", "vindle-key"}, {"externalAccountType", "11"}, {"externalAccountTicket", "480|0A1BFF"}}},
        {"/svc/PublicOnlineUserService.svc/REST/LogOut", {{"vindleId", "vindle-key"}, {"token", "[255]"}}},
        {"/svc/PublicSignupService.svc/REST/Link",
         {{"vindleId", "vindle-key"}, {"hovAccountToken", "[251,255,0]"}, {"externalAccountUserToken", "[1,2,3]"}}},
    };
    // The size check above keeps the index inside the four-row table. The look-up and the link
    // carry the stored ticket, while the log-out carries the token it was given.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].path, expected[i].m_path);
        EXPECT_EQ(requests[i].json, expected[i].m_json) << requests[i].path;
    }
}

TEST_F(HovServiceClientTest, TheFiftyFirstTaskRunsOnTheCallerAndReturnsItsId)
{
    logInDirectly();
    script("/svc/PublicSignupService.svc/REST/Get", 200, R"({"GetResult": {"Id": "acc-7"}})");
    Events events;
    // Fifty queued requests, never polled, fill the list (the SDK lets four of them run at once).
    for (int i = 0; i < implHovServiceClient::kTaskSlots; ++i)
        ASSERT_TRUE(m_client.DoLogoutWithSteam(nullptr, nullptr, "AQID"));
    EXPECT_EQ(m_client.countTasks(), implHovServiceClient::kTaskSlots);
    // Without update() the finished transfers stay in the list, so it is still full when the next
    // operation arrives.
    for (int round = 0; round < 100; ++round) {
        dispatch();
        waitForWork();
    }
    int taskId = 0;
    ASSERT_TRUE(m_client.DoGetAccountInfo(&taskId, new AccountCallback(events)));
    // Tasks that run on the caller draw from the same id sequence as listed ones: fifty log-outs,
    // then 51.
    EXPECT_EQ(taskId, 51);
    // Its callback has run before the call returned.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "account 51 ok 0x81000000 acc-7 ");
    // The fifty listed tasks report on the following passes.
    for (int round = 0; round < 400 && m_client.countTasks() > 0; ++round)
        step();
    EXPECT_EQ(m_client.countTasks(), 0);
    ASSERT_TRUE(m_client.DoGetAccountInfo(&taskId, new AccountCallback(events)));
    // Freed slots do not bring old ids back; the sequence goes on at 52. With room in the list
    // again, this callback comes through the normal passes.
    EXPECT_EQ(taskId, 52);
    ASSERT_TRUE(waitFor(events, 2));
    EXPECT_EQ(events[1], "account 52 ok 0x81000000 acc-7 ");
}

TEST_F(HovServiceClientTest, RefusedOperationsSendNothingAndLeaveTheCallbackWithTheCaller)
{
    Events events;
    const int32_t steam = 11;
    const std::vector<std::string> ids = {"1"};
    // Ownership stays in the unique_ptr throughout. If a refused call deleted the callback, the
    // second round would use a dead object and the pointer would be freed twice.
    auto callback = std::make_unique<LinkCallback>(events);
    const auto refusedAll = [&] {
        // The -1 is a marker: it must survive all five refusals, which shows that a refused
        // operation does not write a task id.
        int taskId = -1;
        EXPECT_FALSE(m_client.DoLinkSteamIdToVelbyId(&taskId, callback.get(), "AQID"));
        EXPECT_FALSE(m_client.DoLogoutWithSteam(&taskId, callback.get(), "AQID"));
        EXPECT_FALSE(m_client.DoLoginWithSteam(&taskId, nullptr, 1, 480, "00"));
        EXPECT_FALSE(m_client.DoGetAccountInfo(&taskId, nullptr));
        EXPECT_FALSE(m_client.DoGetVelbyPlayerIdByExternalId(&taskId, nullptr, &steam, &ids));
        EXPECT_EQ(taskId, -1);
    };
    // Not logged in.
    EXPECT_FALSE(m_client.isLoggedIn());
    refusedAll();
    logInDirectly();
    EXPECT_TRUE(m_client.isLoggedIn());
    // A look-up needs its type and its list.
    EXPECT_FALSE(m_client.DoGetVelbyPlayerIdByExternalId(nullptr, nullptr, nullptr, &ids));
    EXPECT_FALSE(m_client.DoGetVelbyPlayerIdByExternalId(nullptr, nullptr, &steam, nullptr));
    // Without a facade everything is refused, the log-in too.
    m_client.deinit();
    EXPECT_FALSE(m_client.isLoggedIn());
    // The same five calls are refused again, this time after deinit() has taken away the facade
    // and with it the logged-in state.
    refusedAll();
    EXPECT_FALSE(m_client.DoLogin(nullptr, nullptr, kz::String("rider"), kz::String(kPassword)));
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(events.empty());
    // Sets the client up again so that the fixture's destructor finds an initialised one to pump
    // and shut down.
    EXPECT_TRUE(m_client.init());
}

// Written without the fixture, whose m_config would provide the online configuration that has to
// be absent here. The inner scope ends the client's life before the last check, showing that
// getInstance() follows construction and destruction, not init() and deinit().
TEST(HovServiceClientInstanceTest, TheLogInNeedsAFacadeAndAnOnlineConfiguration)
{
    hstest::DispatchingSdk sdk;
    EXPECT_EQ(implHovServiceClient::getInstance(), nullptr);
    {
        implHovServiceClient client;
        EXPECT_EQ(implHovServiceClient::getInstance(), &client);
        EXPECT_EQ(client.getKind(), OnlineClient::DescHovService);
        // Before init: no facade.
        EXPECT_FALSE(client.DoLogin(nullptr, nullptr, kz::String("rider"), kz::String(kPassword)));
        zvtest::LogCapture log;
        ASSERT_TRUE(client.init());
        EXPECT_NE(log.finish().find("implHovServiceClient Initialize Complete\n"), std::string::npos);
        // No online configuration client in this process.
        ASSERT_EQ(Vexmar::OnlineConfigClient::GetInstance(), nullptr);
        // The facade exists by now, so the missing configuration client alone accounts for this
        // refusal, unlike the one before init().
        EXPECT_FALSE(client.DoLogin(nullptr, nullptr, kz::String("rider"), kz::String(kPassword)));
        zvtest::LogCapture shutdown;
        client.deinit();
        EXPECT_NE(shutdown.finish().find("implHovServiceClient Shutdown Complete\n"), std::string::npos);
    }
    EXPECT_EQ(implHovServiceClient::getInstance(), nullptr);
}

} // namespace hovservice_client
