// The log-in and a ticket request over the reliable-UDP transport on loopback: the client's
// authentication client against the loopback back end's ticket-granting server, each on a
// stream manager of its own (stream type 3, the server on stream 1), on the manual clock.

#include "LoopbackClient.h"

#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include "tests/Galdermoot/peers/loopback/TicketGrantingServer.h"
#include "tests/Galdermoot/peers/loopback/TicketIssuer.h"
#include "tests/support/VXUDPLoopback.h"

#include <gtest/gtest.h>

#include <vector>

namespace gmtest_loopback_auth {

using namespace Vexmar;
using gmloopback::TicketGrantingServer;
using gmloopback::TicketIssuer;
using gmtest::DecodedByWireCheck;

// Fixture that runs both ends in one process. The constructor builds the server side, a test calls
// ConnectToServer and then LogIn, and the watcher leaves a copy of each request the server sees in
// m_requests, so a test can compare the bytes sent as well as the outcome.
class LoopbackAuthenticationTest : public gmtest::LoopbackClientTest {
protected:
    LoopbackAuthenticationTest()
    {
        EXPECT_TRUE(m_issuer.AddAccount("rider", 1234, "correct horse"));
        EXPECT_TRUE(m_issuer.AddAccount("secure", TicketIssuer::kSecureServerPrincipal,
                                        zvtest::sdkTestValue("secureServerPassword")));
        m_pServerSide = new ClientStreamManager(StreamType::GVSec);
        // The port is drawn at run time, so ConnectToServer asks the manager for it instead of
        // assuming a number.
        EXPECT_TRUE(m_pServerSide->Init(gmtest::UnusedUdpPort(), 1, StreamManager::AcceptConnections));
        m_pServer->SetRequestBroker(m_pServerSide->GetBroker());
        m_pServer->SetRequestWatcher([this](const std::vector<qByte>& request) { m_requests.push_back(request); });
        GVConnectionData data;
        // Plain data for the log-in's answer: the tests here check only that its scheme reaches
        // the client and never connect to port 5001.
        data.m_urlRegularProtocols = StationURL("vxudps:/address=127.0.0.1;port=5001;CID=1;PID=2;sid=1");
        m_pServer->SetConnectionData(data);
        EXPECT_TRUE(m_pServerSide->GetBroker()->RegisterProtocol(m_pServer));
    }
    ~LoopbackAuthenticationTest() override
    {
        // The order matters: the broker is reached through the manager, so the server leaves it
        // before being released and before the manager is terminated. The pump between Terminate
        // and delete lets pending work run while the manager still exists.
        m_pServerSide->GetBroker()->UnregisterProtocol(m_pServer);
        m_pServer->Release();
        m_pServerSide->Terminate();
        Pump();
        delete m_pServerSide;
    }

    void ConnectToServer() { ConnectTo(zvtest::LoopbackStationURL(m_pServerSide->GetLocalPort(), 1)); }

    TicketIssuer m_issuer;
    ClientStreamManager* m_pServerSide = nullptr;
    // Built from m_issuer, so it has to stay declared after it: members are initialised in
    // declaration order.
    TicketGrantingServer* m_pServer = new TicketGrantingServer(m_issuer);
    std::vector<std::vector<qByte>> m_requests;
};

TEST_F(LoopbackAuthenticationTest, TheRightPasswordLogsInAndGetsATicketForTheSecureServer)
{
    ConnectToServer();
    const Outcome outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(outcome.m_iResult, QResult::Success);
    EXPECT_EQ(m_pClient->GetLocalPrincipal(), 1234u);
    EXPECT_EQ(outcome.m_strMessage, "Welcome to the loopback back end");
    StationURL oSecure = outcome.m_data.m_urlRegularProtocols;
    EXPECT_EQ(std::string(oSecure.GetText().CStr()).find("vxudps:/"), 0u) << oSecure.GetText().CStr();
    // An assert, because the next check indexes the first element. The expected body is twelve
    // bytes, low byte first: four for the method id, two for the length, six for the text.
    ASSERT_EQ(m_requests.size(), 1u);
    // Method 1, then the name as a string of 6 bytes with its terminator.
    EXPECT_EQ(gmtest::Hex(m_requests[0]), "01 00 00 00 06 00 72 69 64 65 72 00");

    CallContext context;
    Ticket* pTicket = nullptr;
    // The call completes during the pumping below and fills pTicket through its address, so
    // context and pTicket must both stay in scope until then.
    ASSERT_TRUE(m_pClient->GetTicketManager().AcquireTicket(&context, 1234, TicketIssuer::kSecureServerPrincipal, &pTicket));
    PumpWhileInProgress(context);
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    ASSERT_NE(pTicket, nullptr);
    EXPECT_EQ(pTicket->GetTargetID(), TicketIssuer::kSecureServerPrincipal);
    // Taken only once the pumping is over, and held to the end of the test so that the ticket is
    // released under it.
    ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
    m_pClient->GetTicketManager().ReleaseTicket(pTicket);
}

TEST_F(LoopbackAuthenticationTest, LoginExCarriesItsCustomDataHolderAsTheWireCheckReadsIt)
{
    ConnectToServer();
    const AnyObjectHolder custom(new Data());
    const Outcome outcome = LogIn("rider", "correct horse", &custom);
    EXPECT_EQ(outcome.m_eState, CallContext::CallSuccess);
    // One request shows that the custom data changes which method is called and does not add a
    // second call.
    ASSERT_EQ(m_requests.size(), 1u);
    const std::string decoded = DecodedByWireCheck(10, m_requests[0]);
    EXPECT_NE(decoded.find("LoginEx"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"rider\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"type\": \"Data\""), std::string::npos) << decoded;
}

TEST_F(LoopbackAuthenticationTest, AWrongPasswordAnUnknownNameARefusalAndNoEndPointEachFailAsTheyShould)
{
    // No end point yet: nothing can be sent.
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials));
    // ConnectToServer has not run yet, which is why the client was bound by hand above.
    Outcome outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, AuthenticationResult::CallNotSent);
    // Empties the system checks gathered so far, so those of the unsent call are not carried into
    // the later steps.
    m_checks.take();

    ConnectToServer();
    // The two codes differ: m_iOutcome tells how the call ended, m_iResult what the log-in made of
    // it.
    outcome = LogIn("rider", "wrong horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, AuthenticationResult::EncryptionFailure);
    EXPECT_EQ(outcome.m_iResult, AuthenticationResult::InvalidPassword);

    outcome = LogIn("nobody", "x");
    EXPECT_EQ(outcome.m_iResult, AuthenticationResult::InvalidUsername);

    // Method 1 is the log-in. The password that follows is right, so the refusal alone can fail
    // the call; it stays in force, so this step comes last.
    m_pServer->SetRefused(1, true);
    outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, QResult::Unknown);
}

} // namespace gmtest_loopback_auth
