// GET and POST jobs against the HTTP peer: header lines, accepted and refused statuses, transfer
// failures, cancels, the pool's bound, and the secrets that stay out of every log line.

#include "tests/client-sdk/private/hovservices/HsTestSupport.h"

#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"
#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/http/LoginServerFault.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "platform/os/osThread.h"

#include <memory>

namespace hstest_http {

using namespace hs;
using Vexmar::String;
using hstest::hasLine;

// Sends GET and POST jobs through a Facade to the local peer and compares the outcome seen by the
// caller, the requests the peer lists and the lines that were logged. A test scripts or picks a
// route, sends, and pumps until the result has finished; tests that need a transfer in flight use
// the stalling route and untilReceived() instead. The peer is shared by the whole test program, so
// its state is reset before each test.
class HttpJobsTest : public hstest::HsTest {
protected:
    HttpJobsTest()
    {
        EXPECT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        vxhttp::FixturePeer::Get().Control("/_fixture/reset");
        m_pFacade = std::make_unique<Facade>();
    }
    // The facade goes while the SDK held by the base class is still running.
    ~HttpJobsTest() override { m_pFacade.reset(); }

    static String url(const std::string& path) { return String(vxhttp::FixturePeer::Get().Url(path).c_str()); }
    // The body is pasted into a JSON string without escaping, so it must not contain quotes or
    // backslashes.
    static void script(const std::string& path, int status, const std::string& body)
    {
        ASSERT_TRUE(vxhttp::FixturePeer::Get().Script("{\"path\": \"" + path + "\", \"status\": " + std::to_string(status) +
                                                      ", \"body\": \"" + body + "\"}"));
    }
    static std::string requests() { return vxhttp::FixturePeer::Get().Control("/_fixture/requests"); }
    // Dispatches until the peer has received count requests.
    void untilReceived(std::size_t count)
    {
        // Counts the "method" keys in the peer's listing, one for each request. Unlike pump(), the
        // loop leaves the SDK clock alone, so SDK time stands still while stalled requests are on
        // their way. The rounds are bounded and running out is reported as a failure.
        for (int round = 0; round < 4000; ++round) {
            std::size_t received = 0;
            const std::string listing = requests();
            for (std::size_t at = listing.find("\"method\""); at != std::string::npos; at = listing.find("\"method\"", at + 1))
                ++received;
            if (received >= count)
                return;
            dispatch();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the peer did not receive " << count << " requests";
    }
    void logIn(const char* szToken)
    {
        auto* pCredentials = new PlayerCredentials(String("rider"), String("hunter2-pass"));
        // Stored as given; the header tests expect this exact text on the Token line.
        pCredentials->token = szToken;
        m_pFacade->getAuthenticationClient()->storeCredentials(pCredentials);
    }

    std::unique_ptr<Facade> m_pFacade;
};

TEST_F(HttpJobsTest, StatusesMapToOutcomesAndTheResponseStaysInTheResult)
{
    // 204 is a success that also logs a warning, while 200 and 202 pass quietly. 404 and 503 have
    // codes of their own, but 418 has none and falls back to the general HTTP failure.
    const struct {
        int m_iStatus;
        const char* m_szBody;
        Vexmar::qResult m_iCode;
        const char* m_szDescription;
        bool m_bWarning;
    } rows[] = {
        {200, "{}", kSuccess, "OK", false},
        {202, "queued", kSuccess, "OK", false},
        {204, "", kSuccess, "OK", true},
        {404, "missing", Vexmar::qResult(0x81000056u), "Not Found", false},
        {418, "teapot", kHttpFailure, "HTTP failure", false},
        {503, "busy", Vexmar::qResult(0x8100005Au), "Service Unavailable", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.m_iStatus);
        // The same path is scripted anew for each row, so the latest script decides the answer.
        script("/ws/answer", row.m_iStatus, row.m_szBody);
        const AsyncResult<HttpResponse> result = m_pFacade->sendGet(url("/ws/answer"));
        ASSERT_TRUE(pump(result));
        EXPECT_EQ(result.getError().code, row.m_iCode);
        EXPECT_EQ(result.getError().description.CStr(), std::string(row.m_szDescription));
        // Result codes are signed: a value such as 0x81000056 has its top bit set and is negative,
        // so zero and above means success.
        EXPECT_EQ(result.hasSucceeded(), row.m_iCode >= 0);
        // The response is kept for failures too; a 503 still hands over its status and the body
        // "busy".
        const HttpResponse response = result.getResult();
        EXPECT_EQ(response.statusCode, row.m_iStatus);
        EXPECT_EQ(response.body.CStr(), std::string(row.m_szBody));
        const std::vector<std::string> lines = m_log.take();
        // Compared with the flag and not just expected, so the warning must also be absent in the
        // rows that do not call for it.
        EXPECT_EQ(hasLine(lines, "[HS -Core] JobGET received a unexpected SUCCESS status code: " + std::to_string(row.m_iStatus)),
                  row.m_bWarning)
            << hstest::joined(lines);
        EXPECT_TRUE(hasLine(lines, "[HS -Http] HTTP GET for URL: '" + std::string(url("/ws/answer").CStr()) + "'"));
    }
}

TEST_F(HttpJobsTest, TheHeaderLinesGoInOrderAndTheTokenOnlyWithOne)
{
    m_pFacade->getOnlineSettings()->replaceValues({{"VelbyGameCode", "ZRV"}});
    // The lines expected without a token. The game code from the settings forms the end of the
    // channel line.
    const std::vector<std::string> base = {"Content-Type: application/json", "ClientChannel: InGameVelbySDK_PC_ZRV",
                                           "Host: 127.0.0.1"};
    // Sends a fresh request at each call, so each comparison below sees the log-in state of that
    // moment.
    const auto sentLines = [&] {
        const AsyncResult<HttpResponse> result = m_pFacade->sendGet(url("/status/200"));
        EXPECT_TRUE(pump(result));
        EXPECT_TRUE(result.hasSucceeded());
        std::vector<std::string> lines;
        for (const String& line : result.getResult().headerLines)
            lines.push_back(line.CStr());
        return lines;
    };
    EXPECT_EQ(sentLines(), base);
    logIn("");
    // Being logged in with an empty token adds no Token line, not even an empty one.
    EXPECT_EQ(sentLines(), base);
    logIn("dG9rZW4=");
    // The token line goes between the channel and the host, so its position matters as well as its
    // text.
    EXPECT_EQ(sentLines(), (std::vector<std::string>{base[0], base[1], "Token: dG9rZW4=", base[2]}));
    const std::string listing = requests();
    EXPECT_NE(listing.find("[\"ClientChannel\", \"InGameVelbySDK_PC_ZRV\"]"), std::string::npos) << listing;
    EXPECT_NE(listing.find("[\"Token\", \"dG9rZW4=\"]"), std::string::npos);
    // The first and last match are the same place, so exactly one of the three requests carried
    // the header.
    EXPECT_EQ(listing.find("\"Token\""), listing.rfind("\"Token\""));
    m_log.take();
}

TEST_F(HttpJobsTest, APostSendsItsBody)
{
    const AsyncResult<HttpResponse> result = m_pFacade->sendPost(url("/echo"), String("{\"a\": 1}"));
    ASSERT_TRUE(pump(result));
    ASSERT_TRUE(result.hasSucceeded());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the peer may add more after the echoed line.
    EXPECT_EQ(std::string(result.getResult().body.CStr()).rfind("{\"a\": 1}\n", 0), 0u);
    EXPECT_NE(requests().find("\"method\": \"POST\""), std::string::npos);
    m_log.take();
}

TEST_F(HttpJobsTest, TransferFailuresRefusalsCancelsAndTheBound)
{
    // Nobody listens on port 1.
    const AsyncResult<HttpResponse> unreachable = m_pFacade->sendGet(String("http://127.0.0.1:1/nothing"));
    ASSERT_TRUE(pump(unreachable));
    EXPECT_TRUE(unreachable.hasFailed());
    EXPECT_EQ(unreachable.getError().description.CStr(), std::string("HTTPClient::GET failed."));
    // The code is whatever the transfer reported, so only its sign is fixed, and the next line
    // sets it apart from a request that was refused before it started.
    EXPECT_LT(unreachable.getError().code, 0);
    EXPECT_NE(unreachable.getError().code, kHttpRequestRefused);
    // No response ever arrived, so the status stays at zero.
    EXPECT_EQ(unreachable.getResult().statusCode, 0);
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Http] HTTP GET failed with error: Async Result: 'http://127.0.0.1:1/nothing'"));

    // Four stalled requests fill the pool; the fifth is refused before any job runs.
    std::vector<AsyncResult<HttpResponse>> stalled;
    for (int i = 0; i < 4; ++i)
        stalled.push_back(m_pFacade->sendGet(url("/stall")));
    // A POST is refused by slots that GET requests hold: both kinds draw on one pool.
    const AsyncResult<HttpResponse> fifth = m_pFacade->sendPost(url("/status/200"), String("{}"));
    EXPECT_EQ(fifth.getError().code, kTooManyJobs);
    // Waits until all four are really at the peer, so that the cancels below hit transfers in
    // progress and not jobs that have yet to start.
    untilReceived(4);
    for (AsyncResult<HttpResponse>& request : stalled) {
        EXPECT_TRUE(request.isProcessing());
        request.cancel();
        // Read straight after cancel() with no dispatch between: the handle changes state at once.
        EXPECT_TRUE(request.isCanceled());
        EXPECT_EQ(request.getError().code, kCanceled);
        // A cancel is passed through with its own code instead of being turned into a server
        // fault.
        EXPECT_EQ(LoginServerFault(request).getErrorCode(), kCanceled);
    }
    // The slots are free again.
    const AsyncResult<HttpResponse> after = m_pFacade->sendGet(url("/status/202"));
    ASSERT_TRUE(pump(after));
    EXPECT_TRUE(after.hasSucceeded());
    m_log.take();
}

TEST_F(HttpJobsTest, ARequestTheSdkClientRefusesFails)
{
    // The engine's thread starts with the first request: it cannot.
    platform::os::failNextThreadCreations(1);
    const AsyncResult<HttpResponse> get = m_pFacade->sendGet(url("/status/200"));
    // This refusal comes from the job itself, so the scheduler has to run first, unlike the pool's
    // refusal, which is there immediately.
    ASSERT_TRUE(pump(get));
    EXPECT_EQ(get.getError().code, kHttpRequestRefused);
    EXPECT_EQ(get.getError().description.CStr(), std::string("HTTPClient::GET returned false."));
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Core] HTTPClient::GET returned false."));
    // Armed again because the GET used up the single failure. The engine's thread has still not
    // started, so the POST tries to create it once more.
    platform::os::failNextThreadCreations(1);
    const AsyncResult<HttpResponse> post = m_pFacade->sendPost(url("/status/200"), String("{}"));
    ASSERT_TRUE(pump(post));
    EXPECT_EQ(post.getError().code, kHttpRequestRefused);
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Http] HTTPClient::POST returned false."));
}

TEST_F(HttpJobsTest, WithEveryLogOnNoSecretReachesALine)
{
    // Threshold and mask are opened fully, so that the search below covers the most detailed lines
    // as well.
    Vexmar::EventLog::GetInstance()->SetThreshold(1);
    Vexmar::TraceLog::GetInstance()->SetMask(0xFFFFFFFFu);
    logIn("c2PcofB6RUVzr9Nn");
    // Hidden values sit both at the top level and in a nested object, so masking only the outer
    // members would not pass.
    const String body("{\"userName\": \"rider\", \"password\": \"hunter2-pass\", \"externalAccountUserToken\": \"ticket-secret\","
                      " \"inner\": {\"hovAccountToken\": \"hov-secret\", \"token\": \"other-secret\"}}");
    // The x=1 behind the token shows that masking ends at the parameter and leaves the rest of the
    // query readable.
    const AsyncResult<HttpResponse> post = m_pFacade->sendPost(url("/status/400?token=url-secret&x=1"), body);
    ASSERT_TRUE(pump(post));
    EXPECT_EQ(post.getError().code, Vexmar::qResult(0x81000053u));
    const AsyncResult<HttpResponse> get = m_pFacade->sendGet(url("/status/401?token=url-secret"));
    ASSERT_TRUE(pump(get));
    EXPECT_EQ(LoginServerFault(get).getErrorCode(), Vexmar::qResult(0x8100010Fu));
    // The parameter name is capitalised here, so a search for the lower-case name alone would let
    // the value through.
    const AsyncResult<HttpResponse> stalled = m_pFacade->sendGet(url("/stall?Token=url-secret"));
    // The POST, the GET and the stalled GET make three; the stalled one must have arrived before
    // it is cancelled.
    untilReceived(3);
    // The handle is const, so the cancel goes through a temporary copy.
    AsyncResult<HttpResponse>(stalled).cancel();
    // Logs the credentials' own text form, which is a separate way for the password and token to
    // reach a line.
    HS_TRACE(1, "Authentication", m_pFacade->getAuthenticationClient()->getCredentials()->toString());

    const std::vector<std::string> lines = m_log.take();
    for (const char* szSecret : {"hunter2-pass", "c2PcofB6RUVzr9Nn", "ticket-secret", "hov-secret", "other-secret", "url-secret"})
        EXPECT_FALSE(hasLine(lines, szSecret)) << szSecret << "\n" << hstest::joined(lines);
    // What the lines show instead.
    EXPECT_TRUE(hasLine(lines, "Header [2]: Token: ****"));
    EXPECT_TRUE(hasLine(lines, "token=****&x=1"));
    EXPECT_TRUE(hasLine(lines, "HTTP Request GET http://127.0.0.1:"));
    EXPECT_TRUE(hasLine(lines, "\"password\":\"****\""));
    // The token appears only as its length, 16 characters, and the password as stars. The account
    // id is empty because logIn() sets none.
    EXPECT_TRUE(hasLine(lines, "PlayerCredentials: TokenHov(16 characters), AccountId(), UserName(rider), Password(****)"));
}

} // namespace hstest_http
