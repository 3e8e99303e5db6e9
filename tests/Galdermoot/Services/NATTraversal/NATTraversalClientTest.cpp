// The NAT traversal client on the transport's engine: binding wires the relay protocol, the
// connection id and the echo target to the log-in; the back end's InitiateProbe reaches the
// engine; the engine's relay requests go out as protocol 3; the echo goes to the secure server.

#include "tests/Galdermoot/Core/LoopbackClient.h"
#include "tests/ViroriDeze/Transport/NATTestDoubles.h"

#include "Galdermoot/Core/Client/BackEndOperation.h"
#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"
#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"
#include "Galdermoot/Services/NATTraversal/src/Client/NATTraversalClient.h"
#include "Galdermoot/Services/NATTraversal/src/Client/NATTraversalRelayProtocol.h"

#include "ViroriDeze/Core/OperationManager.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"
#include "ViroriDeze/Transport/NAT/DefaultConnectivityTester.h"
#include "ViroriDeze/Transport/VXUDP/PacketIn.h"

#include <memory>

namespace gmtest {
namespace {

using namespace Vexmar;

// On the wire a request carries this number with the high bit set, 0x83, and a response carries it
// plain, 03. Both forms appear in the expected bytes below.
constexpr qUnsignedInt16 kProtocol = 3;

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The network with its engine, two log-ins (each a client stream manager with its broker, and
// credentials whose secure end point keeps what is sent), single-threaded on the manual clock.
class NATTraversalClientTest : public GmCoreTest {
protected:
    // The network comes first because the engine is taken from it. Both log-ins share the
    // principal and the end point and differ in their connection ids, 7 and 9, by which the tests
    // tell them apart.
    NATTraversalClientTest()
    {
        SetSharedKeys();
        m_pNetwork = Network::CreateInstance();
        m_pEngine = m_pNetwork->GetNATTraversalEngine();
        for (int i = 0; i < 2; ++i) {
            m_pManagers[i] = new ClientStreamManager(StreamType::GVSec);
            EXPECT_TRUE(m_pManagers[i]->Init(UnusedUdpPort(), 0, 0));
            m_pCredentials[i] = new Credentials(m_pManagers[i]);
            m_pCredentials[i]->SetPrincipalID(1234);
            m_pCredentials[i]->SetConnectionID(7 + 2 * i);
            m_pCredentials[i]->SetSecureEndPoint(m_pEndPoint);
        }
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_NAT);
    }
    // The order matters: the client goes first, while the engine and brokers it is wired to still
    // exist, and the network goes after the stream managers.
    ~NATTraversalClientTest() override
    {
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
        m_pClient.reset();
        for (int i = 0; i < 2; ++i) {
            m_pCredentials[i]->SetSecureEndPoint(nullptr);
            m_pCredentials[i]->Release();
            m_pManagers[i]->Terminate();
        }
        // Runs what is due after Terminate while the managers still exist; they are deleted only
        // afterwards.
        m_pCore->GetScheduler()->Dispatch(-1, 0);
        for (ClientStreamManager* pManager : m_pManagers)
            delete pManager;
        m_pNetwork->Release();
        ClearSharedKeys();
    }

    // Null means that this log-in's broker does not serve the protocol, which is how the tests see
    // that it has moved away.
    Protocol* ServedBy(int iLogin) { return m_pManagers[iLogin]->GetBroker()->FindProtocol(kProtocol, Protocol::ServerSide); }
    // A request of the back end on the first log-in's broker; the response it sent.
    Bytes Request(qUnsignedInt32 uiMethod, const std::function<void(ByteStream*)>& arguments)
    {
        // Builds a request as the back end would: protocol number, call id 41, method id, then the
        // arguments the caller writes. Call id 41 is the 29 00 00 00 in the expected responses.
        ByteStream stream;
        ProtocolRequestBrokerInterface::WriteProtocolID(&stream, kProtocol, true);
        DDL::Add(&stream, qUnsignedInt32(41));
        DDL::Add(&stream, uiMethod);
        arguments(&stream);
        Message* pMessage = Delivered(Bytes(stream.GetBuffer()->GetData(),
                                            stream.GetBuffer()->GetData() + stream.GetBuffer()->GetContentSize()));
        // The end point keeps everything sent so far. Comparing the count before and after yields
        // an empty result when no response was sent, where the last body would otherwise be an
        // older one.
        const std::size_t uiBefore = m_endPoint.m_sent.size();
        CallProtocolMethodOperation operation;
        m_pManagers[0]->GetBroker()->ProcessMessage(&operation, &m_endPoint, pMessage->GetBuffer());
        delete pMessage;
        return m_endPoint.m_sent.size() > uiBefore ? LastRequestBody() : Bytes();
    }
    // Asks by trying: the engine refuses a relay that it already holds, so a refused registration
    // means true. If the attempt succeeds, the relay was not there, and Unregistered takes it out
    // again so that the question leaves no trace.
    bool RelayRegistered() { return !m_pEngine->RegisterRelay(&m_pClient->GetRelayProtocol()->GetRelay()) || Unregistered(); }
    // Undoes the trial registration and returns false, so that it can stand as the second half of
    // the condition above.
    bool Unregistered()
    {
        m_pEngine->UnregisterRelay(&m_pClient->GetRelayProtocol()->GetRelay());
        return false;
    }

    // As a member it is in force before the constructor body starts the two stream managers, each
    // on a port of its own.
    SystemSetting m_distinctPorts{"UseDistinctPortForStreamManager", 1};
    Network* m_pNetwork = nullptr;
    NATTraversalEngine* m_pEngine = nullptr;
    ClientStreamManager* m_pManagers[2] = {};
    Credentials* m_pCredentials[2] = {};
    // Made before the constructor body creates the network, so the client has to do without one
    // until Bind.
    std::unique_ptr<NATTraversalClient> m_pClient = std::make_unique<NATTraversalClient>();
};

TEST_F(NATTraversalClientTest, BindingMovesTheRelayProtocolAndKeepsTheFirstConnectionID)
{
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[0]));
    EXPECT_EQ(ServedBy(0), m_pClient->GetRelayProtocol());
    // The observer remembers the connection id of the first Bind. After the second one it still
    // holds 7, although the engine then knows two ids.
    EXPECT_EQ(m_pClient->GetLogoutObserver().m_cid, 7u);
    EXPECT_EQ(m_pEngine->GetLocalCID(), 7u);
    EXPECT_STREQ(m_pClient->GetEchoSender().GetTarget().GetText().CStr(), "udp:/address=127.0.0.1;port=5000");
    EXPECT_TRUE(RelayRegistered());
    EXPECT_EQ(m_pNetwork->GetConnectivityManager().GetConnectivityTester(), NATTraversalClient::GetSharedTester());

    // Binding to other credentials moves the relay protocol: the first broker loses it and the
    // second gets it. No Unbind is needed in between.
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[1]));
    EXPECT_EQ(ServedBy(0), nullptr);
    EXPECT_EQ(ServedBy(1), m_pClient->GetRelayProtocol());
    EXPECT_EQ(m_pClient->GetLogoutObserver().m_cid, 7u);
    EXPECT_EQ(m_pEngine->GetNbCIDs(), 2u);
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(NATTraversalClientTest, CredentialsWithoutASecureEndPointUnregisterTheirIDAndLeaveNoEchoAddress)
{
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[0]));
    ASSERT_EQ(m_pEngine->GetNbCIDs(), 1u);
    // Binding the same credentials again after their end point is gone still succeeds, but works
    // backwards: the id registered before is withdrawn, 1 to 0, and the echo target keeps its type
    // and loses its address.
    m_pCredentials[0]->SetSecureEndPoint(nullptr);
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[0]));
    EXPECT_EQ(m_pEngine->GetNbCIDs(), 0u);
    EXPECT_STREQ(m_pClient->GetEchoSender().GetTarget().GetAddress().CStr(), "");
    EXPECT_EQ(m_pClient->GetEchoSender().GetTarget().GetURLType(), StationURL::UDP);
}

TEST_F(NATTraversalClientTest, AnInitiateProbeReachesTheEngineAndIsAnsweredWithTheBareMethodID)
{
    const StationURL oStation("udp:/address=127.0.0.1;port=40001;GVCID=99");
    // Before the engine holds the relay, the request only leaves a trace.
    ASSERT_TRUE(m_pManagers[0]->GetBroker()->RegisterProtocol(m_pClient->GetRelayProtocol()));
    // Registered by hand instead of through Bind, so that requests reach the relay while it has no
    // engine.
    m_pClient->GetRelayProtocol()->SetRequestBroker(m_pManagers[0]->GetBroker());
    Bytes response = Request(2, [&](ByteStream* pStream) { DDL::Add(pStream, oStation); });
    // Protocol 03, then 01 for success, call id 41, and method 2 with 0x8000 added, low byte
    // first. Nothing follows, since the method returns no values. The response is the same with or
    // without an engine.
    EXPECT_EQ(Hex(response), "03 01 29 00 00 00 02 80 00 00");
    EXPECT_TRUE(Contains(m_log.take(), "NATRelayInterface::RequestProbe: no Engine"));
    // Undoes the registration by hand, so that Bind starts from a broker without this protocol.
    m_pManagers[0]->GetBroker()->UnregisterProtocol(m_pClient->GetRelayProtocol());

    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[0]));
    nattest::UdpNATAdapter adapter;
    ASSERT_TRUE(ConnectivityManager::RegisterNATTransportAdapter(StationURL::UDP, &adapter));
    response = Request(2, [&](ByteStream* pStream) { DDL::Add(pStream, oStation); });
    EXPECT_EQ(Hex(response), "03 01 29 00 00 00 02 80 00 00");
    // One probe from two requests: the first, made without an engine, left only its trace.
    EXPECT_EQ(m_pEngine->GetNbProbes(), 1u);
    EXPECT_TRUE(Contains(m_log.take(), "NAT: InitiateProbe to udp:/address=127.0.0.1;port=40001;GVCID=99"));
    // The adapter is a local of the test, so the engine must let go of it before it is destroyed.
    m_pEngine->UnregisterNATTransportAdapter(StationURL::UDP);
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(NATTraversalClientTest, TheBackEndCallingTheClientsOwnRequestsGets80010002)
{
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[0]));
    const StationURL oStation("udp:/address=127.0.0.1;port=40001;GVCID=99");
    const Bytes one = Request(1, [&](ByteStream* pStream) { DDL::Add(pStream, std::list<StationURL>{oStation}); });
    // 00 in second place marks a failure. Then come the code 0x80010002, low byte first, and call
    // id 41; unlike a success, the response names no method.
    EXPECT_EQ(Hex(one), "03 00 02 00 01 80 29 00 00 00");
    const Bytes three = Request(3, [&](ByteStream* pStream) {
        DDL::Add(pStream, std::list<StationURL>{oStation});
        DDL::Add(pStream, oStation);
    });
    EXPECT_EQ(Hex(three), "03 00 02 00 01 80 29 00 00 00");
    EXPECT_TRUE(Contains(m_log.take(), "the back end called method 3, which the client does not serve"));
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(NATTraversalClientTest, TheEnginesRelayRequestsGoToTheBackEnd)
{
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[0]));
    nattest::UdpNATAdapter adapter;
    ASSERT_TRUE(ConnectivityManager::RegisterNATTransportAdapter(StationURL::UDP, &adapter));
    // This URL is sent as the second argument, the address the other side should probe.
    adapter.m_oPublicURL.SetText("udp:/address=9.8.7.6;port=1234");
    StationURLList targets{StationURL("udp:/address=127.0.0.1;port=40001;GVCID=99")};
    ASSERT_TRUE(m_pEngine->PrepareNATTraversal(targets));
    const std::size_t uiBefore = m_endPoint.m_sent.size();
    // Time passes only when the test moves it: up to six steps of 100 ms, ending with the first
    // message sent. The ASSERT after the loop reports when none was.
    for (int i = 0; i < 6 && m_endPoint.m_sent.size() == uiBefore; ++i) {
        m_pClock->advance(100);
        m_pEngine->Update();
    }
    ASSERT_GT(m_endPoint.m_sent.size(), uiBefore);
    const Bytes body = LastRequestBody();
    // The header takes nine bytes: one for the protocol, four for the call id and four for the
    // method id. The method therefore begins at index 5 and the arguments at 9, and without this
    // check the slice could start past the end.
    ASSERT_GT(body.size(), 9u);
    EXPECT_EQ(body[0], 0x83);
    EXPECT_EQ(body[5], 3);
    const Bytes arguments(body.begin() + 9, body.end());
    ByteStream expected;
    DDL::Add(&expected, std::list<StationURL>{StationURL("udp:/address=127.0.0.1;port=40001;GVCID=99")});
    DDL::Add(&expected, StationURL("udp:/address=9.8.7.6;port=1234"));
    EXPECT_EQ(Hex(arguments), Hex(expected));
    // The expected arguments above were written by the same serialiser as the request, so an error
    // common to both would go unseen. The independent decoder covers that; it is given the bytes
    // from the method id on.
    const std::string decoded = DecodedByWireCheck(3, Bytes(body.begin() + 5, body.end()));
    EXPECT_NE(decoded.find("RequestProbeInitiationExt"), std::string::npos) << decoded;
    EXPECT_TRUE(Contains(m_log.take(), "NAT: Requesting probe initiation for 1 targets targets to udp:/address=9.8.7.6;port=1234"));
    m_pEngine->UnregisterNATTransportAdapter(StationURL::UDP);
}

TEST_F(NATTraversalClientTest, TheEchoGoesToTheSecureServerAndItsReplySetsThePublicURL)
{
    // The secure server's address is a socket of this test, which answers as the back end does.
    const int responder = platform::net::udpOpen(false);
    // Port 0 lets the system choose a free port, which is then read back.
    platform::net::bindTo(responder, INADDR_LOOPBACK, 0);
    std::uint32_t uiAddress = 0;
    std::uint16_t uiPort = 0;
    platform::net::localAddress(responder, uiAddress, uiPort);
    // Has to come before Bind, which takes the echo target from the end point's URL.
    m_endPoint.GetURL().SetPort(uiPort);
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[0]));
    nattest::UdpNATAdapter adapter;
    ASSERT_TRUE(ConnectivityManager::RegisterNATTransportAdapter(StationURL::UDP, &adapter));
    m_pEngine->SetKeepAlivePeriod(NATTraversalEngine::kNoKeepAlive);

    // Made with new and given back with Release at the end, since the context is reference
    // counted.
    CallContext* pFetch = new CallContext();
    ASSERT_TRUE(ConnectivityManager::FetchPublicURL(pFetch, StationURL::UDP, 0));
    std::uint8_t datagram[2048];
    int iLength = -1;
    std::uint16_t uiFromPort = 0;
    // Two clocks are at work: each round moves the manual one by 10 ms for the scheduler and waits
    // up to 5 ms of real time for the socket. That makes at most 2 s of manual time.
    for (int i = 0; i < 200 && iLength < 0; ++i) {
        m_pClock->advance(10);
        m_pCore->GetScheduler()->Dispatch(-1, 0);
        pollfd oPoll{responder, POLLIN, 0};
        if (poll(&oPoll, 1, 5) > 0)
            iLength = platform::net::recvFrom(responder, datagram, sizeof(datagram), uiAddress, uiFromPort);
    }
    ASSERT_GT(iLength, 0) << "no echo reached the secure server";
    // The echo has to leave through the adapter's own socket. Sent from any other, the reply would
    // report the public address of the wrong port.
    EXPECT_EQ(uiFromPort, adapter.GetPort());
    // A USER packet of the echo stream, port 1 at both ends, carrying the marker and the type.
    auto* pBuffer = new Buffer(static_cast<qUnsignedInt32>(iLength));
    pBuffer->Write(datagram, static_cast<qUnsignedInt32>(iLength));
    {
        ByteStream stream(pBuffer);
        PacketIn packet;
        qUnsignedInt32 uiEnd = 0;
        ASSERT_TRUE(packet.Parse(stream, &uiEnd));
        EXPECT_EQ(packet.GetType(), Packet::TYPE_USER);
        EXPECT_EQ(packet.m_bySource, 0x71);
        EXPECT_EQ(packet.m_byDestination, 0x71);
        ASSERT_NE(packet.GetPayload(), nullptr);
        Bytes payload(packet.GetPayload()->GetData(), packet.GetPayload()->GetData() + packet.GetPayloadSize());
        Bytes expected = adapter.m_vMarker;
        expected.push_back(2);
        EXPECT_EQ(Hex(payload), Hex(expected));
    }
    pBuffer->Release();

    // The answer: the marker, 02, the sender's udp URL and a NUL, over raw UDP.
    const std::string text = "udp:/address=127.0.0.1;port=" + std::to_string(adapter.GetPort());
    Bytes reply = adapter.m_vMarker;
    reply.push_back(2);
    reply.insert(reply.end(), text.begin(), text.end());
    reply.push_back(0);
    platform::net::sendTo(responder, reply.data(), static_cast<int>(reply.size()), INADDR_LOOPBACK, adapter.GetPort());
    for (int i = 0; i < 100 && pFetch->GetState() == CallContext::CallInProgress; ++i) {
        adapter.Pump(5);
        m_pClock->advance(10);
        m_pCore->GetScheduler()->Dispatch(-1, 0);
    }
    EXPECT_EQ(pFetch->GetState(), CallContext::CallSuccess);
    StationURL oPublic;
    ASSERT_TRUE(ConnectivityManager::GetPublicURL(StationURL::UDP, &oPublic));
    // The reply held no connection id; the client adds its own, 7 from the bound log-in, to the
    // URL it received.
    EXPECT_EQ(std::string(oPublic.GetText().CStr()), text + ";GVCID=7");
    pFetch->Release();
    m_pEngine->UnregisterNATTransportAdapter(StationURL::UDP);
    platform::net::udpClose(responder);
}

TEST_F(NATTraversalClientTest, TheLogOutOfTheBoundLogInWithdrawsRelayAndEcho)
{
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[0]));
    OperationManager* pManager = GetGaldermootOperationManager();
    ASSERT_NE(pManager, nullptr);
    // Another operation, and a log-out while the bound log-in is still connected: nothing.
    BackEndOperation login(BackEndOperation::kLogin, "GaldermootLogin");
    // The client is told of operations of both kinds but acts only on a log-out, and then only if
    // its own log-in is no longer connected. Otherwise the log-out of another log-in would cut off
    // the relay.
    pManager->BeginOperation(&login);
    pManager->EndOperation(&login);
    BackEndOperation logout(BackEndOperation::kLogout, "GaldermootLogout");
    pManager->BeginOperation(&logout);
    pManager->EndOperation(&logout);
    EXPECT_TRUE(RelayRegistered());
    // As with the relay, a refused registration shows that the engine still holds the echo sender.
    EXPECT_FALSE(m_pEngine->RegisterEcho(&m_pClient->GetEchoSender()));

    // Once the log-in's connection is gone, its log-out withdraws both.
    m_pCredentials[0]->SetSecureEndPoint(nullptr);
    pManager->BeginOperation(&logout);
    pManager->EndOperation(&logout);
    // Here success is the proof: the engine takes both again only because they were withdrawn.
    // They are then registered by the test itself, so Withdraw clears them at the end.
    EXPECT_TRUE(m_pEngine->RegisterRelay(&m_pClient->GetRelayProtocol()->GetRelay()));
    EXPECT_TRUE(m_pEngine->RegisterEcho(&m_pClient->GetEchoSender()));
    m_pClient->Withdraw();
}

TEST_F(NATTraversalClientTest, TwoClientsShareOneTesterUntilTheLast)
{
    auto pSecond = std::make_unique<NATTraversalClient>();
    DefaultConnectivityTester* pShared = NATTraversalClient::GetSharedTester();
    ASSERT_NE(pShared, nullptr);
    ASSERT_TRUE(m_pClient->Bind(m_pCredentials[0]));
    ASSERT_TRUE(pSecond->Bind(m_pCredentials[1]));
    ConnectivityManager& rManager = m_pNetwork->GetConnectivityManager();
    EXPECT_EQ(rManager.GetConnectivityTester(), pShared);
    // The client bound first goes, and the tester must stay installed for the second. When that
    // one goes too, the connectivity manager's pointer is cleared along with the shared one, so it
    // does not point to a deleted tester.
    m_pClient.reset();
    EXPECT_EQ(rManager.GetConnectivityTester(), pShared);
    EXPECT_EQ(NATTraversalClient::GetSharedTester(), pShared);
    pSecond.reset();
    EXPECT_EQ(rManager.GetConnectivityTester(), nullptr);
    EXPECT_EQ(NATTraversalClient::GetSharedTester(), nullptr);
}

} // namespace
} // namespace gmtest
