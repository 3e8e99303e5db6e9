// The online configuration client against the HTTP peer's scripted routes: the threaded SDK on a
// hand-driven clock, so that the fetch's 30 s limit and its 100 ms polls run on SDK time.

#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"

#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Client/JobPopulateConfig.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/HTTP/HTTPEngine.h"
#include "ViroriDeze/HTTP/HTTPEngineConfiguration.h"
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace gmtest_online_config {

using namespace Vexmar;
using namespace std::chrono_literals;

// Runs the online configuration client through whole fetches against an HTTP peer that is told
// beforehand what to answer, then checks the outcome, the values kept and the lines traced. A test
// scripts the service path and calls Fetch, which makes a client if there is none, starts the
// fetch and moves the SDK clock until the call ends. The default host is set for all clients
// together, so the fixture sets it before a test makes one and clears it afterwards. A client is
// kept from one Fetch to the next until a test resets m_pClient, which decides whether a fetch
// meets a fresh client or one with a past.
constexpr const char* kServicePath = "/OnlineConfigService.svc/GetOnlineConfig";
// Reaches the service as the onlineConfigID in the request's query, where the request test looks
// for it.
constexpr const char* kConfigId = "zorvan-pc_1.0";

bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class OnlineConfigClientTest : public testing::Test {
protected:
    OnlineConfigClientTest()
    {
        // The time line is static state of the SDK, so it is reset before and after each test to
        // keep one test's steps out of the next.
        Time::ResetTimeLine();
        GaldermootInitialize();
        HTTPModule::Install();
        Core::AcquireCore();
        // The destructor gives this back with ReleaseInstance, then releases the core and
        // finalizes, in the reverse order of the set-up.
        m_pModule = HTTPModule::GetInstance();
        // One engine update per 10 ms of SDK time, so that each step of the clock drives the transfer.
        const qInt32 iPeriod = 10;
        Engine()->SetOption(HTTPEngineConfiguration::JobPeriod, &iPeriod);
        EXPECT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        // Clears what an earlier test scripted, so that its answers do not reach this one.
        vxhttp::FixturePeer::Get().Control("/_fixture/reset");
        EXPECT_TRUE(OnlineConfigClient::SetDefaultHost(PlainHost().c_str()));
    }
    ~OnlineConfigClientTest() override
    {
        // The client goes while the HTTP module and the core still exist. Left to the member's own
        // destructor, it would go after both had been released.
        m_pClient.reset();
        OnlineConfigClient::ClearDefaultHost();
        HTTPModule::ReleaseInstance();
        Core::ReleaseCore();
        GaldermootFinalize();
        Time::ResetTimeLine();
        // A system check that a test expects must be taken by the test itself, as any left over
        // here fails it.
        for (const std::string& check : m_checks.take())
            ADD_FAILURE() << "system check: " << check;
    }

    // Looks the engine up through the current module at each call, so it can be used just while
    // the module is installed.
    static HTTPEngine* Engine()
    {
        return HTTPModule::GetCurrent()->GetFactory().GetEngine(HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_GV));
    }
    static std::string HostOf(const std::string& server)
    {
        const std::string url = vxhttp::FixturePeer::Get().Url("", server);
        return url.substr(url.find("://") + 3);
    }
    static std::string PlainHost() { return "http://" + HostOf("plain"); }

    static bool Script(int status, const std::string& body, int stallMs = 0)
    {
        // The body travels inside a JSON string, so a quote or backslash in it needs a backslash
        // in front. Line breaks and other control characters are passed as they are, so a body
        // must not hold them.
        std::string escaped;
        for (const char c : body) {
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        return vxhttp::FixturePeer::Get().Script("{\"path\": \"" + std::string(kServicePath) + "\", \"status\": " +
                                                 std::to_string(status) + ", \"body\": \"" + escaped +
                                                 "\", \"stall_ms\": " + std::to_string(stallMs) + "}");
    }

    // Steps SDK time by stepMs until the context ends, each step giving the transfer a moment.
    bool StepUntilEnd(vxhttp::WaitableCall& call, int stepMs = 10, int maxSteps = 2000)
    {
        // Each step waits in real time before it moves the clock, so a call that has already ended
        // uses up no SDK time. With the defaults the clock moves at most 2000 times 10 ms, which
        // is 20 s and short of the fetch's 30 s limit. A test that wants the time-out must
        // therefore pass larger steps.
        for (int step = 0; step < maxSteps; ++step) {
            if (call.WaitEnd(step < 50 ? 5ms : 1ms))
                return true;
            m_clock.advance(stepMs);
        }
        // The call may have ended after the last advance, so it is asked once more.
        return call.Ended();
    }

    struct Fetched {
        CallContext::State m_eState = CallContext::Available;
        qResult m_iOutcome = 0;
    };
    Fetched Fetch()
    {
        // An existing client is used again together with what its earlier fetches left in it, so a
        // test that needs a clean start resets m_pClient first.
        if (!m_pClient)
            m_pClient = std::make_unique<OnlineConfigClient>(String(kConfigId));
        vxhttp::WaitableCall call;
        EXPECT_TRUE(m_pClient->FetchConfig(&*call));
        EXPECT_TRUE(StepUntilEnd(call));
        // State and code are copied out because the context ends with the call when this method
        // returns.
        return {call->GetState(), call->GetOutcome().GetReturnCode()};
    }

    // Members are built in this order and destroyed in reverse, so the clock, the log and the
    // check recorder are there before the SDK starts and remain until it has stopped.
    zvtest::ManualSdkClock m_clock{10'000};
    zvtest::SdkLogLines m_log;
    zvtest::SystemCheckRecorder m_checks;
    zvtest::SdkStarted m_sdk{true};
    HTTPModule* m_pModule = nullptr;
    std::unique_ptr<OnlineConfigClient> m_pClient;
};

TEST_F(OnlineConfigClientTest, AnswersOfTheServiceEndTheFetchAsTheyShould)
{
    const std::string entries = "[{\"Name\": \"SandboxUrl\", \"Values\": [\"vxudp:/address=127.0.0.1;port=5000\"]},"
                                " {\"Name\": \"Hosts\", \"Values\": [\"b\", \"a\", \"c\"]}]";
    struct Row {
        const char* m_szName;
        int m_iStatus;
        std::string m_body;
        qResult m_iOutcome;
        // The entries the values hold afterwards, whatever the outcome.
        std::vector<std::string> m_entries;
    };
    // A failed parse keeps the entries it read before the bad element. With the repeated name, the
    // first A is stored, the second ends the parse with kInvalidJson, and A is still listed.
    const Row rows[] = {
        {"entries", 200, entries, QResult::Success, {"Hosts", "SandboxUrl"}},
        {"member names in another case", 200, "[{\"nAmE\": \"A\", \"VALUES\": [\"x\"]}]", QResult::Success, {"A"}},
        {"not JSON", 200, "[{\"Name\": ", JobPopulateConfig::kInvalidJson, {}},
        {"an object, not a list", 200, "{\"Name\": \"A\", \"Values\": []}", JobPopulateConfig::kInvalidJson, {}},
        {"no entry", 200, "[]", JobPopulateConfig::kNoConfiguration, {}},
        {"a repeated name", 200, "[{\"Name\": \"A\", \"Values\": [\"1\"]}, {\"Name\": \"A\", \"Values\": [\"2\"]}]",
         JobPopulateConfig::kInvalidJson, {"A"}},
        {"an element without values", 200,
         "[{\"Name\": \"A\", \"Values\": [\"1\"]}, {\"Name\": \"B\"}, {\"Name\": \"C\", \"Values\": []}]",
         JobPopulateConfig::kInvalidJson, {"A"}},
        {"404", 404, "", JobPopulateConfig::kServiceUnreachable, {}},
        {"403", 403, "", JobPopulateConfig::kInvalidArgument, {}},
        {"500", 500, "", JobPopulateConfig::kInternalError, {}},
        {"503", 503, "", JobPopulateConfig::kServiceUnreachable, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        // With the client of the row before, an earlier success would still count and change what
        // Get answers after a failure.
        m_pClient.reset();
        ASSERT_TRUE(Script(row.m_iStatus, row.m_body));
        const Fetched fetched = Fetch();
        EXPECT_EQ(fetched.m_iOutcome, row.m_iOutcome);
        // Codes from zero up are successes and negative ones are failures, so the expected state
        // follows from the expected code.
        EXPECT_EQ(fetched.m_eState, row.m_iOutcome >= 0 ? CallContext::CallSuccess : CallContext::CallFailure);
        // The names come out sorted: Hosts stands before SandboxUrl although the answer lists them
        // the other way round.
        std::vector<std::string> names;
        for (const auto& entry : m_pClient->GetValues())
            names.push_back(entry.first);
        EXPECT_EQ(names, row.m_entries);
        // Nothing counts before a fetch succeeded, even what a failed one left.
        std::vector<String> values;
        // Get answers 1 for an entry it has, 3 for one it lacks and 2 while no fetch has
        // succeeded. The first row succeeds without an A, so it gives 3. The repeated name left an
        // A behind but failed, so it gives 2. m_entries[0] is read for successful rows alone, and
        // each of those lists a name.
        EXPECT_EQ(m_pClient->Get(String("A"), values), row.m_iOutcome >= 0 ? (row.m_entries[0] == "A" ? 1u : 3u) : 2u);
    }
    m_pClient.reset();
    ASSERT_TRUE(Script(200, entries));
    ASSERT_EQ(Fetch().m_eState, CallContext::CallSuccess);
    std::vector<String> values{String("kept")};
    ASSERT_EQ(m_pClient->Get(String("Hosts"), values), OnlineConfigClient::kFound);
    std::vector<std::string> texts;
    for (const String& value : values)
        texts.push_back(value.CStr());
    // Get appends to the vector it is given, so the old element stays in front, and the values
    // keep the order of the answer.
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "b", "a", "c"}));
    EXPECT_EQ(m_pClient->Get(String("Missing"), values), OnlineConfigClient::kNoEntry);
    StationURL oSandbox;
    ASSERT_TRUE(m_pClient->GetSandboxURL(&oSandbox));
    EXPECT_EQ(oSandbox.GetPort(), 5000u);

    // A failed fetch after a good one: the flag stays, the values are what the new one left.
    ASSERT_TRUE(Script(500, ""));
    EXPECT_EQ(Fetch().m_iOutcome, JobPopulateConfig::kInternalError);
    // Hosts was found a moment ago, so the failed fetch has dropped the old values. The answer is
    // kNoEntry and not 2, because the earlier success still counts.
    EXPECT_EQ(m_pClient->Get(String("Hosts"), values), OnlineConfigClient::kNoEntry);
    m_log.take();
}

TEST_F(OnlineConfigClientTest, TheRequestGoesToTheServicePathOverHttpsUnlessTheHostSaysHttp)
{
    // Lets the job's own trace category through, as the lines with the URL are looked for below.
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | JobPopulateConfig::kTraceCategory);
    ASSERT_TRUE(Script(200, "[{\"Name\": \"A\", \"Values\": []}]"));
    EXPECT_EQ(Fetch().m_eState, CallContext::CallSuccess);
    const std::string requests = vxhttp::FixturePeer::Get().Control("/_fixture/requests");
    // The peer's list of requests is searched as plain text, so spacing and member order must
    // match what it prints.
    EXPECT_NE(requests.find("\"method\": \"GET\", \"path\": \"" + std::string(kServicePath) +
                            "?onlineConfigID=" + kConfigId + "&target=client\""),
              std::string::npos)
        << requests;
    std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(HasLine(lines, "Online Config GetHttp Url is http://" + HostOf("plain") + kServicePath));

    // A host without a scheme is fetched over https, and the peer's certificate is checked: the
    // test peer's own is not trusted, unless the check is bypassed.
    m_pClient.reset();
    OnlineConfigClient::ClearDefaultHost();
    ASSERT_TRUE(OnlineConfigClient::SetDefaultHost(HostOf("tls").c_str()));
    // A certificate that is turned down gives the same code as a 404 or 503. The connect error
    // line looked for below sets the cases apart.
    EXPECT_EQ(Fetch().m_iOutcome, JobPopulateConfig::kServiceUnreachable);
    lines = m_log.take();
    EXPECT_TRUE(HasLine(lines, "Online Config GetHttp Url is https://" + HostOf("tls") + kServicePath));
    EXPECT_TRUE(HasLine(lines, "Error while trying to connect: "));
    const qInt32 iBypass = 1;
    // The option belongs to the engine and not to the client, so the next Fetch repeats the same
    // request through the same client with just the certificate check changed.
    ASSERT_TRUE(Engine()->SetOption(HTTPEngineConfiguration::BypassCertificateValidation, &iBypass));
    EXPECT_EQ(Fetch().m_eState, CallContext::CallSuccess);
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    m_log.take();
}

TEST_F(OnlineConfigClientTest, AStalledAnswerTimesOutAfterThirtySecondsAndASecondFetchIsRefusedMeanwhile)
{
    // An empty list that did arrive would end the fetch with kNoConfiguration, so kTimeout below
    // cannot come from the answer.
    ASSERT_TRUE(Script(200, "[]", 60000));
    m_pClient = std::make_unique<OnlineConfigClient>(String(kConfigId));
    vxhttp::WaitableCall first;
    ASSERT_TRUE(m_pClient->FetchConfig(&*first));
    vxhttp::WaitableCall second;
    EXPECT_FALSE(m_pClient->FetchConfig(&*second));
    // A refused fetch leaves the caller's context as it was.
    EXPECT_EQ(second->GetState(), CallContext::Available);
    const std::uint64_t start = m_clock.timeLine();
    // The 30 s limit takes 300 steps of 100 ms, and the 400 allowed leave room for the polls to
    // notice it.
    ASSERT_TRUE(StepUntilEnd(first, 100, 400));
    EXPECT_GE(m_clock.timeLine() - start, 30000u);
    EXPECT_EQ(first->GetState(), CallContext::CallFailure);
    EXPECT_EQ(first->GetOutcome().GetReturnCode(), JobPopulateConfig::kTimeout);
    // The caller's context fails with the time-out, while the HTTP request underneath is cancelled
    // and not left waiting for the stalled answer.
    EXPECT_EQ(m_pClient->GetFetchJob()->GetRequestContext().GetState(), CallContext::CallCancelled);
    // The fetch is over: another may start.
    ASSERT_TRUE(Script(200, "[{\"Name\": \"A\", \"Values\": []}]"));
    // m_pClient is still set, so this goes through the very client that timed out.
    EXPECT_EQ(Fetch().m_eState, CallContext::CallSuccess);
}

TEST_F(OnlineConfigClientTest, WithoutAHostTheFetchIsRefusedWithAnErrorLine)
{
    OnlineConfigClient::ClearDefaultHost();
    m_pClient = std::make_unique<OnlineConfigClient>(String(kConfigId));
    // Drops the lines written while the client was made, so the one found below comes from
    // FetchConfig.
    m_log.take();
    vxhttp::WaitableCall call;
    EXPECT_FALSE(m_pClient->FetchConfig(&*call));
    EXPECT_EQ(call->GetState(), CallContext::Available);
    EXPECT_TRUE(HasLine(m_log.take(), "onlineConfigHost"));
    // A host that would change the request's path is refused as a setting.
    EXPECT_FALSE(OnlineConfigClient::SetDefaultHost("example.invalid/other?x="));
    EXPECT_FALSE(OnlineConfigClient::SetDefaultHost(""));
}

TEST_F(OnlineConfigClientTest, TheSandboxUrlMustBeAReliableUdpStationUrl)
{
    struct Row {
        const char* m_szBody;
        bool m_bFound;
        const char* m_szError;
    };
    // An empty value list and the vxudps scheme count as an invalid URL, while a missing entry
    // gets the message it shares with a client that was not initialized.
    const Row rows[] = {
        {"[{\"Name\": \"SandboxUrl\", \"Values\": [\"vxudp:/address=10.1.2.3;port=7000\"]}]", true, nullptr},
        {"[{\"Name\": \"SandboxUrl\", \"Values\": []}]", false, "OnlineConfig Sandbox Url is not valid."},
        {"[{\"Name\": \"SandboxUrl\", \"Values\": [\"vxudps:/address=10.1.2.3;port=7000\"]}]", false,
         "OnlineConfig Sandbox Url is not valid."},
        {"[{\"Name\": \"Other\", \"Values\": []}]", false,
         "OnlineConfig was not initialized or the OnlineConfig ID is not valid."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szBody);
        m_pClient.reset();
        ASSERT_TRUE(Script(200, row.m_szBody));
        // The fetch succeeds in each row, since a bad sandbox entry is noticed when GetSandboxURL
        // reads it and not while the answer is parsed.
        ASSERT_EQ(Fetch().m_eState, CallContext::CallSuccess);
        m_log.take();
        StationURL oURL;
        EXPECT_EQ(m_pClient->GetSandboxURL(&oURL), row.m_bFound);
        const std::vector<std::string> lines = m_log.take();
        if (row.m_szError != nullptr) {
            EXPECT_TRUE(HasLine(lines, row.m_szError));
        } else {
            EXPECT_STREQ(oURL.GetAddress().CStr(), "10.1.2.3");
        }
    }
    EXPECT_TRUE(m_checks.take().empty());
}

// The override file in the working directory: its first line, whatever ends it, replaces the
// host; a file of 256 bytes or more is ignored with a warning.
TEST_F(OnlineConfigClientTest, TheOverrideFilesFirstLineReplacesTheHost)
{
    zvtest::ScratchFolder folder{"online-config-host"};
    char szPrevious[4096];
    ASSERT_NE(::getcwd(szPrevious, sizeof(szPrevious)), nullptr);
    // The override file is looked for in the working directory, which the whole process shares, so
    // the test moves to a scratch folder and changes back at the end.
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    struct Row {
        std::string m_content;
        std::string m_host;
        const char* m_szLine;
    };
    // In the first row the host ends before the carriage return, and in the second the file has no
    // line end at all. The third holds exactly 256 bytes, the smallest size that is refused. A
    // refused file leaves the default host in force.
    const Row rows[] = {
        {PlainHost() + "\r\nsecond line\r\n", PlainHost(), "Online config host overload with content of onlineconfighost.txt : "},
        {"override.invalid:8080", "override.invalid:8080", "Online config host overload"},
        {std::string(256, 'h'), PlainHost(), "256 bytes or more"},
        {"bad host/with?path\n", PlainHost(), "does not name a usable host"},
    };
    for (const Row& row : rows) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the client is made. Opening it also empties it, so nothing of the longer row before
        // remains.
        std::ofstream(OnlineConfigClient::kHostFileName, std::ios::binary) << row.m_content;
        m_log.take();
        OnlineConfigClient client{String(kConfigId)};
        EXPECT_STREQ(client.GetHost().CStr(), row.m_host.c_str());
        EXPECT_TRUE(HasLine(m_log.take(), row.m_szLine)) << row.m_szLine;
    }
    // The first line's host is the one fetched from.
    std::ofstream(OnlineConfigClient::kHostFileName, std::ios::binary) << PlainHost() << "\r\nrest\r\n";
    ASSERT_TRUE(Script(200, "[{\"Name\": \"A\", \"Values\": []}]"));
    // No client has been kept in m_pClient so far, so Fetch makes one here, with the file already
    // in place.
    EXPECT_EQ(Fetch().m_eState, CallContext::CallSuccess);
    ASSERT_EQ(::chdir(szPrevious), 0);
    EXPECT_TRUE(m_checks.take().empty());
}

} // namespace gmtest_online_config
