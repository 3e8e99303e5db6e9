/*
 * Runs a reliable VXUDP connection on the transport's own thread and the real clock, and checks
 * that random messages come back byte for byte and in order while a tenth of the outgoing
 * datagrams are dropped. The first test keeps both ends in one process, with Echoing answering on
 * B; the second talks to a Python station in another process. Both connect first, then switch the
 * loss on, send through SendSeededMessages, and wait on a collecting handler which the transport's
 * thread fills.
 */
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Transport/Interface/EndPointEventHandler.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPEndPoint.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

#include "tests/support/PythonPeerProcess.h"
#include "tests/support/VXUDPPair.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"
#include "VXUDPTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

using namespace Vexmar;
using namespace vxtransporttest;
using namespace vxudptest;

namespace vxudpechotest {

// The payload one packet can carry, the same value VXUDPPeerTest expects from GetMaxPayloadSize().
// Multiples of it give messages that need several packets, so splitting and reassembly are tested
// along with resending.
constexpr qUnsignedInt32 kP = RootTransport::kDefaultMTU - 37;

// Sends every message back, reliably, on the end point it came from.
class Echoing : public EndPointEventHandler {
public:
    void Receive(EndPoint* pEndPoint, Buffer* pMessage) override
    {
        // A refused send is only counted here, since this runs on the transport's thread; the test
        // checks the count after the echoes are in.
        if (!pEndPoint->Send(pMessage, EndPoint::kSendReliable).IsSuccess())
            ++m_iFailedEchoes;
    }
    void FaultDetection(EndPoint*, qUnsignedInt32) override { ++m_iFaults; }
    void PeerDisconnected(EndPoint*) override {}
    bool KeepsStateOnFault() override { return false; }
    int m_iFailedEchoes = 0;
    int m_iFaults = 0;
};

// Sends iCount messages of seeded random bytes, 1 to uiMaxSize long, reliably; answers them.
std::vector<Bytes> SendSeededMessages(EndPoint* pEndPoint, int iCount, unsigned uiSeed, qUnsignedInt32 uiMaxSize)
{
    // The fixed seed gives the same lengths and bytes on every run, so a failing message can be
    // produced again.
    std::mt19937 generator(uiSeed);
    std::vector<Bytes> sent;
    for (int i = 0; i < iCount; ++i) {
        // A remainder of 0 gives a length of 1 and a remainder of uiMaxSize - 1 gives uiMaxSize,
        // so no message is empty. uiMaxSize must not be 0.
        Bytes message(1 + generator() % uiMaxSize);
        for (qByte& byte : message)
            byte = static_cast<qByte>(generator());
        sent.push_back(message);
        Buffer* pBuffer = NewBuffer(message);
        EXPECT_TRUE(pEndPoint->Send(pBuffer, EndPoint::kSendReliable).IsSuccess());
        // The reference made by NewBuffer is given up whatever Send answered; the copy in sent is
        // what the caller compares.
        pBuffer->Release();
    }
    return sent;
}

// The transport's thread carries a connection on the real clock while a tenth of the datagrams
// are lost; B echoes every message and each echo equals what A sent.
TEST_F(ThreadedTransportTest, EchoesOverALossyNetworkEqualTheirMessages)
{
    zvtest::VXUDPPair pair(StreamType::SBMGMT);
    // Nothing in this test pumps the transport, so without a thread no datagram would move.
    ASSERT_TRUE(pair.m_pTransport->HasThread());
    Echoing echoing;
    RecordingTransportHandler accepting;
    accepting.m_pEndPointHandler = &echoing;
    pair.m_pB->SetEventHandler(&accepting);
    CollectingEndPointHandler collecting;
    VXUDPEndPoint* pA = pair.OpenAToB();
    ASSERT_EQ(pA->SetEventHandler(&collecting), QResult::Success);
    ASSERT_TRUE(pA->Connect(nullptr, nullptr, nullptr, nullptr, 5000).IsSuccess());
    // Both streams share this transport, so the loss hits the messages and the echoes alike. It
    // starts after Connect, which keeps the handshake out of it.
    EmulationDevice& network = pair.m_pTransport->GetOutgoingDevice();
    network.SetLoss(0.1f);
    network.SetEnabled(true);

    const std::vector<Bytes> sent = SendSeededMessages(pA, 60, 61, 3 * kP);
    ASSERT_TRUE(collecting.WaitFor(sent.size(), std::chrono::seconds(60)));
    {
        // The transport's thread appends to the same vector, so reading it needs the collector's
        // mutex.
        const std::lock_guard<std::mutex> lock(collecting.m_mutex);
        ASSERT_EQ(collecting.m_vMessages.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(collecting.m_vMessages[i], sent[i]) << "echo " << i;
    }
    EXPECT_EQ(echoing.m_iFailedEchoes, 0);
    network.SetEnabled(false);
    pair.m_pA->CloseEndPoint(pA);
}

// A station in a process of its own echoes over a lossy network: every echo equals its message,
// and the station ends cleanly when told to.
TEST_F(ThreadedTransportTest, TheStationPeerEchoesEveryMessage)
{
    zvtest::PythonPeerProcess station(ZV_STATION_PEER, {"--port", "0", "--mode", "echo"});
    const std::string ready = station.NextLine();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    // The text after the six characters of "ready " is the UDP port the station got for its
    // request of port 0: "ready 40123" gives 40123.
    const unsigned long ulPort = std::stoul(ready.substr(6));
    EXPECT_EQ(station.ask("counters").rfind("messages 0 ", 0), 0u);

    Network* pNetwork = Network::CreateInstance();
    UDPTransport* pTransport = pNetwork->GetTransport();
    qUnsignedInt16 uiPort = 0;
    ASSERT_TRUE(pTransport->Listen(0, &uiPort, false, 1));
    auto* pStream = new VXUDPStream(StreamType::SBMGMT, pTransport, uiPort);
    ASSERT_TRUE(pStream->Register(15, nullptr));
    StationURL oURL = zvtest::VXUDPPair::URL(static_cast<qUnsignedInt16>(ulPort), 14);
    EndPoint* pEndPoint = pStream->OpenOutgoingEndPoint(oURL);
    CollectingEndPointHandler collecting;
    ASSERT_EQ(pEndPoint->SetEventHandler(&collecting), QResult::Success);
    ASSERT_TRUE(pEndPoint->Connect(nullptr, nullptr, nullptr, nullptr, 5000).IsSuccess());
    // Only this process's datagrams pass through this device; what the station sends is not
    // dropped here.
    EmulationDevice& network = pTransport->GetOutgoingDevice();
    network.SetLoss(0.1f);
    network.SetEnabled(true);
    const std::vector<Bytes> sent = SendSeededMessages(pEndPoint, 40, 62, 2 * kP);
    EXPECT_TRUE(collecting.WaitFor(sent.size(), std::chrono::seconds(60)));
    {
        const std::lock_guard<std::mutex> lock(collecting.m_mutex);
        EXPECT_EQ(collecting.m_vMessages, sent);
    }
    // Resent datagrams must not count as further messages. The space after 40 keeps a count such
    // as 400 from matching.
    EXPECT_EQ(station.ask("counters").rfind("messages 40 ", 0), 0u);
    network.SetEnabled(false);
    // Taken down in the reverse order of creation: end point, stream, then the network whose
    // transport the stream uses.
    pStream->CloseEndPoint(pEndPoint);
    delete pStream;
    pNetwork->Release();
    EXPECT_EQ(station.ask("quit"), "bye");
    EXPECT_EQ(station.Finish(), 0);
}

} // namespace vxudpechotest
