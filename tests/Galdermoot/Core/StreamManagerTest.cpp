// The client's stream managers: their port and stream, the stream settings they set, their
// teardown, and two of them in one process exchanging a remote call over loopback.

#include "GmTestSupport.h"
#include "SampleServerProtocol.h"

#include "Galdermoot/Core/Client/ClientProtocolRequestBroker.h"
#include "Galdermoot/Core/Client/ClientStreamManager.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Common/AccessKey.h"

#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

#include "platform/net/netUdp.h"
#include "tests/support/SdkTestPeers.h"
#include "tests/support/VXUDPLoopback.h"

#include <memory>
#include <string>
#include <vector>

namespace gmtest_streams {

using namespace Vexmar;
using gmtest::GmCoreTest;
using gmtest::SampleServerProtocol;

// A UDP port of this machine bound by someone else for the socket's life.
class HeldPort {
public:
    // Binding to port 0 lets the system pick a free port, which is why the number has to be read
    // back into m_port afterwards.
    HeldPort() : m_fd(platform::net::udpOpen(false))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(platform::net::bindTo(m_fd, 0, 0), 0);
        std::uint32_t address = 0;
        EXPECT_EQ(platform::net::localAddress(m_fd, address, m_port), 0);
    }
    ~HeldPort() { platform::net::udpClose(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    std::uint16_t m_port = 0;

private:
    int m_fd;
};

// A port that was free a moment ago.
std::uint16_t FreePort()
{
    // The number is copied into the return value before the socket is closed, which leaves the
    // port free for a manager to bind.
    HeldPort port;
    return port.m_port;
}

// Collects the result of an asynchronous connect. Its address travels as the callback's argument,
// so the object must live until the callback has run.
struct Connected {
    static void Callback(EndPoint*, qResult iCode, const qChar*, qInt, void* pArgument)
    {
        static_cast<Connected*>(pArgument)->m_iCode = iCode;
        static_cast<Connected*>(pArgument)->m_bDone = true;
    }
    qResult m_iCode = 0;
    // Tells a callback that has run from one that has not, which m_iCode cannot do alone because
    // it starts at 0.
    bool m_bDone = false;
};

// Owns the network and the managers made through Make. Both ends of a connection live in this
// process, and nothing moves between them until a test calls Pump.
class StreamManagerTest : public GmCoreTest {
protected:
    StreamManagerTest()
    {
        // The keys the host configures before the network and any stream manager exist.
        EXPECT_TRUE(AccessKey::Set(zvtest::sdkTestValue("accessKey").c_str()));
        EXPECT_TRUE(RC4Encryption::SetDefaultKeyHex(zvtest::sdkTestValue("rc4DefaultKey").c_str()));
        m_pNetwork = Network::CreateInstance();
    }
    ~StreamManagerTest() override
    {
        // Terminate comes first, then a Pump for the datagrams and jobs it leaves behind, then the
        // delete. The network goes after the last manager because Pump works through its
        // transport. A manager that a test has already terminated is terminated again here, which
        // has to be harmless.
        for (ClientStreamManager* pManager : m_managers) {
            pManager->Terminate();
            Pump();
            delete pManager;
        }
        m_pNetwork->Release();
        // These keys are set through static calls and outlive the fixture, so they are cleared for
        // the next test.
        AccessKey::Clear();
        RC4Encryption::ClearDefaultKey();
    }

    // The fixture keeps ownership and deletes the manager at teardown. A test that deletes one
    // itself must take it out of m_managers first.
    ClientStreamManager* Make()
    {
        m_managers.push_back(new ClientStreamManager(StreamType::GVSec));
        return m_managers.back();
    }

    // The transport's datagrams delivered, then the scheduler's jobs run, a few times over.
    void Pump(int iRounds = 6)
    {
        // Transport before scheduler, so that a job queued by an arriving datagram can run in the
        // same round. What that job sends is picked up in a later round, which is why an exchange
        // takes several.
        for (int i = 0; i < iRounds; ++i) {
            m_pNetwork->GetTransport()->TransportJobMethod();
            m_pCore->GetScheduler()->Dispatch(-1, 0);
        }
    }

    Network* m_pNetwork = nullptr;
    std::vector<ClientStreamManager*> m_managers;
};

TEST_F(StreamManagerTest, InitRunsOnceAndFallsBackToAnyPortUnlessExact)
{
    ClientStreamManager* pFirst = Make();
    ASSERT_TRUE(pFirst->Init(0, 0, StreamManager::AcceptConnections));
    const qUnsignedInt16 uiPort = pFirst->GetLocalPort();
    // Stream 0 was asked for, and the manager must end up with a real, nonzero number of its own.
    const qByte idStream = pFirst->GetStream()->GetStreamID();
    EXPECT_NE(uiPort, 0u);
    EXPECT_NE(idStream, 0u);
    EXPECT_TRUE(pFirst->GetConnectionManager()->IsAcceptingConnections());
    // The second Init asks for stream 5 and drops AcceptConnections. It must be refused as a
    // whole, so port, stream number and accepting flag are compared with their earlier values.
    EXPECT_FALSE(pFirst->Init(0, 5, 0));
    EXPECT_EQ(pFirst->GetLocalPort(), uiPort);
    EXPECT_EQ(pFirst->GetStream()->GetStreamID(), idStream);
    EXPECT_TRUE(pFirst->GetConnectionManager()->IsAcceptingConnections());

    // Keeps its port occupied to the end of the test. With ExactPort the conflict makes Init fail
    // and leaves the manager uninitialized; without the flag the same request succeeds on a
    // different port.
    HeldPort held;
    ClientStreamManager* pExact = Make();
    EXPECT_FALSE(pExact->Init(held.m_port, 0, StreamManager::ExactPort));
    EXPECT_FALSE(pExact->IsInitialized());
    ClientStreamManager* pAny = Make();
    EXPECT_TRUE(pAny->Init(held.m_port, 0, 0));
    EXPECT_NE(pAny->GetLocalPort(), 0u);
    EXPECT_NE(pAny->GetLocalPort(), held.m_port);
    // Initialized with flags 0, so this manager does not accept connections, unlike the first one.
    EXPECT_FALSE(pAny->GetConnectionManager()->IsAcceptingConnections());
    // The refused second Init and the failed exact bind are reported through return values and
    // must not raise a system check.
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(StreamManagerTest, TheStreamTypeGetsItsDurationsAndTheKeyOfTheAccessKey)
{
    // The settings are one shared object for the stream type, so the reference taken here sees
    // what the manager writes later.
    StreamSettings& rSettings = StreamSettings::GetInstance(StreamType::GVSec);
    rSettings.SetChecksumKey("");
    // Constructing the manager is enough to fill in the settings; Init is not called in this test.
    Make();
    EXPECT_EQ(rSettings.m_uiPingPeriod, 10000u);
    EXPECT_EQ(rSettings.m_uiKeepAliveTimeout, 60000u);
    // The expected checksum key is the sum of the access key's bytes, cut to its low 8 bits. For
    // the text "abc" that would be 97 + 98 + 99 = 294, and 294 & 0xFF = 38. The cast keeps bytes
    // above 127 from counting as negative.
    unsigned uiSum = 0;
    for (const char c : zvtest::sdkTestValue("accessKey"))
        uiSum += static_cast<unsigned char>(c);
    EXPECT_EQ(rSettings.GetChecksumKey(), uiSum & 0xFF);
    // Bytes that sum to a multiple of 256 would give 0, so this also requires an access key that
    // does not.
    EXPECT_NE(rSettings.GetChecksumKey(), 0u);
}

TEST_F(StreamManagerTest, TerminateClosesOnceAndTheDumpShowsBothStreams)
{
    ClientStreamManager* pManager = Make();
    ASSERT_TRUE(pManager->Init(0, 0, 0));
    // Taken after Init, so it includes this manager's port, and Terminate must lower it by exactly
    // one.
    const qUnsignedInt32 uiListening = m_pNetwork->GetTransport()->GetNbListeningPorts();
    EXPECT_FALSE(pManager->IsTerminated());

    // Admits TRACE_TEARDOWN but not TRACE_NAT, which the second dump relies on to print nothing.
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_TEARDOWN);
    // Throws away what was logged so far, so that the first line taken after the dump is the
    // dump's title.
    m_log.take();
    pManager->Dump(TRACE_TEARDOWN);
    std::vector<std::string> lines = m_log.take();
    // Title, two stream headings and the closing rule make four lines. The check is an ASSERT
    // because front, back and index 1 are read next.
    ASSERT_GE(lines.size(), 4u);
    char title[64];
    // The title carries the manager's address, so the expected text is formatted at run time with
    // the same %p.
    std::snprintf(title, sizeof(title), "StreamManager State %p", static_cast<void*>(pManager));
    EXPECT_EQ(lines.front(), title);
    EXPECT_EQ(lines[1], "--------- Dump of m_pStream --------------------");
    EXPECT_EQ(lines.back(), "------------------------------------------------");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "--------- Dump of m_pSecureStream --------------"), lines.end());
    // A mask the trace does not admit: nothing.
    pManager->Dump(TRACE_NAT);
    EXPECT_TRUE(m_log.take().empty());

    pManager->Terminate();
    EXPECT_TRUE(pManager->IsTerminated());
    // No end point is open, so Terminate completes at once without a Pump and gives up the
    // listening port.
    EXPECT_EQ(m_pNetwork->GetTransport()->GetNbListeningPorts(), uiListening - 1);
    // A repeated Terminate must not close the port again, which the unchanged count shows.
    pManager->Terminate();
    EXPECT_EQ(m_pNetwork->GetTransport()->GetNbListeningPorts(), uiListening - 1);
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(StreamManagerTest, TwoManagersOnTheirOwnPortsCarryARemoteCall)
{
    // Each manager on a port of its own, as the setting asks.
    SystemSetting distinct("UseDistinctPortForStreamManager", 1);
    ClientStreamManager* pA = Make();
    ClientStreamManager* pB = Make();
    ASSERT_TRUE(pA->Init(FreePort(), 0, StreamManager::AcceptConnections));
    // Stream 2 is requested outright here, so the URL built below can name it as a constant.
    ASSERT_TRUE(pB->Init(FreePort(), 2, StreamManager::AcceptConnections));
    EXPECT_NE(pA->GetLocalPort(), pB->GetLocalPort());
    EXPECT_EQ(pB->GetStream()->GetStreamID(), 2u);
    EXPECT_EQ(pA->GetStream()->GetLocalPort(), pA->GetLocalPort());

    auto* pServer = new SampleServerProtocol();
    // The protocol gets B's broker and is then registered with that same broker, so requests
    // arriving at B can reach it.
    pServer->SetRequestBroker(pB->GetBroker());
    ASSERT_TRUE(pB->GetBroker()->RegisterProtocol(pServer));

    StationURL oURL = zvtest::LoopbackStationURL(pB->GetLocalPort(), 2);
    EndPoint* pEndPoint = pA->GetConnectionManager()->OpenEndPoint(oURL);
    ASSERT_NE(pEndPoint, nullptr);
    Connected connected;
    // Success here means only that the connect has started. Its result reaches the callback while
    // Pump runs, so m_bDone is checked after that.
    ASSERT_TRUE(pEndPoint->Connect(nullptr, nullptr, &Connected::Callback, &connected, 2000).IsSuccess());
    Pump();
    ASSERT_TRUE(connected.m_bDone);
    EXPECT_EQ(connected.m_iCode, QResult::Success);

    auto* pClient = new SampleProtocolClient();
    pClient->SetEndPoint(pEndPoint);
    ProtocolCallContext context;
    Result rReturn;
    String strEchoed;
    std::list<qUnsignedInt32> lstValues;
    // The three result variables are filled when the response arrives, so they have to stay in
    // scope until the later Pump.
    ASSERT_TRUE(pClient->Echo(&context, String("across"), 40, &rReturn, &strEchoed, &lstValues));
    // The request arrives at B as a job, which holds B's end point open until it has run.
    StationURL oURLOfA = zvtest::LoopbackStationURL(pA->GetLocalPort(), pA->GetStream()->GetStreamID());
    // B knows its end point by the address A sends from, so the lookup uses A's port and A's
    // stream number.
    EndPoint* pAtB = pB->GetStream()->FindByAddress(oURLOfA);
    ASSERT_NE(pAtB, nullptr);
    const qUnsignedInt32 uiOpen = pAtB->GetOpenCount();
    // Runs the transport without the scheduler, so the request has arrived but its job has not
    // run. That gap is where the open count stands one higher; the Pump after it runs the job and
    // brings the count back.
    m_pNetwork->GetTransport()->TransportJobMethod();
    EXPECT_EQ(pAtB->GetOpenCount(), uiOpen + 1);
    Pump();
    EXPECT_EQ(pAtB->GetOpenCount(), uiOpen);
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_STREQ(strEchoed.CStr(), "across");
    EXPECT_EQ(lstValues, std::list<qUnsignedInt32>{40});
    ASSERT_NE(pServer->GetCallsCounter(), nullptr);
    // One call in total also shows that the request was not carried out twice.
    EXPECT_EQ(pServer->GetCallsCounter()->GetTotal(), 1u);

    // B goes away with a call of A's on its way: A's end point faults in time and the call fails
    // as aborted.
    pB->Terminate();
    ProtocolCallContext pending;
    ASSERT_TRUE(pClient->Ping(&pending));
    // The test gives up its client while the call is still in progress; the context must be
    // concluded all the same.
    pClient->Release();
    // The manual clock moves up to 120 steps of 1000, one round of pumping for each. The loop ends
    // as soon as the call leaves CallInProgress, and the bound keeps a call that is never
    // concluded from hanging the test.
    for (int i = 0; i < 120 && pending.GetState() == CallContext::CallInProgress; ++i) {
        m_pClock->advance(1000);
        Pump(1);
    }
    EXPECT_EQ(pending.GetState(), CallContext::CallFailure);
    EXPECT_EQ(pending.GetOutcome().GetReturnCode(), QResult::OperationAborted);
    // Terminated only once its last end point is closed as well.
    pA->Terminate();
    // The end point opened through A is still open, so Terminate has been asked for but is not
    // complete. Closing that end point finishes it, with no second Terminate.
    EXPECT_FALSE(pA->IsTerminated());
    pA->GetStream()->CloseEndPoint(pEndPoint);
    EXPECT_TRUE(pA->IsTerminated());
    // B is terminated but not yet deleted, so its broker can still be used to unregister the
    // protocol before the test drops its reference.
    pB->GetBroker()->UnregisterProtocol(pServer);
    pServer->Release();
}

TEST_F(StreamManagerTest, AManagerStartedOnPortZeroSendsFromThePortItBound)
{
    // Shared ports and a default port of 0: the stream must still send from the port it bound, or
    // the peer would see the connect come from somewhere else.
    const qUnsignedInt16 uiDefault = RootTransport::GetDefaultPort();
    // The default port is shared by the whole process, so the old value is saved above and put
    // back at the end.
    RootTransport::SetDefaultPort(0);
    ClientStreamManager* pA = Make();
    ClientStreamManager* pB = Make();
    ASSERT_TRUE(pA->Init(0, 0, StreamManager::AcceptConnections));
    ASSERT_TRUE(pB->Init(0, 0, StreamManager::AcceptConnections));
    // The port the stream sends from must equal the port the manager bound, not the default of 0.
    EXPECT_EQ(pA->GetStream()->GetLocalPort(), pA->GetLocalPort());

    StationURL oURLOfB = zvtest::LoopbackStationURL(pB->GetLocalPort(), pB->GetStream()->GetStreamID());
    EndPoint* pEndPoint = pA->GetConnectionManager()->OpenEndPoint(oURLOfB);
    ASSERT_NE(pEndPoint, nullptr);
    Connected connected;
    ASSERT_TRUE(pEndPoint->Connect(nullptr, nullptr, &Connected::Callback, &connected, 2000).IsSuccess());
    Pump();
    ASSERT_TRUE(connected.m_bDone);
    EXPECT_EQ(connected.m_iCode, QResult::Success);
    StationURL oURLOfA = zvtest::LoopbackStationURL(pA->GetLocalPort(), pA->GetStream()->GetStreamID());
    // B files the end point under the sender's address. Had A sent from another port, a lookup by
    // A's bound port would find nothing.
    EXPECT_NE(pB->GetStream()->FindByAddress(oURLOfA), nullptr);
    pA->GetStream()->CloseEndPoint(pEndPoint);
    RootTransport::SetDefaultPort(uiDefault);
}

TEST_F(StreamManagerTest, TheCompanionIsHeldOnceAndReleased)
{
    ClientStreamManager* pManager = Make();
    auto* pFirst = new Credentials();
    auto* pSecond = new Credentials();
    // The manager takes a reference of its own, so the count goes from 1 to 2. Replacing the
    // companion or setting null gives that reference back.
    pManager->SetCompanion(pFirst);
    EXPECT_EQ(pFirst->GetRefCount(), 2);
    pManager->SetCompanion(pSecond);
    EXPECT_EQ(pFirst->GetRefCount(), 1);
    EXPECT_EQ(pSecond->GetRefCount(), 2);
    pManager->SetCompanion(nullptr);
    EXPECT_EQ(pSecond->GetRefCount(), 1);
    pManager->SetCompanion(pSecond);
    pFirst->Release();
    // This test deletes the manager itself, so it is taken off the fixture's list, which would
    // otherwise delete it again.
    m_managers.clear();
    pManager->Terminate();
    delete pManager;
    // The manager was deleted with a companion still set, so its teardown must have dropped the
    // reference without a SetCompanion(nullptr).
    EXPECT_EQ(pSecond->GetRefCount(), 1);
    pSecond->Release();
}

} // namespace gmtest_streams
