// The log-in against the loopback back end running as a process of its own (role auth, threaded,
// on the real clock), spoken to through its lines; the client here runs single-threaded on the
// manual clock and waits on its sockets for the back end's datagrams.

#include "LoopbackClient.h"

#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/ConnectCheckValue.h"
#include "Galdermoot/Core/Client/KerberosAuthentication.h"
#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Common/Data.h"

#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include "tests/support/PythonPeerProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/VXUDPLoopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gmtest_loopback_backend {

using namespace Vexmar;

constexpr qUnsignedInt32 kSecurePrincipal = 2;

// The back end in a process of its own, on a port that was free, its accounts in the file given.
class BackendProcess {
public:
    BackendProcess(const std::string& keys, const std::string& accounts, const std::string& role = "auth",
                   qUnsignedInt16 uiPort = 0)
        : m_uiPort(uiPort != 0 ? uiPort : gmtest::UnusedUdpPort()),
          m_process(ZV_LOOPBACK_BACKEND, {"--role", role, "--port", std::to_string(m_uiPort), "--keys", keys,
                                          "--accounts", accounts})
    {
        EXPECT_EQ(m_process.NextLineStartingWith("ready"), "ready " + std::to_string(m_uiPort));
    }
    ~BackendProcess()
    {
        EXPECT_EQ(m_process.ask("quit", "bye"), "bye");
        EXPECT_EQ(m_process.Finish(), 0);
    }

    StationURL URL() const { return zvtest::LoopbackStationURL(m_uiPort, 1); }

    qUnsignedInt16 m_uiPort;
    zvtest::PythonPeerProcess m_process;
};

class LoopbackBackendTest : public gmtest::LoopbackClientTest {
protected:
    LoopbackBackendTest()
    {
        EXPECT_EQ(m_backend.m_process.ask("account rider 1234 correct horse", "account"), "account rider 1234");
    }

    // The back end answers on the real clock: each round waits for the sockets a little first.
    void Pump(int iRounds = 6) override
    {
        for (int i = 0; i < iRounds; ++i) {
            m_pNetwork->GetTransport()->WaitForCompletion(10);
            PumpOnce();
        }
    }

    std::string Line(const std::string& prefix) { return m_backend.m_process.NextLineStartingWith(prefix); }
    std::string Ask(const std::string& command, const std::string& prefix)
    {
        return m_backend.m_process.ask(command, prefix);
    }

    Ticket* AcquireSecureServerTicket(CallContext::State* peState)
    {
        CallContext context;
        Ticket* pTicket = nullptr;
        EXPECT_TRUE(m_pClient->GetTicketManager().AcquireTicket(&context, 1234, kSecurePrincipal, &pTicket));
        PumpWhileInProgress(context);
        *peState = context.GetState();
        return pTicket;
    }

    zvtest::ScratchFolder m_folder{"loopback-backend"};
    const std::string m_strAccounts = m_folder.path() + "/accounts.json";
    const std::string m_strKeys = ZV_SOURCE_DIR "/tests/ViroriDeze/peers/sdk-test.json";
    BackendProcess m_backend{m_strKeys, m_strAccounts};
};

TEST_F(LoopbackBackendTest, TheRightPasswordLogsInAndTheSecondTicketForATargetComesFromTheMap)
{
    ConnectTo(m_backend.URL());
    EXPECT_EQ(Line("connection"), "connection");
    const Outcome outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(outcome.m_iResult, QResult::Success);
    EXPECT_EQ(m_pClient->GetLocalPrincipal(), 1234u);
    EXPECT_EQ(outcome.m_strMessage, "Welcome to the loopback back end");
    // The secure server is the back end's next port, principal 2, connection 1.
    StationURL oSecure = outcome.m_data.m_urlRegularProtocols;
    EXPECT_EQ(std::string(oSecure.GetText().CStr()).rfind("vxudps:/", 0), 0u) << oSecure.GetText().CStr();
    EXPECT_EQ(oSecure.GetPort(), m_backend.m_uiPort + 1);
    EXPECT_EQ(oSecure.GetIntParameter("PID", 0), 2);
    EXPECT_EQ(oSecure.GetIntParameter("CID", 0), 1);
    // Method 1, then the name as a string of 6 bytes with its terminator.
    EXPECT_EQ(Line("request"), "request 10 010000000600726964657200");
    EXPECT_EQ(Line("answer"), "answer 10 1 00010001");

    CallContext::State eState = CallContext::CallInProgress;
    Ticket* pFirst = AcquireSecureServerTicket(&eState);
    EXPECT_EQ(eState, CallContext::CallSuccess);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->GetOwnerID(), 1234u);
    EXPECT_EQ(pFirst->GetTargetID(), kSecurePrincipal);
    EXPECT_EQ(Line("request 10 03"), "request 10 03000000d204000002000000");
    // With RequestTicket refused, only the map can give the second ticket.
    EXPECT_EQ(Ask("refuse 3", "refusing"), "refusing 3");
    Ticket* pSecond = AcquireSecureServerTicket(&eState);
    EXPECT_EQ(eState, CallContext::CallSuccess);
    EXPECT_EQ(pSecond, pFirst);
    ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
    m_pClient->GetTicketManager().ReleaseTicket(pFirst);
    m_pClient->GetTicketManager().ReleaseTicket(pSecond);
}

TEST_F(LoopbackBackendTest, LoginExCarriesItsCustomDataHolderAsTheWireCheckReadsIt)
{
    ConnectTo(m_backend.URL());
    const AnyObjectHolder custom(new Data());
    EXPECT_EQ(LogIn("rider", "correct horse", &custom).m_eState, CallContext::CallSuccess);
    const std::string request = Line("request");
    const std::string prefix = "request 10 ";
    ASSERT_EQ(request.rfind(prefix, 0), 0u) << request;
    const std::string decoded = gmtest::DecodedByWireCheck(10, gmtest::FromHex(request.substr(prefix.size())));
    EXPECT_NE(decoded.find("LoginEx"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"rider\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"type\": \"Data\""), std::string::npos) << decoded;
}

TEST_F(LoopbackBackendTest, EachFailedLogInEndsAsTheLogInJobExpects)
{
    // No end point yet: nothing can be sent.
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials));
    Outcome outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, AuthenticationResult::CallNotSent);
    m_checks.take();

    ConnectTo(m_backend.URL());
    outcome = LogIn("rider", "wrong horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, AuthenticationResult::EncryptionFailure);
    EXPECT_EQ(outcome.m_iResult, AuthenticationResult::InvalidPassword);

    outcome = LogIn("nobody", "x");
    EXPECT_EQ(outcome.m_iResult, AuthenticationResult::InvalidUsername);

    EXPECT_EQ(Ask("refuse 1", "refusing"), "refusing 1");
    outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, QResult::Unknown);
    // Both the wrong password and the unknown name were answered as calls; the refusal was not.
    EXPECT_EQ(Line("answer 10 1"), "answer 10 1 00010001");
    EXPECT_EQ(Line("answer 10 1"), "answer 10 1 00010001");
    EXPECT_EQ(Line("answer 10 1"), "answer 10 1 80010001");

    // A dropped request leaves the caller to its deadline.
    EXPECT_EQ(Ask("drop 1", "dropping"), "dropping 1");
    outcome = LogIn("rider", "correct horse", nullptr, 500);
    EXPECT_EQ(Line("dropped"), "dropped 10 1");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, QResult::Timeout);
}

// A second process of the back end keyed from the game's configuration reads the accounts the
// first one wrote.
TEST_F(LoopbackBackendTest, TheGamesConfigurationKeysASecondProcessThatSharesTheAccounts)
{
    BackendProcess second(ZV_SOURCE_DIR "/data/config/conf_kz.xml", m_strAccounts);
    ConnectTo(second.URL());
    const Outcome outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(m_pClient->GetLocalPrincipal(), 1234u);
    EXPECT_EQ(second.m_process.ask("account rider 99 other", "refused"), "refused account rider");
}

// By hand, as the log-in does it: the auth role's ticket for the secure server proves a
// connection to the secure role, over which the station registers its URLs.
TEST_F(LoopbackBackendTest, TheAuthRolesTicketOpensTheSecureRoleWhereTheStationRegisters)
{
    BackendProcess secure(m_strKeys, m_strAccounts, "secure", static_cast<qUnsignedInt16>(m_backend.m_uiPort + 1));
    ConnectTo(m_backend.URL());
    const Outcome outcome = LogIn("rider", "correct horse");
    ASSERT_EQ(outcome.m_eState, CallContext::CallSuccess);
    StationURL oSecureURL = outcome.m_data.m_urlRegularProtocols;
    CallContext::State eState = CallContext::CallInProgress;
    Ticket* pTicket = AcquireSecureServerTicket(&eState);
    ASSERT_NE(pTicket, nullptr);

    // The connect request: the ticket, and the authenticator under its session key.
    StationURL oPlain = zvtest::LoopbackStationURL(oSecureURL.GetPort(), 1);
    EndPoint* pSecure = m_pClientSide->GetConnectionManager()->OpenEndPoint(oPlain);
    auto* pPayload = new Buffer(1024);
    {
        ByteStream request(pPayload);
        ConnectCheckValue::SetNextForTest(0xFFFFFFFE);
        KerberosAuthentication::WriteConnectRequest(&request, *pTicket, 0, ConnectCheckValue::Draw());
    }
    auto* pReply = new Buffer(1024);
    ASSERT_EQ(ConnectEndPoint(pSecure, pPayload, pReply), QResult::Success);
    qUnsignedInt32 uiAnswer = 0;
    ByteStream answer(pReply);
    EXPECT_TRUE(KerberosAuthentication::ReadConnectResponse(&answer, &uiAnswer));
    EXPECT_EQ(uiAnswer, 0xFFFFFFFFu);
    EXPECT_EQ(secure.m_process.NextLineStartingWith("connection"), "connection 1234 0");
    pPayload->Release();
    pReply->Release();
    {
        ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
        m_pClient->GetTicketManager().ReleaseTicket(pTicket);
    }

    // The registration over the secure connection.
    Credentials* pStation = new Credentials(m_pClientSide);
    pStation->SetSecureEndPoint(pSecure);
    StationURL oOwn(("vxudp:/address=127.0.0.1;port=" + std::to_string(m_pClientSide->GetLocalPort())).c_str());
    m_pNetwork->AddStationURL(oOwn);
    auto* pSecureClient = new SecureConnectionClient();
    ASSERT_TRUE(pSecureClient->Bind(pStation));
    ProtocolCallContext context;
    Result oResult;
    StationURL oPublic;
    ASSERT_TRUE(pSecureClient->RegisterURLs(&context, &oResult, &oPublic, AnyObjectHolder()));
    PumpWhileInProgress(context);
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(pStation->GetConnectionID(), 2u);
    EXPECT_STREQ(oPublic.GetAddress().CStr(), "127.0.0.1");
    EXPECT_EQ(oPublic.GetPort(), m_pClientSide->GetLocalPort());
    const std::string registered = secure.m_process.ask("registrations", "registrations");
    EXPECT_EQ(registered.rfind("registrations 2:1234:vxudp:/address=127.0.0.1;port=" +
                                   std::to_string(m_pClientSide->GetLocalPort()), 0),
              0u)
        << registered;
    delete pSecureClient;
    m_pNetwork->RemoveStationURL(oOwn);
    pStation->SetSecureEndPoint(nullptr);
    pStation->TakeStreamManager();
    pStation->Release();
    m_pClientSide->GetStream()->CloseEndPoint(pSecure);

    // Without connection data the client goes to the secure server's default URL.
    EXPECT_EQ(Ask("empty-connection-data", "connection data"), "connection data empty");
    const Outcome bare = LogIn("rider", "correct horse");
    EXPECT_EQ(bare.m_eState, CallContext::CallSuccess);
    StationURL oNone = bare.m_data.m_urlRegularProtocols;
    EXPECT_EQ(oNone.GetPort(), 0u) << oNone.GetText().CStr();
    EXPECT_EQ(oNone.GetIntParameter("PID", 0), 0) << oNone.GetText().CStr();
}

// The secure role's command refuses the next connection whatever it proves; the one after is
// checked again.
TEST_F(LoopbackBackendTest, TheSecureRoleRefusesTheNextConnectionOnCommand)
{
    BackendProcess secure(m_strKeys, m_strAccounts, "secure", static_cast<qUnsignedInt16>(m_backend.m_uiPort + 1));
    ConnectTo(m_backend.URL());
    ASSERT_EQ(LogIn("rider", "correct horse").m_eState, CallContext::CallSuccess);
    CallContext::State eState = CallContext::CallInProgress;
    Ticket* pTicket = AcquireSecureServerTicket(&eState);
    ASSERT_NE(pTicket, nullptr);
    EXPECT_EQ(secure.m_process.ask("refuse-connection", "refusing"), "refusing the next connection");

    StationURL oPlain = zvtest::LoopbackStationURL(static_cast<qUnsignedInt16>(m_backend.m_uiPort + 1), 1);
    EndPoint* pSecure = m_pClientSide->GetConnectionManager()->OpenEndPoint(oPlain);
    auto* pPayload = new Buffer(1024);
    {
        ByteStream request(pPayload);
        KerberosAuthentication::WriteConnectRequest(&request, *pTicket, 0, ConnectCheckValue::Draw());
    }
    auto* pReply = new Buffer(1024);
    EXPECT_NE(ConnectEndPoint(pSecure, pPayload, pReply), QResult::Success);
    EXPECT_EQ(secure.m_process.NextLineStartingWith("refused"), "refused connection");
    pPayload->Release();
    pReply->Release();
    m_pClientSide->GetStream()->CloseEndPoint(pSecure);
    ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
    m_pClient->GetTicketManager().ReleaseTicket(pTicket);
}

} // namespace gmtest_loopback_backend
