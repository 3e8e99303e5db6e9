/*
 * Runs a transport that serves on its own thread against calls made from the test thread. In the
 * first test a raw UDP socket sends three numbered packets, the transport thread hands each to an
 * EchoStream that answers through the same transport, and the answers must come back in order. In
 * the second, an adapter holds the thread inside its send while the test thread unregisters it,
 * which shows whether that call waits for the send to end. Both helper classes guard the state the
 * two threads share with a mutex and signal changes through a condition variable.
 */
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/Interface/Stream.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"
#include "platform/net/netReady.h"
#include "platform/net/netUdp.h"

#include "NATTestDoubles.h"
#include "PacketTestSupport.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace Vexmar;
using namespace vxtransporttest;

namespace transportthreadtest {

// Answers every packet with one of its own to the sender, from the port it came in on.
class EchoStream : public Stream {
public:
    explicit EchoStream(UDPTransport* pTransport) : Stream(StreamType::DO), m_pTransport(pTransport) {}
    bool Receive(qUnsignedInt16 uiLocalPort, qByte idSource, Packet* pPacket) override
    {
        // The answer carries the incoming payload and sequence ID, so the test can match answers
        // to what it sent.
        PacketOut* pAnswer = new PacketOut(nullptr, Packet::TYPE_DATA, 0, pPacket->GetPayload());
        pAnswer->m_uiSequenceID = pPacket->m_uiSequenceID;
        pAnswer->m_oPeerAddress = pPacket->m_oPeerAddress;
        m_pTransport->Send(uiLocalPort, StreamType::DO, 1, idSource, pAnswer, false);
        pAnswer->Release();
        // Returning true takes the packet over, so this stream has to release it.
        pPacket->Release();
        {
            // The count rises after Send, so three counted packets mean three answers handed to
            // the transport. The inner scope drops the lock before the waiter is woken.
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_uiReceived;
        }
        m_changed.notify_all();
        return true;
    }
    void Service() override {}

    bool WaitFor(unsigned uiCount)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers packets counted before the wait began as well as spurious wake-ups.
        // False means five seconds passed without enough packets.
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_uiReceived >= uiCount; });
    }

private:
    UDPTransport* m_pTransport;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_uiReceived = 0;
};

TEST_F(ThreadedTransportTest, TheTransportThreadAnswersDatagramsInOrder)
{
    Network* pNetwork = Network::CreateInstance();
    UDPTransport* pTransport = pNetwork->GetTransport();
    ASSERT_TRUE(pTransport->HasThread());
    EXPECT_FALSE(pTransport->HasJob());
    qUnsignedInt16 uiPort = 0;
    // Port 0 lets the system choose, and uiPort tells the sender below where to aim.
    ASSERT_TRUE(pTransport->Listen(0, &uiPort, false, 1));
    EchoStream stream(pTransport);
    ASSERT_TRUE(pTransport->GetStreamManager().Register(&stream, 1, nullptr));

    const int fd = platform::net::udpOpen(false);
    platform::net::bindTo(fd, 0x7F000001, 0);
    for (qUnsignedInt16 seq = 1; seq <= 3; ++seq) {
        Fields f;
        // The high four bits hold the stream type and the low four its port, so 0x11 is port 1 of
        // DO, where the echo stream is registered.
        f.m_bySource = 0x11;
        f.m_byDestination = 0x11;
        f.m_byType = Packet::TYPE_DATA;
        f.m_uiSequenceID = seq;
        f.m_payload = Bytes{static_cast<qByte>(seq)};
        const Bytes datagram = Write(f);
        platform::net::sendTo(fd, datagram.data(), static_cast<int>(datagram.size()), 0x7F000001, uiPort);
    }
    EXPECT_TRUE(stream.WaitFor(3));
    Decoder decoder;
    std::vector<qUnsignedInt16> answered;
    for (int i = 0; i < 3; ++i) {
        platform::net::ReadyEntry entry{fd, true, false, false, false};
        // A missing answer ends the loop, so the comparison below fails instead of the test
        // hanging.
        if (platform::net::waitReady(&entry, 1, 5000) <= 0)
            break;
        Bytes bytes(2048);
        qUnsignedInt32 address = 0;
        qUnsignedInt16 port = 0;
        const int n = platform::net::recvFrom(fd, bytes.data(), static_cast<int>(bytes.size()), address, port);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        for (const Fields& f : decoder.Decode(bytes))
            answered.push_back(f.m_uiSequenceID);
    }
    EXPECT_EQ(answered, (std::vector<qUnsignedInt16>{1, 2, 3}));
    platform::net::udpClose(fd);
    // The stream lives on this stack, so the transport must let go of it before the test returns.
    pTransport->GetStreamManager().Unregister(StreamType::DO, 1);
    pNetwork->Release();
}

// An adapter whose sending lasts until the test says its unregistration returned, or 100 ms at
// most, and which tells whether a send is under way.
class LingeringAdapter : public NATTransportAdapter {
public:
    bool GetPacketHeader(const qByte**, qUnsignedInt32*) override { return false; }
    void Send(StationURL&, const qByte*, qUnsignedInt32) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bSending = true;
        m_changed.notify_all();
        // The wait gives the mutex up, so the test thread can enter MarkUnregistered during a
        // send, and m_bSending stays true for the whole wait.
        m_changed.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_bUnregistered; });
        m_bSending = false;
    }

    bool WaitSending()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_bSending; });
    }
    // Whether a send was under way as the unregistration returned.
    bool MarkUnregistered()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bUnregistered = true;
        m_changed.notify_all();
        // Read under the lock: a lingering send needs the mutex to clear the flag, so it still
        // shows as true here although it was just notified.
        return m_bSending;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSending = false;
    bool m_bUnregistered = false;
};

// The transport thread updates the NAT engine, which sends a keep-alive through the udp adapter on
// every update. An adapter unregistered meanwhile is out of use once the call returns, so that its
// owner may delete it at once.
TEST_F(ThreadedTransportTest, AdaptersComeAndGoWhileTheTransportThreadSendsThroughThem)
{
    Network* pNetwork = Network::CreateInstance();
    NATTraversalEngine* pEngine = pNetwork->GetNATTraversalEngine();
    ASSERT_TRUE(pNetwork->GetTransport()->HasThread());
    qUnsignedInt16 uiPort = 0;
    ASSERT_TRUE(pNetwork->GetTransport()->Listen(0, &uiPort, false, 1));
    nattest::RecordingRelay relay;
    nattest::NamingEchoProvider echo;
    // All set before the relay, whose registration starts the thread's updates.
    pEngine->SetKeepAlivePeriod(0);
    pEngine->RegisterCID(0x1234);
    ASSERT_TRUE(pEngine->RegisterEcho(&echo));
    ASSERT_TRUE(pEngine->RegisterRelay(&relay));

    for (int round = 0; round < 5; ++round) {
        auto* pAdapter = new LingeringAdapter();
        ASSERT_TRUE(pEngine->RegisterNATTransportAdapter(StationURL::UDP, pAdapter)) << round;
        // Unregistering starts once the thread has been seen inside Send, so the call normally
        // meets a send under way.
        ASSERT_TRUE(pAdapter->WaitSending()) << round;
        EXPECT_TRUE(pEngine->UnregisterNATTransportAdapter(StationURL::UDP)) << round;
        EXPECT_FALSE(pAdapter->MarkUnregistered()) << round;
        delete pAdapter;
    }

    // Relay and echo are locals, so the engine gives them up before they are destroyed.
    pEngine->UnregisterRelay(&relay);
    pEngine->UnregisterEcho(&echo);
    pEngine->UnregisterCID(0x1234);
    pNetwork->Release();
}

} // namespace transportthreadtest
