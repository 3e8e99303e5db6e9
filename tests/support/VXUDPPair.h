#pragma once

// Two VXUDP streams of one type on one UDP transport, each on its own loopback port: stream A on
// virtual port 15, stream B on virtual port 14, so that A's end points reach B and B's reach A
// through real datagrams. Single-threaded tests pump the transport by hand; threaded ones leave
// it to the transport's thread. The online SDK (and the transport's start-up) must be running.

#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPEndPoint.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"
#include "tests/support/VXUDPLoopback.h"

#include <gtest/gtest.h>

namespace zvtest {

class VXUDPPair {
public:
    static constexpr Vexmar::qUnsignedInt32 kPortOfA = 15;
    static constexpr Vexmar::qUnsignedInt32 kPortOfB = 14;

    // The transport's datagrams hold at most uiMTU bytes.
    explicit VXUDPPair(Vexmar::qUnsignedInt32 uiStreamType, Vexmar::qUnsignedInt32 uiMTU = Vexmar::RootTransport::kDefaultMTU)
    {
        m_pNetwork = Vexmar::Network::CreateInstance();
        m_pTransport = m_pNetwork->GetTransport();
        m_pTransport->SetMTU(uiMTU);
        EXPECT_TRUE(m_pTransport->Listen(0, &m_uiUdpA, false, 0xA));
        EXPECT_TRUE(m_pTransport->Listen(0, &m_uiUdpB, false, 0xB));
        m_pA = new Vexmar::VXUDPStream(uiStreamType, m_pTransport, m_uiUdpA);
        m_pB = new Vexmar::VXUDPStream(uiStreamType, m_pTransport, m_uiUdpB);
        EXPECT_TRUE(m_pA->Register(kPortOfA, nullptr));
        EXPECT_TRUE(m_pB->Register(kPortOfB, nullptr));
    }
    ~VXUDPPair()
    {
        delete m_pA;
        delete m_pB;
        m_pNetwork->Release();
    }
    VXUDPPair(const VXUDPPair&) = delete;
    VXUDPPair& operator=(const VXUDPPair&) = delete;

    // The URL of stream B as A sees it, and of A as B sees it.
    Vexmar::StationURL URLOfB() const { return URL(m_uiUdpB, kPortOfB); }
    Vexmar::StationURL URLOfA() const { return URL(m_uiUdpA, kPortOfA); }
    static Vexmar::StationURL URL(Vexmar::qUnsignedInt16 uiUdpPort, Vexmar::qUnsignedInt32 uiVirtualPort)
    {
        return LoopbackStationURL(uiUdpPort, uiVirtualPort);
    }

    // A's end point to B, opened once.
    Vexmar::VXUDPEndPoint* OpenAToB()
    {
        Vexmar::StationURL oURL = URLOfB();
        return static_cast<Vexmar::VXUDPEndPoint*>(m_pA->OpenOutgoingEndPoint(oURL));
    }
    // B's incoming end point from A, or none.
    Vexmar::VXUDPEndPoint* IncomingAtB()
    {
        Vexmar::StationURL oURL = URLOfA();
        return static_cast<Vexmar::VXUDPEndPoint*>(m_pB->FindByAddress(oURL));
    }

    // Runs the transport's job until what is on its way has arrived and been answered.
    void Pump(int iPasses = 12)
    {
        for (int pass = 0; pass < iPasses; ++pass)
            m_pTransport->TransportJobMethod();
    }

    Vexmar::Network* m_pNetwork = nullptr;
    Vexmar::UDPTransport* m_pTransport = nullptr;
    Vexmar::qUnsignedInt16 m_uiUdpA = 0;
    Vexmar::qUnsignedInt16 m_uiUdpB = 0;
    Vexmar::VXUDPStream* m_pA = nullptr;
    Vexmar::VXUDPStream* m_pB = nullptr;
};

} // namespace zvtest
