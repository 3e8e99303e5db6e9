// The log-in job against the HTTP peer: the configuration, the log-in POST, the user initialisation
// and the friends synchronisation; each failure of the log-in's table, second log-ins and cancels.

#include "tests/client-sdk/private/hovservices/ServicesTestSupport.h"

namespace hstest_login {

using namespace hs;
using Vexmar::String;
using hstest::hasLine;

// Runs whole log-ins through the facade against scripted HTTP answers and checks the outcome, the
// stored credentials, the requests sent and the log lines. The fixture scripts a configuration, a
// log-in answer and a user initialisation that all succeed, so a test overrides just the step it
// is about, before it starts the log-in. start returns while the job may still be running, which
// the refusal and cancel tests need, and logIn pumps the job to its end. The password is a
// distinctive text, so that a search of the log lines would find it.
constexpr const char* kPassword = "s3cret-Pass!word";
// The token arrives as an array of byte values and the account's Id becomes part of the
// initialisation path, which is why the fixture scripts /init/acc-7/PC/.
constexpr const char* kAnswer = R"({"LogInResult": {"Token": [1, 2, 3], "HovAccount": {"Name": "n", "Id": "acc-7"}, "ExpirationDate": "2030"}})";

class LoginTest : public hstest::ServicesTest {
protected:
    LoginTest()
    {
        // Every category on: the password must still reach no line.
        Vexmar::TraceLog::GetInstance()->SetMask(0xFFFFFFFFu);
        serve({});
        script("/login", 200, kAnswer);
        script("/init/acc-7/PC/", 200, "");
    }

    // The configuration with these entries added (or replacing ours).
    void serve(const std::vector<std::pair<std::string, std::string>>& extra, int status = 200)
    {
        // Login is listed both bare and qualified. The bare one leads to a path the fixture never
        // scripts, so a POST arriving at /login shows that the qualified name was taken.
        std::vector<std::pair<std::string, std::string>> entries = {
            {"SandboxUrl", "vxudp:/address=127.0.0.1;port=5000"},
            {"HS_Login_Win32", url("/login")},
            {"Login", url("/wrong-login")},
            {"InitializeUser", url("/init/")},
            {"RequestFriends", url("/friends")},
            {"VindleId", "vindle-key"},
            {"VelbyGameCode", "ZRV"},
        };
        // The extras follow the stock entries, so a name given again stands in the list twice, the
        // stock one first.
        entries.insert(entries.end(), extra.begin(), extra.end());
        serveConfig(entries, status);
    }
    // Does not pump, so the caller can look at the job or cancel it midway. The password is the
    // same for each user name.
    AsyncResult<void*> start(const char* szUser = "rider")
    {
        return m_pFacade->login(&m_config, PlayerCredentials(String(szUser), String(kPassword)));
    }
    // A pump that does not finish marks the test as failed but still returns the result, so the
    // caller's own checks run and add their details.
    AsyncResult<void*> logIn(const char* szUser = "rider")
    {
        AsyncResult<void*> result = start(szUser);
        EXPECT_TRUE(pump(result));
        return result;
    }
    // The initialisation is a GET, so the number of POSTs tells how many log-ins reached the
    // server.
    std::size_t posts() const
    {
        std::size_t count = 0;
        for (const hstest::ReceivedRequest& request : received())
            count += request.method == "POST" ? 1 : 0;
        return count;
    }

    // Shared by the log-ins of one test. Once its fetch has failed it stays failed, so a test that
    // goes on after that needs a client of its own.
    Vexmar::OnlineConfigClient m_config{String("zorvan-pc_1.0")};
};

TEST_F(LoginTest, ALogInPostsTheCredentialsStoresTheAnswerAndInitialisesTheUser)
{
    const AsyncResult<void*> result = logIn();
    ASSERT_TRUE(result.hasSucceeded()) << result.toString().CStr();
    const ErrorDetails outcome = result.getError();
    EXPECT_EQ(outcome.description.CStr(), std::string("OK"));
    EXPECT_NE(std::string(outcome.filename.CStr()).find("services/authentication/JobLogin.cpp"), std::string::npos);
    EXPECT_GT(outcome.line, 0);

    const PlayerCredentials* pCredentials = authentication().getCredentials();
    ASSERT_NE(pCredentials, nullptr);
    // The bytes 1, 2, 3 are kept as base64: 01 02 03 gives "AQID". Its four characters are the
    // count that the closing log line shows.
    EXPECT_EQ(pCredentials->token.CStr(), std::string("AQID"));
    EXPECT_EQ(pCredentials->accountId.CStr(), std::string("acc-7"));

    const std::vector<hstest::ReceivedRequest> requests = received();
    // The log-in and the initialisation are all that is sent. The friends synchronisation adds no
    // request here, although its URL is configured.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/login");
    // Compared as a list of pairs, so the order of the fields counts as well as their names and
    // values.
    const std::vector<std::pair<std::string, std::string>> body = {
        {"vindleId", "vindle-key"}, {"userName", "rider"}, {"password", kPassword}};
    EXPECT_EQ(requests[0].json, body);
    EXPECT_EQ(requests[1].method, "GET");
    // The account id comes from the log-in's answer and the game code from the configuration, so
    // this GET cannot be formed before both have been read.
    EXPECT_EQ(requests[1].path, "/init/acc-7/PC/?gCode=ZRV");

    const std::vector<std::string> lines = m_log.take();
    // The log gives the token's length and not its text: 0 characters before the answer, 4 after
    // it.
    EXPECT_TRUE(hasLine(lines, "[HS -Auth] Beginning login with PlayerCredentials: TokenHov(0 characters)")) << hstest::joined(lines);
    EXPECT_TRUE(hasLine(lines, "[HS -Auth] Terminating login. PlayerCredentials: TokenHov(4 characters), AccountId(acc-7)"));
    EXPECT_TRUE(hasLine(lines, "[HS -Authentication] Login URL: '"));
    EXPECT_TRUE(hasLine(lines, "[HS -Friend] FriendClient creation."));
    EXPECT_FALSE(hasLine(lines, kPassword));
}

TEST_F(LoginTest, EachFailedAnswerEndsTheLogInWithItsCodeAndDeletesTheCredentials)
{
    const std::string fault = R"({"FaultNum": %d, "FaultDesc": "refused"})";
    const auto faultBody = [&](int number) {
        // The text has 40 characters including its %d, so 96 bytes hold it with any int put in.
        char text[96];
        std::snprintf(text, sizeof(text), fault.c_str(), number);
        return std::string(text);
    };
    // A status without a fault body is no fault number of the table: the kind's default.
    const Vexmar::qResult notFound = Vexmar::qResult(0x81000114u);
    // Each row replaces the answer of one path. For a 401 from /login, fault 1 ends as 0x81000107
    // and fault 8 as 0x8100010E, while 42 is not in the log-in's table and ends as its default,
    // 0x8100010F. A null description leaves the description unchecked.
    const struct {
        const char* m_szPath;
        int m_iStatus;
        std::string m_body;
        Vexmar::qResult m_iCode;
        const char* m_szDescription;
    } cases[] = {
        {"/login", 401, faultBody(1), Vexmar::qResult(0x81000107u), "refused"},
        {"/login", 401, faultBody(8), Vexmar::qResult(0x8100010Eu), "refused"},
        {"/login", 401, faultBody(42), Vexmar::qResult(0x8100010Fu), "refused"},
        {"/login", 201, kAnswer, Vexmar::qResult(0x8100005Du), "Expected HTTP status code 200. Received 201"},
        {"/login", 200, "not json {", Vexmar::qResult(0x8100005Cu), "Failed to parse JSON body."},
        {"/login", 200, "[1, 2]", Vexmar::qResult(0x8100005Cu), "Malformed JSON returned from 'LogIn'."},
        {"/login", 200, R"({"LogInResult": {}, "Other": {}})", Vexmar::qResult(0x8100005Cu), "Invalid JSON result for login."},
        {"/login", 200, R"({"Result": {"Token": [1], "HovAccount": {"Id": "a"}, "ExpirationDate": "d"}})", Vexmar::qResult(0x8100005Cu),
         "Invalid JSON result for login."},
        {"/login", 200, R"({"LogInResult": {"Token": [1], "Expiration": "d", "Other": 1}})", Vexmar::qResult(0x8100005Cu),
         "Failed to parse PlayerCredentials."},
        {"/init/acc-7/PC/", 404, "", notFound, nullptr},
        {"/init/acc-7/PC/", 400, faultBody(0), Vexmar::qResult(0x81000110u), "refused"},
        {"/init/acc-7/PC/", 400, faultBody(1), Vexmar::qResult(0x81000111u), "refused"},
        {"/init/acc-7/PC/", 400, faultBody(2), Vexmar::qResult(0x81000112u), "refused"},
        {"/init/acc-7/PC/", 400, faultBody(19), Vexmar::qResult(0x81000113u), "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.m_szPath) + " " + std::to_string(c.m_iStatus) + " " + c.m_body);
        // Both good answers are scripted again before the row's own, so that the override of the
        // row before does not linger. The initialisation rows depend on it, since they need a
        // /login that answers 200.
        script("/login", 200, kAnswer);
        script("/init/acc-7/PC/", 200, "");
        script(c.m_szPath, c.m_iStatus, c.m_body);
        const AsyncResult<void*> result = logIn();
        EXPECT_TRUE(result.hasFailed());
        const ErrorDetails outcome = result.getError();
        EXPECT_EQ(outcome.code, c.m_iCode) << outcome.toString().CStr();
        if (c.m_szDescription != nullptr) {
            EXPECT_EQ(outcome.description.CStr(), std::string(c.m_szDescription));
        }
        EXPECT_NE(std::string(outcome.filename.CStr()).find("JobLogin.cpp"), std::string::npos);
        // This holds for the initialisation rows as well, where the log-in's answer was good and
        // the failure came after it.
        EXPECT_FALSE(authentication().hasCredentials());
        // Taken once per row, so a password in a line is reported under the row that logged it.
        const std::vector<std::string> lines = m_log.take();
        EXPECT_FALSE(hasLine(lines, kPassword));
    }
}

TEST_F(LoginTest, AFailedFetchDeletesTheCredentialsAndTheKillSwitchKeepsThem)
{
    serve({}, 500);
    const AsyncResult<void*> failed = logIn();
    EXPECT_EQ(failed.getError().code, kOnlineConfigFailed) << failed.toString().CStr();
    EXPECT_FALSE(authentication().hasCredentials());

    // A fresh configuration client, since the failed one keeps its outcome.
    Vexmar::OnlineConfigClient config{String("zorvan-pc_1.1")};
    // Served before the log-in starts, because the new client fetches its configuration during
    // that log-in.
    serve({{"killSwitch_velby", "true"}});
    const AsyncResult<void*> skipped = m_pFacade->login(&config, PlayerCredentials(String("rider"), String(kPassword)));
    ASSERT_TRUE(pump(skipped));
    EXPECT_EQ(skipped.getError().code, Vexmar::qResult(0x81000031u));
    EXPECT_EQ(skipped.getError().description.CStr(), std::string("Skipped login as requested by OnlineConfig killswitched"));
    // Covers both log-ins of this test: the failed fetch and the kill switch each stop the job
    // before its POST.
    EXPECT_EQ(posts(), 0u);
    EXPECT_TRUE(authentication().hasCredentials());
}

TEST_F(LoginTest, AFailedFriendsSynchronisationOnlyWarns)
{
    // Replaces the configuration served by the constructor. It has to come before logIn, since
    // m_config fetches just once.
    serve({{"killSwitch_friendsRequest", "true"}});
    const AsyncResult<void*> result = logIn();
    EXPECT_TRUE(result.hasSucceeded()) << result.toString().CStr();
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(hasLine(lines, "JobLogin Sync Friend failed. Error details: ")) << hstest::joined(lines);
    EXPECT_TRUE(hasLine(lines, "Skipping FriendRequest as requested by OnlineConfig"));
    EXPECT_TRUE(authentication().hasCredentials());
}

TEST_F(LoginTest, ASecondLogInReplacesFinishedCredentialsAndIsRefusedWhileOneRuns)
{
    ASSERT_TRUE(logIn("first").hasSucceeded());
    // Drops the first log-in's lines, so that the line about existing credentials has to come from
    // the second.
    m_log.take();
    ASSERT_TRUE(logIn("second").hasSucceeded());
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Authentication] Player credentials already exist on the HovServices facade."));
    EXPECT_EQ(authentication().getCredentials()->userName.CStr(), std::string("second"));
    EXPECT_EQ(posts(), 2u);

    // The last argument holds the answer back, so the third log-in is still under way when the
    // fourth is started.
    script("/login", 200, kAnswer, 300);
    const AsyncResult<void*> running = start("third");
    rounds(3);
    // Kept to compare after the refusal. It must be read after the third start, which puts its own
    // credentials in place of those of the second.
    const PlayerCredentials* pRunning = authentication().getCredentials();
    const AsyncResult<void*> refused = start("fourth");
    // Checked without pumping: the refusal is already in the result that login returns.
    EXPECT_EQ(refused.getError().code, kTooManyJobs);
    // The same pointer and the name "third" together show that the refused start neither replaced
    // nor rewrote the credentials in use.
    EXPECT_EQ(authentication().getCredentials(), pRunning);
    EXPECT_EQ(pRunning->userName.CStr(), std::string("third"));
    ASSERT_TRUE(pump(running));
    EXPECT_TRUE(running.hasSucceeded()) << running.toString().CStr();
    EXPECT_EQ(authentication().getCredentials()->userName.CStr(), std::string("third"));
}

TEST_F(LoginTest, CancellingARunningLogInDeletesTheCredentialsAndAFinishedOneChangesNothing)
{
    script("/login", 200, kAnswer, 300);
    AsyncResult<void*> running = start();
    rounds(5);
    // Without this the test could pass its cancel to a finished job, which changes nothing, and
    // the checks below would fail for the wrong reason.
    ASSERT_TRUE(running.isProcessing());
    running.cancel();
    EXPECT_TRUE(running.isCanceled());
    EXPECT_EQ(running.getError().code, kCanceled);
    EXPECT_FALSE(authentication().hasCredentials());
    // Lets whatever the cancelled job left behind run out before the next log-in starts on the
    // same facade.
    rounds(5);

    // Scripted again without the delay, for a log-in that runs to its end.
    script("/login", 200, kAnswer);
    AsyncResult<void*> finished = logIn();
    ASSERT_TRUE(finished.hasSucceeded());
    finished.cancel();
    EXPECT_TRUE(finished.hasSucceeded());
    EXPECT_TRUE(authentication().hasCredentials());
}

} // namespace hstest_login
