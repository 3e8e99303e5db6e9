// Datagrams reaching a connected VXUDP end point: two streams of one transport (A on virtual port
// 15, B on 14) are connected over loopback on a hand-driven clock, single-threaded, and the input
// is injected into B's port as if A had sent it, raw or as DATA packets built with the signature
// and session B expects, so that acknowledgements, the in-order queue, reassembly, unreliable loss
// counting and delivery are reached; records also advance the clock and make A send messages.
// Nothing may crash or fail a check: a failed check aborts the run.
//
// Input: records of one operation byte (bits 0-1 the kind) and its operands:
//   0  time: one byte, the clock advances by it x 8 ms and the transport runs
//   1  raw datagram: a length byte, then that many bytes
//   2  DATA from A: flags (bit 0 reliable, bit 1 acknowledgement), sequence id (2), part number,
//      payload length byte and payload
//   3  A sends a message: flags byte (send options), a length byte; the size is length x 16 + 1
//   7  a routing-stream packet from A: a type byte (bit 0: forwarded DATA, else a ROUTE request),
//      the embedded address (4) and port (2), a length byte and the routed payload
// Routing is on; requests are forwarded to loopback destinations only, and the virtual port 7
// names A.
//
// Seed it with captured traffic: e.g. `02 01 0200 01 01 AA  02 01 0300 00 01 BB  00 10`.

#include "sdk_fuzz.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/EndPointEventHandler.h"
#include "ViroriDeze/Transport/Interface/Message.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"
#include "ViroriDeze/Transport/Routing/Router.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPEndPoint.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"
#include "tests/support/VXUDPLoopback.h"

#include "vxudp_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace Vexmar;
using namespace vxudpfuzz;

constexpr qUnsignedInt32 kLoopback = 0x7F000001;

// Forwarded packets stay on this machine.
bool LoopbackOnly(const SocketAddress&, const SocketAddress& oDestination, Packet*)
{
    return (oDestination.GetHostAddress() >> 24) == 0x7F;
}

// Every delivered buffer is read as a message, as the remote-call layer does.
class Reading : public EndPointEventHandler {
public:
    void Receive(EndPoint*, Buffer* pMessage) override
    {
        auto* pRead = new Message(pMessage);
        pRead->GetLengthPrefix();
        pRead->IsValid();
        delete pRead;
    }
    void FaultDetection(EndPoint*, qUnsignedInt32) override {}
    void PeerDisconnected(EndPoint*) override {}
    bool KeepsStateOnFault() override { return false; }
};

Buffer* ReadBytes(Reader& in, qUnsignedInt32 uiLength)
{
    Buffer* pBuffer = new Buffer(uiLength + 1);
    for (qUnsignedInt32 i = 0; i < uiLength; ++i) {
        const qByte byValue = in.Byte();
        pBuffer->Write(&byValue, 1);
    }
    return pBuffer;
}

struct Harness {
    Harness() : m_accepting(&m_reading)
    {
        sdkfuzz::runSingleThreadedWithAbortingChecks();
        SystemClock::SetClockObject(&m_clock);
        TransportModule::Install();
        SDKStartUp();
        const qByte key[] = {0x13, 0x57, 0x9B, 0xDF, 0x02};
        RC4Encryption::SetDefaultKey(key, sizeof(key));
        m_pNetwork = Network::CreateInstance();
        m_pTransport = m_pNetwork->GetTransport();
        if (!m_pTransport->Listen(0, &m_uiPortA, false, 0xA) || !m_pTransport->Listen(0, &m_uiPortB, false, 0xB))
            std::abort();
        Router& oRouter = m_pTransport->GetRouter();
        oRouter.Enable();
        oRouter.GetRoutingStream().SetForwardingFilter(&LoopbackOnly);
        oRouter.SetVirtualPort(7, SocketAddress::FromHost(kLoopback, m_uiPortA));
    }

    void Routing(Reader& in)
    {
        const bool bForwarded = (in.Byte() & 1) != 0;
        qUnsignedInt32 uiAddress = 0;
        for (int i = 0; i < 4; ++i)
            uiAddress = (uiAddress << 8) | in.Byte();
        const qUnsignedInt16 uiPort = in.U16();
        Buffer* pInner = ReadBytes(in, in.Byte());
        Buffer* pPayload = RoutingStream::Wrap(SocketAddress::FromHost(uiAddress, uiPort), pInner->GetData(),
                                               pInner->GetContentSize());
        pInner->Release();
        auto* pPacket =
            new PacketOut(nullptr, bForwarded ? Packet::TYPE_DATA : Packet::TYPE_ROUTE, 0, pPayload);
        pPayload->Release();
        pPacket->m_bySource = 0x81;
        pPacket->m_byDestination = 0x81;
        ByteStream oWire;
        if (pPacket->Write(oWire))
            Inject(oWire.GetBuffer());
        pPacket->Release();
    }

    void Pump()
    {
        for (int pass = 0; pass < 4; ++pass)
            m_pTransport->TransportJobMethod();
    }

    void Inject(Buffer* pDatagram)
    {
        m_pTransport->InjectDatagram(m_uiPortB, pDatagram, SocketAddress::FromHost(kLoopback, m_uiPortA));
        Pump();
    }

    void Data(VXUDPStream& oB, VXUDPEndPoint* pAtB, Reader& in)
    {
        const std::uint8_t byFlags = in.Byte();
        qByte byPacketFlags = (byFlags & 1) != 0 ? Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK : 0;
        if ((byFlags & 2) != 0)
            byPacketFlags = Packet::FLAG_ACK;
        auto* pPacket = new PacketOut(nullptr, Packet::TYPE_DATA, byPacketFlags, nullptr);
        pPacket->m_bySource = 0x4F;
        pPacket->m_byDestination = 0x4E;
        pPacket->m_bySessionID = pAtB != nullptr ? pAtB->GetPeerSessionID() : 0;
        pPacket->m_uiSignature = pAtB != nullptr ? oB.ExpectedSignature(pAtB) : 0;
        pPacket->m_uiSequenceID = in.U16();
        pPacket->m_byPartNumber = in.Byte();
        if (const qUnsignedInt32 uiLength = in.Byte()) {
            Buffer* pPayload = ReadBytes(in, uiLength);
            pPacket->SetPayload(pPayload);
            pPayload->Release();
        }
        ByteStream oWire;
        if (pPacket->Write(oWire))
            Inject(oWire.GetBuffer());
        pPacket->Release();
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        auto* pA = new VXUDPStream(StreamType::SBMGMT, m_pTransport, m_uiPortA);
        auto* pB = new VXUDPStream(StreamType::SBMGMT, m_pTransport, m_uiPortB);
        pA->Register(15, nullptr);
        pB->Register(14, nullptr);
        pB->SetEventHandler(&m_accepting);
        StationURL oToB = zvtest::LoopbackStationURL(m_uiPortB, 14);
        EndPoint* pOutgoing = pA->OpenOutgoingEndPoint(oToB);
        pOutgoing->SetEventHandler(&m_reading);
        pOutgoing->Connect(nullptr, nullptr, &IgnoreCompletion, nullptr, 5000);
        Pump();
        StationURL oToA = zvtest::LoopbackStationURL(m_uiPortA, 15);
        Reader in(data, size);
        while (in.More()) {
            const std::uint8_t byOp = in.Byte();
            auto* pAtB = static_cast<VXUDPEndPoint*>(pB->FindByAddress(oToA));
            switch (byOp & 3) {
            case 0:
                m_clock.m_uiNow += 8u * in.Byte();
                Pump();
                break;
            case 1: {
                Buffer* pDatagram = ReadBytes(in, in.Byte());
                Inject(pDatagram);
                pDatagram->Release();
                break;
            }
            case 2:
                Data(*pB, pAtB, in);
                break;
            default: {
                if ((byOp & 4) != 0) {
                    Routing(in);
                    break;
                }
                const std::uint8_t byOptions = in.Byte();
                const qUnsignedInt32 uiSize = in.Byte() * 16u + 1;
                Buffer* pMessage = new Buffer(uiSize);
                pMessage->SetContentSize(uiSize);
                pOutgoing->Send(pMessage, byOptions);
                pMessage->Release();
                Pump();
                break;
            }
            }
        }
        pA->CloseEndPoint(pOutgoing);
        delete pA;
        delete pB;
        Pump();
    }

    HandClock m_clock;
    Reading m_reading;
    zvtest::AcceptingEveryConnection m_accepting;
    Network* m_pNetwork = nullptr;
    UDPTransport* m_pTransport = nullptr;
    qUnsignedInt16 m_uiPortA = 0;
    qUnsignedInt16 m_uiPortB = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness s_harness;
    s_harness.Run(data, size);
    return 0;
}
