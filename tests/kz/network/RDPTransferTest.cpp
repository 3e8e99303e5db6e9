/*
 * Sends five packets over a connected pair, once directly and once through a datagram shim with no
 * faults set, and expects all five to be delivered without the log mentioning a resend.
 */
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "tests/kz/network/RDPSocketFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rdptransfer {

using namespace rdpsocket;

class RDPTransferTest : public RDPSocketTest {};

// Datagrams that leave in one batch all reach the peer on their first send.
TEST_F(RDPTransferTest, ABatchOfDatagramsArrivesWhole)
{
    for (const bool shimmed : {false, true}) {
        SCOPED_TRACE(shimmed ? "through a shim without faults" : "straight");
        if (shimmed)
            m_loop.shim(5).setFaults(udpPort(m_a), zvtest::DatagramShim::Faults());
        const Connected pair = connectPair();
        TestSocket& client = *pair.client;
        // Each packet fills a datagram of its own.
        kz::io::IODataQueue written(8);
        for (int i = 0; i < 5; ++i)
            written.push(packet(1000));
        client.writeFromAnyThread(written);
        written.clear();
        // The capture starts after the connection is up and the packets are queued, so log output
        // from the handshake cannot fail the resend check.
        zvtest::LogCapture log;
        m_loop.drain();
        const std::string text = log.finish();
        EXPECT_EQ(text.find("Resend"), std::string::npos) << text;
        size_t delivered = 0;
        for (const auto& batch : pair.acceptedEvents->m_batches)
            delivered += batch.size();
        EXPECT_EQ(delivered, 5u) << text;
        // Emptying the fixture's records keeps the first pass's sockets and deliveries out of the
        // second pass.
        m_accepted.clear();
        m_acceptedEvents.clear();
        m_sockets.clear();
    }
}

} // namespace rdptransfer
