// The settings fetch against the online configuration client, which fetches from the HTTP peer's
// scripted configuration service.

#include "tests/client-sdk/private/hovservices/HsTestSupport.h"

#include "client-sdk/private/hovservices/core/AsyncCallPool.h"
#include "client-sdk/private/hovservices/core/helpers/helpers.h"
#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/settings/JobFetchOnlineSettings.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "Galdermoot/Core/Client/OnlineConfigClient.h"

#include <memory>

namespace hstest_settings {

using namespace hs;
using Vexmar::OnlineConfigClient;
using Vexmar::String;
using hstest::countLines;
using hstest::hasLine;

// Runs the settings fetch job from start to end and checks which values and kill-switch bits the
// facade's settings then hold. serve scripts the service's entries, fetch starts the job in the
// pool and pumps it, and settings reads what came of it. The client made by the first fetch is
// kept, so a later fetch in the same test finds it already fetched until m_pConfig is reset. The
// default host is static to the client class, so the fixture sets it before any fetch and clears
// it at the end.
constexpr const char* kServicePath = "/OnlineConfigService.svc/GetOnlineConfig";

// A configuration whose look-ups answer something the client never does.
class StrangeConfigClient : public OnlineConfigClient {
public:
    StrangeConfigClient() : OnlineConfigClient(String("strange")) {}
    // Returns 0 and leaves the list untouched, an answer the job is expected to end with
    // kOnlineConfigUnexpected.
    Vexmar::qUnsignedInt32 Get(const String&, std::vector<String>&) const override { return 0; }
};

class OnlineSettingsTest : public hstest::HsTest {
protected:
    OnlineSettingsTest()
    {
        Vexmar::EventLog::GetInstance()->SetThreshold(1);
        EXPECT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        // The peer is one shared instance, so what earlier tests scripted and requested must go
        // first. The request counts in the tests start from zero because of it.
        vxhttp::FixturePeer::Get().Control("/_fixture/reset");
        const std::string url = vxhttp::FixturePeer::Get().Url("");
        EXPECT_TRUE(OnlineConfigClient::SetDefaultHost(url.c_str()));
        m_pFacade = std::make_unique<Facade>();
    }
    ~OnlineSettingsTest() override
    {
        // Jobs in m_pool were given raw pointers to both objects, and the pool is destroyed after
        // them. That works because fetch pumps each job before it returns, so a new helper that
        // leaves a job running would have to end it before this point.
        m_pConfig.reset();
        m_pFacade.reset();
        OnlineConfigClient::ClearDefaultHost();
    }

    // The configuration service answers these entries (name, value) from now on.
    static void serve(const std::vector<std::pair<std::string, std::string>>& entries, int status = 200)
    {
        // The list is itself a JSON string inside the script's JSON, so its quotes are written
        // already escaped: the entry Login with value x becomes {\"Name\": \"Login\", \"Values\":
        // [\"x\"]}. Names and values are put in as they are and must not hold quotes or
        // backslashes. A size above 1 means that an entry already follows the bracket, so a comma
        // is due.
        std::string list = "[";
        for (const auto& [name, value] : entries)
            list += std::string(list.size() > 1 ? ", " : "") + "{\\\"Name\\\": \\\"" + name + "\\\", \\\"Values\\\": [\\\"" + value + "\\\"]}";
        list += "]";
        // A fatal check here leaves serve and not the test that called it.
        ASSERT_TRUE(vxhttp::FixturePeer::Get().Script("{\"path\": \"" + std::string(kServicePath) + "\", \"status\": " +
                                                      std::to_string(status) + ", \"body\": \"" + list + "\"}"));
    }
    static std::size_t serviceRequests()
    {
        const std::string requests = vxhttp::FixturePeer::Get().Control("/_fixture/requests");
        std::size_t count = 0;
        // Counts how often the path occurs in the peer's list of requests, searching on from one
        // character after each hit.
        for (std::size_t at = requests.find(kServicePath); at != std::string::npos; at = requests.find(kServicePath, at + 1))
            ++count;
        return count;
    }

    // Without an argument the fetch uses the fixture's own client. A client passed in is used for
    // this one call, must live until it returns, and leaves m_pConfig alone.
    AsyncResult<void*> fetch(OnlineConfigClient* pConfig = nullptr)
    {
        if (pConfig == nullptr) {
            // Made on first need, so after m_pConfig.reset() the next fetch begins with a client
            // that has fetched nothing.
            if (!m_pConfig)
                m_pConfig = std::make_unique<OnlineConfigClient>(String("zorvan-pc_1.0"));
            pConfig = m_pConfig.get();
        }
        AsyncResult<void*> result{String("Login Fetch Config")};
        startJob(m_pool, result, new JobFetchOnlineSettings(result, m_pFacade.get(), pConfig));
        EXPECT_TRUE(pump(result));
        return result;
    }
    OnlineSettings& settings() { return *m_pFacade->getOnlineSettings(); }

    std::unique_ptr<Facade> m_pFacade;
    std::unique_ptr<OnlineConfigClient> m_pConfig;
    AsyncCallPool m_pool{1};
};

// Login stands under both names with different values, to show which one wins. The kill switches
// try several spellings: "TRUE" and "true" switch a feature off, while "1" and "yes" do not count
// as true.
const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"SandboxUrl", "vxudp:/address=127.0.0.1;port=5000"},
    {"Login", "https://bare.invalid/login"},
    {"HS_Login_Win32", "https://qualified.invalid/login"},
    {"VindleId", "application-key"},
    {"HS_VelbyGameCode_Win32", "ZRV"},
    {"killSwitch_velby", "TRUE"},
    {"HS_killSwitch_friendsRequest_Win32", "1"},
    {"killSwitch_friendsProposal", "yes"},
    {"killSwitch_socialFeed", "true"},
    {"killSwitch_contentFiltering", "false"},
};

TEST_F(OnlineSettingsTest, TheFetchReadsQualifiedNamesFirstAndSetsTheKillSwitches)
{
    // Before any fetch each bit is set, so nothing is switched off. Strings read as empty and
    // getBool returns the default it was given.
    EXPECT_EQ(settings().killSwitchBits(), 0xFFFFFFFFu);
    EXPECT_EQ(settings().getLoginUrl().CStr(), std::string());
    EXPECT_TRUE(settings().getBool("killSwitch_velby", true));
    std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(hasLine(lines, "[HS -Core] Returning empty value for key 'Login'"));
    EXPECT_TRUE(hasLine(lines, "[HS -Core] Returning default value ('true') for key 'killSwitch_velby'"));

    serve(kEntries);
    const AsyncResult<void*> result = fetch();
    ASSERT_TRUE(result.hasSucceeded()) << result.toString().CStr();
    EXPECT_EQ(result.getError().description.CStr(), std::string("OK"));
    EXPECT_EQ(settings().getLoginUrl().CStr(), std::string("https://qualified.invalid/login"));
    EXPECT_EQ(settings().getVindleId().CStr(), std::string("application-key"));
    EXPECT_EQ(settings().getString("VelbyGameCode").CStr(), std::string("ZRV"));
    // Cleared: velby ("TRUE"), socialFeed ("true") and, after every fetch, content filtering.
    EXPECT_EQ(settings().killSwitchBits(), 0xFFFFFFFFu & ~(1u << 0) & ~(1u << 4) & ~(1u << 6));
    // Login hangs on killSwitch_velby, whose bit 0 is now clear. With bits 4 and 6 cleared too,
    // the whole mask comes to 0xFFFFFFAE. FriendsRequest stays allowed since its "1" is not read
    // as true.
    EXPECT_FALSE(settings().isAllowed(OnlineSettings::Login));
    EXPECT_TRUE(settings().isAllowed(OnlineSettings::FriendsRequest));
    EXPECT_TRUE(settings().isAllowed(OnlineSettings::FriendsSuggestions));

    lines = m_log.take();
    EXPECT_TRUE(hasLine(lines, "OnlineConfig is not initialized (OnlineConfigClient::FetchConfig has not been called yet)"));
    EXPECT_TRUE(hasLine(lines, "[HS -Core] Fetching HS_Login_Win32 from online config."));
    // Once the qualified name gives a value the bare one is not asked for. VindleId has no
    // qualified entry, so there the bare name is tried next.
    EXPECT_FALSE(hasLine(lines, "[HS -Core] Fetching Login from online config."));
    EXPECT_TRUE(hasLine(lines, "[HS -Core] Fetching VindleId from online config."));
    EXPECT_TRUE(hasLine(lines, "[HS -Core] -> Fetched Value: 'https://qualified.invalid/login'"));
    // A property found under neither name is logged with an empty value. The complaint about
    // missing properties then comes once for the whole fetch, not once per property.
    EXPECT_TRUE(hasLine(lines, "[HS -Core] -> Fetched Value: ''"));
    EXPECT_EQ(countLines(lines, "Online config is not configured properly. One property or more missing."), 1u);
}

TEST_F(OnlineSettingsTest, AFetchedConfigurationIsReadAtOnceAndAFailedFetchKeepsTheValues)
{
    serve(kEntries);
    ASSERT_TRUE(fetch().hasSucceeded());
    ASSERT_EQ(serviceRequests(), 1u);
    // Drops the first fetch's lines, so that the count of one below belongs to the second fetch.
    m_log.take();
    ASSERT_TRUE(fetch().hasSucceeded());
    // Still one request: the client already holds its configuration, and the job reads the
    // settings from it again without going to the service.
    EXPECT_EQ(serviceRequests(), 1u);
    std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(hasLine(lines, "[HS -Core] OnlineConfig is initialized (FetchConfig has already been called)."));
    EXPECT_EQ(countLines(lines, "Online config is not configured properly"), 1u);

    // A new configuration client whose fetch fails: the values and bits stay.
    const std::uint32_t uiBits = settings().killSwitchBits();
    // Needed for the 500 to be met at all, because the old client would go on answering from what
    // it has fetched.
    m_pConfig.reset();
    serve({}, 500);
    const AsyncResult<void*> failed = fetch();
    EXPECT_TRUE(failed.hasFailed());
    EXPECT_EQ(failed.getError().code, kOnlineConfigFailed);
    // Only the front of the text is compared, since the client's own error details follow it.
    EXPECT_NE(std::string(failed.getError().description.CStr())
                  .find("OnlineConfig initialization failed. OnlineConfigHost.txt file may not have been found: ErrorDetails: "),
              std::string::npos);
    EXPECT_EQ(settings().getLoginUrl().CStr(), std::string("https://qualified.invalid/login"));
    EXPECT_EQ(settings().killSwitchBits(), uiBits);

    // The next good fetch replaces the whole map.
    m_pConfig.reset();
    serve({{"SandboxUrl", "vxudp:/address=127.0.0.1;port=5000"}, {"killSwitch_velby", "false"}});
    ASSERT_TRUE(fetch().hasSucceeded());
    // The new entries have no Login, so an empty URL shows that the earlier one was dropped and
    // not merged.
    EXPECT_EQ(settings().getLoginUrl().CStr(), std::string());
    // The bit cleared by "TRUE" is set again by "false", so a kill switch can be lifted by a later
    // fetch. Content filtering stays off even with no entry for it.
    EXPECT_TRUE(settings().isAllowed(OnlineSettings::Login));
    EXPECT_FALSE(settings().isAllowed(OnlineSettings::ContentFiltering));
}

TEST_F(OnlineSettingsTest, TheConfigurationClientsOtherAnswersFailTheFetch)
{
    // Fetched, but without the authentication server's entry.
    serve({{"Login", "https://bare.invalid/login"}});
    // The fetch that goes to the service succeeds although SandboxUrl is absent. It takes a second
    // one, which finds the client already fetched, to get ParameterNotFound, so both calls are
    // needed.
    ASSERT_TRUE(fetch().hasSucceeded());
    const AsyncResult<void*> noEntry = fetch();
    EXPECT_EQ(noEntry.getError().code, kOnlineConfigFailed);
    EXPECT_EQ(noEntry.getError().description.CStr(),
              std::string("OnlineConfigClient::FetchConfig returned ParameterNotFound. No online config for given online config id."));

    // No host to fetch from: the client refuses.
    m_pConfig.reset();
    // Has to come before fetch, which makes the new client and starts its request in one go.
    OnlineConfigClient::ClearDefaultHost();
    const AsyncResult<void*> refused = fetch();
    EXPECT_EQ(refused.getError().code, kFetchConfigRefused);
    EXPECT_EQ(refused.getError().description.CStr(), std::string("OnlineConfigClient::FetchConfig returned false."));

    StrangeConfigClient strange;
    // The default host is still cleared here, so the outcome comes from the client's look-up and
    // not from the service.
    const AsyncResult<void*> unexpected = fetch(&strange);
    EXPECT_EQ(unexpected.getError().code, kOnlineConfigUnexpected);
    m_log.take();
}

} // namespace hstest_settings
