// Secure connections between two stream managers of this process on loopback, on the manual
// clock: station A (principal 1234) connects through its secure stream to peer B (principal 2,
// whose secure stream proves every incoming ticket); A's ticket manager holds a ticket minted
// for B's key, so no ticket server is asked. A third manager serves the secure connection
// protocol on the connection A's credentials hold as their secure one.

#include "LoopbackClient.h"

#include "Galdermoot/Core/Client/ConnectCheckValue.h"
#include "Galdermoot/Core/Client/IncomingConnectionCheck.h"
#include "Galdermoot/Core/Client/JobConnectSecureEndPoint.h"
#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Client/SecureEndPoint.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Client/TicketLayout.h"
#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/JobConnectEndPoint.h"

#include "tests/Galdermoot/peers/loopback/SecureConnectionServer.h"
#include "tests/Galdermoot/peers/loopback/TicketIssuer.h"
#include "tests/support/VXUDPLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace gmtest_secure_connect {

using namespace Vexmar;
using gmloopback::SecureConnectionServer;
using gmloopback::TicketIssuer;

constexpr qUnsignedInt32 kRider = 1234;
constexpr qUnsignedInt32 kPeerConnection = 7;
// The managers share the transport, which tells streams apart by their number.
constexpr qByte kDirectoryStream = 2;

class SecureConnectTest : public gmtest::LoopbackClientTest {
protected:
    enum class PeerMode { Check, Refuse, AnswerTheCheckItself };

    SecureConnectTest()
    {
        EXPECT_TRUE(m_issuer.AddAccount("rider", kRider, "correct horse"));
        EXPECT_TRUE(m_issuer.AddAccount("secure", TicketIssuer::kSecureServerPrincipal,
                                        zvtest::sdkTestValue("secureServerPassword")));
        // Peer B: its secure stream's authentication client holds principal 2's key.
        m_pPeer = new ClientStreamManager(StreamType::GVSec);
        EXPECT_TRUE(m_pPeer->Init(gmtest::UnusedUdpPort(), 1, StreamManager::AcceptConnections));
        m_pPeerStream = new SecureStream(m_pPeer->GetStream());
        m_pPeerStream->RegisterWith(m_pPeer);
        const TicketIssuer::Account* pSecure = m_issuer.FindByPrincipal(TicketIssuer::kSecureServerPrincipal);
        m_pPeerStream->GetAuthenticationClient()->GetEncryption().SetKey(pSecure->m_key.data(),
                                                                         TicketLayout::kKeyLength);
        m_pPeerStream->GetAuthenticationClient()->SetLocalPrincipal(TicketIssuer::kSecureServerPrincipal);
        m_pPeer->GetConnectionManager()->SetConnectionFilter(&SecureConnectTest::PeerFilter, this);

        // The secure connection protocol's server, on a manager of its own.
        m_pDirectory = new ClientStreamManager(StreamType::GVSec);
        EXPECT_TRUE(m_pDirectory->Init(gmtest::UnusedUdpPort(), kDirectoryStream, StreamManager::AcceptConnections));
        m_pServer->SetRequestBroker(m_pDirectory->GetBroker());
        m_pServer->SetRequestWatcher([this](const std::vector<qByte>&) { ++m_iProtocolRequests; });
        EXPECT_TRUE(m_pDirectory->GetBroker()->RegisterProtocol(m_pServer));

        // Station A.
        m_pStation = new Credentials(m_pClientSide);
        m_pStation->SetPrincipalID(kRider);
        m_pStream = new SecureStream(m_pClientSide->GetStream());
        m_pStream->RegisterWith(m_pClientSide);
        m_pStream->SetCredentials(m_pStation);
        m_pStream->GetAuthenticationClient()->SetLocalPrincipal(kRider);
        SeedTicketForPeer();
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | JobConnectSecureEndPoint::kTraceCategory);
    }
    ~SecureConnectTest() override
    {
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
        for (EndPoint* pEndPoint : m_vSecureEndPoints)
            m_pStream->CloseEndPoint(pEndPoint);
        Pump();
        m_pStation->SetSecureEndPoint(nullptr);
        m_pDirectory->GetBroker()->UnregisterProtocol(m_pServer);
        m_pServer->Release();
        m_pDirectory->Terminate();
        m_pPeer->Terminate();
        Pump();
        delete m_pDirectory;
        delete m_pPeer;
        // The stream goes with the client's manager; its clients let the credentials go then.
        m_pStation->TakeStreamManager();
        m_pStation->Release();
    }

    void SeedTicketForPeer()
    {
        qByte abyKey[TicketLayout::kKeyLength];
        TicketIssuer::RandomBytes(abyKey, sizeof(abyKey));
        const ByteArray oSessionKey(abyKey, sizeof(abyKey));
        Buffer oTicketData;
        EXPECT_TRUE(m_issuer.MakeTicketData(kRider, TicketIssuer::kSecureServerPrincipal, oSessionKey, &oTicketData));
        auto* pTicket = new Ticket(oTicketData, kRider, TicketIssuer::kSecureServerPrincipal, oSessionKey);
        ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
        m_pStream->GetAuthenticationClient()->GetTicketManager().StoreTicket(TicketIssuer::kSecureServerPrincipal,
                                                                             pTicket);
        pTicket->Release();
    }

    // Protocol 11 goes to the directory over the credentials' secure connection.
    void UseDirectory()
    {
        ConnectTo(zvtest::LoopbackStationURL(m_pDirectory->GetLocalPort(), kDirectoryStream));
        m_pStation->SetSecureEndPoint(m_pEndPointToServer);
    }

    static bool PeerFilter(void* pContext, Buffer* pPayload, Buffer* pReply, EndPoint* pEndPoint)
    {
        auto* self = static_cast<SecureConnectTest*>(pContext);
        ++self->m_iPeerRequests;
        if (self->m_eMode == PeerMode::Refuse)
            return false;
        const bool bAccepted =
            IncomingConnectionCheck::Filter(self->m_pPeerStream->GetAuthenticationClient(), pPayload, pReply, pEndPoint);
        if (bAccepted)
            self->m_pAccepted = pEndPoint;
        if (bAccepted && self->m_eMode == PeerMode::AnswerTheCheckItself) {
            // The answer buffer: its u32 count, then check + 1; one less is the check itself.
            qUnsignedInt32 uiAnswer = 0;
            std::memcpy(&uiAnswer, pReply->GetData() + 4, 4);
            --uiAnswer;
            std::memcpy(pReply->GetData() + 4, &uiAnswer, 4);
        }
        return bAccepted;
    }

    struct Outcome {
        bool m_bCalled = false;
        qResult m_iResult = 0;
    };
    static void Done(EndPoint*, qResult iCode, const qChar*, qInt, void* pArgument)
    {
        auto* pOutcome = static_cast<Outcome*>(pArgument);
        EXPECT_FALSE(pOutcome->m_bCalled) << "the callback is called once";
        pOutcome->m_bCalled = true;
        pOutcome->m_iResult = iCode;
    }

    SecureEndPoint* Open(const std::string& text)
    {
        StationURL oURL(text.c_str());
        auto* pEndPoint = static_cast<SecureEndPoint*>(m_pStream->OpenOutgoingEndPoint(oURL));
        m_vSecureEndPoints.push_back(pEndPoint);
        return pEndPoint;
    }
    std::string PeerURL(const std::string& extra) const
    {
        return "vxudps:/address=127.0.0.1;port=" + std::to_string(m_pPeer->GetLocalPort()) + ";sid=1" + extra;
    }

    // Each connect's job lets its ticket go (the map's with it): a fresh one for every connect.
    Outcome Connect(SecureEndPoint* pEndPoint)
    {
        SeedTicketForPeer();
        Outcome outcome;
        EXPECT_EQ(pEndPoint->Connect(nullptr, nullptr, &Done, &outcome, 5000).GetReturnCode(), QResult::Success);
        for (int i = 0; i < 2000 && !outcome.m_bCalled; ++i)
            Pump(1);
        return outcome;
    }

    TicketIssuer m_issuer;
    ClientStreamManager* m_pPeer = nullptr;
    SecureStream* m_pPeerStream = nullptr;
    ClientStreamManager* m_pDirectory = nullptr;
    SecureConnectionServer* m_pServer = new SecureConnectionServer();
    Credentials* m_pStation = nullptr;
    SecureStream* m_pStream = nullptr;
    std::vector<EndPoint*> m_vSecureEndPoints;
    PeerMode m_eMode = PeerMode::Check;
    EndPoint* m_pAccepted = nullptr;
    int m_iPeerRequests = 0;
    int m_iProtocolRequests = 0;
};

TEST_F(SecureConnectTest, AProvenTicketConnectsAndBothEndsCarryTheIds)
{
    ConnectCheckValue::SetNextForTest(0xFFFFFFFE);
    SecureEndPoint* pEndPoint = Open(PeerURL(";PID=2;CID=" + std::to_string(kPeerConnection)));
    EXPECT_TRUE(pEndPoint->IsNotConnected());
    EXPECT_EQ(pEndPoint->GetState(), EndPoint::NotConnected);
    EXPECT_EQ(pEndPoint->Send(nullptr, EndPoint::kSendReliable).GetReturnCode(), QResult::ConnectionFailure);
    // A secure URL with neither an address nor ids names no station: refused before any job.
    Outcome none;
    SecureEndPoint* pNowhere = Open("vxudps:/sid=1");
    EXPECT_EQ(pNowhere->Connect(nullptr, nullptr, &Done, &none, 5000).GetReturnCode(), QResult::InvalidAddress);
    EXPECT_FALSE(none.m_bCalled);
    m_vSecureEndPoints.pop_back();
    m_pStream->CloseEndPoint(pNowhere);

    const Outcome outcome = Connect(pEndPoint);
    ASSERT_TRUE(outcome.m_bCalled);
    EXPECT_EQ(outcome.m_iResult, QResult::Success);
    // The check value 0xFFFFFFFE was answered 0xFFFFFFFF.
    ASSERT_NE(pEndPoint->GetAssociatedEndPoint(), nullptr);
    EXPECT_TRUE(pEndPoint->IsConnected());
    EXPECT_EQ(pEndPoint->GetPrincipalID(), TicketIssuer::kSecureServerPrincipal);
    EXPECT_EQ(pEndPoint->GetAssociatedEndPoint()->GetPrincipalID(), TicketIssuer::kSecureServerPrincipal);
    EXPECT_EQ(pEndPoint->GetConnectionID(), pEndPoint->GetAssociatedEndPoint()->GetConnectionID());
    EXPECT_EQ(pEndPoint->GetAssociatedEndPoint()->GetLayeredEndPoint(), pEndPoint);
    EXPECT_EQ(SecureStream::CredentialsOf(pEndPoint->GetAssociatedEndPoint()), m_pStation);
    // No connection data was asked for; the peer's end point names the ticket's owner.
    EXPECT_EQ(m_iProtocolRequests, 0);
    ASSERT_NE(m_pAccepted, nullptr);
    EXPECT_EQ(m_pAccepted->GetPrincipalID(), kRider);

    // The job's traces name each step and the target.
    const std::vector<std::string> lines = m_log.take();
    for (const char* szLine : {"ConnectSecureEndPoint Job.  Status: StStartJob",
                               "ConnectSecureEndPoint Job.  Status: StProcessConnectResult",
                               "ConnectSecureEndPoint Job.  Status: StCompleted", "Establishing connection to PID 2, CID 7",
                               "About to request a ticket, to talk from 1234 to 2"})
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [szLine](const std::string& line) { return line.find(szLine) != std::string::npos; }),
                  lines.end())
            << szLine;

    // The registration value once; the second answers AlreadySet and changes nothing.
    EXPECT_EQ(pEndPoint->SetEventHandler(m_pClientSide), QResult::Success);
    EXPECT_EQ(pEndPoint->SetEventHandler(nullptr), QResult::AlreadySet);
    EXPECT_EQ(pEndPoint->GetEventHandler(), m_pClientSide);

    // Destroyed while attached: the check fails, and the carrier is let go all the same.
    m_vSecureEndPoints.pop_back();
    delete pEndPoint;
    const std::vector<std::string> checks = m_checks.take();
    EXPECT_NE(std::find(checks.begin(), checks.end(), "m_pAssociatedEndPoint==NULL"), checks.end());
}

// Each row: the target URL, what the peer does, the result, how many protocol 11 requests.
TEST_F(SecureConnectTest, TheConnectJobsOutcomes)
{
    UseDirectory();
    struct Row {
        const char* m_szName;
        std::string m_strURL;
        PeerMode m_eMode;
        qResult m_iResult;
        int m_iProtocolRequests;
        bool m_bPeerAsked;
        bool m_bRefuseConnectStart = false;
    };
    const Row rows[] = {
        {"neither PID nor CID", PeerURL(""), PeerMode::Check, QResult::InvalidAddress, 0, false},
        {"a CID without PID and no address", "vxudps:/CID=9", PeerMode::Check, JobConnectSecureEndPoint::kCannotProceed,
         1, false},
        {"a CID without PID with an address", PeerURL(";CID=9"), PeerMode::Check,
         JobConnectSecureEndPoint::kCannotProceed, 0, false},
        {"an empty connection-data list", "vxudps:/PID=2;CID=9", PeerMode::Check,
         JobConnectSecureEndPoint::kCannotProceed, 1, false},
        {"the answer holds the check itself", PeerURL(";PID=2;CID=7"), PeerMode::AnswerTheCheckItself,
         JobConnectSecureEndPoint::kBadAnswer, 0, true},
        {"the peer refuses the connection", PeerURL(";PID=2;CID=7"), PeerMode::Refuse, QResult::ConnectionRefused, 0,
         true},
        {"the connect cannot start", PeerURL(";PID=2;CID=7"), PeerMode::Check, JobConnectSecureEndPoint::kCannotProceed,
         0, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        m_eMode = row.m_eMode;
        m_iProtocolRequests = 0;
        m_iPeerRequests = 0;
        SecureEndPoint* pEndPoint = Open(row.m_strURL);
        if (row.m_bRefuseConnectStart)
            JobConnectSecureEndPoint::RefuseNextConnectStartForTest();
        const Outcome outcome = Connect(pEndPoint);
        ASSERT_TRUE(outcome.m_bCalled);
        EXPECT_EQ(outcome.m_iResult, row.m_iResult);
        EXPECT_EQ(m_iProtocolRequests, row.m_iProtocolRequests);
        EXPECT_EQ(m_iPeerRequests > 0, row.m_bPeerAsked);
        // Only a connect that failed its answer check is attached; the caller lets it go.
        EXPECT_EQ(pEndPoint->GetAssociatedEndPoint() != nullptr, row.m_iResult == JobConnectSecureEndPoint::kBadAnswer);
        m_vSecureEndPoints.pop_back();
        m_pStream->CloseEndPoint(pEndPoint);
        Pump();
    }
}

// As the log-in connects: the connection manager's job opens the secure end point, whose connect
// job it holds (to cancel it with its own) until that job's callback.
TEST_F(SecureConnectTest, TheConnectionManagersJobHoldsTheSecureConnectUntilItsCallback)
{
    SeedTicketForPeer();
    StationURL oURL(PeerURL(";PID=2;CID=7").c_str());
    CallContext context;
    EndPoint* pEndPoint = nullptr;
    JobConnectEndPoint* pOuter = nullptr;
    ASSERT_TRUE(m_pClientSide->GetConnectionManager()->Connect(&context, oURL, &pEndPoint, 5000, &pOuter));
    ASSERT_NE(pOuter, nullptr);
    pOuter->AddRef();
    bool bHeld = false;
    for (int i = 0; i < 2000 && context.GetState() == CallContext::CallInProgress; ++i) {
        Pump(1);
        if (pOuter->GetLayeredJob() != nullptr) {
            bHeld = true;
            EXPECT_STREQ(pOuter->GetLayeredJob()->GetName().CStr(), "JobConnectSecureEndPoint");
        }
    }
    EXPECT_TRUE(bHeld);
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(pOuter->GetLayeredJob(), nullptr);
    ASSERT_NE(pEndPoint, nullptr);
    m_vSecureEndPoints.push_back(pEndPoint);
    EXPECT_EQ(pEndPoint->GetPrincipalID(), TicketIssuer::kSecureServerPrincipal);
    ScopedCS lock(m_pCore->GetScheduler()->SystemLock());
    pOuter->Release();
}

TEST_F(SecureConnectTest, ASynchronousConnectThatTimesOutLeavesTheJobGoing)
{
    SecureEndPoint* pEndPoint = Open(PeerURL(";PID=2;CID=7"));
    EXPECT_EQ(pEndPoint->Connect(nullptr, nullptr, nullptr, nullptr, 0).GetReturnCode(), QResult::ConnectionEnded);
    for (int i = 0; i < 400 && pEndPoint->GetAssociatedEndPoint() == nullptr; ++i)
        Pump(1);
    EXPECT_NE(pEndPoint->GetAssociatedEndPoint(), nullptr);
    EXPECT_EQ(pEndPoint->GetPrincipalID(), TicketIssuer::kSecureServerPrincipal);
}

TEST_F(SecureConnectTest, DisconnectionDetachesAndTheStreamAnswersItsLocalURL)
{
    // No local URL until the credentials carry both ids.
    EXPECT_EQ(m_pStream->GetNbLocalURL(), 0u);
    m_pStation->SetConnectionID(5);
    ASSERT_EQ(m_pStream->GetNbLocalURL(), 1u);
    StationURL* pLocal = m_pStream->GetLocalURL(0);
    EXPECT_STREQ(pLocal->GetText().CStr(), "vxudps:/CID=5;PID=1234");
    SecureStream::DeleteURL(pLocal);
    EXPECT_STREQ(m_pStream->GetSchemeName(), "vxudps");
    StationURL oPlain("vxudp:/address=127.0.0.1;port=1");
    EXPECT_FALSE(m_pStream->ServesURL(oPlain));
    EXPECT_EQ(m_pStream->Send(oPlain, nullptr), SecureStream::kUnsupported);

    SecureEndPoint* pEndPoint = Open(PeerURL(";PID=2;CID=7"));
    ASSERT_EQ(Connect(pEndPoint).m_iResult, QResult::Success);
    struct Heard {
        static void Callback(EndPoint*, qResult, const qChar*, qInt, void* pArgument)
        {
            *static_cast<bool*>(pArgument) = true;
        }
    };
    bool bHeard = false;
    bool bDisconnected = false;
    const Result oResult = pEndPoint->Disconnect(&Heard::Callback, &bHeard, 0, &bDisconnected, 1000);
    EXPECT_TRUE(oResult.IsSuccess());
    for (int i = 0; i < 400 && pEndPoint->GetAssociatedEndPoint() != nullptr; ++i)
        Pump(1);
    EXPECT_EQ(pEndPoint->GetAssociatedEndPoint(), nullptr);
    EXPECT_EQ(pEndPoint->GetPrincipalID(), 0u);
    EXPECT_EQ(pEndPoint->GetConnectionID(), 0u);
    // Over at once: detached within the call, the callback never called; else it was called.
    EXPECT_EQ(bHeard, !bDisconnected);
    EXPECT_TRUE(pEndPoint->IsNotConnected());

    // A connected end point closed through the stream is detached first.
    SecureEndPoint* pSecond = Open(PeerURL(";PID=2;CID=7"));
    ASSERT_EQ(Connect(pSecond).m_iResult, QResult::Success);
    EndPoint* pCarrier = pSecond->GetAssociatedEndPoint();
    ASSERT_NE(pCarrier, nullptr);
    m_vSecureEndPoints.pop_back();
    m_pStream->CloseEndPoint(pSecond);
    EXPECT_EQ(pCarrier->GetLayeredEndPoint(), nullptr);
    Pump();
}

} // namespace gmtest_secure_connect
