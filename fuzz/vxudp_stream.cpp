// Datagrams from four peers reaching a VXUDP stream on a hand-driven clock: raw bytes, and packets
// built from the input with valid checksums and, when the input asks, the signatures the stream
// expects, so that handshakes, session checks, acknowledgements, pings, time-outs, faults and
// disconnections are reached. The stream accepts every connection and connects to peer 0 itself.
// Nothing may crash, leak or fail a check; the stream never holds more end points than peers.
//
// Input: records of one operation byte (bits 0-1 the kind, bits 2-3 the peer) and its operands:
//   0  time: one byte, the clock advances by it × 8 ms and the transport runs
//   1  raw datagram: a length byte, then that many bytes
//   2  packet: type and flags, session id, signature choice (0: the one the stream expects, else
//      the next four bytes), sequence id (2), connection signature (4), part number, payload
//      length byte and payload
//   3  call on the peer's end point: one byte picks disconnect, close byte disconnect, connect,
//      ping period or fault-all

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPEndPoint.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"
#include "platform/net/netUdp.h"
#include "tests/support/VXUDPLoopback.h"

#include "vxudp_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace Vexmar;
using namespace vxudpfuzz;

constexpr qUnsignedInt32 kLoopback = 0x7F000001;
constexpr qUnsignedInt16 kFirstPeerPort = 40000;
constexpr qUnsignedInt32 kNbPeers = 4;

// Nothing leaves the process: datagrams to the peers are taken.
bool TakeToPeers(void*, int, const void*, int length, std::uint32_t, std::uint16_t port, int& result)
{
    if (port < kFirstPeerPort || port >= kFirstPeerPort + kNbPeers)
        return false;
    result = length;
    return true;
}

struct Harness {
    Harness()
    {
        SdkSwitches::SetUsingThreads(false);
        SdkSwitches::SetThreadSafe(false);
        SystemClock::SetClockObject(&m_clock);
        TransportModule::Install();
        SDKStartUp();
        platform::net::setSendHook(&TakeToPeers, nullptr);
        // The Network gives the back-end stream types RC4, which needs a key.
        const qByte key[] = {0x13, 0x57, 0x9B, 0xDF, 0x02};
        RC4Encryption::SetDefaultKey(key, sizeof(key));
        m_pNetwork = Network::CreateInstance();
        m_pTransport = m_pNetwork->GetTransport();
        if (!m_pTransport->Listen(0, &m_uiPort, false, 1))
            std::abort();
    }

    void Pump()
    {
        for (int pass = 0; pass < 3; ++pass)
            m_pTransport->TransportJobMethod();
    }

    static StationURL PeerURL(qUnsignedInt32 uiPeer)
    {
        return zvtest::LoopbackStationURL(static_cast<qUnsignedInt16>(kFirstPeerPort + uiPeer), 15);
    }

    void Inject(qUnsignedInt32 uiPeer, Buffer* pDatagram)
    {
        m_pTransport->InjectDatagram(m_uiPort, pDatagram,
                                     SocketAddress::FromHost(kLoopback, static_cast<qUnsignedInt16>(kFirstPeerPort + uiPeer)));
        Pump();
    }

    qUnsignedInt32 ExpectedSignature(VXUDPStream& oStream, qUnsignedInt32 uiPeer)
    {
        StationURL oURL = PeerURL(uiPeer);
        if (EndPoint* pEndPoint = oStream.FindByAddress(oURL))
            return oStream.ExpectedSignature(static_cast<VXUDPEndPoint*>(pEndPoint));
        const qUnsignedInt16 uiPort = static_cast<qUnsignedInt16>(kFirstPeerPort + uiPeer);
        return oStream.GetSignatureGenerator().GenerateSignature(kLoopback, uiPort,
                                                                 oStream.GetConnectionTime(kLoopback, uiPort, 15));
    }

    void BuiltPacket(VXUDPStream& oStream, qUnsignedInt32 uiPeer, Reader& in)
    {
        auto* pPacket = new PacketOut(nullptr, 0, 0, nullptr);
        pPacket->m_byTypeAndFlags = static_cast<qByte>(in.Byte() & ~Packet::FLAG_HAS_SIZE);
        if (pPacket->GetType() == Packet::TYPE_RAW)
            pPacket->m_byTypeAndFlags ^= 1;
        pPacket->m_bySource = 0x4F;
        pPacket->m_byDestination = 0x4E;
        pPacket->m_bySessionID = in.Byte();
        pPacket->m_uiSignature = in.Byte() == 0 ? ExpectedSignature(oStream, uiPeer) : in.U32();
        pPacket->m_uiSequenceID = in.U16();
        pPacket->m_uiConnectionSignature = in.U32();
        pPacket->m_byPartNumber = in.Byte();
        const qUnsignedInt32 uiLength = in.Byte();
        if (uiLength > 0) {
            Buffer* pPayload = new Buffer(uiLength);
            for (qUnsignedInt32 i = 0; i < uiLength; ++i) {
                const qByte byValue = in.Byte();
                pPayload->Write(&byValue, 1);
            }
            pPacket->SetPayload(pPayload);
            pPayload->Release();
        }
        ByteStream oWire;
        if (pPacket->Write(oWire))
            Inject(uiPeer, oWire.GetBuffer());
        pPacket->Release();
    }

    void Call(VXUDPStream& oStream, qUnsignedInt32 uiPeer, std::uint8_t byChoice)
    {
        StationURL oURL = PeerURL(uiPeer);
        EndPoint* pEndPoint = oStream.FindByAddress(oURL);
        if (pEndPoint == nullptr)
            return;
        switch (byChoice % 5) {
        case 0:
        case 1:
            pEndPoint->Disconnect(&IgnoreCompletion, nullptr, byChoice % 5, nullptr, 2000);
            break;
        case 2:
            pEndPoint->Connect(nullptr, nullptr, &IgnoreCompletion, nullptr, 3000);
            break;
        case 3:
            pEndPoint->SetPingPeriod(byChoice & 0x80 ? -1 : 200);
            break;
        default:
            oStream.FaultAllEndPoints();
            break;
        }
        Pump();
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        auto* pStream = new VXUDPStream(StreamType::SBMGMT, m_pTransport, m_uiPort);
        pStream->Register(14, nullptr);
        pStream->SetEventHandler(&m_accepting);
        StationURL oURL = PeerURL(0);
        EndPoint* pOutgoing = pStream->OpenOutgoingEndPoint(oURL);
        pOutgoing->Connect(nullptr, nullptr, &IgnoreCompletion, nullptr, 5000);
        Pump();
        Reader in(data, size);
        while (in.More()) {
            const std::uint8_t byOp = in.Byte();
            const qUnsignedInt32 uiPeer = (byOp >> 2) % kNbPeers;
            switch (byOp & 3) {
            case 0:
                m_clock.m_uiNow += 8u * in.Byte();
                Pump();
                break;
            case 1: {
                const qUnsignedInt32 uiLength = in.Byte();
                Buffer* pDatagram = new Buffer(uiLength + 1);
                for (qUnsignedInt32 i = 0; i < uiLength; ++i) {
                    const qByte byValue = in.Byte();
                    pDatagram->Write(&byValue, 1);
                }
                Inject(uiPeer, pDatagram);
                pDatagram->Release();
                break;
            }
            case 2:
                BuiltPacket(*pStream, uiPeer, in);
                break;
            default:
                Call(*pStream, uiPeer, in.Byte());
                break;
            }
            if (pStream->GetNbEndPoints() > kNbPeers)
                std::abort();
        }
        pStream->CloseEndPoint(pOutgoing);
        delete pStream;
        Pump();
    }

    HandClock m_clock;
    zvtest::AcceptingEveryConnection m_accepting;
    Network* m_pNetwork = nullptr;
    UDPTransport* m_pTransport = nullptr;
    qUnsignedInt16 m_uiPort = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness s_harness;
    s_harness.Run(data, size);
    return 0;
}
