/*
 * Checks UDP calls over loopback with real sockets, then a shim that makes datagrams sent to a
 * chosen port suffer faults. Bound supplies a bound descriptor and a receive with a time limit, so
 * a lost datagram ends in a failed check and not in a hang. Receiving does not wait by itself: an
 * empty socket answers at once, and the tests poll first where they expect data. Calls that return
 * a length give errors as negated codes, while bindTo gives 0 or the plain code. The shim tests
 * run on a clock moved by hand, which makes two runs with one seed comparable.
 */
#include "platform/net/netUdp.h"
#include "tests/support/DatagramShim.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace net = platform::net;

// A UDP descriptor bound to 127.0.0.1 on a port the system chooses.
class Bound {
public:
    Bound()
    {
        // EXPECT is used because ASSERT cannot return from a constructor. Port 0 lets the system
        // choose, so the number has to be read back with localAddress.
        m_fd = net::udpOpen(false);
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(net::bindTo(m_fd, net::kLoopback, 0), 0);
        uint32_t address = 0;
        EXPECT_EQ(net::localAddress(m_fd, address, m_port), 0);
        EXPECT_EQ(address, net::kLoopback);
    }
    ~Bound() { net::udpClose(m_fd); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    int fd() const { return m_fd; }
    uint16_t port() const { return m_port; }

    // Waits (bounded) until a datagram is there, then reads it.
    int receive(std::vector<uint8_t>& out, uint16_t& fromPort)
    {
        // The result of poll is not needed: after a timeout recvFrom reports would-block as a
        // negative value, and out then keeps its 2048 zero bytes. On success out is cut to the
        // length received.
        pollfd p{m_fd, POLLIN, 0};
        ::poll(&p, 1, 2000);
        out.assign(2048, 0);
        uint32_t from = 0;
        const int got = net::recvFrom(m_fd, out.data(), static_cast<int>(out.size()), from, fromPort);
        if (got >= 0)
            out.resize(static_cast<size_t>(got));
        return got;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

TEST(Udp, DatagramsCrossLoopbackWithTheirSenderAndCounts)
{
    Bound a;
    Bound b;
    // The counters may already have moved in other tests, so differences are compared and not
    // totals.
    const net::Traffic before = net::traffic();
    EXPECT_TRUE(net::isLocalPort(a.port()));
    const char text[] = "hello";
    ASSERT_EQ(net::sendTo(a.fd(), text, 5, net::kLoopback, b.port()), 5);
    std::vector<uint8_t> got;
    uint16_t from = 0;
    ASSERT_EQ(b.receive(got, from), 5);
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
    EXPECT_EQ(from, a.port());
    const net::Traffic after = net::traffic();
    EXPECT_EQ(after.sentToLocal - before.sentToLocal, 1u);
    EXPECT_EQ(after.received - before.received, 1u);
}

TEST(Udp, AnEmptySocketWouldBlockInsteadOfWaiting)
{
    Bound a;
    uint8_t buffer[16];
    uint32_t from = 0;
    uint16_t port = 0;
    EXPECT_EQ(net::recvFrom(a.fd(), buffer, sizeof(buffer), from, port), -net::kErrWouldBlock);
}

// Two descriptors that do not share their address are refused one address; a descriptor whose
// address is released keeps its number open (for the wait that closes it later) while another one
// binds the address and gets what is sent there.
TEST(Udp, AnAddressIsHeldAloneUntilReleased)
{
    Bound first;
    const int second = net::udpOpen(false);
    ASSERT_GE(second, 0);
    EXPECT_EQ(net::bindTo(second, net::kLoopback, first.port()), net::kErrAddressInUse);
    // The port number stays known to first, but from here its descriptor no longer owns the
    // address, so second can bind it.
    EXPECT_EQ(net::udpReleaseAddress(first.fd()), 0);
    EXPECT_FALSE(net::isLocalPort(first.port()));
    ASSERT_EQ(net::bindTo(second, net::kLoopback, first.port()), 0);

    Bound sender;
    const char text[] = "to the new one";
    ASSERT_EQ(net::sendTo(sender.fd(), text, 4, net::kLoopback, first.port()), 4);
    pollfd p{second, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    uint8_t buffer[16];
    uint32_t from = 0;
    uint16_t fromPort = 0;
    EXPECT_EQ(net::recvFrom(second, buffer, sizeof(buffer), from, fromPort), 4);
    // The released number is still open, and nothing reaches it.
    pollfd released{first.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&released, 1, 0), 0);
    EXPECT_EQ(net::recvFrom(first.fd(), buffer, sizeof(buffer), from, fromPort), -net::kErrWouldBlock);
    // second has no Bound to close it; first is closed by its destructor.
    EXPECT_TRUE(net::udpClose(second));
}

TEST(Udp, AConnectedSocketSendingToAClosedPortGetsConnectionRefused)
{
    uint16_t closedPort = 0;
    {
        // Binding and closing leaves a port number with no socket of the test behind it.
        Bound gone;
        closedPort = gone.port();
    }
    Bound a;
    // Linux reports an unreachable port to a connected UDP socket; an unconnected one would not
    // hear of it by default.
    ASSERT_EQ(net::connectTo(a.fd(), net::kLoopback, closedPort), 0);
    const char byte = 1;
    ASSERT_EQ(net::send(a.fd(), &byte, 1), 1);
    // The refusal comes back on the next operation of the socket.
    pollfd p{a.fd(), POLLERR, 0};
    ::poll(&p, 1, 2000);
    std::vector<uint8_t> got;
    uint16_t from = 0;
    EXPECT_EQ(a.receive(got, from), -net::kErrConnectionRefused);
}

TEST(Udp, ABatchOfFifteenArrivesAsFifteenDatagrams)
{
    Bound a;
    Bound b;
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<net::Datagram> batch;
    // Datagram i holds i + 1 bytes of value i, so merged, lost or reordered ones show up in length
    // and content.
    for (int i = 0; i < 15; ++i)
        payloads.push_back(std::vector<uint8_t>(static_cast<size_t>(i + 1), static_cast<uint8_t>(i)));
    for (const auto& p : payloads)
        batch.push_back(net::Datagram{p.data(), static_cast<int>(p.size()), net::kLoopback, b.port()});
    // The batch points into payloads, which must stay unchanged until this returns.
    ASSERT_EQ(net::sendBatch(a.fd(), batch.data(), 15), 15);
    for (int i = 0; i < 15; ++i) {
        std::vector<uint8_t> got;
        uint16_t from = 0;
        ASSERT_EQ(b.receive(got, from), i + 1) << "datagram " << i;
        EXPECT_EQ(got, payloads[static_cast<size_t>(i)]);
    }
    std::vector<uint8_t> none;
    uint16_t from = 0;
    uint32_t address = 0;
    EXPECT_EQ(net::recvFrom(b.fd(), none.data(), 0, address, from), -net::kErrWouldBlock);
}

TEST(Udp, OptionsReadBackAndAnOversizedDatagramReportsItsLength)
{
    Bound a;
    Bound b;
    ASSERT_EQ(net::setOption(a.fd(), net::Option::Broadcast, 1), 0);
    int32_t value = 0;
    ASSERT_EQ(net::getOption(a.fd(), net::Option::Broadcast, value), 0);
    EXPECT_NE(value, 0);
    ASSERT_EQ(net::setOption(a.fd(), net::Option::ReceiveBuffer, 65536), 0);
    ASSERT_EQ(net::getOption(a.fd(), net::Option::ReceiveBuffer, value), 0);
    // Linux doubles the requested size for its own bookkeeping, so 65536 may read back as 131072.
    EXPECT_GE(value, 65536);

    std::vector<uint8_t> big(3000, 7);
    ASSERT_EQ(net::sendTo(a.fd(), big.data(), 3000, net::kLoopback, b.port()), 3000);
    pollfd p{b.fd(), POLLIN, 0};
    ::poll(&p, 1, 2000);
    uint8_t small[100];
    uint32_t from = 0;
    uint16_t port = 0;
    // The return value is the datagram's full length, not the bytes stored: 100 of the 3000 fit,
    // and small[99] shows the buffer was filled to its end.
    EXPECT_EQ(net::recvFrom(b.fd(), small, sizeof(small), from, port), 3000);
    EXPECT_EQ(small[99], 7);
}

TEST(Udp, BadArgumentsFailWithoutTouchingTheSystem)
{
    EXPECT_FALSE(net::udpClose(-1));
    Bound a;
    EXPECT_LT(net::sendTo(a.fd(), "x", -1, net::kLoopback, a.port()), 0);
    EXPECT_NE(net::bindTo(-1, net::kLoopback, 0), 0);
}

// The shim, driven by a hand clock.
uint32_t g_now = 1000;
uint32_t handClock()
{
    return g_now;
}

// Sends 60 datagrams through a shim with the given seed and returns its decision log. Resetting
// the clock first makes runs start alike, and reading b empty at the end keeps leftovers out of
// the next run.
std::vector<std::string> runShim(uint32_t seed, Bound& a, Bound& b)
{
    g_now = 1000;
    zvtest::DatagramShim shim(seed, &handClock);
    zvtest::DatagramShim::Faults f;
    f.dropPerMille = 150;
    f.duplicatePerMille = 150;
    f.truncatePerMille = 150;
    f.corruptPerMille = 150;
    f.reorderWindow = 20;
    f.delayMs = 5;
    // This is 20 bytes per millisecond, while the loop sends 40 in each, so the throttle has to
    // act.
    f.bytesPerSecond = 20000;
    shim.setFaults(b.port(), f);
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> payload(40, static_cast<uint8_t>(i));
        // The sender is told 40 whatever the shim does with the datagram.
        EXPECT_EQ(net::sendTo(a.fd(), payload.data(), 40, net::kLoopback, b.port()), 40);
        g_now += 1;
        shim.releaseDue();
    }
    // Jumps the clock from one due time to the next until nothing is held.
    while (shim.hasHeld()) {
        g_now = shim.nextDue();
        shim.releaseDue();
    }
    for (const char* kind : {"drop", "duplicate", "truncate", "corrupt", "reorder", "throttle", "hold", "release"})
        EXPECT_GT(shim.count(kind), 0) << kind;
    // Everything held has left by a real send; drain it.
    std::vector<uint8_t> got(64);
    uint32_t from = 0;
    uint16_t port = 0;
    int read = 0;
    pollfd p{b.fd(), POLLIN, 0};
    while (::poll(&p, 1, 100) > 0 && net::recvFrom(b.fd(), got.data(), 64, from, port) >= 0)
        ++read;
    EXPECT_EQ(read, shim.count("release"));
    return shim.decisions();
}

TEST(DatagramShim, OneSeedGivesOneDecisionLogAndEveryKindOfFault)
{
    Bound a;
    Bound b;
    const std::vector<std::string> first = runShim(7, a, b);
    const std::vector<std::string> second = runShim(7, a, b);
    EXPECT_EQ(first, second);
    EXPECT_NE(runShim(8, a, b), first);
    // Without faults for a port the hook lets datagrams through untouched.
    zvtest::DatagramShim shim(1, &handClock);
    ASSERT_EQ(net::sendTo(a.fd(), "abc", 3, net::kLoopback, b.port()), 3);
    std::vector<uint8_t> got;
    uint16_t from = 0;
    EXPECT_EQ(b.receive(got, from), 3);
    EXPECT_TRUE(shim.decisions().empty());
}

} // namespace
