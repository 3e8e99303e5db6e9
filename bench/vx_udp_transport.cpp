// The online SDK's UDP transport beside bare UDP on loopback: a rally of datagrams between two
// ports of one transport, each port's stream answering the other's packet from the transport
// thread, beside sendto, poll and recvfrom between two plain sockets on one thread (target: at
// least 0.5x the bare round trips per second). The transport's figure holds the packet codec, the
// queues, the stream table and the thread's completion waits.
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/Stream.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Keeps one packet bouncing between two RallyStream objects registered on one transport, and times
// batches of such round trips against a single-threaded socket pair. SetUp fills s_rally with the
// network, both streams, their UDP ports and the payload; the benchmark reads it and TearDown
// empties it. The bench thread sends only the first packet of a rally and then sleeps on a
// condition variable, while Receive sends every later one. BareSide and BareLeg do the same
// exchange with plain system calls and share nothing with s_rally.
constexpr Vexmar::qUnsignedInt32 kPayload = 900;
constexpr Vexmar::qUnsignedInt32 kLoopback = 0x7F000001u;
constexpr Vexmar::qInt64 kBatch = 500;

// Sends each packet it gets to the other port's stream until the rally has its round trips.
class RallyStream : public Vexmar::Stream {
public:
    RallyStream(Vexmar::UDPTransport* pTransport, Vexmar::qUnsignedInt32 uiPort)
        : Stream(Vexmar::StreamType::DO), m_pTransport(pTransport), m_uiPort(uiPort)
    {
    }
    bool Receive(Vexmar::qUnsignedInt16 uiLocalPort, Vexmar::qByte, Vexmar::Packet* pPacket) override
    {
        // Only the counting side ends a rally, and it does so by not answering. With 500 wanted,
        // returns 1 to 499 each send a new packet and return 500 sends none, so nothing of a
        // finished rally is still in flight when the next begins.
        if (m_bCounts && ++m_iReturned >= m_iWanted) {
            pPacket->Release();
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
            m_done.notify_all();
            return true;
        }
        // The received payload goes straight into the outgoing packet, so the incoming packet is
        // released only after Serve has used it.
        Serve(uiLocalPort, pPacket->GetPayload());
        pPacket->Release();
        return true;
    }
    void Service() override {}

    // One packet to the other port's stream.
    void Serve(Vexmar::qUnsignedInt16 uiLocalPort, Vexmar::Buffer* pPayload)
    {
        // The packet starts with this function's reference, which is dropped after Send; nothing
        // below that Release may touch it.
        Vexmar::PacketOut* pPacket = new Vexmar::PacketOut(nullptr, Vexmar::Packet::TYPE_DATA, 0, pPayload);
        pPacket->m_oPeerAddress = Vexmar::SocketAddress::FromHost(kLoopback, m_uiPeerPort);
        // Streams sit on ports 1 and 2, so the destination is whichever of the two this stream is
        // not.
        m_pTransport->Send(uiLocalPort, Vexmar::StreamType::DO, m_uiPort, m_uiPort == 1 ? 2 : 1, pPacket, false);
        pPacket->Release();
    }

    // Starts a rally from this stream's port and waits for its round trips.
    bool Rally(Vexmar::qUnsignedInt16 uiLocalPort, Vexmar::Buffer* pPayload, Vexmar::qInt64 iRoundTrips)
    {
        {
            // The flag is cleared before the first packet leaves; cleared later, it could wipe out
            // the completion of a fast rally and leave the wait to time out.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = false;
        }
        // These counters are written without the lock, which works because Receive touches them
        // only once Serve has put a packet on its way.
        m_iReturned = 0;
        m_iWanted = iRoundTrips;
        Serve(uiLocalPort, pPayload);
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before sleeping, so a rally that is already over returns at
        // once. The result is false if 10 seconds pass without completion.
        return m_done.wait_for(lock, std::chrono::seconds(10), [this] { return m_bDone; });
    }

    // Set on one side only. A counting stream whose Rally was never called has 0 wanted, so it
    // would swallow its first packet (1 >= 0) and stop the exchange.
    bool m_bCounts = false;
    Vexmar::qUnsignedInt16 m_uiPeerPort = 0;

private:
    Vexmar::UDPTransport* m_pTransport;
    Vexmar::qUnsignedInt32 m_uiPort;
    Vexmar::qInt64 m_iReturned = 0;
    Vexmar::qInt64 m_iWanted = 0;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
};

// The null defaults let TearDown tell how far SetUp got.
struct Rally {
    Vexmar::Network* m_pNetwork = nullptr;
    RallyStream* m_pA = nullptr;
    RallyStream* m_pB = nullptr;
    Vexmar::qUnsignedInt16 m_uiPortA = 0;
    Vexmar::qUnsignedInt16 m_uiPortB = 0;
    Vexmar::Buffer* m_pPayload = nullptr;
};

Rally s_rally;

void TransportRoundTrip(benchmark::State& state)
{
    // One turn of the loop accounts for 500 iterations, so the reported time per iteration is one
    // round trip. The count is rounded up to whole batches: 1200 requested iterations run as 3
    // rallies, 1500 round trips.
    while (state.KeepRunningBatch(kBatch)) {
        if (!s_rally.m_pA->Rally(s_rally.m_uiPortA, s_rally.m_pPayload, kBatch)) {
            state.SkipWithError("the rally through the transport stopped");
            break;
        }
    }
}
// The work happens largely on the transport's thread while this one sleeps, so its CPU time would
// not show the cost.
BENCHMARK(TransportRoundTrip)->UseRealTime();

struct BareSide {
    BareSide()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Zero initialisation leaves the port at 0, which makes bind pick a free one; getsockname
        // then reads the chosen port back for the peer to send to.
        sockaddr_in oAddress{};
        oAddress.sin_family = AF_INET;
        oAddress.sin_addr.s_addr = htonl(kLoopback);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&oAddress), sizeof oAddress);
        socklen_t uiLength = sizeof m_oAddress;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_oAddress), &uiLength);
    }
    ~BareSide() { ::close(m_fd); }
    int m_fd;
    sockaddr_in m_oAddress{};
};

// A datagram of the size the transport sends: header, payload and checksum.
constexpr Vexmar::qUnsignedInt32 kDatagram = kPayload + 14;

// Sends one datagram and reads it back on the same thread, which works because the kernel queues
// it at the receiving socket. False means a short send, a time-out or a wrong size.
bool BareLeg(BareSide& oFrom, BareSide& oTo, std::vector<char>& aData)
{
    if (::sendto(oFrom.m_fd, aData.data(), kDatagram, 0, reinterpret_cast<const sockaddr*>(&oTo.m_oAddress),
                 sizeof oTo.m_oAddress) != static_cast<ssize_t>(kDatagram))
        return false;
    pollfd oReady{oTo.m_fd, POLLIN, 0};
    // The wait is bounded to one second, since a bare recv would block forever on a lost datagram.
    if (::poll(&oReady, 1, 1000) != 1)
        return false;
    return ::recv(oTo.m_fd, aData.data(), aData.size(), 0) == static_cast<ssize_t>(kDatagram);
}

void BareRoundTrip(benchmark::State& state)
{
    BareSide oA, oB;
    std::vector<char> aData(kDatagram, 0x5A);
    for (auto _ : state) {
        if (!BareLeg(oA, oB, aData) || !BareLeg(oB, oA, aData)) {
            state.SkipWithError("a bare round trip failed");
            break;
        }
    }
}
BENCHMARK(BareRoundTrip)->UseRealTime();

bool SetUp()
{
    Vexmar::TransportModule::Install();
    Vexmar::SDKStartUp();
    s_rally.m_pNetwork = Vexmar::Network::CreateInstance();
    Vexmar::UDPTransport* pTransport = s_rally.m_pNetwork->GetTransport();
    if (!pTransport->Listen(0, &s_rally.m_uiPortA, false, 1) || !pTransport->Listen(0, &s_rally.m_uiPortB, false, 2))
        return false;
    // The streams are complete, peer ports included, before they are registered below, because
    // packets can reach them from then on.
    s_rally.m_pA = new RallyStream(pTransport, 1);
    s_rally.m_pB = new RallyStream(pTransport, 2);
    s_rally.m_pA->m_bCounts = true;
    s_rally.m_pA->m_uiPeerPort = s_rally.m_uiPortB;
    s_rally.m_pB->m_uiPeerPort = s_rally.m_uiPortA;
    s_rally.m_pPayload = new Vexmar::Buffer(kPayload);
    std::memset(s_rally.m_pPayload->GetData(), 0x5A, kPayload);
    // The fill went through the raw pointer, so the buffer is told separately how many bytes are
    // valid.
    s_rally.m_pPayload->SetContentSize(kPayload);
    return pTransport->GetStreamManager().Register(s_rally.m_pA, 1, nullptr) &&
           pTransport->GetStreamManager().Register(s_rally.m_pB, 2, nullptr);
}

void TearDown()
{
    if (s_rally.m_pNetwork != nullptr) {
        Vexmar::TransportStreamManager& manager = s_rally.m_pNetwork->GetTransport()->GetStreamManager();
        // Looked up first because SetUp may have returned before registering this stream.
        if (manager.GetStream(Vexmar::TransportStreamManager::VirtualPort(Vexmar::StreamType::DO, 1)) != nullptr)
            manager.Unregister(Vexmar::StreamType::DO, 1);
        if (manager.GetStream(Vexmar::TransportStreamManager::VirtualPort(Vexmar::StreamType::DO, 2)) != nullptr)
            manager.Unregister(Vexmar::StreamType::DO, 2);
        s_rally.m_pNetwork->Release();
    }
    // Deleted only after they are unregistered and the network is released, so the transport no
    // longer has them to call.
    delete s_rally.m_pA;
    delete s_rally.m_pB;
    if (s_rally.m_pPayload != nullptr)
        s_rally.m_pPayload->Release();
    s_rally = Rally();
    Vexmar::SDKShutDown();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"SDK UDP transport beside bare UDP",
                        Clock::Real,
                        {{"914-byte loopback round trip between two ports", "TransportRoundTrip",
                          "BareRoundTrip", Faster, atLeast(0.5)}}};
    Hooks hooks;
    hooks.m_setUp = SetUp;
    hooks.m_tearDown = TearDown;
    return zvBenchMain(argc, argv, ratios, hooks);
}
