// Reliable VXUDP messages between two streams of one transport on 127.0.0.1, the transport
// serving on its own thread on the real clock, beside a plain UDP harness in the same program.
// Throughput: 8 MiB as 64 KiB reliable messages on stream type 1 (no compression, no encryption),
// each message cut into 963-byte parts that go out through a send window of 8 and are each
// acknowledged, beside plain 963-byte datagrams kept in a window of 8 with an acknowledgement
// datagram for each (target: at least 0.3x the plain bytes per second). Round trips: a 1-byte
// reliable message echoed by the other end point, beside a plain 1-byte ping-pong. The VXUDP
// figures hold the packet codec, the windows and their acknowledgements, fragmentation and
// reassembly, the network lock and the hand-over between the sending thread and the transport's.

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/EndPointEventHandler.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"
#include "tests/support/VXUDPLoopback.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using namespace Vexmar;

constexpr qUnsignedInt32 kLoopback = 0x7F000001u;
constexpr qUnsignedInt32 kMessage = 64 * 1024;
constexpr qUnsignedInt32 kMessages = 128; // 8 MiB
constexpr qUnsignedInt32 kPart = RootTransport::kDefaultMTU - 37;
constexpr int kWindow = 8;
constexpr qInt64 kTotal = static_cast<qInt64>(kMessage) * kMessages;
constexpr auto kPatience = std::chrono::seconds(120);

// What one end point hears: the bytes of its messages, and on the echoing side every 1-byte
// message sent back reliably from the transport's thread. The bench thread waits on it.
class Hearing : public EndPointEventHandler {
public:
    explicit Hearing(bool bEchoesPings) : m_bEchoesPings(bEchoesPings) {}

    void Receive(EndPoint* pEndPoint, Buffer* pMessage) override
    {
        if (m_bEchoesPings && pMessage->GetContentSize() == 1 &&
            !pEndPoint->Send(pMessage, EndPoint::kSendReliable).IsSuccess())
            Fail();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_iBytes += pMessage->GetContentSize();
        ++m_iMessages;
        m_changed.notify_all();
    }
    void FaultDetection(EndPoint*, qUnsignedInt32) override { Fail(); }
    void PeerDisconnected(EndPoint*) override { Fail(); }
    bool KeepsStateOnFault() override { return false; }

    // Waits until iBytes have been heard since the count was iFrom; false on a fault or time-out.
    bool WaitForBytes(qInt64 iFrom, qInt64 iBytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_iBytes - iFrom >= iBytes || m_bFailed; }) &&
               !m_bFailed;
    }
    bool WaitForMessages(qInt64 iCount)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_iMessages >= iCount || m_bFailed; }) &&
               !m_bFailed;
    }
    qInt64 Bytes()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_iBytes;
    }
    qInt64 Messages()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_iMessages;
    }

private:
    void Fail()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bFailed = true;
        m_changed.notify_all();
    }

    bool m_bEchoesPings;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qInt64 m_iBytes = 0;
    qInt64 m_iMessages = 0;
    bool m_bFailed = false;
};

// Two streams of type 1 on two loopback ports of one transport, A connected to B.
struct Pair {
    Network* m_pNetwork = nullptr;
    VXUDPStream* m_pA = nullptr;
    VXUDPStream* m_pB = nullptr;
    EndPoint* m_pAToB = nullptr;
    Hearing m_oAHears{false};
    Hearing m_oBHears{true};
    // B accepts A's connection and hands its end point to the echoing side.
    zvtest::AcceptingEveryConnection m_oAccepting{&m_oBHears};
    Buffer* m_pMessage = nullptr;
    Buffer* m_pPing = nullptr;
};

Pair* s_pair = nullptr;

Buffer* NewFilledBuffer(qUnsignedInt32 uiSize)
{
    auto* pBuffer = new Buffer(uiSize);
    for (qUnsignedInt32 i = 0; i < uiSize; ++i)
        pBuffer->GetData()[i] = static_cast<qByte>(i * 7 + 1);
    pBuffer->SetContentSize(uiSize);
    return pBuffer;
}

void VXUDPReliable8MiB(benchmark::State& state)
{
    Pair& pair = *s_pair;
    for (auto _ : state) {
        const qInt64 iFrom = pair.m_oBHears.Bytes();
        bool bSent = true;
        for (qUnsignedInt32 i = 0; i < kMessages && bSent; ++i)
            bSent = pair.m_pAToB->Send(pair.m_pMessage, EndPoint::kSendReliable).IsSuccess();
        if (!bSent || !pair.m_oBHears.WaitForBytes(iFrom, kTotal)) {
            state.SkipWithError("the reliable transfer stopped");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(VXUDPReliable8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void VXUDPRoundTrip1Byte(benchmark::State& state)
{
    Pair& pair = *s_pair;
    for (auto _ : state) {
        const qInt64 iWanted = pair.m_oAHears.Messages() + 1;
        if (!pair.m_pAToB->Send(pair.m_pPing, EndPoint::kSendReliable).IsSuccess() ||
            !pair.m_oAHears.WaitForMessages(iWanted)) {
            state.SkipWithError("a reliable round trip failed");
            break;
        }
    }
}
BENCHMARK(VXUDPRoundTrip1Byte)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A plain UDP socket bound to a loopback port of its own.
struct PlainSocket {
    PlainSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_oAddress.sin_family = AF_INET;
        m_oAddress.sin_addr.s_addr = htonl(kLoopback);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&m_oAddress), sizeof m_oAddress);
        socklen_t uiLength = sizeof m_oAddress;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_oAddress), &uiLength);
        // Room for a whole window whichever side runs first.
        const int iBuffer = 1 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof iBuffer);
    }
    ~PlainSocket() { ::close(m_fd); }
    PlainSocket(const PlainSocket&) = delete;
    PlainSocket& operator=(const PlainSocket&) = delete;

    bool SendTo(const PlainSocket& oTo, const void* pData, size_t uiSize) const
    {
        return ::sendto(m_fd, pData, uiSize, 0, reinterpret_cast<const sockaddr*>(&oTo.m_oAddress),
                        sizeof oTo.m_oAddress) == static_cast<ssize_t>(uiSize);
    }
    // Blocks for the next datagram; true when it has the expected size.
    bool Receive(void* pData, size_t uiCapacity, size_t uiExpected) const
    {
        return ::recv(m_fd, pData, uiCapacity, 0) == static_cast<ssize_t>(uiExpected);
    }

    int m_fd = -1;
    sockaddr_in m_oAddress{};
};

// The same 8 MiB in 963-byte datagrams: at most 8 unacknowledged, the receiver answering each with
// a 4-byte acknowledgement of its number, the sender taking one acknowledgement before each
// further datagram. Both sides on this thread: every blocking receive has its datagram on the way.
void PlainUdpWindowed8MiB(benchmark::State& state)
{
    PlainSocket oSender, oReceiver;
    constexpr qUnsignedInt32 kDatagrams = static_cast<qUnsignedInt32>((kTotal + kPart - 1) / kPart);
    std::vector<qByte> datagram(kPart, 0x5A);
    std::vector<qByte> received(2048);
    qUnsignedInt32 uiAck = 0;
    bool bFailed = false;
    for (auto _ : state) {
        qUnsignedInt32 uiSent = 0;
        qUnsignedInt32 uiAcknowledged = 0;
        while (uiAcknowledged < kDatagrams && !bFailed) {
            while (uiSent < kDatagrams && uiSent - uiAcknowledged < kWindow) {
                std::memcpy(datagram.data(), &uiSent, sizeof uiSent);
                bFailed |= !oSender.SendTo(oReceiver, datagram.data(), kPart);
                ++uiSent;
            }
            bFailed |= !oReceiver.Receive(received.data(), received.size(), kPart);
            std::memcpy(&uiAck, received.data(), sizeof uiAck);
            bFailed |= !oReceiver.SendTo(oSender, &uiAck, sizeof uiAck);
            bFailed |= !oSender.Receive(received.data(), received.size(), sizeof uiAck);
            ++uiAcknowledged;
        }
        if (bFailed) {
            state.SkipWithError("a plain datagram was lost");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(PlainUdpWindowed8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

// One byte there and back between two plain sockets.
void PlainUdpPingPong1Byte(benchmark::State& state)
{
    PlainSocket oA, oB;
    qByte byData = 1;
    for (auto _ : state) {
        if (!oA.SendTo(oB, &byData, 1) || !oB.Receive(&byData, 1, 1) || !oB.SendTo(oA, &byData, 1) ||
            !oA.Receive(&byData, 1, 1)) {
            state.SkipWithError("a plain ping-pong failed");
            break;
        }
    }
}
BENCHMARK(PlainUdpPingPong1Byte)->UseRealTime()->Unit(benchmark::kMicrosecond);

bool SetUp()
{
    SdkSwitches::SetUsingThreads(true);
    SdkSwitches::SetThreadSafe(true);
    HTTPModule::Install();
    TransportModule::Install();
    SDKStartUp();
    // Lines at Info would be timed with the transfers.
    EventLog::GetInstance()->SetThreshold(EventLog::Warning);
    s_pair = new Pair();
    Pair& pair = *s_pair;
    pair.m_pNetwork = Network::CreateInstance();
    UDPTransport* pTransport = pair.m_pNetwork->GetTransport();
    qUnsignedInt16 uiUdpA = 0;
    qUnsignedInt16 uiUdpB = 0;
    if (!pTransport->HasThread() || !pTransport->Listen(0, &uiUdpA, false, 0xA) ||
        !pTransport->Listen(0, &uiUdpB, false, 0xB))
        return false;
    pair.m_pA = new VXUDPStream(StreamType::DO, pTransport, uiUdpA);
    pair.m_pB = new VXUDPStream(StreamType::DO, pTransport, uiUdpB);
    if (!pair.m_pA->Register(15, nullptr) || !pair.m_pB->Register(14, nullptr))
        return false;
    pair.m_pB->SetEventHandler(&pair.m_oAccepting);
    StationURL oURL = zvtest::LoopbackStationURL(uiUdpB, 14);
    pair.m_pAToB = pair.m_pA->OpenOutgoingEndPoint(oURL);
    if (pair.m_pAToB == nullptr || pair.m_pAToB->SetEventHandler(&pair.m_oAHears) != QResult::Success)
        return false;
    pair.m_pMessage = NewFilledBuffer(kMessage);
    pair.m_pPing = NewFilledBuffer(1);
    return pair.m_pAToB->Connect(nullptr, nullptr, nullptr, nullptr, 5000).IsSuccess();
}

void TearDown()
{
    Pair& pair = *s_pair;
    if (pair.m_pAToB != nullptr)
        pair.m_pA->CloseEndPoint(pair.m_pAToB);
    delete pair.m_pA;
    delete pair.m_pB;
    if (pair.m_pMessage != nullptr)
        pair.m_pMessage->Release();
    if (pair.m_pPing != nullptr)
        pair.m_pPing->Release();
    if (pair.m_pNetwork != nullptr)
        pair.m_pNetwork->Release();
    delete s_pair;
    s_pair = nullptr;
    SDKShutDown();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"VXUDP beside plain UDP",
                        Clock::Real,
                        {{"8 MiB as 64 KiB reliable messages, window 8, bytes per second",
                          "VXUDPReliable8MiB", "PlainUdpWindowed8MiB", Faster, atLeast(0.3)},
                         {"1-byte reliable message round trip", "VXUDPRoundTrip1Byte", "PlainUdpPingPong1Byte", TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = SetUp;
    hooks.m_tearDown = TearDown;
    return zvBenchMain(argc, argv, ratios, hooks);
}
