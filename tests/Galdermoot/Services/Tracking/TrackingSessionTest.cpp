// Whole tracking sessions: the monitor job on the manual clock, single-threaded, logging in to both
// roles of the loopback back end (processes of their own) as the "Tracking" account, finding the
// back end in the online configuration the HTTP peer serves, and speaking the tracking protocol,
// whose answers the back end's scripts give (encoded by the independent wire check).

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"
#include "tests/support/DocumentsOverride.h"

#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/Tracking.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingClientProxy.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingCookie.h"

#include "ViroriDeze/HTTP/HTTPEngine.h"
#include "ViroriDeze/HTTP/HTTPEngineConfiguration.h"
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"
#include "ViroriDeze/HTTP/HTTPModule.h"

#include "platform/net/netInterfaces.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace gmtest_tracking_session {

using namespace Vexmar;
using State = Tracking::State;

constexpr unsigned kProtocol = 36;
constexpr const char* kConfigPath = "/OnlineConfigService.svc/GetOnlineConfig";
constexpr const char* kPassword = "tracking pass";

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class TrackingSessionTest : public gmservicetest::ServiceLoopbackTest {
protected:
    TrackingSessionTest()
    {
        HTTPModule::Install();
        const qInt32 iPeriod = 10;
        HTTPModule::GetInstance()
            ->GetFactory()
            .GetEngine(HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_GV))
            ->SetOption(HTTPEngineConfiguration::JobPeriod, &iPeriod);
        TrackingCookie::SetCookieUrl("http://cookies.zorvan.test/");
        m_net.adapters = {{1, "eth0", 0x7F000001u, 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}};
        platform::net::setNetFixture(&m_net);
    }
    ~TrackingSessionTest() override
    {
        Tracking::Destroy();
        Tracking::SetMasterSessionIndex(-1);
        m_pConfig.reset();
        OnlineConfigClient::ClearDefaultHost();
        platform::net::setNetFixture(nullptr);
        TrackingCookie::SetCookieUrl(nullptr);
        HTTPModule::ReleaseInstance();
    }
    void SetUp() override
    {
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady()) << "the HTTP peer did not start";
        vxhttp::FixturePeer::Get().Control("/_fixture/reset");
    }

    // The online configuration, fetched from the HTTP peer: the tracking back end's URL under the
    // name given (the authentication role of the loopback back end).
    void FetchConfiguration(const std::string& entry = Tracking::kConfigKey)
    {
        const std::string url = "vxudp:/address=127.0.0.1;port=" + std::to_string(m_backend.m_uiPort);
        const std::string body = "[{\\\"Name\\\": \\\"" + entry + "\\\", \\\"Values\\\": [\\\"" + url + "\\\"]}]";
        ASSERT_TRUE(vxhttp::FixturePeer::Get().Script("{\"path\": \"" + std::string(kConfigPath) +
                                                      "\", \"status\": 200, \"body\": \"" + body + "\"}"));
        const std::string host = vxhttp::FixturePeer::Get().Url("", "plain");
        ASSERT_TRUE(OnlineConfigClient::SetDefaultHost(host.c_str()));
        m_pConfig = std::make_unique<OnlineConfigClient>(String("zorvan-pc_1.0"));
        CallContext context;
        ASSERT_TRUE(m_pConfig->FetchConfig(&context));
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), CallContext::CallSuccess);
        ASSERT_TRUE(m_pConfig->IsFetched());
    }
    // The tag names the service accepts, the introduction's answer and the batches' success.
    void ScriptService(const std::string& tagsJson = "[\"RaceStart\", \"Lap\"]")
    {
        ScriptAnswer(kProtocol, 4, "{\"outs\": [" + tagsJson + "]}");
        ScriptAnswer(kProtocol, 3,
                     "{\"outs\": [{\"ipn\": 1, \"userId\": \"u-1\", \"machineId\": \"001122334455\", "
                     "\"visitorId\": \"v-1\", \"utsVersion\": \"3\"}, 4242]}");
        ScriptAnswer(kProtocol, 5, "{}");
    }

    // The back end learns the tracking's account (it keeps an account once made).
    void AddAccount()
    {
        EXPECT_EQ(Ask(std::string("account Tracking 4321 ") + kPassword, "account"), "account Tracking 4321");
    }
    Tracking* Start()
    {
        m_pTracking = Tracking::GetInstance();
        EXPECT_TRUE(m_pTracking->Initialize("Tracking", kPassword));
        Note();
        return m_pTracking;
    }
    // The monitor's 250 ms steps are mostly waiting: each round gives the back end's processes only
    // a moment of real time.
    void Pump(int iRounds = 6) override
    {
        for (int i = 0; i < iRounds; ++i) {
            m_pNetwork->GetTransport()->WaitForCompletion(1);
            PumpOnce();
        }
    }
    void Note()
    {
        const State eState = m_pTracking->GetState();
        if (m_states.empty() || m_states.back() != eState)
            m_states.push_back(eState);
    }
    // Pumps until the condition holds, noting every state the monitor passes through.
    bool RunUntil(const std::function<bool()>& done, int iRounds = 4000)
    {
        for (int i = 0; i < iRounds; ++i) {
            if (done())
                return true;
            Pump(1);
            Note();
        }
        return done();
    }
    bool RunUntilState(State eState, int iRounds = 4000)
    {
        return RunUntil([&] { return m_pTracking->GetState() == eState; }, iRounds);
    }
    // The monitor's idle wait skipped at once, short of its last step.
    void SkipIdlePeriod()
    {
        const qInt32 iPeriod = m_pTracking->GetMonitorPeriod();
        if (iPeriod > 10)
            m_pClock->advance(iPeriod - 10);
    }
    // The tag names of the next batch the back end received.
    std::vector<std::string> NextBatch()
    {
        const std::string request = NextRequest(kProtocol);
        std::vector<std::string> names;
        std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(request.c_str()), cJSON_Delete);
        const cJSON* method = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "name") : nullptr;
        if (method == nullptr || !cJSON_IsString(method) || std::string(method->valuestring) != "SendTags")
            return {"<" + request + ">"};
        const cJSON* args = cJSON_GetObjectItemCaseSensitive(root.get(), "args");
        const cJSON* tags = args != nullptr ? cJSON_GetArrayItem(args, 0) : nullptr;
        const cJSON* tag = nullptr;
        cJSON_ArrayForEach(tag, tags)
        {
            const cJSON* name = cJSON_GetObjectItemCaseSensitive(tag, "tag");
            names.push_back(cJSON_IsString(name) ? name->valuestring : "?");
        }
        return names;
    }
    // The names of the requests of the protocol the back end received, in order, until the one
    // named (included).
    std::vector<std::string> RequestsUntil(const std::string& last)
    {
        std::vector<std::string> names;
        for (int i = 0; i < 20; ++i) {
            const std::string name = gmservicetest::Member(NextRequest(kProtocol), "name");
            names.push_back(name);
            if (name.empty() || name == "\"" + last + "\"")
                break;
        }
        return names;
    }

    zvtest::DocumentsOverride m_documents{"tracking-session"};
    platform::net::NetFixture m_net;
    std::unique_ptr<OnlineConfigClient> m_pConfig;
    Tracking* m_pTracking = nullptr;
    std::vector<State> m_states;
};

TEST_F(TrackingSessionTest, AFullSessionSendsFiveTagsThenOneAndFinalizeLogsOut)
{
    FetchConfiguration();
    ScriptService();
    AddAccount();
    Start();
    std::vector<std::unique_ptr<ProtocolCallContext>> contexts;
    for (int i = 0; i < 6; ++i) {
        contexts.push_back(std::make_unique<ProtocolCallContext>());
        ASSERT_TRUE(m_pTracking->SendTag(contexts.back().get(), "Lap", ("n=" + std::to_string(i)).c_str(), 0));
    }
    EXPECT_EQ(m_pTracking->GetPendingTagCount(), 6u);
    ASSERT_TRUE(RunUntilState(Tracking::STATE_READY));
    EXPECT_EQ(m_states, (std::vector<State>{Tracking::STATE_INIT, Tracking::STATE_LOGGING_IN, Tracking::STATE_MACHINE_INFO,
                                            Tracking::STATE_CREATE_CLIENT, Tracking::STATE_GETTING_CONFIGURATION,
                                            Tracking::STATE_READY}));
    ASSERT_TRUE(RunUntil([&] { return m_pTracking->GetPendingTagCount() == 0; }));
    for (const auto& context : contexts)
        EXPECT_EQ(context->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(RequestsUntil("SendUserInfo"), (std::vector<std::string>{"\"GetConfiguration\"", "\"SendUserInfo\""}));
    EXPECT_EQ(NextBatch(), (std::vector<std::string>(5, "Lap")));
    EXPECT_EQ(NextBatch(), (std::vector<std::string>{"Lap"}));
    const TrackingClientProxy* pProxy = m_pTracking->FindProxy(0);
    ASSERT_NE(pProxy, nullptr);
    EXPECT_EQ(pProxy->GetSessionId(), 4242u);

    // A tag the service did not name succeeds at once and is never sent.
    ProtocolCallContext unnamed;
    EXPECT_TRUE(m_pTracking->SendTag(&unnamed, "Crash", "", 0));
    EXPECT_EQ(unnamed.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(m_pTracking->GetPendingTagCount(), 0u);

    // A batch failing with another code: log-out (7, 8), the tags kept, a new log-in after the
    // idle minute sends them.
    ScriptError(kProtocol, 5, "80010001");
    ProtocolCallContext kept;
    ASSERT_TRUE(m_pTracking->SendTag(&kept, "RaceStart", "", 0));
    m_states.clear();
    Note();
    ASSERT_TRUE(RunUntilState(Tracking::STATE_INIT));
    EXPECT_EQ(m_states, (std::vector<State>{Tracking::STATE_READY, Tracking::STATE_LOGOUT, Tracking::STATE_LOGGING_OUT,
                                            Tracking::STATE_INIT}));
    EXPECT_EQ(m_pTracking->GetMonitorPeriod(), 60000);
    EXPECT_EQ(kept.GetState(), CallContext::CallInProgress);
    EXPECT_EQ(NextBatch(), (std::vector<std::string>{"RaceStart"}));
    ScriptAnswer(kProtocol, 5, "{}");
    SkipIdlePeriod();
    ASSERT_TRUE(RunUntil([&] { return kept.GetState() != CallContext::CallInProgress; }));
    EXPECT_EQ(kept.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(RequestsUntil("SendTags"),
              (std::vector<std::string>{"\"GetConfiguration\"", "\"SendTags\""}))
        << "the proxy kept its session across the log-in";

    // The end: a queued tag completes with the finalised code and the log-out blocks until done.
    ProtocolCallContext last;
    ASSERT_TRUE(m_pTracking->SendTag(&last, "Lap", "", 0));
    m_log.take();
    Tracking::Destroy();
    EXPECT_EQ(last.GetState(), CallContext::CallFailure);
    EXPECT_EQ(qUnsignedInt32(last.GetOutcome().GetReturnCode()), 0x800D0003u);
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(AnyLineHas(lines, "Finalize: Logging out..."));
    EXPECT_TRUE(AnyLineHas(lines, "Deleting Galdermoot..."));
}

TEST_F(TrackingSessionTest, ALogInOrConfigurationThatFailsIsRetriedAfterAMinute)
{
    // Only "SandboxUrl": the tracking uses it.
    FetchConfiguration("SandboxUrl");
    ScriptService();
    // No account yet: the back end refuses the name.
    Start();
    ASSERT_TRUE(RunUntil([&] { return m_states.size() >= 3; }));
    EXPECT_EQ(m_states, (std::vector<State>{Tracking::STATE_INIT, Tracking::STATE_LOGGING_IN, Tracking::STATE_INIT}));
    EXPECT_EQ(m_pTracking->GetMonitorPeriod(), 60000);
    EXPECT_TRUE(AnyLineHas(m_log.take(), "Tracking login failed, "));

    // The account is there now; the configuration fails: a log-out comes first.
    AddAccount();
    ScriptError(kProtocol, 4, "80010001");
    SkipIdlePeriod();
    m_states.clear();
    Note();
    ASSERT_TRUE(RunUntil([&] { return m_states.size() >= 8; }));
    EXPECT_EQ(m_states, (std::vector<State>{Tracking::STATE_INIT, Tracking::STATE_LOGGING_IN, Tracking::STATE_MACHINE_INFO,
                                            Tracking::STATE_CREATE_CLIENT, Tracking::STATE_GETTING_CONFIGURATION,
                                            Tracking::STATE_LOGOUT, Tracking::STATE_LOGGING_OUT, Tracking::STATE_INIT}));
    EXPECT_EQ(m_pTracking->GetMonitorPeriod(), 60000);
    EXPECT_FALSE(m_pTracking->IsDisabled());
    EXPECT_TRUE(AnyLineHas(m_log.take(), "GetConfiguration failed, outcome: "));
}

TEST_F(TrackingSessionTest, AnEmptyConfigurationOrAStopDisablesTheTracking)
{
    struct Case {
        const char* m_szName;
        std::string m_tags;
        const char* m_szUserInfoError;
        const char* m_szLine;
    };
    const Case cases[] = {
        {"empty configuration", "[]", nullptr, "Configuration is empty, disable Tracking"},
        {"introduction stopped", "[\"Lap\"]", "800D0002", ") STOPPED, logout and disable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        FetchConfiguration();
        ScriptService(c.m_tags);
        if (c.m_szUserInfoError != nullptr)
            ScriptError(kProtocol, 3, c.m_szUserInfoError);
        if (&c == cases)
            AddAccount();
        Start();
        m_states.clear();
        Note();
        ProtocolCallContext context;
        ASSERT_TRUE(m_pTracking->SendTag(&context, "Lap", "", 0));
        ASSERT_TRUE(RunUntil([&] { return m_pTracking->IsDisabled() && m_pTracking->GetMonitorPeriod() == 0; }));
        EXPECT_EQ(m_states.back(), Tracking::STATE_INIT);
        EXPECT_TRUE(AnyLineHas(m_log.take(), c.m_szLine));
        if (const TrackingClientProxy* pProxy = m_pTracking->FindProxy(0)) {
            EXPECT_EQ(pProxy->GetState(), TrackingClientProxy::STATE_STOPPED);
        }
        // Disabled: a new tag succeeds at once; the one queued ends with the finalised code.
        ProtocolCallContext later;
        EXPECT_TRUE(m_pTracking->SendTag(&later, "Lap", "", 0));
        EXPECT_EQ(later.GetState(), CallContext::CallSuccess);
        Tracking::Destroy();
        EXPECT_EQ(qUnsignedInt32(context.GetOutcome().GetReturnCode()), 0x800D0003u);
        ASSERT_EQ(AskSecure("unscript 36 3", "unscripted"), "unscripted 36 3");
        m_states.clear();
    }
}

TEST_F(TrackingSessionTest, AFailedIntroductionIsRetriedAfterTheNextLogIn)
{
    FetchConfiguration();
    ScriptService();
    ScriptError(kProtocol, 3, "80010001");
    AddAccount();
    Start();
    ProtocolCallContext context;
    ASSERT_TRUE(m_pTracking->SendTag(&context, "Lap", "", 0));
    ASSERT_TRUE(RunUntilState(Tracking::STATE_READY));
    m_states.clear();
    Note();
    ASSERT_TRUE(RunUntilState(Tracking::STATE_INIT));
    EXPECT_EQ(m_states, (std::vector<State>{Tracking::STATE_READY, Tracking::STATE_LOGOUT, Tracking::STATE_LOGGING_OUT,
                                            Tracking::STATE_INIT}));
    const TrackingClientProxy* pProxy = m_pTracking->FindProxy(0);
    ASSERT_NE(pProxy, nullptr);
    EXPECT_EQ(pProxy->GetState(), TrackingClientProxy::STATE_FAILED);
    EXPECT_FALSE(m_pTracking->IsDisabled());
    EXPECT_EQ(context.GetState(), CallContext::CallInProgress) << "the tag waits for the next session";

    // The next session finds the proxy failed: its update arms the retry, and the session ends
    // once more; the one after introduces the player and sends the tag.
    ScriptService();
    SkipIdlePeriod();
    m_states.clear();
    Note();
    ASSERT_TRUE(RunUntil([&] { return m_states.size() >= 9; }));
    EXPECT_EQ(m_states.back(), Tracking::STATE_INIT);
    EXPECT_EQ(m_pTracking->FindProxy(0)->GetState(), TrackingClientProxy::STATE_SEND_USERINFO);
    EXPECT_TRUE(AnyLineHas(m_log.take(), "TrackingClientProxy(0) failed, logout (and retry)"));
    SkipIdlePeriod();
    ASSERT_TRUE(RunUntil([&] { return context.GetState() != CallContext::CallInProgress; }));
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(m_pTracking->FindProxy(0)->GetSessionId(), 4242u);
}

TEST_F(TrackingSessionTest, BatchFailuresStopDumpOrRetry)
{
    FetchConfiguration();
    ScriptService();
    AddAccount();
    Start();
    ASSERT_TRUE(RunUntilState(Tracking::STATE_READY));
    ASSERT_TRUE(m_pTracking->SendTag("Lap", "warm-up", 0));
    ASSERT_TRUE(RunUntil([&] { return m_pTracking->GetPendingTagCount() == 0; }));
    ASSERT_NE(m_pTracking->FindProxy(0), nullptr);

    // Invalid text: the batch is dumped to the log and its callers complete with the code.
    ScriptError(kProtocol, 5, "80040009");
    ProtocolCallContext dumped;
    ASSERT_TRUE(m_pTracking->SendTag(&dumped, "Lap", "bad=\xC3", 0));
    ASSERT_TRUE(RunUntil([&] { return dumped.GetState() != CallContext::CallInProgress; }));
    EXPECT_EQ(dumped.GetState(), CallContext::CallFailure);
    EXPECT_EQ(qUnsignedInt32(dumped.GetOutcome().GetReturnCode()), 0x80040009u);
    EXPECT_EQ(m_pTracking->GetState(), Tracking::STATE_READY);
    EXPECT_TRUE(AnyLineHas(m_log.take(), "Tag=Lap, Attributes=bad="));

    // A stop: the callers learn of it, the proxies go, and the next session introduces anew.
    ScriptError(kProtocol, 5, "800D0002");
    ProtocolCallContext stopped;
    ASSERT_TRUE(m_pTracking->SendTag(&stopped, "Lap", "", 0));
    ASSERT_TRUE(RunUntilState(Tracking::STATE_INIT));
    EXPECT_EQ(stopped.GetState(), CallContext::CallFailure);
    EXPECT_EQ(qUnsignedInt32(stopped.GetOutcome().GetReturnCode()), 0x800D0002u);
    EXPECT_EQ(m_pTracking->GetProxyCount(), 0u);
    EXPECT_EQ(Tracking::GetMasterSessionIndex(), -1);
    EXPECT_FALSE(m_pTracking->IsDisabled());
}

} // namespace gmtest_tracking_session
