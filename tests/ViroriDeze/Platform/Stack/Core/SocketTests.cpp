/*
 * Drives UDP sockets over loopback whose sends and receives complete through a shared notifier,
 * with system sockets used directly or through an installed driver. SendTo and RecvFrom return 0
 * once an operation is under way, the notifier's waits let it finish, and GetIOResult with the
 * context's transferred count tells how it ended. The test then sets the context to Idle itself,
 * which has to happen before a later Wait can mean anything, as a completed context ends a wait at
 * once. The remaining tests cover port choice, waking and closing across threads, buffering,
 * address text and the counted start of the network library.
 */
#include "ViroriDeze/Bridge/ealnet.h"
#include "ViroriDeze/Platform/Stack/Core/BerkeleySocketDriver.h"
#include "ViroriDeze/Platform/Stack/Core/IOCompletionNotifier.h"
#include "ViroriDeze/Platform/Stack/Core/IOContext.h"
#include "ViroriDeze/Platform/Stack/Core/Socket.h"
#include "platform/net/netSocket.h"
#include "platform/net/netUdp.h"
#include "tests/support/SdkSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

namespace Vexmar {
namespace {

constexpr qUnsignedInt32 kLoopback = 0x7F000001u;

// Installs the system-socket driver for a test that asks for it.
class DriverScope {
public:
    // With false nothing is installed and the sockets use the system directly.
    explicit DriverScope(bool bInstall)
    {
        if (bInstall)
            SocketDriver::Install(&m_oDriver);
    }
    // Runs before the member below is destroyed, so the installed pointer never outlives the
    // driver. It clears the driver in both cases.
    ~DriverScope() { SocketDriver::Install(nullptr); }

private:
    BerkeleySocketDriver m_oDriver;
};

// A bound loopback socket with a send and a receive context of one notifier.
struct Endpoint {
    Socket m_oSocket{0};
    IOContext* m_pSend = nullptr;
    IOContext* m_pRecv = nullptr;
    SocketAddress m_oAddress = SocketAddress::FromHost(kLoopback, 0);

    // uiMTU 0 keeps the socket's own.
    explicit Endpoint(IOCompletionNotifier& oNotifier, qUnsignedInt32 uiMTU = 0)
    {
        m_oSocket.SetNotifier(&oNotifier);
        if (uiMTU != 0)
            m_oSocket.SetMTU(uiMTU);
        EXPECT_TRUE(m_oSocket.Open(true));
        qUnsignedInt16 uiPort = 0;
        // Port 0 asks for a free port. The chosen one comes back twice, in uiPort and written into
        // m_oAddress, and the two have to agree.
        EXPECT_TRUE(m_oSocket.OpenAndBind(m_oAddress, uiPort));
        EXPECT_EQ(uiPort, m_oAddress.GetHostPort());
        // The contexts come from the notifier, which therefore has to outlive the endpoint: tests
        // declare it first.
        m_pSend = oNotifier.AllocateContext();
        m_pRecv = oNotifier.AllocateContext();
    }
    // Both contexts are given back through the socket while it is still open, then the socket
    // closes.
    ~Endpoint()
    {
        m_oSocket.ReleaseIOContext(m_pSend);
        m_oSocket.ReleaseIOContext(m_pRecv);
        m_oSocket.Close();
    }
    // The address a peer sends to: with a driver the socket is bound to every address.
    SocketAddress Target() const { return SocketAddress::FromHost(kLoopback, m_oAddress.GetHostPort()); }
};

// Two endpoints of one notifier, with or without the system-socket driver.
class SocketExchange : public zvtest::ThreadedSdkTest, public ::testing::WithParamInterface<bool> {
protected:
    // The order of these members matters. The driver is installed before the endpoints open their
    // sockets and, since members are destroyed in reverse, removed after both sockets have closed.
    DriverScope m_oDriver{GetParam()};
    IOCompletionNotifier m_oNotifier;
    Endpoint m_oA{m_oNotifier};
    Endpoint m_oB{m_oNotifier};
};
using SocketTest = zvtest::ThreadedSdkTest;

TEST_P(SocketExchange, DatagramsCompleteThroughTheNotifier)
{
    ASSERT_NE(0, m_oA.m_oAddress.GetHostPort());

    qByte aRoom[64] = {};
    SocketAddress oFrom;
    // The receive starts before anything was sent, so it stays pending and the short wait below
    // runs out.
    ASSERT_EQ(0, m_oB.m_oSocket.RecvFrom(aRoom, sizeof aRoom, &oFrom, m_oB.m_pRecv));
    EXPECT_TRUE(m_oB.m_pRecv->IsPending());
    EXPECT_FALSE(m_oNotifier.Wait(20));

    const char szText[] = "through the notifier";
    SocketAddress oTo = m_oB.Target();
    ASSERT_EQ(0, m_oA.m_oSocket.SendTo(reinterpret_cast<const qByte*>(szText), sizeof szText, &oTo, m_oA.m_pSend));
    // A send completes within the call itself, so no wait is needed before its result is read.
    ASSERT_TRUE(m_oA.m_pSend->IsCompleted());
    EXPECT_EQ(0, m_oA.m_oSocket.GetIOResult(m_oA.m_pSend));
    EXPECT_EQ(sizeof szText, m_oA.m_pSend->m_uiTransferred);
    // Without this the finished send would end the next wait at once, and the test would look at
    // the receive before its datagram had arrived.
    m_oA.m_pSend->m_byStatus = IOContext::Idle;

    ASSERT_TRUE(m_oNotifier.Wait(2000));
    ASSERT_TRUE(m_oB.m_pRecv->IsCompleted());
    EXPECT_EQ(0, m_oB.m_oSocket.GetIOResult(m_oB.m_pRecv));
    ASSERT_EQ(sizeof szText, m_oB.m_pRecv->m_uiTransferred);
    EXPECT_EQ(0, std::memcmp(aRoom, szText, sizeof szText));
    // The sender's address is written into oFrom when the receive completes, so oFrom and aRoom
    // must stay alive while the context is pending.
    EXPECT_EQ(m_oA.m_oAddress.GetHostPort(), oFrom.GetHostPort());
    EXPECT_EQ(kLoopback, oFrom.GetHostAddress());

    // While a completed context waits to be taken, a wait returns at once.
    EXPECT_TRUE(m_oNotifier.Wait(60000));
    m_oB.m_pRecv->m_byStatus = IOContext::Idle;
    EXPECT_FALSE(m_oNotifier.Wait(0));
}

TEST_P(SocketExchange, OversizeDatagramFailsAndTheNextReceiveWorks)
{
    qByte aRoom[8] = {};
    SocketAddress oFrom;
    // The room is 8 bytes and the datagram 100. The receive must complete with an error, not pass
    // off a cut datagram as a success.
    ASSERT_EQ(0, m_oB.m_oSocket.RecvFrom(aRoom, sizeof aRoom, &oFrom, m_oB.m_pRecv));

    std::vector<qByte> oLong(100, 0x5A);
    SocketAddress oTo = m_oB.Target();
    ASSERT_EQ(0, m_oA.m_oSocket.SendTo(oLong.data(), static_cast<qUnsignedInt32>(oLong.size()), &oTo, m_oA.m_pSend));
    m_oA.m_pSend->m_byStatus = IOContext::Idle;
    ASSERT_TRUE(m_oNotifier.Wait(2000));
    ASSERT_TRUE(m_oB.m_pRecv->IsCompleted());
    EXPECT_NE(0, m_oB.m_oSocket.GetIOResult(m_oB.m_pRecv));

    // Sent before the next receive starts, so the datagram waits in the socket until it is read.
    ASSERT_EQ(0, m_oA.m_oSocket.SendTo(reinterpret_cast<const qByte*>("short"), 5, &oTo, m_oA.m_pSend));
    m_oB.m_pRecv->m_byStatus = IOContext::Idle;
    ASSERT_EQ(0, m_oB.m_oSocket.RecvFrom(aRoom, sizeof aRoom, &oFrom, m_oB.m_pRecv));
    // Waits for this one context: the send above is still marked completed, and a plain Wait would
    // return because of it.
    ASSERT_TRUE(m_oNotifier.WaitForContext(m_oB.m_pRecv, 2000));
    EXPECT_EQ(0, m_oB.m_oSocket.GetIOResult(m_oB.m_pRecv));
    EXPECT_EQ(5u, m_oB.m_pRecv->m_uiTransferred);
    EXPECT_EQ(0, std::memcmp(aRoom, "short", 5));
}

// Takes every datagram offered, noting where it was going.
struct HookRecord {
    int m_iTaken = 0;
    qUnsignedInt16 m_uiPort = 0;

    // pSelf is the record passed to setSendHook. Returning true says that the hook dealt with the
    // datagram, and iResult stands in for the send's own result: the full length makes the socket
    // report a complete send though nothing leaves.
    static bool Take(void* pSelf, int, const void*, int iLength, std::uint32_t, std::uint16_t uiPort, int& iResult)
    {
        auto* pRecord = static_cast<HookRecord*>(pSelf);
        ++pRecord->m_iTaken;
        pRecord->m_uiPort = uiPort;
        iResult = iLength;
        return true;
    }
};

TEST_P(SocketExchange, TheEngineSendHookAndTrafficCountsSeeTheseSockets)
{
    qByte aRoom[16] = {};
    SocketAddress oFrom;
    SocketAddress oTo = m_oB.Target();
    ASSERT_EQ(0, m_oB.m_oSocket.RecvFrom(aRoom, sizeof aRoom, &oFrom, m_oB.m_pRecv));

    HookRecord oRecord;
    platform::net::setSendHook(&HookRecord::Take, &oRecord);
    ASSERT_EQ(0, m_oA.m_oSocket.SendTo(reinterpret_cast<const qByte*>("held"), 4, &oTo, m_oA.m_pSend));
    // Taken out before the second send, which has to travel for real, and before the record goes
    // out of scope.
    platform::net::setSendHook(nullptr, nullptr);
    EXPECT_EQ(1, oRecord.m_iTaken);
    EXPECT_EQ(m_oB.m_oAddress.GetHostPort(), oRecord.m_uiPort);
    ASSERT_TRUE(m_oA.m_pSend->IsCompleted());
    EXPECT_EQ(4u, m_oA.m_pSend->m_uiTransferred);
    m_oA.m_pSend->m_byStatus = IOContext::Idle;
    // B's receive is still pending. The send context was set to Idle just before, so a true result
    // here could only come from a datagram that got through.
    EXPECT_FALSE(m_oNotifier.Wait(20));

    // The counts are running totals, so only differences are compared. This reading comes after
    // the held send, which is thus left out.
    const platform::net::Traffic oBefore = platform::net::traffic();
    ASSERT_EQ(0, m_oA.m_oSocket.SendTo(reinterpret_cast<const qByte*>("sent"), 4, &oTo, m_oA.m_pSend));
    m_oA.m_pSend->m_byStatus = IOContext::Idle;
    ASSERT_TRUE(m_oNotifier.WaitForContext(m_oB.m_pRecv, 2000));
    EXPECT_EQ(0, std::memcmp(aRoom, "sent", 4));
    // Read after the receive has completed; any earlier, the received count might not include the
    // datagram yet.
    const platform::net::Traffic oAfter = platform::net::traffic();
    EXPECT_EQ(1u, oAfter.sentToLocal - oBefore.sentToLocal);
    EXPECT_EQ(1u, oAfter.received - oBefore.received);
}

// The parameter reaches DriverScope, so each exchange test runs once without the driver and once
// with it.
INSTANTIATE_TEST_SUITE_P(SystemAndDriver, SocketExchange, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Driver" : "System"; });

TEST_F(SocketTest, OversizeSendAndNinthContextFailTheirChecks)
{
    zvtest::SystemCheckRecorder& oChecks = m_checks;
    IOCompletionNotifier oNotifier;
    Endpoint oA(oNotifier);
    // One byte more than the MTU allows. The check fails, the call returns -1 and the context is
    // not left pending, so it needs no wait.
    std::vector<qByte> oData(oA.m_oSocket.GetMTU() + 1, 1);
    SocketAddress oTo = oA.Target();
    EXPECT_EQ(-1, oA.m_oSocket.SendTo(oData.data(), static_cast<qUnsignedInt32>(oData.size()), &oTo, oA.m_pSend));
    EXPECT_EQ(std::vector<std::string>{"uiBufferSize <= m_uiMTU"}, oChecks.take());
    EXPECT_FALSE(oA.m_pSend->IsPending());

    std::vector<IOContext*> oMore;
    // Starts at 2 because the endpoint already holds two contexts. The loop takes the rest, and
    // the allocation after it is the one too many: it fails its check and returns null.
    for (qUnsignedInt32 i = 2; i < IOCompletionNotifier::MAX_NB_CONTEXT; ++i)
        oMore.push_back(oNotifier.AllocateContext());
    EXPECT_EQ(nullptr, oNotifier.AllocateContext());
    EXPECT_EQ(std::vector<std::string>{"i<MAX_NB_CONTEXT"}, oChecks.take());
    // These contexts belong to no endpoint, so the test gives them back itself.
    for (IOContext* pContext : oMore)
        oNotifier.FreeContext(pContext);
    EXPECT_NE(nullptr, oMore.front());
}

TEST_F(SocketTest, DriverBindTakesTheFirstFreePortOfItsRange)
{
    DriverScope oDriver(true);
    // Tries to bind a second socket to the port on every address; a failing bind means that the
    // port is held. The socket is closed at once, so that the probe does not hold the port itself.
    auto portTaken = [](qUnsignedInt16 uiPort) {
        const int fd = platform::net::sockOpen(platform::net::SocketKind::Datagram);
        const bool bTaken = platform::net::bindTo(fd, 0, uiPort) != 0;
        platform::net::udpClose(fd);
        return bTaken;
    };
    {
        Socket oSocket(0);
        ASSERT_TRUE(oSocket.Open(true));
        SocketAddress oAddress = SocketAddress::FromHost(0, 0);
        ASSERT_TRUE(oSocket.Bind(oAddress));
        const qUnsignedInt16 uiPort = oAddress.GetHostPort();
        ASSERT_GE(uiPort, Socket::kFirstDriverPort);
        ASSERT_LE(uiPort, Socket::kLastDriverPort);
        EXPECT_EQ(uiPort, oSocket.GetLocalAddress().GetHostPort());
        // Covers the range from its start up to and including the chosen port. The lower ones must
        // be held by others, or the bind should have stopped there; the last is held by oSocket.
        for (qUnsignedInt16 uiBelow = Socket::kFirstDriverPort; uiBelow <= uiPort; ++uiBelow)
            EXPECT_TRUE(portTaken(uiBelow)) << uiBelow;
    }
    // Every port of the range held: the bind fails.
    std::vector<int> oHeld;
    // The counter is 32 bits wide, so the loop would end even if the last port were 65535, where a
    // 16-bit one would wrap to 0.
    for (qUnsignedInt32 uiPort = Socket::kFirstDriverPort; uiPort <= Socket::kLastDriverPort; ++uiPort) {
        const int fd = platform::net::sockOpen(platform::net::SocketKind::Datagram);
        // The result is not needed: if the bind fails, something else holds the port, which serves
        // the test as well.
        platform::net::bindTo(fd, 0, static_cast<qUnsignedInt16>(uiPort));
        oHeld.push_back(fd);
    }
    Socket oSocket(0);
    ASSERT_TRUE(oSocket.Open(true));
    SocketAddress oAddress = SocketAddress::FromHost(0, 0);
    EXPECT_FALSE(oSocket.Bind(oAddress));
    // A failed bind leaves the socket open, neither bound nor closed.
    EXPECT_EQ(Socket::OPEN, oSocket.GetState());
    for (int fd : oHeld)
        platform::net::udpClose(fd);
}

TEST_F(SocketTest, AReceiveStartedDuringAWaitWakesTheWaiter)
{
    IOCompletionNotifier oNotifier;
    Endpoint oA(oNotifier), oB(oNotifier);
    // The status is read under the notifier's lock because the main thread starts operations
    // meanwhile. The guard ends with the return, so the lock is not held during the wait that
    // follows.
    auto received = [&] {
        IOCompletionNotifier::Guard oGuard(&oNotifier);
        return oB.m_pRecv->IsCompleted();
    };
    // The waiting thread, as a transport's, waits with nothing pending until an operation starts.
    std::future<void> oWaiter = std::async(std::launch::async, [&] {
        // The loop is needed because a wait can also end for another context, such as the
        // completed send, before the receive is done.
        while (!received())
            oNotifier.Wait(60000);
    });
    // Still running after 100 ms: the waiter does not give up just because nothing is pending.
    ASSERT_EQ(std::future_status::timeout, oWaiter.wait_for(std::chrono::milliseconds(100)));

    qByte aRoom[16] = {};
    SocketAddress oFrom;
    ASSERT_EQ(0, oB.m_oSocket.RecvFrom(aRoom, sizeof aRoom, &oFrom, oB.m_pRecv));
    SocketAddress oTo = oB.Target();
    ASSERT_EQ(0, oA.m_oSocket.SendTo(reinterpret_cast<const qByte*>("woken"), 5, &oTo, oA.m_pSend));
    {
        // The waiter reads every context's status under the notifier's lock.
        IOCompletionNotifier::Guard oGuard(&oNotifier);
        oA.m_pSend->m_byStatus = IOContext::Idle;
    }
    // Ten seconds is far below the waiter's 60, so it can be ready here only if the receive or its
    // completion cut the wait short.
    EXPECT_EQ(std::future_status::ready, oWaiter.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(0, std::memcmp(aRoom, "woken", 5));
}

// A socket closed while the transport's thread polls it: the close wakes the poll and waits for it
// to end before the descriptor goes, so no poll ever watches a closed descriptor or its number
// handed out again (a poll left on it would sleep through its whole timeout).
TEST_F(SocketTest, ASocketClosedWhileAnotherThreadPollsItWaitsForThePollToEnd)
{
    IOCompletionNotifier oNotifier;
    Endpoint oB(oNotifier);
    qByte aRoom[16] = {};
    SocketAddress oFrom;
    ASSERT_EQ(0, oB.m_oSocket.RecvFrom(aRoom, sizeof aRoom, &oFrom, oB.m_pRecv));
    ASSERT_TRUE(oB.m_pRecv->IsPending());
    std::future<bool> oWaiter = std::async(std::launch::async, [&] { return oNotifier.Wait(60000); });
    // Gives the other thread time to enter its poll; it must be inside when the socket closes.
    ASSERT_EQ(std::future_status::timeout, oWaiter.wait_for(std::chrono::milliseconds(200)));

    oB.m_oSocket.Close();
    EXPECT_EQ(Socket::CLOSE, oB.m_oSocket.GetState());
    // The poll ended with the close; the waiter returns without a completion.
    ASSERT_EQ(std::future_status::ready, oWaiter.wait_for(std::chrono::seconds(10)));
    // False although the wait ended long before its 60 seconds: being woken by a close does not
    // count as a completion.
    EXPECT_FALSE(oWaiter.get());
    {
        IOCompletionNotifier::Guard oGuard(&oNotifier);
        EXPECT_FALSE(oB.m_pRecv->IsCompleted());
        // The receive the close abandoned is given up, as the transport does.
        oB.m_pRecv->m_byStatus = IOContext::Idle;
    }
}

TEST_F(SocketTest, ABurstOfFullDatagramsFillingTheBufferWaitsWholeForTheReader)
{
    for (const qUnsignedInt32 uiMTU : {1000u, 1037u, 1472u, 300u}) {
        IOCompletionNotifier oNotifier;
        Endpoint oA(oNotifier, uiMTU), oB(oNotifier, uiMTU);
        // As many full datagrams as the buffer's payload takes, all sent before the first read.
        const qUnsignedInt32 uiBurst = (Socket::kBufferBytes + uiMTU - 1) / uiMTU;
        std::vector<qByte> oDatagram(uiMTU, 0x33);
        SocketAddress oTo = oB.Target();
        for (qUnsignedInt32 i = 0; i < uiBurst; ++i) {
            // The first byte numbers the datagram, so a lost or reordered one shows up on reading.
            // Only the low 8 bits are kept, so number 256 is marked 0 again; the reader makes the
            // same cast.
            oDatagram[0] = static_cast<qByte>(i);
            ASSERT_EQ(0, oA.m_oSocket.SendTo(oDatagram.data(), uiMTU, &oTo, oA.m_pSend)) << uiMTU;
            ASSERT_TRUE(oA.m_pSend->IsCompleted()) << uiMTU;
            oA.m_pSend->m_byStatus = IOContext::Idle;
        }
        // Exactly one MTU, so a full datagram just fits.
        std::vector<qByte> oRoom(uiMTU);
        SocketAddress oFrom;
        for (qUnsignedInt32 i = 0; i < uiBurst; ++i) {
            ASSERT_EQ(0, oB.m_oSocket.RecvFrom(oRoom.data(), uiMTU, &oFrom, oB.m_pRecv));
            ASSERT_TRUE(oNotifier.WaitForContext(oB.m_pRecv, 2000))
                << "MTU " << uiMTU << ": datagram " << i << " of " << uiBurst;
            ASSERT_TRUE(oB.m_pRecv->IsCompleted());
            EXPECT_EQ(uiMTU, oB.m_pRecv->m_uiTransferred);
            EXPECT_EQ(static_cast<qByte>(i), oRoom[0]);
            oB.m_pRecv->m_byStatus = IOContext::Idle;
        }
    }
}

TEST_F(SocketTest, AddressTextForms)
{
    // FromHost takes host order, highest byte first: 0xC0, 0xA8, 0x01, 0x05 read as 192.168.1.5.
    // The last case below is the longest text an address and port can give, 21 characters.
    const SocketAddress oAddress = SocketAddress::FromHost(0xC0A80105u, 9104);
    EXPECT_STREQ("192.168.1.5", oAddress.AddressText().CStr());
    EXPECT_STREQ("192.168.1.5:9104", oAddress.Text().CStr());
    EXPECT_STREQ("255.255.255.255:65535", SocketAddress::FromHost(0xFFFFFFFFu, 65535).Text().CStr());
}

// Each successful start needs its own stop: after two starts the first stop leaves the library
// initialized and the second ends it. The test relies on nothing else in the process having
// started the library, and its last stop leaves it that way again.
TEST(NetworkStart, CountedStartsAndStops)
{
    EXPECT_FALSE(EalAdapterIsNetLibInitialized());
    EXPECT_TRUE(EALNetLibInit(EAL_NET_VERSION));
    EXPECT_TRUE(EALNetLibInit(EAL_NET_VERSION));
    EALNetLibShutdown();
    EXPECT_TRUE(EalAdapterIsNetLibInitialized());
    EALNetLibShutdown();
    EXPECT_FALSE(EalAdapterIsNetLibInitialized());
    // A stop without a start does not wrap the count around.
    EALNetLibShutdown();
    EXPECT_TRUE(EALNetLibInit(EAL_NET_VERSION));
    EXPECT_TRUE(EalAdapterIsNetLibInitialized());
    EALNetLibShutdown();
    EXPECT_FALSE(EalAdapterIsNetLibInitialized());
}

} // namespace
} // namespace Vexmar
