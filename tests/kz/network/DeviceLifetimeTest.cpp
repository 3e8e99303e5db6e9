// Sockets, endpoints, listeners and filters made and dropped while the I/O subsystem runs on its
// own thread (and a sender floods their port): whatever the test's thread frees, the I/O thread
// must have let go of.

#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzDatagramFilter.h"
#include "kz/network/kzWin32Socket.h"
#include "tests/kz/io/IOTestSupport.h"
#include "tests/kz/network/RDPTestPeers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rdptest;
using io_test::IOThread;
using io_test::kPatience;
using io_test::SubSystemScope;
using kz::io::IOEvent;
using kz::io::IOSubSystem;
using kz::network::DatagramFilter;
using kz::network::Win32Socket;

constexpr int kCycles = 300;
constexpr int32_t kMessageBufferSize = 1 << 16;

// Thousands of lines a second would drown the output: the log keeps only its errors.
class QuietLog {
public:
    QuietLog()
    {
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().errors.clear();
        }
        m_previous = kz::setLogSink(&QuietLog::sink);
    }
    ~QuietLog() { kz::setLogSink(m_previous); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

    static std::vector<std::string> errors()
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        return state().errors;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> errors;
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static void sink(int, int, int level, const char*, const char*, int, const char* format, va_list args)
    {
        if (level < 4)
            return;
        char text[512];
        std::vsnprintf(text, sizeof(text), format, args);
        std::lock_guard<std::mutex> lock(state().mutex);
        state().errors.push_back(text);
    }

    kz::LogSink m_previous = nullptr;
};

// Sends one datagram over and over to a loopback port from a thread of its own, until stopped or
// a bounded count has gone. Sends the system refuses (its buffers full) are not retried.
class Flood {
public:
    static constexpr uint64_t kMostDatagrams = 20'000'000;

    Flood(std::vector<uint8_t> datagram, uint16_t port) : m_datagram(std::move(datagram)), m_port(port)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Flood() { stop(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The sender's address, with a virtual port.
    SocketAddress address(uint16_t virtualPort) const { return m_sender.address(virtualPort); }

private:
    void run()
    {
        for (uint64_t i = 0; i < kMostDatagrams && !m_stop.load(); ++i)
            m_sender.trySend(m_datagram, m_port);
    }

    RawPeer m_sender;
    std::vector<uint8_t> m_datagram;
    uint16_t m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Counts what the I/O thread hands it and lets the test wait for a count.
class Arrivals {
public:
    void add()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    // Waits until more than `seen` have arrived; returns the count then.
    uint64_t waitBeyond(uint64_t seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kPatience, [&] { return m_count > seen; });
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
};

class CountingListener : public kz::io::IOEventListener {
public:
    explicit CountingListener(Arrivals& arrivals) : m_arrivals(arrivals) {}
    void onEvent(const kz::io::IOMessage& message) override
    {
        if (message.m_event.m_category == IOEvent::CategoryData)
            m_arrivals.add();
    }

private:
    Arrivals& m_arrivals;
};

// A filter context that a cycle frees as soon as the filter is unset.
struct Offers {
    std::atomic<uint64_t> m_count{0};
};

bool countOffer(void* context, const uint8_t*, uint32_t, uint32_t, uint16_t)
{
    static_cast<Offers*>(context)->m_count++;
    return false;
}

SocketSettings nonBlocking()
{
    SocketSettings settings;
    settings.m_options.at(SocketSettings::OptionNonblocking).set(1);
    return settings;
}

SocketAddress loopback(uint32_t transport, uint16_t port)
{
    SocketAddress a(transport);
    a.setAddress(platform::net::kLoopback);
    a.setPort(port);
    return a;
}

// A loopback port that the system chose and that is free again.
uint16_t freePort()
{
    Win32Socket probe(ProtocolSettings::DescUDP, ProtocolSettings(), nonBlocking());
    EXPECT_TRUE(probe.bind(loopback(ProtocolSettings::DescUDP, 0)));
    return probe.getLocalAddress().getPort();
}

// The reliable sockets' records handler, which also tells the test that the I/O thread got as far
// as the socket.
Arrivals* g_recordsHandled = nullptr;
void countingRecords(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet)
{
    RDPSocket::onRecords(socket, header, packet);
    g_recordsHandled->add();
}

// The I/O subsystem on its own thread, serving, and a loopback port that is free.
class DeviceLifetime : public testing::Test {
protected:
    void SetUp() override
    {
        // The thread's start reads the wait table, to which every bind adds.
        ASSERT_TRUE(m_ioThread.waitUntilServing());
        m_port = freePort();
        ASSERT_NE(m_port, 0);
    }

    QuietLog m_log;
    SubSystemScope m_io{kMessageBufferSize};
    IOThread m_ioThread{m_io.get()};
    uint16_t m_port = 0;
};

// Holds the I/O thread inside a hook (a listener, a filter) until the test opens it, and tells the
// test when another thread's change has returned.
class Gate {
public:
    // On the I/O thread: the first pass waits until the gate opens; later ones go through.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_entered)
            return;
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, kPatience, [this] { return m_open; });
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void markReturned()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_returned = true;
        m_changed.notify_all();
    }
    template <typename Duration>
    bool waitReturned(Duration patience)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, patience, [this] { return m_returned; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
    bool m_returned = false;
};

class GateListener : public kz::io::IOEventListener {
public:
    explicit GateListener(Gate& gate) : m_gate(gate) {}
    void onEvent(const kz::io::IOMessage&) override { m_gate.pass(); }

private:
    Gate& m_gate;
};

bool gateFilter(void* context, const uint8_t*, uint32_t, uint32_t, uint16_t)
{
    static_cast<Gate*>(context)->pass();
    return false;
}

// While the I/O thread is inside a socket's listener or the datagram filter, a change after which
// the owner would free what that thread runs (the listener changed, the filter unset, the socket
// closed) does not return; it returns once the thread has come out.
TEST_F(DeviceLifetime, AChangeReturnsOnlyOnceTheIOThreadHasLetGo)
{
    using namespace std::chrono_literals;
    enum class Change { Listener, Filter, Close };
    const struct {
        const char* name;
        Change change;
    } cases[] = {{"listener changed", Change::Listener}, {"filter unset", Change::Filter}, {"socket closed", Change::Close}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        GateListener listener(gate);
        auto socket = std::make_unique<Win32Socket>(ProtocolSettings::DescUDP, ProtocolSettings(), nonBlocking());
        ASSERT_TRUE(socket->bind(loopback(ProtocolSettings::DescUDP, 0)));
        if (c.change == Change::Filter)
            DatagramFilter::set(&gateFilter, &gate);
        else
            socket->setListener(IOEvent::CategoryData, &listener);
        RawPeer peer;
        peer.sendBytes(std::vector<uint8_t>(8, 1), socket->getLocalAddress().getPort());
        ASSERT_TRUE(gate.waitEntered());

        std::thread changer([&] {
            if (c.change == Change::Listener)
                socket->setListener(IOEvent::CategoryData, nullptr);
            else if (c.change == Change::Filter)
                DatagramFilter::set(nullptr, nullptr);
            else
                socket->close(true);
            gate.markReturned();
        });
        EXPECT_FALSE(gate.waitReturned(200ms)) << "returned while the I/O thread was inside";
        gate.open();
        EXPECT_TRUE(gate.waitReturned(kPatience));
        changer.join();
        DatagramFilter::set(nullptr, nullptr);
        socket->setListener(IOEvent::CategoryData, nullptr);
        // Deleted while the thread runs, which then drops its event object from the wait table.
        socket.reset();
    }
    EXPECT_TRUE(m_ioThread.stop());
}

// Another thread writes through a socket while it is closed and a new socket is made at once
// (which may be given the old descriptor's number): every write after the close fails, and no
// datagram leaves through the new socket.
TEST_F(DeviceLifetime, ASocketClosedWhileAnotherThreadWritesItSendsNothingThroughTheNextOne)
{
    constexpr int kCloseCycles = 40;
    constexpr int kFailedWritesToSee = 100;
    const int receiver = platform::net::udpOpen(false);
    ASSERT_GE(receiver, 0);
    ASSERT_EQ(platform::net::bindTo(receiver, platform::net::kLoopback, 0), 0);
    platform::net::setNonBlocking(receiver, true);
    uint32_t receiverAddress = 0;
    uint16_t receiverPort = 0;
    platform::net::localAddress(receiver, receiverAddress, receiverPort);
    const SocketAddress destination = loopback(ProtocolSettings::DescUDP, receiverPort);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    for (int cycle = 0; cycle < kCloseCycles; ++cycle) {
        auto socket = std::make_unique<Win32Socket>(ProtocolSettings::DescUDP, ProtocolSettings(), nonBlocking());
        ASSERT_TRUE(socket->bind(loopback(ProtocolSettings::DescUDP, 0))) << cycle;
        // Set once the writer has sent a datagram or has ended; even cycles close only after it.
        std::atomic<bool> wrote{false};
        auto markWrote = [&wrote] {
            wrote.store(true);
            wrote.notify_all();
        };
        std::thread writer([&] {
            for (int failed = 0; failed < kFailedWritesToSee;) {
                if (socket->write(bytes, sizeof(bytes), destination) < 0)
                    ++failed;
                else if (!wrote.load())
                    markWrote();
            }
            markWrote();
        });
        if (cycle % 2 == 0)
            wrote.wait(false);
        socket->close(true);
        Win32Socket next(ProtocolSettings::DescUDP, ProtocolSettings(), nonBlocking());
        ASSERT_TRUE(next.bind(loopback(ProtocolSettings::DescUDP, 0))) << cycle;
        const uint16_t nextPort = next.getLocalAddress().getPort();
        writer.join();

        uint8_t buffer[64];
        uint32_t from = 0;
        uint16_t fromPort = 0;
        while (platform::net::recvFrom(receiver, buffer, sizeof(buffer), from, fromPort) > 0)
            ASSERT_NE(fromPort, nextPort) << "a write went out through the socket made after the close, cycle " << cycle;
        socket.reset();
    }
    platform::net::udpClose(receiver);
    EXPECT_TRUE(m_ioThread.stop());
}

// A socket the I/O thread reads lets go of its address as it closes, though the thread closes its
// descriptor later: the socket bound next at that address holds it at once, and holds it alone.
TEST_F(DeviceLifetime, AClosedSocketsAddressIsFreeAtOnceAndThenHeldAlone)
{
    constexpr int kRebinds = 20;
    for (int cycle = 0; cycle < kRebinds; ++cycle) {
        auto socket = std::make_unique<Win32Socket>(ProtocolSettings::DescUDP, ProtocolSettings(), nonBlocking());
        ASSERT_TRUE(socket->bind(loopback(ProtocolSettings::DescUDP, m_port))) << cycle;
        Win32Socket other(ProtocolSettings::DescUDP, ProtocolSettings(), nonBlocking());
        EXPECT_FALSE(other.bind(loopback(ProtocolSettings::DescUDP, m_port))) << cycle;
        socket.reset();
    }
    EXPECT_TRUE(m_ioThread.stop());
    const std::vector<std::string> errors = QuietLog::errors();
    ASSERT_EQ(errors.size(), static_cast<size_t>(kRebinds));
    EXPECT_NE(errors[0].find("is in use by another program"), std::string::npos) << errors[0];
}

// Each cycle binds a socket at the flooded port, gives it a listener and the process a datagram
// filter, waits until the I/O thread delivers to that listener, then takes the filter and the
// listener away and frees them while the socket still reads, and deletes the socket while the
// datagrams keep coming.
TEST_F(DeviceLifetime, UdpSocketsBoundAndDeletedWhileTheIOThreadReadsThem)
{
    Flood flood(std::vector<uint8_t>(32, 0x5A), m_port);

    Arrivals arrivals;
    uint64_t delivered = 0;
    uint64_t offered = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        auto offers = std::make_unique<Offers>();
        auto listener = std::make_unique<CountingListener>(arrivals);
        auto socket = std::make_unique<Win32Socket>(ProtocolSettings::DescUDP, ProtocolSettings(), nonBlocking());
        ASSERT_TRUE(socket->bind(loopback(ProtocolSettings::DescUDP, m_port))) << cycle;
        DatagramFilter::set(&countOffer, offers.get());
        socket->setListener(IOEvent::CategoryData, listener.get());
        const uint64_t now = arrivals.waitBeyond(delivered);
        EXPECT_GT(now, delivered) << "nothing reached the socket of cycle " << cycle;

        // Taken away and freed while the socket still reads.
        DatagramFilter::set(nullptr, nullptr);
        offered += offers->m_count.load();
        offers.reset();
        socket->setListener(IOEvent::CategoryData, nullptr);
        listener.reset();
        if (now == delivered)
            break;
        delivered = now;
        socket.reset();
    }
    flood.stop();
    EXPECT_TRUE(m_ioThread.stop());
    EXPECT_GE(offered, static_cast<uint64_t>(kCycles));
    EXPECT_EQ(QuietLog::errors(), std::vector<std::string>{});
}

// Each cycle makes an endpoint whose UDP socket binds the flooded port and a reliable socket at the
// flood's virtual port, connected to the sender, waits until the I/O thread handles the socket's
// datagrams, then deletes the socket and the endpoint while the datagrams keep coming.
TEST_F(DeviceLifetime, ReliableSocketsAndEndpointsOpenedAndDroppedWhileTheIOThreadReadsThem)
{
    constexpr uint16_t kVirtualPort = 77;
    constexpr uint16_t kSenderVirtualPort = 40;
    // A datagram of acknowledgement records only (none), from the sender to the socket.
    std::vector<uint8_t> datagram(RDPHeader::kSize);
    header(RDPHeader::kFlagData | RDPHeader::kControlOpen, kVirtualPort, kSenderVirtualPort).write(datagram.data());
    Flood flood(datagram, m_port);

    Arrivals handled;
    g_recordsHandled = &handled;
    uint64_t seen = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        auto endpoint = std::make_unique<RDP>();
        const uint32_t index = RDPHeader::kFlagData | RDPHeader::kControlOpen;
        ASSERT_EQ(endpoint->getHandler(index), &RDPSocket::onRecords);
        endpoint->setHandler(index, &countingRecords);
        auto socket = std::make_unique<StateSocket>(endpoint.get());
        SocketAddress local = loopback(ProtocolSettings::DescRUDP, m_port);
        local.setVirtualPort(kVirtualPort);
        ASSERT_TRUE(socket->bind(local)) << cycle;
        // The I/O thread reads the state as it validates each datagram.
        IOSubSystem::callOnIOThread(
            [&] { socket->enter(Socket::StateConnected, flood.address(kSenderVirtualPort)); });
        const uint64_t now = handled.waitBeyond(seen);
        ASSERT_GT(now, seen) << "nothing reached the socket of cycle " << cycle;
        seen = now;

        socket.reset();
        endpoint.reset();
    }
    flood.stop();
    EXPECT_TRUE(m_ioThread.stop());
    g_recordsHandled = nullptr;
    EXPECT_EQ(QuietLog::errors(), std::vector<std::string>{});
}

} // namespace
