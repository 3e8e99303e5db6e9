/*
 * Checks how a connection's send queues group, delay and rate-limit outgoing packets by send
 * class. A stub socket keeps the batches it is handed: a test queues packets, moves time with
 * advance() and compares the text from sent(), which drains the loop first and then empties the
 * record, so each call shows only what left since the one before. The last test uses an RDPSocket
 * instead and checks that a full packet with its stream prefix still fits the MTU.
 */
#include "kz/base/kzByteWriter.h"
#include "kz/network/kzPacketSendQueue.h"
#include "tests/kz/network/ConnectionFixture.h"

namespace conntest {
namespace {

using P = PrioritySettings;

class SendQueueTest : public StubConnectionTest {
protected:
    void SetUp() override
    {
        setPeriod(P::ClassHigh, 10);
        setPeriod(P::ClassNormal, 20);
        setPeriod(P::ClassLow, 40);
        ASSERT_TRUE(conn().init());
    }
    void queue(uint16_t size, uint8_t sendClass) { conn().queuePacket(packet(size, sendClass)); }
    // The batches the socket was handed, as "size/class" lists.
    std::string sent()
    {
        m_loop.drain();
        std::string text;
        for (const auto& batch : m_stub.m_batches) {
            text += text.empty() ? "[" : " [";
            for (size_t i = 0; i < batch.size(); ++i)
                text += (i > 0 ? "," : "") + std::to_string(batch[i].m_size) + "/" +
                        std::to_string(batch[i].m_sendClass);
            text += "]";
        }
        m_stub.m_batches.clear();
        return text;
    }
};

TEST_F(SendQueueTest, CriticalLeavesAtOnceTheOthersAfterTheirAggregationPeriod)
{
    queue(10, P::ClassCritical);
    // The digit after the slash is the class: None 0, Critical 1, High 2, Normal 3, Low 4.
    EXPECT_EQ(sent(), "[10/1]");
    const struct {
        uint8_t sendClass;
        uint32_t period;
    } cases[] = {{P::ClassHigh, 10}, {P::ClassNormal, 20}, {P::ClassLow, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sendClass));
        queue(30, c.sendClass);
        queue(31, c.sendClass);
        EXPECT_EQ(sent(), "");
        // At exactly the period nothing leaves yet; one millisecond more is needed, so High goes
        // at 11, Normal at 21 and Low at 41.
        advance(c.period);
        EXPECT_EQ(sent(), "");
        advance(1);
        EXPECT_EQ(sent(), "[30/" + std::to_string(c.sendClass) + ",31/" + std::to_string(c.sendClass) + "]");
        EXPECT_FALSE(conn().getSendQueue().at(c.sendClass).isPending());
    }
}

TEST_F(SendQueueTest, ANormalBatchIsToppedUpWithLowPacketsWithinTheBudget)
{
    queue(600, P::ClassLow);
    queue(600, P::ClassLow);
    queue(100, P::ClassNormal);
    advance(21);
    // Budget: the MTU less the batch's 100 bytes; 600 + 100 + 3 fits, 600 + 700 + 3 does not.
    EXPECT_EQ(sent(), "[100/3,600/4]");
    EXPECT_EQ(conn().getSendQueue().at(P::ClassLow).getCount(), 1);
    // 21 + 20 = 41 ms since the Low packets were queued: the one left behind goes by its first
    // timer, which the top-up did not restart.
    advance(20);
    EXPECT_EQ(sent(), "[600/4]");
    // Low is the lowest class: it tops up nothing and is not topped up by an empty Normal queue.
    queue(50, P::ClassHigh);
    queue(50, P::ClassLow);
    // High is due at 11 and takes no Low packet along, though one is waiting. That one goes when
    // its own 40 have passed.
    advance(11);
    EXPECT_EQ(sent(), "[50/2]");
    advance(40);
    EXPECT_EQ(sent(), "[50/4]");
}

TEST_F(SendQueueTest, FifteenPacketsPerBatchTheRestByTimerWithTheWarning)
{
    for (int i = 0; i < 20; ++i)
        queue(100, P::ClassHigh);
    zvtest::LogCapture log;
    // The count ends this batch: 15 of the 20 packets leave, and the other 5 stay until a second
    // timer.
    advance(11);
    m_loop.drain();
    ASSERT_EQ(m_stub.m_batches.size(), 1u);
    EXPECT_EQ(m_stub.m_batches[0].size(), 15u);
    EXPECT_NE(log.finish().find(
                  "[TypeHigh]: Packet send queue not flushed completely, 5 remaining -- adding timer for later flush\n"),
              std::string::npos);
    m_stub.m_batches.clear();
    advance(11);
    m_loop.drain();
    ASSERT_EQ(m_stub.m_batches.size(), 1u);
    EXPECT_EQ(m_stub.m_batches[0].size(), 5u);
}

TEST_F(SendQueueTest, EachClassSendsAtMostOneMebibytePerSlidingSecond)
{
    zvtest::LogCapture log;
    uint32_t bytes = 0;
    // Critical packets leave at once until the window is full.
    while (conn().getSendQueue().at(P::ClassCritical).isEmpty() && bytes < 0x180000) {
        queue(1300, P::ClassCritical);
        bytes += 1300;
        if (bytes % (15 * 1300) == 0)
            m_loop.drain();
    }
    m_loop.drain();
    uint32_t sentBytes = 0;
    for (const auto& batch : m_stub.m_batches)
        for (const auto& s : batch)
            sentBytes += s.m_size;
    m_stub.m_batches.clear();
    // Only a window that is already full holds a packet back, so the last one may run over the
    // limit: 806 packets of 1300 bytes make 1,047,800, below 1,048,576, so the 807th leaves too
    // and brings 1,049,100, and the 808th stays queued.
    EXPECT_GE(sentBytes, 0x100000u);
    EXPECT_LT(sentBytes, 0x100000u + 1300u);
    EXPECT_EQ(conn().getSendQueue().at(P::ClassCritical).getCount(), 1);
    // Half a second later the window is still full; at 1,100 ms it starts afresh.
    advance(500);
    EXPECT_EQ(sent(), "");
    advance(600);
    EXPECT_EQ(sent(), "[1300/1]");
    EXPECT_TRUE(conn().getSendQueue().at(P::ClassCritical).isEmpty());
    log.finish();
}

TEST_F(SendQueueTest, RateWindowSlidesInTenthsAndRestartsAfterAGap)
{
    kz::network::RateWindow window;
    window.advance(1000);
    window.add(500);
    window.advance(1050);
    window.add(100);
    EXPECT_EQ(window.getUsed(), 1);
    EXPECT_EQ(window.getSum(), 600u);
    window.advance(1999);
    EXPECT_EQ(window.getUsed(), 10);
    EXPECT_EQ(window.getSum(), 600u);
    // The window now covers 1100 to 2099, so the tenth that held the 600 has dropped out although
    // ten slots stay in use.
    window.advance(2000);
    EXPECT_EQ(window.getUsed(), 10);
    EXPECT_EQ(window.getSum(), 0u);
    window.add(7);
    // 1100 ms without an advance is more than the window is long: it restarts with one slot, and
    // the 7 added at 2000 are gone.
    window.advance(3100);
    EXPECT_EQ(window.getUsed(), 1);
    EXPECT_EQ(window.getSum(), 0u);
}

TEST_F(SendQueueTest, ClassNoneWaitsForFlushAllClearAllAndCloseGiveThePacketsBack)
{
    {
        zvtest::LogCapture log;
        queue(10, P::ClassNone);
        EXPECT_NE(log.finish().find("Invalid priority class ClassNone\n"), std::string::npos);
    }
    // Despite the log line the packet is kept, but no timer sends it: it waits until flushAll().
    advance(1000);
    EXPECT_EQ(sent(), "");
    conn().getSendQueue().flushAll();
    EXPECT_EQ(sent(), "[10/0]");

    std::vector<OutgoingPacket*> held;
    for (uint8_t c : {P::ClassHigh, P::ClassNormal, P::ClassLow}) {
        held.push_back(packet(20, c));
        conn().queuePacket(held.back());
    }
    // Cleared packets are given back unsent and their timers stop. The 100 ms that follow confirm
    // it, as all three periods would have run out by then.
    conn().getSendQueue().clearAll();
    for (OutgoingPacket* p : held)
        EXPECT_TRUE(p->isReleased());
    for (int c = 0; c < kz::network::PacketSendQueue::kClassCount; ++c)
        EXPECT_FALSE(conn().getSendQueue().at(c).isPending());
    advance(100);
    EXPECT_EQ(sent(), "");

    // close flushes first (one batch per class), then clears what is left.
    for (int i = 0; i < 20; ++i)
        queue(40, P::ClassNormal);
    OutgoingPacket* last = packet(40, P::ClassNormal);
    conn().queuePacket(last);
    // 21 packets are waiting. The flush inside close() takes one batch of 15, handed over only
    // once the loop runs, and the 6 behind it, the last packet among them, are released unsent.
    conn().close(false);
    ASSERT_EQ(m_stub.m_batches.size(), 0u);
    m_loop.drain();
    ASSERT_EQ(m_stub.m_batches.size(), 1u);
    EXPECT_EQ(m_stub.m_batches[0].size(), 15u);
    EXPECT_TRUE(last->isReleased());
    EXPECT_TRUE(conn().getSendQueue().at(P::ClassNormal).isEmpty());
    EXPECT_EQ(conn().getState(), Connection::StateClosing);
}

TEST_F(ConnectionTest, AFullPacketWithTheMultiPacketPrefixPassesTheSocketsMtuCheck)
{
    auto* socket = dynamic_cast<RDPSocket*>(m_factory->getSocket(loopbackAddress(), 0));
    ASSERT_NE(socket, nullptr);
    m_listeners.emplace_back(socket);
    // A connection with a stream manager keeps 8 bytes of headroom inside the MTU.
    SocketConnection* connection = new SocketConnection(m_connection, socket);
    own(connection);
    connection->setStreamManager(new Received());
    ASSERT_TRUE(connection->init());
    EXPECT_EQ(connection->getPacketSize(), kMtu);
    EXPECT_EQ(connection->getHeadroom(), 8);

    OutgoingPacket* full = connection->allocatePacket();
    ASSERT_NE(full, nullptr);
    const std::vector<uint8_t> bytes(2000, 0xAB);
    // Of the 2000 bytes offered only kMtu - 8 are taken. The 8 kept free are the 5 of the prefix
    // below and the 3 of type and length that framing adds.
    EXPECT_EQ(full->append(bytes.data(), bytes.size()), kMtu - 8);
    uint8_t prefix[5];
    kz::ByteWriter(prefix, 5, kz::ByteOrder::Little).u8(12).u32(5000);
    EXPECT_EQ(full->prepend(prefix, 5), 5);
    full->m_type = 0x80 | OutgoingPacket::TransmissionReliable;
    RDPSocket::Batch batch(16);
    batch.push(full);
    uint32_t framed = 0;
    EXPECT_EQ(socket->prepareCoalescing(batch, framed), 1);
    EXPECT_LE(framed, static_cast<uint32_t>(kMtu));
    EXPECT_EQ(socket->getState(), Socket::StateBound);

    // A packet one byte past the MTU is refused, and fails the socket.
    OutgoingPacket* over = connection->getBuffer().getRing().allocate(kMtu + 4, 0);
    ASSERT_NE(over, nullptr);
    over->m_dataEnd = kMtu + 1;
    RDPSocket::Batch tooLong(16);
    tooLong.push(over);
    zvtest::LogCapture log;
    EXPECT_EQ(socket->prepareCoalescing(tooLong, framed), 0);
    EXPECT_NE(log.finish().find("Packet size exceeds MTU"), std::string::npos);
    connection->releaseOutgoing(full);
    connection->releaseOutgoing(over);
}

} // namespace
} // namespace conntest
