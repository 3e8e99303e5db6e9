// The facade and what it holds: the shared instance objects, the player credentials read from the
// log-in answer, and the locale code from the system locale.

#include "tests/client-sdk/private/hovservices/HsTestSupport.h"

#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"
#include "client-sdk/private/hovservices/facade/EventsDispatcher.h"
#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/facade/InstancesManager.h"
#include "client-sdk/private/hovservices/facade/LocaleCode.h"
#include "client-sdk/private/hovservices/facade/LocalizationClient.h"
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/json/Base64.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "platform/os/osLocale.h"

#include <map>
#include <memory>

namespace hstest_facade {

using namespace hs;
using Vexmar::String;
using hstest::hasLine;

// Checks the objects behind a Facade from the outside: how long the shared instances live, who
// owns stored credentials, how a log-in answer is parsed, and how a locale name becomes a code.
// The tests read results through the public getters and through the log lines gathered in m_log.
// The base class's members are built before this constructor runs, so the SDK is already started
// when the log threshold is lowered to 1.
class FacadeTest : public hstest::HsTest {
protected:
    FacadeTest() { Vexmar::EventLog::GetInstance()->SetThreshold(1); }
};

TEST_F(FacadeTest, FacadesOfOneContextShareTheInstanceObjectsUntilTheLastGoes)
{
    auto first = std::make_unique<Facade>();
    auto second = std::make_unique<Facade>();
    EXPECT_EQ(first->getHttpManager(), second->getHttpManager());
    EXPECT_EQ(first->getOnlineSettings(), second->getOnlineSettings());
    InstancesManager* pManager = InstancesManager::current();
    ASSERT_NE(pManager, nullptr);
    EXPECT_EQ(pManager->GetRefCount(), 2);
    // Written through the first facade and read back through the second after the first is gone,
    // which shows that the settings belong to the shared manager and not to the facade that
    // changed them.
    first->getOnlineSettings()->replaceValues({{"Login", "https://login.invalid"}});
    first.reset();
    // The count was 2, so dropping one facade leaves one reference and the manager stays at the
    // same address.
    EXPECT_EQ(InstancesManager::current(), pManager);
    EXPECT_EQ(second->getOnlineSettings()->getLoginUrl().CStr(), std::string("https://login.invalid"));
    EXPECT_NE(second->getAuthenticationClient(), nullptr);
    EXPECT_NE(second->getLocalizationClient(), nullptr);
    second.reset();
    // The last facade takes the manager with it, and current() reports null instead of creating a
    // new one.
    EXPECT_EQ(InstancesManager::current(), nullptr);
    std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(hasLine(lines, "[HS -Core] Facade is created."));
    EXPECT_TRUE(hasLine(lines, "[HS -Authentication] AuthenticationClient construction."));
    EXPECT_TRUE(hasLine(lines, "[HS -Authentication] AuthenticationClient destruction."));
    EXPECT_TRUE(hasLine(lines, "[HS -SocialFeed] LocalizationClient destruction."));
    EXPECT_TRUE(hasLine(lines, "[HS -Core] Facade is deleted."));

    // A new facade starts from new instance objects.
    Facade third;
    // An empty URL here shows that the value set through the first facade did not outlive the old
    // settings object.
    EXPECT_EQ(third.getOnlineSettings()->getLoginUrl().CStr(), std::string());
    m_log.take();
}

TEST_F(FacadeTest, CredentialsAreHeldUntilReset)
{
    Facade facade;
    AuthenticationClient& client = *facade.getAuthenticationClient();
    EXPECT_EQ(&client, facade.getAuthenticationClient());
    EXPECT_FALSE(client.hasCredentials());
    // The client takes ownership of the raw pointer: nothing in the test deletes it, and the
    // credentials are reached through getCredentials() afterwards.
    client.storeCredentials(new PlayerCredentials(String("rider"), String("pass")));
    EXPECT_TRUE(client.hasCredentials());
    EXPECT_TRUE(client.getCredentials()->loginFlag);
    // Storing over held credentials replaces them without a reset in between.
    client.storeCredentials(new PlayerCredentials(String("other"), String("pass")));
    EXPECT_EQ(client.getCredentials()->userName.CStr(), std::string("other"));
    client.resetCredentials();
    EXPECT_FALSE(client.hasCredentials());
    // Held at the facade's end: deleted with it.
    client.storeCredentials(new PlayerCredentials(String("rider"), String("pass")));
    m_log.take();
}

TEST_F(FacadeTest, TheLogInAnswersMemberObjectGivesTheTokenAndAccount)
{
    // Worked rows: in "complete", 259 keeps its low byte (259 - 256 = 3), giving bytes 1, 2, 3,
    // and of two Id members the first wins. In "a string element" the "x" is skipped but the
    // buffer keeps the array's length, so 1 and 3 are followed by a zero byte. "two members" fails
    // although both needed values are there, because three members are the minimum; "an empty
    // token" reaches three with an unrelated member and passes.
    const struct {
        const char* m_szName;
        const char* m_szJson;
        bool m_bParsed;
        std::string m_tokenBytes;
        const char* m_szAccount;
        const char* m_szTrace;
    } rows[] = {
        {"complete", "{\"Token\": [1, 2, 259], \"HovAccount\": {\"Name\": \"n\", \"Id\": \"acc-1\", \"Id\": \"acc-2\"}, \"ExpirationDate\": \"d\"}",
         true, std::string("\x01\x02\x03", 3), "acc-1", "[HS -Authentication] Ignoring the following JSON member: Name"},
        {"two members", "{\"Token\": [1, 2, 3], \"HovAccount\": {\"Id\": \"acc-1\"}}", false, "", "",
         "[HS -Authentication] Parsing a JSON value with less attributes than the minimum expected."},
        {"a string element", "{\"Token\": [1, \"x\", 3], \"HovAccount\": {\"Id\": \"a\"}, \"ExpirationDate\": \"d\"}", true,
         std::string("\x01\x03\x00", 3), "a", "[HS -Authentication] Parsing HovAccount object."},
        {"an empty token", "{\"Token\": [], \"HovAccount\": {\"Id\": \"a\"}, \"Other\": 1}", true, "", "a",
         "[HS -Authentication] Ignoring the following JSON member: Other"},
        {"a numeric id", "{\"Token\": [1], \"HovAccount\": {\"Id\": 5}, \"ExpirationDate\": \"d\"}", false, "", "",
         "[HS -Authentication] Could not find the token and/or the account id from the json response."},
        {"a token that is not an array", "{\"Token\": \"AQ==\", \"HovAccount\": {\"Id\": \"a\"}, \"ExpirationDate\": \"d\"}", false, "",
         "a", "[HS -Authentication] Ignoring the following JSON member: Token"},
        {"not an object", "[1, 2, 3]", false, "", "", "Could not find the token and/or the account id"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.m_szName);
        PlayerCredentials credentials(String("rider"), String("pass"));
        EXPECT_EQ(credentials.parse(JsonValue(String(row.m_szJson))), row.m_bParsed);
        if (row.m_bParsed) {
            // The token is held as base64 text, so it is decoded before its bytes are compared.
            // The byte strings in the table carry an explicit length where a zero byte would
            // otherwise cut them short.
            EXPECT_EQ(base64Decode(credentials.token.CStr()), row.m_tokenBytes);
            EXPECT_EQ(credentials.token.GetLength() == 0, row.m_tokenBytes.empty());
        }
        // Compared for failed rows too: with a token that is not an array, parse() returns false
        // yet the account id "a" has already been stored.
        EXPECT_EQ(credentials.accountId.CStr(), std::string(row.m_szAccount));
        const std::vector<std::string> lines = m_log.take();
        EXPECT_TRUE(hasLine(lines, row.m_szTrace)) << hstest::joined(lines);
    }
}

// At namespace scope because the reader is installed as a plain function pointer, which cannot
// carry captured state.
std::map<std::string, std::string> g_environment;

// Answers null for a name that is not in the map. The returned pointer refers to the string inside
// g_environment, so it is good only until the map is next assigned.
const char* fakeEnvironment(const char* szName)
{
    const auto it = g_environment.find(szName);
    return it == g_environment.end() ? nullptr : it->second.c_str();
}

TEST_F(FacadeTest, TheLocaleCodeComesFromTheSystemLocale)
{
    const platform::os::EnvironmentReader previous = platform::os::setEnvironmentReader(&fakeEnvironment);
    // Language and country are looked up separately. An unknown language falls back to EN and
    // keeps a known country (tr_TR gives EN-TR), an unknown country leaves nothing after the dash
    // (fr_MC gives FR-), and with both unknown EN- remains.
    const std::pair<const char*, const char*> cases[] = {
        {"fi_FI.UTF-8", "FI-FI"}, {"de_DE", "DE-DE"}, {"de_CH", "DE-CH"}, {"ko_KR", "KO-KR"}, {"pl_PL", "PL-PL"},
        {"en_US", "EN-US"},       {"en_CA", "EN-CA"}, {"tr_TR", "EN-TR"}, {"sv_FI", "SV-FI"}, {"fr_MC", "FR-"},
        {"xx_YY", "EN-"},
    };
    for (const auto& [locale, code] : cases) {
        // The whole map is replaced, so LANG is the one variable that reads as set and the
        // machine's own locale variables have no influence.
        g_environment = {{"LANG", locale}};
        EXPECT_EQ(getLocaleCode().CStr(), std::string(code)) << locale;
    }
    g_environment = {{"LANG", "de_AT"}};
    LocalizationClient client;
    EXPECT_EQ(client.getLocaleCode().CStr(), std::string("DE-AT"));
    // The reader is process-wide, so the earlier one is put back before other tests run.
    platform::os::setEnvironmentReader(previous);
    // Four lookups joined into one comparison: language 21 gives PL, then countries 82, 41 and 49
    // give KR, CH and DE.
    EXPECT_EQ(std::string(languageCodeOf(21)) + countryCodeOf(82) + countryCodeOf(41) + countryCodeOf(49), "PLKRCHDE");
    m_log.take();
}

TEST_F(FacadeTest, TheEventsDispatcherReleasesItsListeners)
{
    class Listener : public Vexmar::RefCountedObject {};
    auto* pListener = new Listener();
    {
        EventsDispatcher dispatcher;
        dispatcher.addListener(7, pListener);
        // One reference from creation and one taken by addListener().
        EXPECT_EQ(pListener->GetRefCount(), 2);
    }
    // The dispatcher's end gave back its own reference and no more, so the listener is still alive
    // here and the Release() below drops the last one.
    EXPECT_EQ(pListener->GetRefCount(), 1);
    pListener->Release();
}

} // namespace hstest_facade
