/*
 * Measures that answering datagrams in a steady state allocates no objects. A stream registered on
 * the transport bounces each packet back to a plain peer, and the allocation counters are compared
 * before and after a long run. Three categories must not move at all; the fourth, container nodes,
 * is only reported.
 */
#include "ViroriDeze/Bridge/ealmem.h"

#include "UDPTransportTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Vexmar;
using namespace vxtransporttest;

namespace transportallocationtest {

// Sends every packet back to its sender from the port it came in on.
class BouncingStream : public Stream {
public:
    explicit BouncingStream(UDPTransport* pTransport) : Stream(StreamType::DO), m_pTransport(pTransport) {}
    bool Receive(qUnsignedInt16 uiLocalPort, qByte idSource, Packet* pPacket) override
    {
        // The answer carries the payload of the incoming packet and holds its own reference to it,
        // so the incoming packet can be released below. Returning true means that this stream took
        // the packet, which makes the release its duty.
        PacketOut* pAnswer = new PacketOut(nullptr, Packet::TYPE_DATA, 0, pPacket->GetPayload());
        pAnswer->m_oPeerAddress = pPacket->m_oPeerAddress;
        m_pTransport->Send(uiLocalPort, StreamType::DO, 1, idSource, pAnswer, false);
        pAnswer->Release();
        pPacket->Release();
        return true;
    }
    void Service() override {}

private:
    UDPTransport* m_pTransport;
};

TEST_F(UDPTransportTest, ASteadyStreamOfDatagramsAllocatesNoObjects)
{
    BouncingStream stream(m_pTransport);
    ASSERT_TRUE(m_pTransport->GetStreamManager().Register(&stream, 1, nullptr));
    PlainPeer peer;
    Fields f;
    f.m_bySource = 0x11;
    f.m_byDestination = 0x11;
    f.m_byType = Packet::TYPE_DATA;
    f.m_payload = Bytes(64, 0x5A);
    const Bytes datagram = Write(f);
    auto roundTrips = [&](int count) {
        int answered = 0;
        for (int i = 0; i < count; ++i) {
            peer.SendTo(m_uiPortA, datagram);
            Bytes answer;
            // One datagram is under way at a time, and up to eight passes of the job may bring its
            // answer. An answer that does not come in that time is not counted, so the total falls
            // short.
            for (int pass = 0; pass < 8 && answer.empty(); ++pass) {
                m_pTransport->TransportJobMethod();
                answer = peer.Receive(0);
            }
            answered += answer.size() == datagram.size() ? 1 : 0;
        }
        return answered;
    };
    // Runs before the counters are read, so allocations made only at the start are not held
    // against the steady state.
    EXPECT_EQ(roundTrips(200), 200);
    const char* categories[] = {"DirectCall", "RootObjectNewDelete", "qSpecialNewDelete", "AllocatorClass"};
    EalMemCategoryCount before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = EalMemGetCategoryCount(categories[i]);
    const int kDatagrams = 10'000;
    EXPECT_EQ(roundTrips(kDatagrams), kDatagrams);
    // Stops at three: AllocatorClass is left to the figure below, where 20,000 calls over 10,000
    // datagrams would print as 2.000.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(EalMemGetCategoryCount(categories[i]).calls - before[i].calls, 0u) << categories[i];
    const double nodes = static_cast<double>(EalMemGetCategoryCount("AllocatorClass").calls - before[3].calls) / kDatagrams;
    std::printf("container nodes per datagram: %.3f\n", nodes);
    RecordProperty("ContainerNodesPerDatagram", std::to_string(nodes));
    // The stream is a local object, so it must leave the stream manager before it goes out of
    // scope.
    m_pTransport->GetStreamManager().Unregister(StreamType::DO, 1);
}

} // namespace transportallocationtest
