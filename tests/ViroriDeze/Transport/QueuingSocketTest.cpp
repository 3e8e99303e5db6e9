/*
 * Exercises the way of a packet from the send queue into datagrams, through emulated network
 * conditions and over a real loopback socket. The fixture queues packets, BuildDatagram takes them
 * out again and packs them, and the tests check sizes, counters, log lines and release times.
 * Except on the loopback socket, time moves only when a test advances the fixture's clock, so
 * delays are exact. References matter throughout: the queue owns one per packet, and a buffer
 * handed out is released by the test.
 */
#include "ViroriDeze/Platform/Core/WaterMark.h"
#include "ViroriDeze/Platform/Stack/Core/IOCompletionNotifier.h"
#include "ViroriDeze/Platform/Stack/Core/IOContext.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/UDP/NetworkEmulator.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexmar;
using namespace vxtransporttest;

namespace queuingsockettest {

class QueuingSocketTest : public TransportTest {
protected:
    QueuingSocketTest() : m_socket(&m_notifier, 0, &m_transport) {}
    ~QueuingSocketTest() override
    {
        // Packets a test left in the queue, held by the queue's single reference, which is dropped
        // here.
        while (!m_queue.IsEmpty()) {
            Packet* p = m_queue.Begin();
            m_queue.Erase(p);
            p->SetUnqueued();
            p->Release();
        }
    }

    void Queue(const Fields& f)
    {
        // The reference from NewPacket passes to the queue, so it is not released here.
        PacketOut* p = NewPacket(f);
        m_queue.PushBack(p);
        p->SetQueued();
    }

    // The datagrams built from the queue until it gives none.
    std::vector<Bytes> Datagrams(qUnsignedInt32 uiMTU)
    {
        std::vector<Bytes> datagrams;
        // A null result means that nothing may go out now. That can be an empty queue, but also
        // packets held back by the bundling clock.
        while (Buffer* pDatagram = m_socket.BuildDatagram(m_queue, uiMTU)) {
            datagrams.push_back(ContentOf(pDatagram));
            pDatagram->Release();
        }
        return datagrams;
    }

    static Fields Data(qUnsignedInt16 uiSequence, std::size_t payloadSize)
    {
        Fields f;
        f.m_bySource = 0x1F;
        f.m_byDestination = 0x11;
        f.m_byType = Packet::TYPE_DATA;
        f.m_uiSequenceID = uiSequence;
        f.m_payload = Bytes(payloadSize, 0x41);
        return f;
    }

    // The socket is given the addresses of notifier and transport, so both stand before it and
    // outlive it.
    IOCompletionNotifier m_notifier;
    RootTransport m_transport;
    QueuingSocket m_socket;
    PacketChain m_queue;
};

TEST_F(QueuingSocketTest, SizedPacketsShareDatagramsUpToTheMTU)
{
    // Each sized packet is 13 header bytes, 3 payload bytes and the checksum: 17 bytes.
    struct Case {
        bool m_bIncludeSize;
        qUnsignedInt32 m_uiMTU;
        std::vector<std::size_t> m_sizes;
    };
    // Two packets of 17 bytes fill an MTU of 34 exactly, while 33 leaves room for one. Without a
    // size field a packet is 11 + 3 + 1 = 15 bytes and extends to the end of its datagram, so it
    // travels alone even with an MTU of 1000.
    const Case cases[] = {
        {true, 34, {34, 17}},
        {true, 33, {17, 17, 17}},
        {false, 1000, {15, 15, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_uiMTU);
        StreamSettings::GetInstance(StreamType::DO).m_oSendClock.m_bIncludePayloadSize = c.m_bIncludeSize;
        // A new transport for each case, so that the totals start at zero.
        RootTransport transport;
        QueuingSocket socket(nullptr, 0, &transport);
        for (qUnsignedInt16 i = 0; i < 3; ++i)
            Queue(Data(i, 3));
        std::vector<std::size_t> sizes;
        qUnsignedInt64 bits = 0;
        while (Buffer* pDatagram = socket.BuildDatagram(m_queue, c.m_uiMTU)) {
            sizes.push_back(pDatagram->GetContentSize());
            // Counts 224 bits on top of the content of each datagram. The first case gives (34 +
            // 17) * 8 + 2 * 224 = 856.
            bits += pDatagram->GetContentSize() * 8 + 224;
            pDatagram->Release();
        }
        EXPECT_EQ(sizes, c.m_sizes);
        EXPECT_TRUE(m_queue.IsEmpty());
        // This counter counts datagrams and not the packets in them: the first case sends three
        // packets but counts 2.
        EXPECT_EQ(transport.GetCounter(RootTransport::PacketsSent).GetTotal(), c.m_sizes.size());
        EXPECT_EQ(transport.GetCounter(RootTransport::BitsSent).GetTotal(), bits);
        EXPECT_EQ(Packet::GetNbPackets(), 0u);
    }
}

TEST_F(QueuingSocketTest, APacketLargerThanTheMTUAloneIsDroppedAndCountedLost)
{
    Fields raw;
    raw.m_bySource = 0x5F;
    raw.m_byType = Packet::TYPE_RAW;
    raw.m_payload = Bytes(101, 0x42);
    // The oversized packet is queued first, so the test also shows that dropping it does not keep
    // the next one from going out. Raw has no header, so its 101 payload bytes are its whole size,
    // one above the MTU.
    Queue(raw);
    Queue(Data(1, 3));
    const std::vector<Bytes> datagrams = Datagrams(100);
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].size(), 15u);
    EXPECT_EQ(m_transport.GetCounter(RootTransport::PacketsLost).GetTotal(), 1u);
    EXPECT_EQ(m_log.take(),
              (std::vector<std::string>{"(Warning) Dropping a packet of 101 bytes to 0.0.0.0:0 that exceeds the MTU (MTU 100 bytes)",
                                        "(NAT) (    0)(    0)(  101) RAW        (    )  0,15-> 0.0.0.0:0,0"}));
}

TEST_F(QueuingSocketTest, TheBundlingClockHoldsPacketsQueuedAfterIt)
{
    StreamSettings& settings = StreamSettings::GetInstance(StreamType::DO);
    settings.m_oSendClock.m_uiGranularity = 50;
    // The packet is queued 10 ms after this reading and has to wait for the granularity of 50 ms
    // to pass. At 10 ms nothing goes out; at 10 + 41 = 51 ms it does.
    settings.m_oSendClock.Read(Time::GetTime());
    m_pClock->advance(10);
    Queue(Data(1, 3));
    EXPECT_TRUE(Datagrams(1000).empty());
    m_pClock->advance(41);
    EXPECT_EQ(Datagrams(1000).size(), 1u);
}

TEST_F(QueuingSocketTest, EmulatorsPaceDelayAndDropDatagrams)
{
    struct Case {
        const char* m_name;
        qUnsignedInt32 m_uiBandwidth;
        qUnsignedInt32 m_uiLatency;
        qReal m_fLoss;
        // Milliseconds after the push at which each datagram comes out, in order; -1 when lost.
        std::vector<int> m_release;
    };
    // At 8000 bit/s a datagram of 1000 bytes takes 8000 bits, one second, so the second follows at
    // 1000 ms. Latency delays the datagrams side by side, so all three appear at 100 ms.
    const Case cases[] = {
        {"8000 bit/s", 8000, 0, 0.0f, {0, 1000}},
        {"latency 100", EmulationDevice::kUnlimitedBandwidth, 100, 0.0f, {100, 100, 100}},
        {"loss 1", EmulationDevice::kUnlimitedBandwidth, 0, 1.0f, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        EmulationDevice device;
        device.m_uiBandwidth = c.m_uiBandwidth;
        device.m_uiLatency = c.m_uiLatency;
        device.SetLoss(c.m_fLoss);
        NetworkEmulator emulator(&device, Time::GetTime());
        std::vector<Buffer*> pushed;
        for (std::size_t i = 0; i < c.m_release.size(); ++i) {
            pushed.push_back(NewBuffer(Bytes(1000, static_cast<qByte>(i))));
            // The port carries the index of the datagram, which lets the loop below file each
            // release time under the right entry.
            emulator.Push(pushed.back(), SocketAddress::FromHost(0x7F000001, static_cast<qUnsignedInt16>(i)));
        }
        std::vector<int> released(c.m_release.size(), -1);
        // Polls before it advances, so a datagram due at once is recorded as 0. The range goes
        // past 1000 to catch the slowest case.
        for (int ms = 0; ms <= 1100; ++ms) {
            Buffer* pBuffer = nullptr;
            SocketAddress address;
            while (emulator.Poll(pBuffer, address)) {
                released[address.GetHostPort()] = ms;
                EXPECT_EQ(pBuffer, pushed[address.GetHostPort()]);
                emulator.Pop(pBuffer);
                // Drops the reference the emulator held. The test's own is kept until the end of
                // the case, so the pointer comparison above works on live buffers, and lost ones
                // are released as well.
                pBuffer->Release();
            }
            m_pClock->advance(1);
        }
        EXPECT_EQ(released, c.m_release);
        for (Buffer* pBuffer : pushed)
            pBuffer->Release();
    }
}

TEST_F(QueuingSocketTest, EqualReleaseTimesKeepThePushOrderAndLossZeroKeepsAll)
{
    EmulationDevice device;
    NetworkEmulator emulator(&device, Time::GetTime());
    for (qUnsignedInt16 port = 0; port < 50; ++port) {
        Buffer* pBuffer = NewBuffer(Bytes(1, 0));
        emulator.Push(pBuffer, SocketAddress::FromHost(0x7F000001, port));
        // The emulator holds a reference of its own after Push, so the test's can go at once.
        pBuffer->Release();
    }
    std::vector<qUnsignedInt16> order;
    Buffer* pBuffer = nullptr;
    SocketAddress address;
    // The clock stands still here, so the 50 datagrams are due at the same moment and only the
    // order of the pushes can decide.
    while (emulator.Poll(pBuffer, address)) {
        order.push_back(address.GetHostPort());
        emulator.Pop(pBuffer);
        pBuffer->Release();
    }
    ASSERT_EQ(order.size(), 50u);
    for (qUnsignedInt16 port = 0; port < 50; ++port)
        EXPECT_EQ(order[port], port);
}

TEST_F(QueuingSocketTest, DatagramsTravelThroughALoopbackSocket)
{
    qUnsignedInt16 uiPort = 0;
    SocketAddress local = SocketAddress::FromHost(0x7F000001, 0);
    ASSERT_TRUE(m_socket.Open());
    // Port 0 lets the system choose a free port, which comes back in uiPort; the socket then sends
    // to itself.
    ASSERT_TRUE(m_socket.OpenAndBind(local, uiPort));
    m_socket.PostReceive(m_transport.GetMTU());
    EXPECT_TRUE(m_socket.IsReceivePosted());

    Buffer* pEmpty = NewBuffer({});
    EXPECT_FALSE(m_socket.SendTo(pEmpty, SocketAddress::FromHost(0x7F000001, uiPort)));
    pEmpty->Release();
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"(Warning) Trying to send UDP packet of size 0 to: 127.0.0.1:" +
                                                     std::to_string(uiPort)});

    Queue(Data(9, 3));
    Buffer* pDatagram = m_socket.BuildDatagram(m_queue, m_transport.GetMTU());
    ASSERT_NE(pDatagram, nullptr);
    // False is returned here as for the empty datagram above, so IsSending is what tells that a
    // send has started.
    EXPECT_FALSE(m_socket.SendTo(pDatagram, SocketAddress::FromHost(0x7F000001, uiPort)));
    EXPECT_TRUE(m_socket.IsSending());
    pDatagram->Release();
    // Send and receive share one notifier, so a wake-up may belong to the other operation and the
    // loop checks its own context again. The limit turns a lost datagram into a failure and not a
    // hang.
    while (!m_socket.GetSendContext()->IsCompleted())
        ASSERT_TRUE(m_notifier.Wait(5000));
    m_socket.FinishSend();
    EXPECT_FALSE(m_socket.IsSending());
    while (!m_socket.GetReceiveContext()->IsCompleted())
        ASSERT_TRUE(m_notifier.Wait(5000));
    // The buffer now belongs to the test, which releases it after decoding, and the socket has no
    // receive posted until PostReceive is called again.
    Buffer* pReceived = m_socket.TakeReceivedBuffer();
    ASSERT_NE(pReceived, nullptr);
    EXPECT_FALSE(m_socket.IsReceivePosted());
    EXPECT_EQ(m_socket.DecodeDatagram(pReceived, m_socket.GetLastSource(), m_queue), 1u);
    pReceived->Release();
    Packet* pPacket = m_queue.Begin();
    // The sent packet left the outgoing count when its datagram was built, and the decoded one now
    // counts as incoming.
    EXPECT_EQ(WaterMark::Find("UDP Incoming Queue Size")->GetCurrent(), 1u);
    EXPECT_EQ(WaterMark::Find("UDP Outgoing Queue Size")->GetCurrent(), 0u);
    EXPECT_EQ(pPacket->m_uiSequenceID, 9);
    EXPECT_EQ(pPacket->m_uiLocalPort, uiPort);
    EXPECT_EQ(pPacket->m_oPeerAddress.GetHostPort(), uiPort);
    // The decoded packet's own reference besides the queue's.
    pPacket->Release();

    // A socket destroyed with its receive still posted ends it at once, without a time-out.
    {
        QueuingSocket idle(&m_notifier, 0, &m_transport);
        SocketAddress any = SocketAddress::FromHost(0x7F000001, 0);
        qUnsignedInt16 uiIdlePort = 0;
        ASSERT_TRUE(idle.Open());
        ASSERT_TRUE(idle.OpenAndBind(any, uiIdlePort));
        idle.PostReceive(m_transport.GetMTU());
        EXPECT_TRUE(idle.GetReceiveContext()->IsPending());
    }
    // A complaint logged while the idle socket was being destroyed would show up here.
    EXPECT_TRUE(m_log.take().empty());
}

} // namespace queuingsockettest
