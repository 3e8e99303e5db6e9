// The log-in and a ticket request over the reliable-UDP transport on loopback: the client's
// authentication client against the loopback back end's ticket-granting server, each on a
// stream manager of its own (stream type 3, the server on stream 1), on the manual clock.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/ClientStreamManager.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Common/AccessKey.h"
#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"

#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

#include "tests/Galdermoot/peers/loopback/TicketGrantingServer.h"
#include "tests/Galdermoot/peers/loopback/TicketIssuer.h"
#include "platform/net/netUdp.h"
#include "tests/support/SdkTestPeers.h"
#include "tests/support/VXUDPLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gmtest_loopback_auth {

using namespace Vexmar;
using gmloopback::TicketGrantingServer;
using gmloopback::TicketIssuer;

// A UDP port that was free a moment ago.
std::uint16_t UnusedPort()
{
    const int fd = platform::net::udpOpen(false);
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    EXPECT_EQ(platform::net::bindTo(fd, 0, 0), 0);
    EXPECT_EQ(platform::net::localAddress(fd, address, port), 0);
    platform::net::udpClose(fd);
    return port;
}

struct ConnectDone {
    static void Callback(EndPoint*, qResult iCode, const qChar*, qInt, void* pArgument)
    {
        static_cast<ConnectDone*>(pArgument)->m_iCode = iCode;
        static_cast<ConnectDone*>(pArgument)->m_bDone = true;
    }
    qResult m_iCode = 0;
    bool m_bDone = false;
};

class LoopbackAuthenticationTest : public gmtest::GmCoreTest {
protected:
    LoopbackAuthenticationTest()
    {
        EXPECT_TRUE(AccessKey::Set(zvtest::sdkTestValue("accessKey").c_str()));
        EXPECT_TRUE(RC4Encryption::SetDefaultKeyHex(zvtest::sdkTestValue("rc4DefaultKey").c_str()));
        EXPECT_TRUE(KeyDerivation::SetDefaultBaseRounds(zvtest::sdkTestValue("kdfRounds").c_str()));
        EXPECT_TRUE(KeyDerivation::SetDefaultModulus(zvtest::sdkTestValue("kdfModulus").c_str()));
        EXPECT_TRUE(m_issuer.AddAccount("rider", 1234, "correct horse"));
        EXPECT_TRUE(m_issuer.AddAccount("secure", TicketIssuer::kSecureServerPrincipal,
                                        zvtest::sdkTestValue("secureServerPassword")));
        m_pNetwork = Network::CreateInstance();
        m_pServerSide = new ClientStreamManager(StreamType::GVSec);
        m_pClientSide = new ClientStreamManager(StreamType::GVSec);
        EXPECT_TRUE(m_pServerSide->Init(UnusedPort(), 1, StreamManager::AcceptConnections));
        EXPECT_TRUE(m_pClientSide->Init(UnusedPort(), 0, 0));
        m_pServer->SetRequestBroker(m_pServerSide->GetBroker());
        m_pServer->SetRequestWatcher([this](const std::vector<qByte>& request) { m_requests.push_back(request); });
        GVConnectionData data;
        data.m_urlRegularProtocols = StationURL("vxudps:/address=127.0.0.1;port=5001;CID=1;PID=2;sid=1");
        m_pServer->SetConnectionData(data);
        EXPECT_TRUE(m_pServerSide->GetBroker()->RegisterProtocol(m_pServer));
    }
    ~LoopbackAuthenticationTest() override
    {
        delete m_pClient;
        if (m_pEndPointToServer != nullptr)
            m_pClientSide->GetStream()->CloseEndPoint(m_pEndPointToServer);
        m_pCredentials->SetCurrentEndPoint(nullptr);
        m_pCredentials->Release();
        m_pServerSide->GetBroker()->UnregisterProtocol(m_pServer);
        m_pServer->Release();
        for (ClientStreamManager* pManager : {m_pClientSide, m_pServerSide}) {
            pManager->Terminate();
            Pump();
            delete pManager;
        }
        m_pNetwork->Release();
        AccessKey::Clear();
        RC4Encryption::ClearDefaultKey();
        KeyDerivation::GetDefault()->Clear();
    }

    void Pump(int iRounds = 6)
    {
        for (int i = 0; i < iRounds; ++i) {
            m_pClock->advance(5);
            m_pNetwork->GetTransport()->TransportJobMethod();
            m_pCore->GetScheduler()->Dispatch(-1, 0);
        }
    }

    void ConnectToServer()
    {
        StationURL oURL = zvtest::LoopbackStationURL(m_pServerSide->GetLocalPort(), 1);
        m_pEndPointToServer = m_pClientSide->GetConnectionManager()->OpenEndPoint(oURL);
        ASSERT_NE(m_pEndPointToServer, nullptr);
        ConnectDone connected;
        ASSERT_TRUE(m_pEndPointToServer->Connect(nullptr, nullptr, &ConnectDone::Callback, &connected, 2000).IsSuccess());
        Pump();
        ASSERT_TRUE(connected.m_bDone);
        ASSERT_EQ(connected.m_iCode, QResult::Success);
        m_pCredentials->SetCurrentEndPoint(m_pEndPointToServer);
        ASSERT_TRUE(m_pClient->Bind(m_pCredentials));
    }

    struct Outcome {
        CallContext::State m_eState;
        qResult m_iOutcome;
        qResult m_iResult;
        GVConnectionData m_data;
        std::string m_strMessage;
    };

    Outcome LogIn(const char* szName, const char* szPassword, const AnyObjectHolder* pCustomData = nullptr)
    {
        ProtocolCallContext context;
        Result qResult;
        Outcome outcome;
        String strMessage;
        EXPECT_TRUE(
            m_pClient->Login(&context, &qResult, String(szName), szPassword, &outcome.m_data, &strMessage, pCustomData));
        for (int i = 0; i < 400 && context.GetState() == CallContext::CallInProgress; ++i)
            Pump(1);
        outcome.m_eState = context.GetState();
        outcome.m_iOutcome = context.GetOutcome().GetReturnCode();
        outcome.m_iResult = qResult.GetReturnCode();
        outcome.m_strMessage = strMessage.CStr() != nullptr ? strMessage.CStr() : "";
        return outcome;
    }

    // Each manager on a port of its own, as a server and its client are.
    SystemSetting m_distinctPorts{"UseDistinctPortForStreamManager", 1};
    TicketIssuer m_issuer;
    Network* m_pNetwork = nullptr;
    ClientStreamManager* m_pServerSide = nullptr;
    ClientStreamManager* m_pClientSide = nullptr;
    TicketGrantingServer* m_pServer = new TicketGrantingServer(m_issuer);
    Credentials* m_pCredentials = new Credentials();
    AuthenticationClient* m_pClient = new AuthenticationClient();
    EndPoint* m_pEndPointToServer = nullptr;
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
    ASSERT_EQ(m_requests.size(), 1u);
    // Method 1, then the name as a string of 6 bytes with its terminator.
    EXPECT_EQ(gmtest::Hex(m_requests[0]), "01 00 00 00 06 00 72 69 64 65 72 00");

    CallContext context;
    Ticket* pTicket = nullptr;
    ASSERT_TRUE(m_pClient->GetTicketManager().AcquireTicket(&context, 1234, TicketIssuer::kSecureServerPrincipal, &pTicket));
    for (int i = 0; i < 400 && context.GetState() == CallContext::CallInProgress; ++i)
        Pump(1);
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    ASSERT_NE(pTicket, nullptr);
    EXPECT_EQ(pTicket->GetTargetID(), TicketIssuer::kSecureServerPrincipal);
    ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
    m_pClient->GetTicketManager().ReleaseTicket(pTicket);
}

// What the independent wire check makes of a request body the server saw (method id on), sent as
// protocol 10's request with call id 1.
std::string DecodedByWireCheck(const std::vector<qByte>& body)
{
    std::vector<qByte> message = {0, 0, 0, 0, 0x8A, 1, 0, 0, 0};
    message.insert(message.end(), body.begin(), body.end());
    const auto uiLength = static_cast<qUnsignedInt32>(message.size() - 4);
    std::memcpy(message.data(), &uiLength, 4);
    std::string hex = gmtest::Hex(message);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    const std::string command = "python3 " ZV_SOURCE_DIR "/tests/Galdermoot/peers/ddl_wire.py decode-request " + hex;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr)
            out += chunk;
        pclose(pipe);
    }
    return out;
}

TEST_F(LoopbackAuthenticationTest, LoginExCarriesItsCustomDataHolderAsTheWireCheckReadsIt)
{
    ConnectToServer();
    const AnyObjectHolder custom(new Data());
    const Outcome outcome = LogIn("rider", "correct horse", &custom);
    EXPECT_EQ(outcome.m_eState, CallContext::CallSuccess);
    ASSERT_EQ(m_requests.size(), 1u);
    const std::string decoded = DecodedByWireCheck(m_requests[0]);
    EXPECT_NE(decoded.find("LoginEx"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"rider\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"type\": \"Data\""), std::string::npos) << decoded;
}

TEST_F(LoopbackAuthenticationTest, AWrongPasswordAnUnknownNameARefusalAndNoEndPointEachFailAsTheyShould)
{
    // No end point yet: nothing can be sent.
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials));
    Outcome outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, AuthenticationResult::CallNotSent);
    m_checks.take();

    ConnectToServer();
    outcome = LogIn("rider", "wrong horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, AuthenticationResult::EncryptionFailure);
    EXPECT_EQ(outcome.m_iResult, AuthenticationResult::InvalidPassword);

    outcome = LogIn("nobody", "x");
    EXPECT_EQ(outcome.m_iResult, AuthenticationResult::InvalidUsername);

    m_pServer->SetRefused(1, true);
    outcome = LogIn("rider", "correct horse");
    EXPECT_EQ(outcome.m_eState, CallContext::CallFailure);
    EXPECT_EQ(outcome.m_iOutcome, QResult::Unknown);
}

} // namespace gmtest_loopback_auth
