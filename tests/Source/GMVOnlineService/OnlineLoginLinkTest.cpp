// The Steam account link that follows the log-in, run on the engine's web-services client against
// the HTTP peer with a Steam stand-in: every branch of the chain, where it stops and what it logs,
// the Steam session token given back on each path after the Steam log-in, and neither the
// password nor a token nor the Steam ticket in any log line. And the friend invitation's look-up
// of a Steam friend's platform account on the same client.

#include "tests/client-sdk/private/hovservices/ServicesTestSupport.h"

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/tOnlineLogin.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/multiplayer/tMPMessages.h"
#include "Source/tGameBase.h"
#include "kz/base/kzString.h"
#include "kz/online/hovservice/kzImplHovServiceClient.h"

#include "tests/Source/Velby/PlatformsPresent.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace online_login_link_test {

using hstest::ReceivedRequest;

constexpr const char* kLoginPath = "/svc/PublicSignupService.svc/REST/LogInAndGet";
constexpr const char* kGetPath = "/svc/PublicSignupService.svc/REST/Get";
constexpr const char* kSteamLoginPath = "/svc/PublicOnlineUserService.svc/REST/LogIn";
constexpr const char* kSteamLogoutPath = "/svc/PublicOnlineUserService.svc/REST/LogOut";
constexpr const char* kLinkPath = "/svc/PublicSignupService.svc/REST/Link";
constexpr const char* kLookupPath = "/lookup";
constexpr const char* kPassword = "pa55-Word!";
// The web-services session's token as the log-in answers it, and as base64.
constexpr const char* kLoginAnswer =
    R"({"LogInResult": {"Token": [251, 255, 0], "HovAccount": {"Name": "rider", "Id": "acc-7"}, "ExpirationDate": "2030"}})";
constexpr const char* kSessionToken = "+/8A";
// The Steam log-in's token: bytes 1 2 3 255, "AQID/w==" as the game keeps it.
constexpr const char* kSteamToken = "AQID/w==";
constexpr const char* kSteamTokenBytes = "[1,2,3,255]";
constexpr uint64_t kOwnSteamId = 76561198000000042ull;
constexpr const char* kOwnSteamIdText = "76561198000000042";
const uint8_t kTicket[] = {0x0A, 0x1B, 0xFF, 0x00, 0x7C};
constexpr const char* kTicketText = "0A1BFF007C";

// Steam and the platform as the link sees them; the boxes and look-ups it asks for, in order.
class SteamStandIn : public OnlineLogin::Joins {
public:
    bool isSteamInitialised() override { return m_initialised; }
    uint64_t getSteamId() override { return kOwnSteamId; }
    kz::String getSteamPersonaName() override { return kz::String("SteamRider"); }
    uint32_t getSteamAppId() override { return 480; }
    uint32_t getSteamAuthSessionTicket(uint8_t* buffer, uint32_t capacity, uint32_t& length) override
    {
        // The buffer comes zeroed.
        for (uint32_t i = 0; i < capacity; ++i)
            if (buffer[i] != 0)
                m_events.push_back("dirty ticket buffer");
        length = m_ticketLength;
        for (uint32_t i = 0; i < length; ++i)
            buffer[i] = kTicket[i];
        return 0xABCD;
    }
    kz::String getPlatformUserName() override { return kz::String("rider"); }
    bool isPlatformFriend(const kz::String& accountId) override { return kz::String("acc-friend") == accountId; }
    void showLinkConfirmBox(const kz::String& platformName, const kz::String& personaName) override
    {
        m_events.push_back(std::string("confirm ") + platformName.getData() + " " + personaName.getData());
    }
    void showDifferentLinkBox(int32_t which, const kz::String& platformName, const kz::String& personaName) override
    {
        m_events.push_back("different " + std::to_string(which) + " " + platformName.getData() + " " +
                           personaName.getData());
    }
    void getSteamFriendsVelbyInfo() override { m_events.push_back("friends look-up"); }
    void enableSteamOperation(bool enable) override { m_events.push_back(enable ? "steam on" : "steam off"); }

    bool m_initialised = true;
    uint32_t m_ticketLength = sizeof(kTicket);
    std::vector<std::string> m_events;
};

// The web-services client, refusing the one call a test names as a client without a session would.
class ChainRefusingClient : public kz::online::implHovServiceClient {
public:
    bool DoGetAccountInfo(int* outTaskId, kz::online::kzHovServiceTaskGetAccountInfoCallback* callback) override
    {
        return m_refused != "GetAccountInfo" && implHovServiceClient::DoGetAccountInfo(outTaskId, callback);
    }
    bool DoLoginWithSteam(int* outTaskId, kz::online::kzHovServiceTaskLoginWithSteamCallback* callback,
                          uint32_t ticketHandle, uint32_t appId, const std::string& ticketHex) override
    {
        return m_refused != "LoginWithSteam" &&
               implHovServiceClient::DoLoginWithSteam(outTaskId, callback, ticketHandle, appId, ticketHex);
    }
    bool DoLinkSteamIdToVelbyId(int* outTaskId, kz::online::kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                                const std::string& steamSessionToken) override
    {
        return m_refused != "Link" &&
               implHovServiceClient::DoLinkSteamIdToVelbyId(outTaskId, callback, steamSessionToken);
    }

    std::string m_refused;
};

class OnlineLoginLink : public hstest::ServicesTest {
protected:
    OnlineLoginLink()
    {
        m_pFacade.reset();
        resetPeer();
        EXPECT_TRUE(m_client.init());
        OnlineLogin::setJoins(&m_steam);
        OnlineLogin::setHovServiceClient(&m_client);
    }
    ~OnlineLoginLink() override
    {
        settle();
        OnlineLogin::setHovServiceClient(nullptr);
        OnlineLogin::setJoins(nullptr);
        m_client.deinit();
    }

    // The peer forgets its requests and answers the configuration and the log-in again.
    static void resetPeer()
    {
        vxhttp::FixturePeer::Get().Control("/_fixture/reset");
        hstest::ServicesTest::serveConfig({
            {"SandboxUrl", "vxudp:/address=127.0.0.1;port=5000"},
            {"HS_Login_Win32", url(kLoginPath)},
            {"InitializeUser", url("/init/")},
            {"VindleId", "vindle-key"},
            {"LookupVelbyId", url(kLookupPath)},
        });
        script(kLoginPath, 200, kLoginAnswer);
        script("/init/acc-7/PC/", 200, "");
    }

    // Runs the client until no task is left: each completion queues the chain's next step before
    // its task goes.
    void settle()
    {
        for (int round = 0; round < 3000 && m_client.countTasks() > 0; ++round) {
            dispatch();
            m_client.update();
            m_clock.advance(10);
            Vexmar::Scheduler::GetInstance()->WaitForWakeUp(20);
        }
        EXPECT_EQ(m_client.countTasks(), 0);
    }

    // The log-in's texts are kept, and the completion (no back end in this test) starts the link.
    std::string startLink()
    {
        zvtest::LogCapture log;
        OnlineLogin::Login(kz::String("rider"), kz::String(kPassword));
        OnlineLogin::OnLoginComplete();
        settle();
        return log.finish();
    }
    std::string answerYes()
    {
        zvtest::LogCapture log;
        EXPECT_EQ(OnlineLogin::answerLinkDialog(0, 0), 0);
        settle();
        return log.finish();
    }

    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        for (const ReceivedRequest& request : received())
            out.push_back(request.path.substr(0, request.path.find('?')));
        return out;
    }
    std::string jsonOf(const char* path, const char* member)
    {
        for (const ReceivedRequest& request : received())
            if (request.path == path)
                for (const auto& [name, value] : request.json)
                    if (name == member)
                        return value;
        return "(none)";
    }
    static void expectNoSecret(const std::string& lines)
    {
        for (const char* secret : {kPassword, kSessionToken, kSteamToken, kTicketText, "251,255,0", "1,2,3,255"})
            EXPECT_EQ(lines.find(secret), std::string::npos) << secret << "\n" << lines;
    }

    Vexmar::OnlineConfigClient m_config{Vexmar::String("zorvan-pc_1.0")};
    ChainRefusingClient m_client;
    SteamStandIn m_steam;
};

TEST_F(OnlineLoginLink, TheAccountInformationDecidesWhetherTheLinkIsDoneRefusedOrAsked)
{
    const struct {
        const char* m_name;
        int m_status;
        const char* m_answer;
        std::vector<const char*> m_lines;
        std::vector<std::string> m_events;
    } cases[] = {
        {"linked to this Steam account",
         200,
         R"({"GetResult": {"Id": "acc-7", "ExternalAccounts": [{"ExternalAccountType": 11, "Id": "76561198000000042"}]}})",
         {"=====Hovservice DoLogin OnTaskLoginDone success", "=====Hovservice GetAccountInfo success",
          "*=Hovservice Silent Link Done !\n"},
         {"friends look-up"}},
        {"linked to another Steam account",
         200,
         R"({"GetResult": {"Id": "acc-7", "ExternalAccounts": [{"ExternalAccountType": 11, "Id": "999"}]}})",
         {"=====Hovservice GetAccountInfo success",
          "*=Hovservice Silent Link Stop because Velbyer Id[acc-7] already link with Stream Id[999]\n"},
         {"different 1 rider SteamRider"}},
        {"not linked",
         200,
         R"({"GetResult": {"Id": "acc-7"}})",
         {"=====Hovservice GetAccountInfo success"},
         {"confirm rider SteamRider"}},
        {"failed",
         500,
         R"({"ErrorNumber": 3})",
         {"=====Hovservice GetAccountInfo failed", "*=Hovservice Silent Link Stop because GetAccountInfo failed\n"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_name);
        resetPeer();
        script(kGetPath, c.m_status, c.m_answer);
        m_steam.m_events.clear();
        const std::string lines = startLink();
        zvtest::expectInOrder(lines, c.m_lines);
        EXPECT_EQ(m_steam.m_events, c.m_events);
        // The name and password of the platform's log-in went to the web services.
        EXPECT_EQ(jsonOf(kLoginPath, "userName"), "rider");
        EXPECT_EQ(jsonOf(kLoginPath, "password"), kPassword);
        // Nothing was asked of Steam's log-in, so nothing is given back.
        const std::vector<std::string> sent = paths();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kSteamLoginPath), 0);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kSteamLogoutPath), 0);
        EXPECT_EQ(zvtest::countInLog(lines, "Silent Link"),
                  c.m_events.empty() || c.m_events[0] != "confirm rider SteamRider" ? 1 : 0)
            << lines;
        expectNoSecret(lines);
    }
    EXPECT_STREQ(OnlineLogin::webServicesUserName().getData(), "rider");
    EXPECT_STREQ(OnlineLogin::webServicesPassword().getData(), kPassword);
}

TEST_F(OnlineLoginLink, AFailedWebServicesLogInStopsTheChainAndWithoutSteamNothingStarts)
{
    script(kLoginPath, 401, R"({"ErrorNumber": 4})");
    std::string lines = startLink();
    zvtest::expectInOrder(lines, {"=====Hovservice DoLogin OnTaskLoginDone failed",
                                  "*=Hovservice Silent Link Stop because Hovservice Login failed\n"});
    EXPECT_EQ(paths(), (std::vector<std::string>{kLoginPath}));
    EXPECT_TRUE(m_steam.m_events.empty());
    expectNoSecret(lines);

    // Without Steam there is no link at all.
    resetPeer();
    m_steam.m_initialised = false;
    lines = startLink();
    EXPECT_TRUE(paths().empty());
    EXPECT_EQ(lines.find("Hovservice"), std::string::npos) << lines;

    // A client that refuses the log-in (no facade) leaves the callback with the caller.
    m_steam.m_initialised = true;
    m_client.deinit();
    lines = startLink();
    EXPECT_NE(lines.find("=====Hovservice DoLogin call faild===============================\n"), std::string::npos)
        << lines;
    EXPECT_TRUE(m_client.init());
}

// The player said yes: the Steam log-in, then the link; the Steam token is given back on every
// path after a successful Steam log-in that carries one.
TEST_F(OnlineLoginLink, TheConfirmedLinkLogsInWithTheSteamTicketAndGivesItsTokenBack)
{
    const struct {
        const char* m_name;
        int m_steamStatus;
        const char* m_steamAnswer;
        int m_linkStatus;
        std::vector<const char*> m_lines;
        std::vector<std::string> m_events;
        bool m_linkSent;
        bool m_logoutSent;
    } cases[] = {
        {"linked",
         200,
         R"({"LogInResult": {"Token": [1, 2, 3, 255], "HovAccount": null}})",
         200,
         {"=====Hovservice LoginWithSteam success", "=====Hovservice DoLinkSteamIdToVelbyId OnTaskDone success",
          "*=Hovservice Silent Link Done !\n"},
         {},
         true,
         true},
        {"link refused",
         200,
         R"({"LogInResult": {"Token": [1, 2, 3, 255], "HovAccount": null}})",
         500,
         {"=====Hovservice DoLinkSteamIdToVelbyId OnTaskDone failed",
          "*=Hovservice Silent Link Stop because DoLinkSteamIdToVelbyId failed\n"},
         {},
         true,
         true},
        {"Steam account of another player",
         200,
         R"({"LogInResult": {"Token": [1, 2, 3, 255], "HovAccount": {"Id": "acc-other"}}})",
         200,
         {"=====Hovservice LoginWithSteam success",
          "*=Hovservice Silent Link Stop because this Steam Id already link with another Velby Id[acc-other]\n"},
         {"different 2 rider SteamRider"},
         false,
         true},
        {"another player's, without a token",
         200,
         R"({"LogInResult": {"Token": [], "HovAccount": {"Id": "acc-other"}}})",
         200,
         {"*=Hovservice Silent Link Stop because this Steam Id already link with another Velby Id[acc-other]\n"},
         {"different 2 rider SteamRider"},
         false,
         false},
        {"Steam log-in failed",
         401,
         R"({"ErrorNumber": 4})",
         200,
         {"=====Hovservice LoginWithSteam failed", "*=Hovservice Silent Link Stop because LoginWithSteam failed\n"},
         {},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_name);
        resetPeer();
        script(kGetPath, 200, R"({"GetResult": {"Id": "acc-7"}})");
        script(kSteamLoginPath, c.m_steamStatus, c.m_steamAnswer);
        script(kLinkPath, c.m_linkStatus, "{}");
        script(kSteamLogoutPath, 200, "{}");
        m_steam.m_events.clear();
        m_client.setExternalSessionToken("");
        std::string lines = startLink();
        ASSERT_EQ(m_steam.m_events, (std::vector<std::string>{"confirm rider SteamRider"}));
        m_steam.m_events.clear();
        lines += answerYes();
        zvtest::expectInOrder(lines, c.m_lines);
        EXPECT_EQ(m_steam.m_events, c.m_events);
        const std::vector<std::string> sent = paths();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kSteamLoginPath), 1);
        EXPECT_EQ(jsonOf(kSteamLoginPath, "externalAccountTicket"), std::string("480|") + kTicketText);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kLinkPath), c.m_linkSent ? 1 : 0);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kSteamLogoutPath), c.m_logoutSent ? 1 : 0);
        if (c.m_linkSent) {
            EXPECT_EQ(jsonOf(kLinkPath, "externalAccountUserToken"), kSteamTokenBytes);
        }
        if (c.m_logoutSent) {
            EXPECT_EQ(jsonOf(kSteamLogoutPath, "token"), kSteamTokenBytes);
        }
        // A successful Steam log-in's token is the client's session token.
        EXPECT_EQ(m_client.getExternalSessionToken(), c.m_steamStatus == 200 && c.m_logoutSent ? kSteamToken : "");
        expectNoSecret(lines);
    }
}

TEST_F(OnlineLoginLink, OnlyTheConfirmationsYesGoesOnAndOtherAnswersEndTheLink)
{
    script(kGetPath, 200, R"({"GetResult": {"Id": "acc-7"}})");
    startLink();
    resetPeer();
    m_steam.m_events.clear();
    const struct {
        int32_t m_kind;
        int32_t m_button;
        int32_t m_return;
        std::vector<std::string> m_events;
    } answers[] = {
        {0, 1, 0, {"steam off"}}, {1, 0, 0, {"steam off"}}, {1, 1, 0, {"steam off"}}, {2, 0, 1, {}}, {5, 1, 4, {}},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(std::to_string(a.m_kind) + " " + std::to_string(a.m_button));
        EXPECT_EQ(OnlineLogin::answerLinkDialog(a.m_kind, a.m_button), a.m_return);
        settle();
        EXPECT_EQ(m_steam.m_events, a.m_events);
        m_steam.m_events.clear();
    }
    // No Steam log-in was asked for.
    EXPECT_TRUE(paths().empty());
}

TEST_F(OnlineLoginLink, AnEmptyTicketIsStillSentAsAnEmptyText)
{
    EXPECT_EQ(OnlineLogin::ticketText(kTicket, sizeof(kTicket)), kTicketText);
    EXPECT_EQ(OnlineLogin::ticketText(kTicket, 0), "");
    m_steam.m_ticketLength = 0;
    script(kSteamLoginPath, 401, R"({"ErrorNumber": 4})");
    OnlineLogin::Login(kz::String("rider"), kz::String(kPassword));
    // The web services are logged in already (as the confirmation box follows their log-in).
    OnlineLogin::OnLoginComplete();
    settle();
    answerYes();
    EXPECT_EQ(jsonOf(kSteamLoginPath, "externalAccountTicket"), "480|");
}

// A step whose call the client refuses stops the chain with its line; the refused step's callback
// is the chain's to delete, and a Steam token already received is still given back.
TEST_F(OnlineLoginLink, ARefusedCallStopsTheChainAndStillGivesTheSteamTokenBack)
{
    const struct {
        const char* m_refused;
        const char* m_line;
        int m_steamLogins;
        int m_logouts;
        std::vector<std::string> m_events;
    } cases[] = {
        {"GetAccountInfo", "=====Hovservice DoGetAccountInfo call faild===============================\n", 0, 0, {}},
        {"LoginWithSteam",
         "=====Hovservice DoLoginWithSteam call faild===============================\n",
         0,
         0,
         {"confirm rider SteamRider"}},
        {"Link",
         "=====Hovservice DoLinkSteamIdToVelbyId call faild===============================\n",
         1,
         1,
         {"confirm rider SteamRider"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_refused);
        resetPeer();
        script(kGetPath, 200, R"({"GetResult": {"Id": "acc-7"}})");
        script(kSteamLoginPath, 200, R"({"LogInResult": {"Token": [1, 2, 3, 255], "HovAccount": null}})");
        script(kSteamLogoutPath, 200, "{}");
        m_client.m_refused = c.m_refused;
        m_steam.m_events.clear();
        std::string lines = startLink();
        if (!m_steam.m_events.empty())
            lines += answerYes();
        EXPECT_NE(lines.find(c.m_line), std::string::npos) << lines;
        EXPECT_EQ(zvtest::countInLog(lines, "Silent Link Done"), 0) << lines;
        EXPECT_EQ(m_steam.m_events, c.m_events);
        const std::vector<std::string> sent = paths();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kSteamLoginPath), c.m_steamLogins);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kLinkPath), 0);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kSteamLogoutPath), c.m_logouts);
        if (c.m_logouts != 0) {
            EXPECT_EQ(jsonOf(kSteamLogoutPath, "token"), kSteamTokenBytes);
        }
        expectNoSecret(lines);
    }
    m_client.m_refused.clear();
}

// A Steam friend's invitation asks the web services for the friend's platform account: an answer
// naming a platform friend sends the invitation; an account not yet a friend offers the friend
// request, none offers a Steam message; a failed look-up sends and offers nothing, and a client not
// logged in refuses the look-up before anything is sent.
TEST_F(OnlineLoginLink, AFriendsLookUpSendsTheInvitationOnlyWhenItsAnswerNamesAFriend)
{
    GameBase game;
    game.m_pDelayedOperationQueue = new DelayedOperationQueue();
    GameBase::setInstance(&game);
    struct GameInstanceReset {
        ~GameInstanceReset() { GameBase::setInstance(nullptr); }
    } gameReset;
    constexpr const char* kFriendSteamId = "76561198000000007";
    const struct {
        const char* m_name;
        int m_status;
        const char* m_answer;
        const char* m_invited;
        const char* m_offered;
    } cases[] = {
        {"a platform friend", 200,
         R"({"LookupHovAccountIDsByExternalAccountIDsResult": [{"Key": "76561198000000007", "Value": "acc-friend"}]})",
         "acc-friend", nullptr},
        {"not yet a friend", 200,
         R"({"LookupHovAccountIDsByExternalAccountIDsResult": [{"Key": "76561198000000007", "Value": "acc-new"}]})",
         nullptr, "MenuManager.execute.ShowSendFriendRequestMessage"},
        {"no platform account", 200, R"({"LookupHovAccountIDsByExternalAccountIDsResult": []})", nullptr,
         "MenuManager.execute.ShowSendSteamMessage"},
        {"refused", 500, R"({"ErrorNumber": 3})", nullptr, nullptr},
        {"an answer without the look-up", 200, R"({"GetResult": {"Id": "acc-7"}})", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_name);
        resetPeer();
        script(kLookupPath, c.m_status, c.m_answer);
        zvtest::LogCapture log;
        ASSERT_TRUE(m_client.DoLogin(nullptr, nullptr, kz::String("rider"), kz::String(kPassword)));
        settle();
        // What earlier cases queued goes unrun.
        delete game.m_pDelayedOperationQueue;
        game.m_pDelayedOperationQueue = new DelayedOperationQueue();
        DelayedOperationQueue& queue = *game.m_pDelayedOperationQueue;
        ASSERT_TRUE(OnlineLogin::lookUpSteamFriendAccount(kFriendSteamId));
        settle();
        EXPECT_EQ(jsonOf(kLookupPath, "externalAccountType"), "11");
        EXPECT_EQ(jsonOf(kLookupPath, "externalAccountIds"), std::string("[\"") + kFriendSteamId + "\"]");
        ASSERT_EQ(queue.getCount(DOMPMenuRequest::kRow), c.m_invited != nullptr ? 1 : 0);
        if (c.m_invited != nullptr) {
            const auto* invitation = dynamic_cast<const DOMPMenuRequest*>(queue.getOperation(DOMPMenuRequest::kRow, 0));
            ASSERT_NE(invitation, nullptr);
            EXPECT_EQ(invitation->m_kind, DOMPMenuRequest::KindInviteUserByName);
            EXPECT_STREQ(invitation->m_text.getData(), c.m_invited);
        }
        ASSERT_EQ(queue.getCount(FlashCallBacks::kMenuRow), c.m_offered != nullptr ? 1 : 0);
        if (c.m_offered != nullptr) {
            const auto* offer = dynamic_cast<const DOFlashCallBack*>(queue.getOperation(FlashCallBacks::kMenuRow, 0));
            ASSERT_NE(offer, nullptr);
            EXPECT_STREQ(offer->m_path.getData(), c.m_offered);
        }
        expectNoSecret(log.finish());
    }

    // Not logged in to the web services: refused, nothing sent.
    m_client.deinit();
    ASSERT_TRUE(m_client.init());
    resetPeer();
    EXPECT_FALSE(OnlineLogin::lookUpSteamFriendAccount(kFriendSteamId));
    settle();
    EXPECT_TRUE(paths().empty());
    EXPECT_EQ(game.m_pDelayedOperationQueue->getCount(DOMPMenuRequest::kRow), 0u);
}

} // namespace online_login_link_test

namespace online_login_game_joins_test {

using zvtest::PlatformsPresent;

// The game's joins answer from Steam and the platform wrapper while they run, and as a game
// without them once they are gone.
TEST(OnlineLoginGameJoins, AnswerFromSteamAndThePlatformWhileTheyRun)
{
    OnlineLogin::Joins& joins = OnlineLogin::joins();
    uint8_t ticket[1024];
    uint32_t length = 99;
    {
        PlatformsPresent platforms;
        EXPECT_TRUE(joins.isSteamInitialised());
        EXPECT_EQ(joins.getSteamId(), 76561197960287930ull);
        EXPECT_STREQ(joins.getSteamPersonaName().getData(), "Rider");
        EXPECT_STREQ(joins.getSteamFriendPersonaName(76561197960287932ull).getData(), "Chum");
        EXPECT_EQ(joins.getSteamAppId(), 480u);
        const uint32_t first = joins.getSteamAuthSessionTicket(ticket, sizeof(ticket), length);
        EXPECT_NE(first, 0u);
        EXPECT_GT(length, 0u);
        EXPECT_NE(joins.getSteamAuthSessionTicket(ticket, sizeof(ticket), length), first);
        // A buffer too small for the ticket gets none.
        EXPECT_EQ(joins.getSteamAuthSessionTicket(ticket, 4, length), 0u);
        EXPECT_EQ(length, 0u);

        EXPECT_STREQ(joins.getPlatformUserName().getData(), "rider7");
        EXPECT_TRUE(joins.isPlatformFriend(kz::String("acc-pal")));
        EXPECT_FALSE(joins.isPlatformFriend(kz::String("acc-stranger")));
        EXPECT_STREQ(joins.getPlatformFriendName(kz::String("acc-pal")).getData(), "PalOnVelby");
        EXPECT_STREQ(joins.getPlatformFriendName(kz::String("acc-stranger")).getData(), "");

        joins.appendSteamFriend(kz::String("PalOnVelby"), kz::String("76561197960287931"));
        kz::String name;
        EXPECT_TRUE(platforms.m_steam.findLinkedFriend(kz::String("76561197960287931"), name));
        EXPECT_STREQ(name.getData(), "PalOnVelby");
    }
    EXPECT_FALSE(joins.isSteamInitialised());
    EXPECT_EQ(joins.getSteamId(), 0u);
    EXPECT_STREQ(joins.getSteamPersonaName().getData(), "");
    EXPECT_EQ(joins.getSteamAppId(), 0u);
    length = 99;
    EXPECT_EQ(joins.getSteamAuthSessionTicket(ticket, sizeof(ticket), length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(joins.getPlatformUserName().getData(), "");
    EXPECT_FALSE(joins.isPlatformFriend(kz::String("acc-pal")));
    joins.appendSteamFriend(kz::String("nobody"), kz::String("1"));
}

} // namespace online_login_game_joins_test

namespace online_login_link_test {

// After a link the look-up of every immediate Steam friend asks for all of them at once, and each
// answer keeps the friend's platform name (empty for one who is not a platform friend) under its
// Steam id on the Steam wrapper's list.
TEST_F(OnlineLoginLink, TheSteamFriendsLookUpKeepsEachFriendsPlatformName)
{
    zvtest::PlatformsPresent platforms;
    OnlineLogin::setJoins(nullptr);
    script(kLookupPath, 200,
           R"({"LookupHovAccountIDsByExternalAccountIDsResult": [{"Key": "76561197960287931", "Value": "acc-pal"},
                                                                 {"Key": "76561197960287932", "Value": "acc-chum"}]})");
    zvtest::LogCapture log;
    ASSERT_TRUE(m_client.DoLogin(nullptr, nullptr, kz::String("rider"), kz::String(kPassword)));
    settle();
    mpmessages::getSteamFriendsVelbyInfo();
    settle();
    EXPECT_EQ(jsonOf(kLookupPath, "externalAccountType"), "11");
    EXPECT_EQ(jsonOf(kLookupPath, "externalAccountIds"), "[\"76561197960287931\",\"76561197960287932\"]");
    kz::String name("unset");
    EXPECT_TRUE(platforms.m_steam.findLinkedFriend(kz::String("76561197960287931"), name));
    EXPECT_STREQ(name.getData(), "PalOnVelby");
    EXPECT_TRUE(platforms.m_steam.findLinkedFriend(kz::String("76561197960287932"), name));
    EXPECT_STREQ(name.getData(), "");
    expectNoSecret(log.finish());
}

} // namespace online_login_link_test
