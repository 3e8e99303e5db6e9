// The log-in against the loopback back end running as a process of its own (role auth, threaded,
// on the real clock), spoken to through its lines; the client here runs single-threaded on the
// manual clock and waits on its sockets for the back end's datagrams.

#include "LoopbackBackend.h"

#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/ConnectCheckValue.h"
#include "Galdermoot/Core/Client/KerberosAuthentication.h"
#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Common/Data.h"

#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include "tests/support/PythonPeerProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/VXUDPLoopback.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace gmtest_loopback_backend {

using namespace Vexmar;
using gmtest::BackendProcess;
using gmtest::LoopbackBackendTest;
using gmtest::kSecurePrincipal;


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
    EXPECT_EQ(second.process().ask("account rider 99 other", "refused"), "refused account rider");
}

// By hand, as the log-in does it: the auth role's ticket for the secure server proves a
// connection to the secure role, over which the station registers its URLs.
TEST_F(LoopbackBackendTest, TheAuthRolesTicketOpensTheSecureRoleWhereTheStationRegisters)
{
    BackendProcess secure(m_strKeys, m_strAccounts, "secure", m_backend);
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
    EXPECT_EQ(secure.process().NextLineStartingWith("connection"), "connection 1234 0");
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
    const std::string registered = secure.process().ask("registrations", "registrations");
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
    BackendProcess secure(m_strKeys, m_strAccounts, "secure", m_backend);
    ConnectTo(m_backend.URL());
    ASSERT_EQ(LogIn("rider", "correct horse").m_eState, CallContext::CallSuccess);
    CallContext::State eState = CallContext::CallInProgress;
    Ticket* pTicket = AcquireSecureServerTicket(&eState);
    ASSERT_NE(pTicket, nullptr);
    EXPECT_EQ(secure.process().ask("refuse-connection", "refusing"), "refusing the next connection");

    StationURL oPlain = zvtest::LoopbackStationURL(secure.m_uiPort, 1);
    EndPoint* pSecure = m_pClientSide->GetConnectionManager()->OpenEndPoint(oPlain);
    auto* pPayload = new Buffer(1024);
    {
        ByteStream request(pPayload);
        KerberosAuthentication::WriteConnectRequest(&request, *pTicket, 0, ConnectCheckValue::Draw());
    }
    auto* pReply = new Buffer(1024);
    EXPECT_NE(ConnectEndPoint(pSecure, pPayload, pReply), QResult::Success);
    EXPECT_EQ(secure.process().NextLineStartingWith("refused"), "refused connection");
    pPayload->Release();
    pReply->Release();
    m_pClientSide->GetStream()->CloseEndPoint(pSecure);
    ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
    m_pClient->GetTicketManager().ReleaseTicket(pTicket);
}

// The log-in's path through the secure stream against both roles: each station has a stream
// manager of its own with a secure stream; its authentication client logs in at the auth role,
// the credentials go to the stream, and the connection manager connects to the secure role as the
// log-in does, where the station registers its URLs.
class SecureLogInTest : public LoopbackBackendTest {
protected:
    struct Station {
        ClientStreamManager* m_pManager = nullptr;
        SecureStream* m_pStream = nullptr;
        Credentials* m_pCredentials = nullptr;
        EndPoint* m_pAuth = nullptr;
        EndPoint* m_pSecure = nullptr;
        GVConnectionData m_data;
    };

    SecureLogInTest()
    {
        EXPECT_EQ(Ask("account pilot 1235 other horse", "account"), "account pilot 1235");
    }
    ~SecureLogInTest() override
    {
        for (Station& station : m_stations) {
            if (station.m_pSecure != nullptr)
                station.m_pStream->CloseEndPoint(station.m_pSecure);
            if (station.m_pAuth != nullptr)
                station.m_pManager->GetStream()->CloseEndPoint(station.m_pAuth);
            Pump();
            station.m_pCredentials->SetSecureEndPoint(nullptr);
            station.m_pCredentials->SetCurrentEndPoint(nullptr);
            station.m_pManager->Terminate();
            Pump();
            // The secure stream goes with the manager; its clients let the credentials go then.
            station.m_pCredentials->TakeStreamManager();
            station.m_pCredentials->AddRef();
            delete station.m_pManager;
            station.m_pCredentials->Release();
        }
        for (const std::string& check : m_checks.take())
            ADD_FAILURE() << "system check: " << check;
    }

    // Connects to the auth role and logs in with the secure stream's authentication client; the
    // credentials, with the principal the log-in gave, go to the stream.
    Station& LogInThroughSecureStream(const char* szName, const char* szPassword)
    {
        m_stations.emplace_back();
        Station& station = m_stations.back();
        station.m_pManager = new ClientStreamManager(StreamType::GVSec);
        EXPECT_TRUE(station.m_pManager->Init(gmtest::UnusedUdpPort(), 0, 0));
        station.m_pStream = new SecureStream(station.m_pManager->GetStream());
        station.m_pStream->RegisterWith(station.m_pManager);
        station.m_pCredentials = new Credentials(station.m_pManager);
        StationURL oAuth = m_backend.URL();
        station.m_pAuth = station.m_pManager->GetConnectionManager()->OpenEndPoint(oAuth);
        EXPECT_EQ(ConnectEndPoint(station.m_pAuth), QResult::Success);
        station.m_pCredentials->SetCurrentEndPoint(station.m_pAuth);
        station.m_pStream->SetCredentials(station.m_pCredentials);
        // The stream's clients hold the credentials now.
        station.m_pCredentials->Release();
        AuthenticationClient* pClient = station.m_pStream->GetAuthenticationClient();
        ProtocolCallContext context;
        Result oResult;
        String strMessage;
        EXPECT_TRUE(pClient->Login(&context, &oResult, String(szName), szPassword, &station.m_data, &strMessage));
        PumpWhileInProgress(context);
        EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
        station.m_pCredentials->SetPrincipalID(pClient->GetLocalPrincipal());
        return station;
    }

    // The connection manager's connect to the secure server's URL; its outcome.
    CallContext::State ConnectSecure(Station& station, StationURL oURL)
    {
        CallContext context;
        EXPECT_TRUE(station.m_pManager->GetConnectionManager()->Connect(&context, oURL, &station.m_pSecure, 5000,
                                                                        nullptr));
        PumpWhileInProgress(context, 2000);
        if (context.GetState() == CallContext::CallSuccess)
            station.m_pCredentials->SetSecureEndPoint(station.m_pSecure);
        return context.GetState();
    }

    // Registers the station's own URL (its manager's port) with the custom data given.
    StationURL Register(Station& station, const AnyObjectHolder& hCustomData)
    {
        StationURL oOwn(("vxudp:/address=127.0.0.1;port=" + std::to_string(station.m_pManager->GetLocalPort())).c_str());
        m_pNetwork->AddStationURL(oOwn);
        ProtocolCallContext context;
        Result oResult;
        StationURL oPublic;
        EXPECT_TRUE(station.m_pStream->GetSecureConnectionClient()->RegisterURLs(&context, &oResult, &oPublic,
                                                                                 hCustomData));
        PumpWhileInProgress(context);
        EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
        EXPECT_TRUE(oResult.IsSuccess());
        m_pNetwork->RemoveStationURL(oOwn);
        return oPublic;
    }

    std::string DecodedRequest(BackendProcess& secure)
    {
        const std::string request = secure.process().NextLineStartingWith("request 11 ");
        return gmtest::DecodedByWireCheck(11, gmtest::FromHex(request.substr(std::string("request 11 ").size())));
    }

    std::list<Station> m_stations;
    BackendProcess m_secure{m_strKeys, m_strAccounts, "secure", m_backend};
};

TEST_F(SecureLogInTest, TwoStationsRegisterAndOneFindsTheOthersURLs)
{
    Station& rider = LogInThroughSecureStream("rider", "correct horse");
    EXPECT_EQ(rider.m_pCredentials->GetPrincipalID(), 1234u);
    ASSERT_EQ(ConnectSecure(rider, rider.m_data.m_urlRegularProtocols), CallContext::CallSuccess);
    // Only a ticket for the secure server was asked (the URL has its address), then the connect.
    EXPECT_EQ(m_secure.process().NextLineStartingWith("connection"), "connection 1234 0");
    EXPECT_EQ(rider.m_pSecure->GetPrincipalID(), kSecurePrincipal);
    EXPECT_TRUE(rider.m_pSecure->IsConnected());

    // RegisterEx with a record: a connection id, and the address the request came from.
    StationURL oPublic = Register(rider, AnyObjectHolder(new Data()));
    EXPECT_EQ(rider.m_pCredentials->GetConnectionID(), 2u);
    EXPECT_STREQ(oPublic.GetAddress().CStr(), "127.0.0.1");
    EXPECT_EQ(oPublic.GetPort(), rider.m_pManager->GetLocalPort());
    const std::string registerEx = DecodedRequest(m_secure);
    EXPECT_NE(registerEx.find("RegisterEx"), std::string::npos) << registerEx;
    EXPECT_NE(registerEx.find("\"type\": \"Data\""), std::string::npos) << registerEx;
    // The stream's local URL names the station by both ids now.
    EXPECT_EQ(rider.m_pStream->GetNbLocalURL(), 1u);

    Station& pilot = LogInThroughSecureStream("pilot", "other horse");
    ASSERT_EQ(ConnectSecure(pilot, pilot.m_data.m_urlRegularProtocols), CallContext::CallSuccess);
    EXPECT_EQ(m_secure.process().NextLineStartingWith("connection"), "connection 1235 0");
    Register(pilot, AnyObjectHolder());
    EXPECT_EQ(pilot.m_pCredentials->GetConnectionID(), 3u);
    const std::string plain = DecodedRequest(m_secure);
    EXPECT_NE(plain.find("\"Register\""), std::string::npos) << plain;

    // The pilot's look-up of the rider's station lists the URL the rider registered.
    ProtocolCallContext context;
    std::list<StationURL> lstURLs;
    ASSERT_TRUE(pilot.m_pStream->GetSecureConnectionClient()->RequestURLs(&context, 1234, &lstURLs));
    PumpWhileInProgress(context);
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    ASSERT_EQ(lstURLs.size(), 1u);
    EXPECT_EQ(lstURLs.front().GetPort(), rider.m_pManager->GetLocalPort());
    const std::string registered = m_secure.process().ask("registrations", "registrations");
    EXPECT_NE(registered.find(" 2:1234:"), std::string::npos) << registered;
    EXPECT_NE(registered.find(" 3:1235:"), std::string::npos) << registered;
}

// With the auth role's connection data emptied, the log-in goes to the default secure server:
// the auth server's address, its port + 1, principal 2, connection 1.
TEST_F(SecureLogInTest, WithoutConnectionDataTheDefaultSecureURLIsTheNextPort)
{
    EXPECT_EQ(Ask("empty-connection-data", "connection data"), "connection data empty");
    Station& rider = LogInThroughSecureStream("rider", "correct horse");
    EXPECT_EQ(rider.m_data.m_urlRegularProtocols.GetPort(), 0u);
    const std::string defaultURL =
        "vxudps:/address=127.0.0.1;port=" + std::to_string(m_backend.m_uiPort + 1) + ";sid=1;PID=2;CID=1";
    ASSERT_EQ(ConnectSecure(rider, StationURL(defaultURL.c_str())), CallContext::CallSuccess);
    EXPECT_EQ(m_secure.process().NextLineStartingWith("connection"), "connection 1234 0");
    EXPECT_EQ(Register(rider, AnyObjectHolder()).GetPort(), rider.m_pManager->GetLocalPort());
}

} // namespace gmtest_loopback_backend
