#pragma once

// What the clock-synchronisation and probing tests share: the network subsystem that holds the
// clock-synchroniser registry, two sockets connected to each other without an exchange of
// opens (so that no bandwidth probing runs beside the case), and the reading of datagrams that
// a scripted peer receives.

#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzTimeSynchronizer.h"
#include "kz/network/kzTimeSynchronizerRegistry.h"
#include "tests/kz/network/RDPSocketFixture.h"

#include <memory>
#include <vector>

namespace timingtest {

using namespace rdpsocket;
// Other test files of this executable have test sockets of their own.
using rdpsocket::TestSocket;
using kz::network::NetworkSubSystem;
using kz::network::QoSCalculator;
using kz::network::TimeSynchronizer;
using kz::network::TimeSynchronizerRegistry;

// A datagram split into its header fields and the payload after the records its flags announce.
struct Datagram {
    uint16_t flags = 0;
    std::vector<uint8_t> payload;
};

inline Datagram parse(const std::vector<uint8_t>& bytes)
{
    Datagram d;
    if (bytes.size() < RDPHeader::kSize)
        return d;
    d.flags = u16At(bytes, 2);
    size_t at = RDPHeader::kSize;
    if ((d.flags & RDPHeader::kControlMask) == RDPHeader::kControlOrderedAck)
        at += 4;
    if ((d.flags & RDPHeader::kFlagReliableAck) != 0)
        at += 4;
    if (at <= bytes.size())
        d.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return d;
}

// The datagrams of one packet kind (the low five flag bits without the record bits).
inline std::vector<Datagram> ofKind(const std::vector<std::vector<uint8_t>>& got, uint16_t kind)
{
    std::vector<Datagram> out;
    for (const auto& bytes : got) {
        Datagram d = parse(bytes);
        uint16_t low = d.flags & 0x1F;
        low = static_cast<uint16_t>(low & ~RDPHeader::kFlagReliableAck);
        if ((low & RDPHeader::kControlMask) == RDPHeader::kControlOrderedAck)
            low = static_cast<uint16_t>(low & ~RDPHeader::kControlMask);
        if (low == kind)
            out.push_back(d);
    }
    return out;
}

constexpr uint16_t kSyncKind = 5;
constexpr uint16_t kProbeKind = 17;

class TimingTest : public RDPSocketTest {
protected:
    void SetUp() override
    {
        RDPSocketTest::SetUp();
        m_network.reset(NetworkSubSystem::createInstance());
        // Datagrams that earlier tests left unread are settled now: while an I/O timer of a few
        // milliseconds is pending the pump would keep waiting for them.
        m_loop.drain();
    }
    // The registry goes while the sockets it serves are still there.
    void TearDown() override { m_network.reset(); }

    TimeSynchronizerRegistry& registry() { return m_network->getTimeSynchronizers(); }

    // A socket of A and one of B, each connected to the other.
    std::pair<TestSocket*, TestSocket*> connectedPair(const Options& overrides = {})
    {
        TestSocket& a = make(m_a, overrides);
        TestSocket& b = make(m_b, overrides);
        a.enter(Socket::StateConnected, b.getLocalAddress());
        b.enter(Socket::StateConnected, a.getLocalAddress());
        return {&a, &b};
    }

    std::unique_ptr<NetworkSubSystem> m_network;
};

} // namespace timingtest
