// The online SDK's socket layer beside the bare system calls on the same pair of loopback
// sockets: 1000-byte round trips, A to B and back, each side's receive completed through the
// IOCompletionNotifier (the receive stays posted, the notifier's wait polls the sockets and
// performs it when one is readable), beside sendto, poll and recvfrom on the same descriptors
// (target: at least 0.7x the bare round trips per second). The socket layer's sends and receives
// go through the engine's UDP layer, so its send hook check and traffic counts are in the figure.
#include "ViroriDeze/Platform/Stack/Core/IOCompletionNotifier.h"
#include "ViroriDeze/Platform/Stack/Core/IOContext.h"
#include "ViroriDeze/Platform/Stack/Core/Socket.h"
#include "ViroriDeze/SDK.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

namespace {

constexpr Vexmar::qUnsignedInt32 kPayload = 1000;
constexpr Vexmar::qUnsignedInt32 kLoopback = 0x7F000001u;
constexpr Vexmar::qUnsignedInt32 kWaitMs = 1000;

// One bound loopback socket with its send and receive contexts and its buffers.
struct Side {
    explicit Side(Vexmar::IOCompletionNotifier& oNotifier)
    {
        m_oSocket.SetNotifier(&oNotifier);
        m_oSocket.SetMTU(kPayload);
        Vexmar::qUnsignedInt16 uiPort = 0;
        m_bReady = m_oSocket.Open(true) && m_oSocket.OpenAndBind(m_oAddress, uiPort);
        m_pSend = oNotifier.AllocateContext();
        m_pRecv = oNotifier.AllocateContext();
    }
    ~Side()
    {
        // A posted receive holds nothing in the system: it is only tried again by a wait.
        m_pRecv->m_byStatus = Vexmar::IOContext::Idle;
        m_oSocket.ReleaseIOContext(m_pSend);
        m_oSocket.ReleaseIOContext(m_pRecv);
        m_oSocket.Close();
    }

    // Keeps a receive posted; the notifier completes it when a datagram is there.
    void Receive()
    {
        if (m_pRecv->m_byStatus == Vexmar::IOContext::Idle)
            m_oSocket.RecvFrom(m_aRoom.data(), kPayload, &m_oFrom, m_pRecv);
    }

    bool SendTo(Side& oPeer)
    {
        Vexmar::SocketAddress oTo = oPeer.m_oAddress;
        const bool bSent = m_oSocket.SendTo(m_aData.data(), kPayload, &oTo, m_pSend) == 0 &&
                           m_pSend->IsCompleted() && m_pSend->m_iError == 0;
        m_pSend->m_byStatus = Vexmar::IOContext::Idle;
        return bSent;
    }

    // Waits for the posted receive, takes it and posts the next.
    bool Received(Vexmar::IOCompletionNotifier& oNotifier)
    {
        while (!m_pRecv->IsCompleted())
            if (!oNotifier.Wait(kWaitMs) && !m_pRecv->IsCompleted())
                return false;
        const bool bWhole = m_pRecv->m_iError == 0 && m_pRecv->m_uiTransferred == kPayload;
        m_pRecv->m_byStatus = Vexmar::IOContext::Idle;
        Receive();
        return bWhole;
    }

    Vexmar::Socket m_oSocket{0};
    Vexmar::SocketAddress m_oAddress = Vexmar::SocketAddress::FromHost(kLoopback, 0);
    Vexmar::SocketAddress m_oFrom;
    Vexmar::IOContext* m_pSend = nullptr;
    Vexmar::IOContext* m_pRecv = nullptr;
    std::vector<Vexmar::qByte> m_aData = std::vector<Vexmar::qByte>(kPayload, 0x5A);
    std::vector<Vexmar::qByte> m_aRoom = std::vector<Vexmar::qByte>(kPayload);
    bool m_bReady = false;
};

struct Pair {
    Vexmar::IOCompletionNotifier m_oNotifier;
    Side m_oA{m_oNotifier};
    Side m_oB{m_oNotifier};
};

std::unique_ptr<Pair> s_pPair;

void SocketRoundTrip(benchmark::State& state)
{
    Pair& oPair = *s_pPair;
    oPair.m_oA.Receive();
    oPair.m_oB.Receive();
    for (auto _ : state) {
        if (!oPair.m_oA.SendTo(oPair.m_oB) || !oPair.m_oB.Received(oPair.m_oNotifier) ||
            !oPair.m_oB.SendTo(oPair.m_oA) || !oPair.m_oA.Received(oPair.m_oNotifier)) {
            state.SkipWithError("a round trip through the socket layer failed");
            break;
        }
    }
}
BENCHMARK(SocketRoundTrip)->UseRealTime();

// The same exchange on the same descriptors with the system calls alone.
bool BareLeg(int iFrom, int iTo, const sockaddr_in& oTo, const std::vector<Vexmar::qByte>& aData,
             std::vector<Vexmar::qByte>& aRoom)
{
    if (::sendto(iFrom, aData.data(), kPayload, 0, reinterpret_cast<const sockaddr*>(&oTo), sizeof oTo) !=
        static_cast<ssize_t>(kPayload))
        return false;
    pollfd oReady{iTo, POLLIN, 0};
    if (::poll(&oReady, 1, static_cast<int>(kWaitMs)) != 1)
        return false;
    sockaddr_in oFrom{};
    socklen_t uiLength = sizeof oFrom;
    return ::recvfrom(iTo, aRoom.data(), kPayload, 0, reinterpret_cast<sockaddr*>(&oFrom), &uiLength) ==
           static_cast<ssize_t>(kPayload);
}

sockaddr_in LoopbackTo(const Side& oSide)
{
    sockaddr_in oAddress{};
    oAddress.sin_family = AF_INET;
    oAddress.sin_addr.s_addr = htonl(kLoopback);
    oAddress.sin_port = htons(oSide.m_oAddress.GetHostPort());
    return oAddress;
}

void BareRoundTrip(benchmark::State& state)
{
    Side& oA = s_pPair->m_oA;
    Side& oB = s_pPair->m_oB;
    const sockaddr_in oToA = LoopbackTo(oA);
    const sockaddr_in oToB = LoopbackTo(oB);
    const int iA = oA.m_oSocket.GetHandle();
    const int iB = oB.m_oSocket.GetHandle();
    for (auto _ : state) {
        if (!BareLeg(iA, iB, oToB, oA.m_aData, oB.m_aRoom) || !BareLeg(iB, iA, oToA, oB.m_aData, oA.m_aRoom)) {
            state.SkipWithError("a bare round trip failed");
            break;
        }
    }
}
BENCHMARK(BareRoundTrip)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"SDK socket layer beside the bare system calls",
                        Clock::Real,
                        {{"1000-byte loopback round trip", "SocketRoundTrip", "BareRoundTrip",
                          Faster, atLeast(0.7)}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        Vexmar::SDKStartUp();
        s_pPair = std::make_unique<Pair>();
        return s_pPair->m_oA.m_bReady && s_pPair->m_oB.m_bReady;
    };
    hooks.m_tearDown = [] {
        s_pPair.reset();
        Vexmar::SDKShutDown();
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
