// The publisher-account log-in against both roles of the loopback back end (processes of their
// own, on the real clock) and, for the end-to-end case, the online configuration from the HTTP
// peer; the client runs single-threaded on the manual clock.

#include "tests/Galdermoot/Core/LoopbackBackend.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"

#include "Galdermoot/Services/HovAuthentication/src/Client/HovAuthenticationClient.h"
#include "Galdermoot/Services/HovAuthentication/src/Client/JobHovAuthenticationLogin.h"
#include "Galdermoot/Services/HovAuthentication/src/Common/HovAuthenticationLoginCustomDataDDL.h"

#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/JobManageAccount.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"

#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"

#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gmtest_hov_authentication {

using namespace Vexmar;

// The text may stand anywhere in a line, so whatever the log puts before a message does not matter
// to the caller.
bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class HovAuthenticationTest : public gmtest::LoopbackBackendTest {
protected:
    // The configured values are static, so they are set before the client exists. The checks are
    // EXPECT because gtest's ASSERT macros return from the function, which a constructor does not
    // allow.
    HovAuthenticationTest()
    {
        RootTransport::SetDefaultPort(0);
        EXPECT_TRUE(HovAuthenticationClient::SetGuestKey(m_guestKey.c_str()));
        EXPECT_TRUE(HovAuthenticationClient::SetDummyPassword(m_dummyPassword.c_str()));
        EXPECT_TRUE(HovAuthenticationClient::SetDummyEmail(zvtest::sdkTestValue("dummyEmail").c_str()));
        // Makes the publisher account that the tests log in with: name racer, password "pub
        // secret". A name not added this way, such as stranger, is unknown to the publisher's
        // check.
        EXPECT_EQ(Ask("publisher racer pub secret", "publisher"), "publisher racer");
        m_pClient = new HovAuthenticationClient();
    }
    ~HovAuthenticationTest() override
    {
        // The context is local, so the log-out is pumped here, for up to 3000 rounds, before the
        // client is deleted. Nothing is sent when the test left no credentials, as after a refused
        // log-in.
        CallContext context;
        if (m_pClient->GetCredentials() != nullptr && m_pClient->Logout(&context, m_pClient->GetCredentials()))
            PumpWhileInProgress(context, 3000);
        delete m_pClient;
        delete m_pConfig;
        // Client values and default host are static and would carry over into the next test, so
        // they are cleared once both objects that use them are gone.
        HovAuthenticationClient::ClearConfiguredValues();
        OnlineConfigClient::ClearDefaultHost();
        // The end-to-end test opens the mask fully, and a failed ASSERT there returns before its
        // own reset. This line covers that case.
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
        // A system check that a test did not take itself counts as a failure, so a test that
        // expects one has to take it before it ends.
        for (const std::string& check : m_checks.take())
            ADD_FAILURE() << "system check: " << check;
    }

    // Holds copies of the state and return code, so the result outlives the context, which is a
    // local of LoginTo.
    struct Ended {
        CallContext::State m_eState = CallContext::Available;
        qResult m_iOutcome = 0;
    };
    // Returns when the call has ended or the rounds are used up. In the second case the state is
    // still CallInProgress, so callers compare the state and do not take a return for an end.
    Ended Wait(CallContext& context, int iRounds = 6000)
    {
        PumpWhileInProgress(context, iRounds);
        return {context.GetState(), context.GetOutcome().GetReturnCode()};
    }
    Ended LoginTo(const char* szName, const char* szPassword)
    {
        CallContext context;
        // Starting succeeds even with an empty name or password; that failure arrives later
        // through the context. The check here therefore covers only the start, and the outcome is
        // left to the caller.
        EXPECT_TRUE(m_pClient->LoginTo(&context, String("127.0.0.1"), m_backend.m_uiPort, String("zv7Kq2sample"),
                                       String("opaque"), String(szName), String(szPassword), nullptr, &m_pCredentials));
        return Wait(context);
    }
    // The back end's lines up to the answer of a command sent now, in order.
    std::vector<std::string> LinesUntilNow(gmtest::BackendProcess& role)
    {
        // The command's answer serves as an end mark. Lines the back end wrote earlier come out
        // first, and the loop stops at "serving 7", which is itself the last element. If nothing
        // was waiting, the result is that one line.
        std::vector<std::string> lines{role.process().ask("serve 7")};
        while (lines.back() != "serving 7")
            lines.push_back(role.process().NextLine());
        return lines;
    }

    // Default initialisers run in this order before the constructor body, which already uses the
    // guest key and dummy password. The process is destroyed only after the destructor body, so
    // the back end is still up for the log-out there.
    gmtest::BackendProcess m_secure{m_strKeys, m_strAccounts, "secure", m_backend};
    const std::string m_guestKey = zvtest::sdkTestValue("guestKey");
    const std::string m_dummyPassword = zvtest::sdkTestValue("dummyPassword");
    HovAuthenticationClient* m_pClient = nullptr;
    OnlineConfigClient* m_pConfig = nullptr;
    Credentials* m_pCredentials = nullptr;
};

TEST_F(HovAuthenticationTest, WithoutAnOnlineConfigurationOrItsValuesTheLogInDoesNotStart)
{
    m_log.take();
    CallContext context;
    // The fixture leaves m_pConfig null, so this overload, which takes no address, has nowhere to
    // look one up. It returns false at once and leaves the context Available, which is why the
    // same context can serve the guest log-in below.
    EXPECT_FALSE(m_pClient->Login(&context, String("zv7Kq2sample"), String("racer"), String("pub secret"), String(""),
                                  &m_pCredentials));
    EXPECT_EQ(context.GetState(), CallContext::Available);
    EXPECT_EQ(m_pClient->GetLoginJob(), nullptr);
    EXPECT_TRUE(HasLine(m_log.take(), "OnlineConfig instance does not exist. The unique instance must be created "
                                      "before starting the authentication"));

    // Drops the values the constructor set. The guest log-in is given its address and port, so the
    // missing guest key is the one thing left to stop it.
    HovAuthenticationClient::ClearConfiguredValues();
    EXPECT_FALSE(m_pClient->GuestLogin(&context, String("127.0.0.1"), m_backend.m_uiPort, String("zv7Kq2sample"),
                                       &m_pCredentials));
    EXPECT_TRUE(HasLine(m_log.take(), "'guestKey' is not configured"));
    EXPECT_FALSE(HovAuthenticationClient::SetDummyPassword(""));
}

TEST_F(HovAuthenticationTest, AnEmptyPasswordOrUserNameFailsBeforeAnythingIsSent)
{
    const Ended noPassword = LoginTo("racer", "");
    EXPECT_EQ(noPassword.m_eState, CallContext::CallFailure);
    EXPECT_EQ(noPassword.m_iOutcome, AuthenticationResult::InvalidPassword);
    // The password is valid here, so the outcome can come only from the empty name.
    const Ended noName = LoginTo("", "pub secret");
    EXPECT_EQ(noName.m_iOutcome, AuthenticationResult::InvalidUsername);
    // rfind with position 0 can match only at the start of the line: it gives 0 for a line that
    // begins with "request" and npos otherwise. Reading up to the mark shows that neither log-in
    // reached the back end.
    for (const std::string& line : LinesUntilNow(m_backend))
        EXPECT_NE(line.rfind("request", 0), 0u) << line;
}

// The guest's credentials record travels with LoginEx; the back end checks it and logs the guest
// account in.
TEST_F(HovAuthenticationTest, TheGuestLogInSendsGuestNoOpaqueValueAndTheGuestKey)
{
    CallContext context;
    ASSERT_TRUE(m_pClient->GuestLogin(&context, String("127.0.0.1"), m_backend.m_uiPort, String("zv7Kq2sample"),
                                      &m_pCredentials));
    const Ended ended = Wait(context);
    ASSERT_EQ(ended.m_eState, CallContext::CallSuccess) << std::hex << ended.m_iOutcome;
    EXPECT_EQ(m_pCredentials, m_pClient->GetCredentials());
    // The rest of the line after "request 10 " is the request in hex. The same number 10 is given
    // to the decoder, which needs it to know the protocol.
    const std::string request = m_backend.process().NextLineStartingWith("request 10 ");
    const std::string decoded =
        gmtest::DecodedByWireCheck(10, gmtest::FromHex(request.substr(std::string("request 10 ").size())));
    EXPECT_NE(decoded.find("LoginEx"), std::string::npos) << decoded;
    // The guest key travels in the password field, and the opaque value is present but empty. The
    // expected text is put together at run time because the key comes from the test values.
    EXPECT_NE(decoded.find("{\"type\": \"HovAuthenticationLoginCustomData\", \"fields\": {\"m_strUserName\": \"Guest\", "
                           "\"m_strOpaqueValue\": \"\", \"m_strPassword\": \"" + m_guestKey + "\"}}"),
              std::string::npos)
        << decoded;
}

TEST_F(HovAuthenticationTest, ASecondLogInWhileOneRunsIsRefusedAndChangesNothing)
{
    CallContext first;
    ASSERT_TRUE(m_pClient->LoginTo(&first, String("127.0.0.1"), m_backend.m_uiPort, String("zv7Kq2sample"),
                                   String("first"), String("racer"), String("pub secret"), nullptr, &m_pCredentials));
    // The job's address is kept so that the check after the refusal can tell the running job from
    // a new one.
    JobHovAuthenticationLogin* pJob = m_pClient->GetLoginJob();
    CallContext second;
    EXPECT_FALSE(m_pClient->LoginTo(&second, String("127.0.0.1"), m_backend.m_uiPort, String("zv7Kq2sample"),
                                    String("second"), String("other"), String("other pw"), nullptr, &m_pCredentials));
    EXPECT_EQ(second.GetState(), CallContext::Available);
    EXPECT_EQ(m_pClient->GetLoginJob(), pJob);
    // The holder gives the base type, so the cast is needed to read the fields. They must still be
    // those of the first log-in, racer and first; a refusal made only after the record was filled
    // would show other and second.
    const auto* pRecord = static_cast<const HovAuthenticationLoginCustomData*>(m_pClient->GetLoginCustomData().Get());
    ASSERT_NE(pRecord, nullptr);
    EXPECT_STREQ(pRecord->m_strUserName.CStr(), "racer");
    EXPECT_STREQ(pRecord->m_strOpaqueValue.CStr(), "first");
    // The first call still writes to a local context, so it has to end before the test returns.
    // Its outcome is not part of this test.
    Wait(first);
}

// Refusals of the publisher's account check come back with their facility-9 codes.
TEST_F(HovAuthenticationTest, ThePublisherCheckRefusesWrongCredentials)
{
    struct Row {
        const char* m_szName;
        const char* m_szPassword;
        qResult m_iOutcome;
    };
    // The top half 0x8009 is the failure bit with facility 9, and the low half tells the cases
    // apart: racer exists but has another password, which gives 6, and stranger was never added,
    // which gives 4.
    for (const Row& row : {Row{"racer", "wrong", qResult(0x80090006u)}, Row{"stranger", "pw", qResult(0x80090004u)}}) {
        SCOPED_TRACE(row.m_szName);
        const Ended ended = LoginTo(row.m_szName, row.m_szPassword);
        EXPECT_EQ(ended.m_eState, CallContext::CallFailure);
        EXPECT_EQ(ended.m_iOutcome, row.m_iOutcome);
        EXPECT_EQ(m_pClient->GetCredentials(), nullptr);
    }
}

// The whole way: the configuration from the HTTP peer names the back end, the publisher's
// account has no back-end account yet, which is made through a guest session, and the player is
// logged in. With every trace category on and every level admitted, no secret shows in a line.
TEST_F(HovAuthenticationTest, EndToEndFromTheConfigurationToALogInWithAnAccountMade)
{
    ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady());
    const std::string plain = vxhttp::FixturePeer::Get().Url("");
    ASSERT_TRUE(OnlineConfigClient::SetDefaultHost(plain.substr(0, plain.size()).c_str()));
    const std::string sandbox = "vxudp:/address=127.0.0.1;port=" + std::to_string(m_backend.m_uiPort);
    // The body is JSON inside a JSON string, hence the double escaping. The client receives
    // [{"Name": "SandboxUrl", "Values": ["vxudp:/address=..."]}].
    ASSERT_TRUE(vxhttp::FixturePeer::Get().Script(
        "{\"path\": \"/OnlineConfigService.svc/GetOnlineConfig\", \"body\": \"[{\\\"Name\\\": \\\"SandboxUrl\\\", "
        "\\\"Values\\\": [\\\"" + sandbox + "\\\"]}]\"}"));
    HTTPModule::Install();
    // Kept in the fixture's member so that the destructor deletes it even if an ASSERT below ends
    // the test early.
    m_pConfig = new OnlineConfigClient(String("zorvan-pc"));
    CallContext fetch;
    ASSERT_TRUE(m_pConfig->FetchConfig(&fetch));
    for (int i = 0; i < 2000 && fetch.GetState() == CallContext::CallInProgress; ++i)
        Pump(1);
    ASSERT_EQ(fetch.GetState(), CallContext::CallSuccess);

    TraceLog::GetInstance()->SetMask(0xFFFFFFFFu);
    const qUnsignedInt32 uiThreshold = EventLog::GetInstance()->GetThreshold();
    EventLog::GetInstance()->SetThreshold(1);
    m_log.take();
    CallContext login;
    ASSERT_TRUE(m_pClient->Login(&login, String("zv7Kq2sample"), String("racer"), String("pub secret"), String("opaque"),
                                 &m_pCredentials));
    const Ended ended = Wait(login);
    // Mask and threshold go back before the result is asserted, so a failed log-in does not leave
    // full tracing on for later tests.
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    EventLog::GetInstance()->SetThreshold(uiThreshold);
    ASSERT_EQ(ended.m_eState, CallContext::CallSuccess) << std::hex << ended.m_iOutcome;
    EXPECT_EQ(m_pCredentials, m_pClient->GetCredentials());
    EXPECT_TRUE(m_pClient->IsLoggedIn());
    // The account was made through the guest session, once.
    const std::string created = m_secure.process().NextLineStartingWith("request 25 ");
    const std::string decoded =
        gmtest::DecodedByWireCheck(25, gmtest::FromHex(created.substr(std::string("request 25 ").size())));
    EXPECT_NE(decoded.find("CustomCreateAccount"), std::string::npos) << decoded;

    // The key derived from the dummy password is as secret as the password itself, so its text
    // form is searched for as well.
    ByteArray oKey;
    ASSERT_TRUE(KeyDerivation::GetDefault()->DeriveKey(m_dummyPassword.c_str(), &oKey));
    const std::string keyText = JobManageAccount::KeyText(oKey).CStr();
    const std::vector<std::string> lines = m_log.take();
    // An empty log would pass the search below without proving anything. More than 100 lines shows
    // that the tracing was really on during the log-in.
    EXPECT_GT(lines.size(), 100u);
    for (const std::string& line : lines) {
        for (const std::string& secret : {std::string("pub secret"), m_guestKey, m_dummyPassword, keyText})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

} // namespace gmtest_hov_authentication
