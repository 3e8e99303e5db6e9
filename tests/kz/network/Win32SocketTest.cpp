#include "kz/network/kzWin32Socket.h"
#include "tests/kz/network/RDPTestPeers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetLoopback.h"

#include "kz/base/kzLogSink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::network::ProtocolSettings;
using kz::network::Socket;
using kz::network::SocketAddress;
using kz::network::SocketSettings;
using kz::network::Win32Socket;

SocketSettings settingsWith(std::initializer_list<std::pair<int32_t, int32_t>> options)
{
    SocketSettings s;
    for (const auto& [option, value] : options)
        s.m_options.at(option).set(value);
    return s;
}

SocketAddress loopback(uint16_t port = 0)
{
    SocketAddress a(ProtocolSettings::DescUDP);
    a.setAddress(platform::net::kLoopback);
    a.setPort(port);
    return a;
}

TEST(Win32Socket, TheSendRingIsTheBufferOptionRoundedUpToAPowerOfTwo)
{
    const struct {
        int32_t option;
        uint32_t ring;
    } cases[] = {{3000, 4096}, {4096, 4096}, {4097, 8192}};
    for (const auto& c : cases) {
        Win32Socket socket(ProtocolSettings::DescUDP, ProtocolSettings(),
                           settingsWith({{SocketSettings::OptionSendBufferSize, c.option}}));
        ASSERT_TRUE(socket.init());
        EXPECT_EQ(socket.getSendRingCapacity(), c.ring) << c.option;
    }
}

// Buffer sizes that are not configured leave the system's buffers: a burst of full datagrams
// arrives whole. A configured size is applied.
TEST(Win32Socket, ABurstArrivesWholeWithTheSystemsBuffers)
{
    struct Counter : kz::io::IOEventListener {
        void onEvent(const kz::io::IOMessage& message) override
        {
            if (message.m_event.m_category == kz::io::IOEvent::CategoryData)
                ++m_datagrams;
        }
        int m_datagrams = 0;
    };
    const struct {
        const char* name;
        int32_t size; // 0: not configured
    } cases[] = {{"not configured", 0}, {"configured", 1 << 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::NetLoopback loop;
        Win32Socket socket(ProtocolSettings::DescUDP, ProtocolSettings(),
                           settingsWith({{SocketSettings::OptionNonblocking, 1},
                                         {SocketSettings::OptionRecvBufferSize, c.size},
                                         {SocketSettings::OptionSendBufferSize, c.size}}));
        ASSERT_TRUE(socket.bind(loopback()));
        Counter counter;
        socket.setListener(kz::io::IOEvent::CategoryData, &counter);
        int32_t buffer = 0;
        ASSERT_EQ(platform::net::getOption(socket.getDescriptor(), platform::net::Option::ReceiveBuffer, buffer), 0);
        EXPECT_GE(buffer, c.size > 0 ? c.size : 1 << 16);
        rdptest::RawPeer peer;
        constexpr int kBurst = 24;
        const std::vector<uint8_t> datagram(1400, 0x5A);
        for (int i = 0; i < kBurst; ++i)
            peer.sendBytes(datagram, socket.getLocalAddress().getPort());
        loop.drain();
        EXPECT_EQ(counter.m_datagrams, kBurst);
        socket.setListener(kz::io::IOEvent::CategoryData, nullptr);
    }
}

TEST(Win32Socket, AnErrorBeforeBindingIsOnlyLogged)
{
    zvtest::NetLoopback loop;
    Win32Socket socket(ProtocolSettings::DescUDP, ProtocolSettings(), settingsWith({}));
    ASSERT_TRUE(socket.init());
    zvtest::LogCapture log;
    socket.setError(Socket::ErrorNetwork);
    EXPECT_NE(log.finish().find("Error 'ErrorNetwork' not set since socket not bound (state=StateInited)"),
              std::string::npos);
    EXPECT_EQ(socket.getState(), Socket::StateInited);
    EXPECT_EQ(socket.getLastError(), Socket::ErrorNone);
}

// A game hosting on an address another one holds is refused with a line that says so, and the
// first keeps it: a third party's datagrams could otherwise reach either. Sockets that share
// their address (a LAN search's listener) both bind it.
TEST(Win32Socket, AnAddressInUseIsRefusedUnlessBothShareIt)
{
    zvtest::NetLoopback loop;
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        Win32Socket first(ProtocolSettings::DescUDP, ProtocolSettings(), settingsWith({}));
        Win32Socket second(ProtocolSettings::DescUDP, ProtocolSettings(), settingsWith({}));
        if (shared) {
            first.shareAddress();
            second.shareAddress();
        }
        ASSERT_TRUE(first.bind(loopback()));
        const uint16_t port = first.getLocalAddress().getPort();
        zvtest::LogCapture log;
        EXPECT_EQ(second.bind(loopback(port)), shared);
        const std::string said = log.finish();
        EXPECT_EQ(said.find("is in use by another program") != std::string::npos, !shared) << said;
        EXPECT_EQ(first.getState(), Socket::StateBound);
        EXPECT_EQ(first.getLocalAddress().getPort(), port);
    }
}

TEST(Win32Socket, KeepsItsNumberAcrossResetsAndRebinds)
{
    zvtest::NetLoopback loop;
    Win32Socket socket(ProtocolSettings::DescUDP, ProtocolSettings(),
                       settingsWith({{SocketSettings::OptionNonblocking, 1}}));
    ASSERT_TRUE(socket.bind(loopback()));
    const int32_t number = socket.getNumber();
    ASSERT_GE(number, 0);
    EXPECT_EQ(socket.getType(), SocketSettings::DescWin32);
    const uint16_t firstPort = socket.getLocalAddress().getPort();
    EXPECT_NE(firstPort, 0);
    // Another device takes the next free index while the socket resets.
    Win32Socket other(ProtocolSettings::DescUDP, ProtocolSettings(), settingsWith({}));
    socket.reset();
    ASSERT_TRUE(other.init());
    EXPECT_EQ(socket.getState(), Socket::StateNone);
    EXPECT_EQ(socket.getNumber(), number);
    EXPECT_NE(other.getNumber(), number);
    loop.drain();
    ASSERT_TRUE(socket.bind(loopback()));
    EXPECT_EQ(socket.getNumber(), number);
}

TEST(Win32Socket, AConnectedSocketEndsARefusalSilently)
{
    zvtest::NetLoopback loop;
    uint16_t closedPort = 0;
    {
        rdptest::RawPeer gone;
        closedPort = gone.port();
    }
    Win32Socket socket(ProtocolSettings::DescUDP, ProtocolSettings(),
                       settingsWith({{SocketSettings::OptionNonblocking, 1}}));
    ASSERT_TRUE(socket.bind(loopback()));
    SocketAddress peer = loopback(closedPort);
    ASSERT_TRUE(socket.connect(static_cast<void*>(&peer)));
    EXPECT_EQ(socket.getState(), Socket::StateConnecting);
    zvtest::LogCapture log;
    EXPECT_EQ(socket.write("ping", 4), 4);
    loop.drain();
    socket.handleRecv();
    const int32_t second = socket.write("ping", 4);
    loop.drain();
    const std::string text = log.finish();
    EXPECT_EQ(text.find("Failed to read"), std::string::npos) << text;
    EXPECT_EQ(text.find("Failed to write"), std::string::npos) << text;
    EXPECT_EQ(socket.getLastError(), Socket::ErrorNone);
    EXPECT_EQ(socket.getState(), Socket::StateConnecting);
    EXPECT_TRUE(second == 4 || second < 0);
}

// Holds the thread that logs a socket's error report until the test lets it go: the point between
// a write's failure and its report, where another thread closes the socket.
class HeldErrorReport {
public:
    HeldErrorReport()
    {
        s_held = this;
        m_previous = kz::setLogSink(&HeldErrorReport::sink);
    }
    ~HeldErrorReport()
    {
        kz::setLogSink(m_previous);
        s_held = nullptr;
    }
    bool waitUntilHeld() { return m_heldFuture.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
    void release() { m_release.set_value(); }

private:
    static void sink(int, int, int, const char*, const char*, int, const char* format, va_list)
    {
        HeldErrorReport* held = s_held;
        if (held == nullptr || std::strstr(format, "occured in state") == nullptr || held->m_wasHeld)
            return;
        held->m_wasHeld = true;
        held->m_held.set_value();
        held->m_release.get_future().wait();
    }

    static inline HeldErrorReport* s_held = nullptr;
    kz::LogSink m_previous = nullptr;
    bool m_wasHeld = false;
    std::promise<void> m_held;
    std::future<void> m_heldFuture = m_held.get_future();
    std::promise<void> m_release;
};

// Every send of the process fails for the socket as a whole (not for its destination).
bool failEverySendForTheSocket(void*, int, const void*, int, uint32_t, uint16_t, int& result)
{
    result = -ENOBUFS;
    return true;
}

// A write fails for the whole socket on one thread while another closes the socket: the failure
// is marked while the write still holds the descriptor, before its report, so that a close can
// never come between the two and be undone by the mark; the report then follows with no lock held.
TEST(Win32Socket, AWritesFailureIsMarkedBeforeAnotherThreadCanCloseTheSocket)
{
    zvtest::NetLoopback loop;
    Win32Socket socket(ProtocolSettings::DescUDP, ProtocolSettings(),
                       settingsWith({{SocketSettings::OptionNonblocking, 1}}));
    ASSERT_TRUE(socket.bind(loopback()));
    const SocketAddress destination = loopback(socket.getLocalAddress().getPort());
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    platform::net::setSendHook(&failEverySendForTheSocket, nullptr);
    int32_t written = 0;
    {
        HeldErrorReport held;
        std::thread writer([&] { written = socket.write(bytes, sizeof(bytes), destination); });
        const bool wasHeld = held.waitUntilHeld();
        uint8_t stateWhileReported = Socket::StateNone;
        uint8_t errorWhileReported = Socket::ErrorNone;
        if (wasHeld) {
            stateWhileReported = socket.getState();
            errorWhileReported = socket.getLastError();
            socket.close(true);
        }
        held.release();
        writer.join();
        ASSERT_TRUE(wasHeld) << "the write's failure was never reported";
        EXPECT_EQ(stateWhileReported, Socket::StateError) << "marked before its report";
        EXPECT_EQ(errorWhileReported, Socket::ErrorNetwork);
    }
    platform::net::setSendHook(nullptr, nullptr);
    EXPECT_EQ(written, -ENOBUFS);
    // A closed socket keeps the error it had, as before.
    EXPECT_EQ(socket.getState(), Socket::StateError);
    EXPECT_EQ(socket.write(bytes, sizeof(bytes), destination), -1) << "a closed socket sends nothing";
}

} // namespace
