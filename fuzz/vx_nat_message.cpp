// NAT traversal messages reaching the engine: from the game's adapter (a udp source) and as USER
// packets of the NAT stream received by the transport (a vxudp source), on a hand-driven clock,
// single-threaded, with a relay, an echo provider and an adapter that only record, a public-URL
// fetch and a connectivity test running, so that probes, replies, echo answers and keep-alives are
// all reached. Nothing may crash or fail a check: a failed check aborts the run.
//
// Input: records of one operation byte (bits 0-1 the kind, bits 2-7 an argument a) and operands:
//   0  time: the clock advances by (a + 1) x 25 ms, the engine updates and the scheduler runs
//   1  udp message: a length byte, then that many bytes, from 127.0.0.(a & 3 + 1), port 5000 + a
//   2  NAT-stream packet: a length byte, then the payload of a USER packet from stream 5 port 1
//   3  call: a & 3 = 0 probe the station 127.0.0.(a >> 2 & 3 + 1) with GVCID a >> 2 (udp), 1 start
//      a public-URL fetch, 2 read the ping times and updated URLs of the stations, 3 start a
//      connectivity test of the stations
//
// Seed it with `01 0D 00 07 00 00 00 E8 03 00 00 00 00 00 00  0F 00  07 01 16 02 75 64 70 3A 2F
// 61 64 64 72 65 73 73 3D 31 2E 32 2E 33 2E 34 00` (a PROBE, a connectivity test, a public-URL
// fetch and its echo answer).

#include "sdk_fuzz.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"
#include "ViroriDeze/Transport/NAT/DefaultConnectivityTester.h"
#include "ViroriDeze/Transport/NAT/NATEchoProvider.h"
#include "ViroriDeze/Transport/NAT/NATRelayInterface.h"
#include "ViroriDeze/Transport/NAT/NATTransportAdapter.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/NAT/StationProbeList.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace Vexmar;

constexpr qUnsignedInt32 kLoopback = 0x7F000001;
constexpr qUnsignedInt32 kLocalCID = 0x1234;

class HandClock : public ClockObject {
public:
    void GetTime(qUnsignedInt64& ui64Time) override { ui64Time = m_uiNow; }
    void Sleep(qUnsignedInt32 uiMilliseconds) override { m_uiNow += uiMilliseconds; }
    qUnsignedInt64 m_uiNow = 100000;
};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

class Relay : public NATRelayInterface {
public:
    void RequestUDPProbes(StationURLList&, StationURL&) override {}
    void RequestVXUDPProbes(StationURLList&) override {}
};

class Echo : public NATEchoProvider {
public:
    bool Build(Buffer& oInput, Buffer& oOutput, StationURL& oDestination) override
    {
        oOutput.Write(oInput.GetData(), oInput.GetContentSize());
        oDestination.SetText("udp:/address=127.0.0.9;port=9");
        return true;
    }
};

// Sends nowhere: the messages only have to be built.
class Adapter : public NATTransportAdapter {
public:
    bool GetPacketHeader(const qByte** ppHeader, qUnsignedInt32* puiHeaderSize) override
    {
        static const qByte s_aMarker[] = {0xC4, 0xA7, 0x10, 0x2F};
        *ppHeader = s_aMarker;
        *puiHeaderSize = sizeof(s_aMarker);
        return true;
    }
    void Send(StationURL&, const qByte*, qUnsignedInt32) override {}
};

StationURL StationOf(std::uint8_t byArgument)
{
    const std::string text = "udp:/address=127.0.0." + std::to_string(((byArgument >> 2) & 3) + 1) +
                             ";port=4000;GVCID=" + std::to_string((byArgument >> 2) + 1);
    return StationURL(text.c_str());
}

struct Harness {
    Harness()
    {
        sdkfuzz::runSingleThreadedWithAbortingChecks();
        SystemClock::SetClockObject(&m_clock);
        TransportModule::Install();
        SDKStartUp();
        m_pNetwork = Network::CreateInstance();
        m_pTransport = m_pNetwork->GetTransport();
        if (!m_pTransport->Listen(0, &m_uiPort, true, 1))
            std::abort();
        m_pEngine = m_pNetwork->GetNATTraversalEngine();
        ConnectivityManager::GetInstance()->SetConnectivityTester(&m_tester);
    }

    void Start()
    {
        m_pEngine->RegisterCID(kLocalCID);
        m_pEngine->RegisterRelay(&m_relay);
        m_pEngine->RegisterEcho(&m_echo);
        m_pEngine->RegisterNATTransportAdapter(StationURL::UDP, &m_adapter);
    }
    // Every call ended and every registration undone, so that each input starts alike.
    void Stop()
    {
        for (CallContext* pContext : {m_pFetch, m_pTest}) {
            if (pContext == nullptr)
                continue;
            pContext->Cancel();
            pContext->Release();
        }
        m_pFetch = m_pTest = nullptr;
        // The jobs notice that their calls are gone.
        m_clock.m_uiNow += 1000;
        for (int i = 0; i < 4; ++i)
            Scheduler::GetInstance()->Dispatch(-1, 0);
        m_pEngine->UnregisterNATTransportAdapter(StationURL::UDP);
        m_pEngine->UnregisterEcho(&m_echo);
        m_pEngine->UnregisterRelay(&m_relay);
        m_pEngine->UnregisterCID(kLocalCID);
        m_clock.m_uiNow += 120000;
    }

    void Message(Input& in, std::uint8_t byArgument, bool bStream)
    {
        const std::uint8_t uiLength = in.Byte();
        Buffer* pPayload = new Buffer(uiLength + 1u);
        for (std::uint8_t i = 0; i < uiLength; ++i) {
            const qByte byValue = in.Byte();
            pPayload->Write(&byValue, 1);
        }
        if (!bStream) {
            StationURL oSource("udp:/");
            oSource.SetSocketAddress(SocketAddress::FromHost(kLoopback + (byArgument & 3u), 5000 + byArgument));
            m_adapter.Receive(oSource, pPayload->GetData(), pPayload->GetContentSize());
        } else {
            auto* pPacket = new PacketOut(nullptr, Packet::TYPE_USER, 0, pPayload);
            pPacket->m_bySource = (StreamType::NAT << 4) | 1;
            pPacket->m_byDestination = (StreamType::NAT << 4) | 1;
            ByteStream oWire;
            if (pPacket->Write(oWire))
                m_pTransport->InjectDatagram(m_uiPort, oWire.GetBuffer(), SocketAddress::FromHost(kLoopback, 5000));
            pPacket->Release();
            for (int pass = 0; pass < 3; ++pass)
                m_pTransport->TransportJobMethod();
        }
        pPayload->Release();
    }

    void Call(std::uint8_t byArgument)
    {
        switch (byArgument & 3) {
        case 0: {
            StationURL oURL = StationOf(byArgument);
            m_pEngine->PrepareNATTraversal(oURL);
            break;
        }
        case 1:
            if (m_pFetch == nullptr) {
                m_pFetch = new CallContext();
                ConnectivityManager::FetchPublicURL(m_pFetch, StationURL::UDP, 0);
            }
            break;
        case 2:
            for (std::uint8_t byStation = 0; byStation < 64; byStation += 4) {
                StationURL oURL = StationOf(byStation);
                StationURL oUpdated;
                m_pEngine->GetPingTime(oURL, nullptr);
                m_pEngine->GetUpdatedURL(oURL, oUpdated);
            }
            break;
        default:
            if (m_pTest == nullptr) {
                StationURLList lstURLs{StationOf(0), StationOf(4), StationOf(8)};
                m_stations.Build(lstURLs);
                m_pTest = new CallContext();
                ConnectivityManager::TestConnectivity(m_pTest, &m_stations, 3000, 0);
            }
            break;
        }
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        Start();
        Input in(data, size);
        while (in.More()) {
            const std::uint8_t byOp = in.Byte();
            const std::uint8_t byArgument = byOp >> 2;
            switch (byOp & 3) {
            case 0:
                m_clock.m_uiNow += (byArgument + 1u) * 25u;
                m_pEngine->Update();
                Scheduler::GetInstance()->Dispatch(-1, 0);
                break;
            case 1:
                Message(in, byArgument, false);
                break;
            case 2:
                Message(in, byArgument, true);
                break;
            default:
                Call(byArgument);
                break;
            }
        }
        Stop();
    }

    HandClock m_clock;
    Network* m_pNetwork = nullptr;
    UDPTransport* m_pTransport = nullptr;
    NATTraversalEngine* m_pEngine = nullptr;
    qUnsignedInt16 m_uiPort = 0;
    Relay m_relay;
    Echo m_echo;
    Adapter m_adapter;
    DefaultConnectivityTester m_tester;
    StationProbeList m_stations;
    CallContext* m_pFetch = nullptr;
    CallContext* m_pTest = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness* s_pHarness = new Harness();
    s_pHarness->Run(data, size);
    return 0;
}
