/*
 * Gives the UDP transport tests a working transport, streams that log what reaches them and
 * sockets that act as remote peers. The fixture creates the Network, opens two ports for two
 * owners and owns the streams added through AddStream, which all write to the one m_received list.
 * A test sends with SendPacket or from a PlainPeer, calls Pump to move the traffic, and then reads
 * m_received or the peer. Tear-down order matters: streams leave the transport before they are
 * deleted, and the Network goes after them.
 */
#pragma once
// A Network with its UDP transport listening on two loopback ports, streams that record what they
// get, and plain UDP sockets that play the peers.

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/Stream.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"
#include "platform/net/netReady.h"
#include "platform/net/netUdp.h"

#include "tests/support/SdkTestPeers.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxtransporttest {

constexpr Vexmar::qUnsignedInt32 kLoopback = 0x7F000001;

// A stream that records every packet it is handed, and takes it or refuses it.
class RecordingStream : public Vexmar::Stream {
public:
    // Holds copies of the packet's fields, because the packet itself may be released as soon as
    // Receive is done.
    struct Received {
        Vexmar::qUnsignedInt16 m_uiLocalPort;
        Vexmar::qByte m_idSource;
        Fields m_fields;
    };
    // The log is borrowed and has to outlive the stream. Several streams can share one, and the
    // name then tells whose entry it is.
    RecordingStream(Vexmar::qUnsignedInt32 uiType, std::vector<std::pair<int, Received>>* pLog, int iName)
        : Stream(uiType), m_pLog(pLog), m_iName(iName)
    {
    }
    bool Receive(Vexmar::qUnsignedInt16 uiLocalPort, Vexmar::qByte idSource, Vexmar::Packet* pPacket) override
    {
        m_pLog->push_back({m_iName, {uiLocalPort, idSource, FieldsOf(*pPacket)}});
        // True hands the packet to this stream, which must then release it. On false it stays with
        // the caller.
        if (m_bTake)
            pPacket->Release();
        return m_bTake;
    }
    void Service() override { ++m_uiServiced; }

    bool m_bTake = true;
    Vexmar::qUnsignedInt32 m_uiServiced = 0;

private:
    std::vector<std::pair<int, Received>>* m_pLog;
    int m_iName;
};

// A plain UDP socket on a loopback port.
class PlainPeer {
public:
    PlainPeer() : m_fd(platform::net::udpOpen(false))
    {
        // Port 0 lets the system pick a free port, which localAddress then reads back into
        // m_uiPort.
        platform::net::bindTo(m_fd, kLoopback, 0);
        Vexmar::qUnsignedInt32 address = 0;
        platform::net::localAddress(m_fd, address, m_uiPort);
        // Keeps recvFrom from blocking if the wait reports the socket ready and there is nothing
        // to read.
        platform::net::setNonBlocking(m_fd, true);
    }
    ~PlainPeer() { platform::net::udpClose(m_fd); }
    // The object owns its descriptor, and a copy would close it a second time.
    PlainPeer(const PlainPeer&) = delete;
    PlainPeer& operator=(const PlainPeer&) = delete;

    void SendTo(Vexmar::qUnsignedInt16 uiPort, const Bytes& bytes)
    {
        platform::net::sendTo(m_fd, bytes.data(), static_cast<int>(bytes.size()), kLoopback, uiPort);
    }
    // The next datagram, waiting up to the time for it; empty when none came.
    Bytes Receive(int iWaitMs = 2000)
    {
        platform::net::ReadyEntry entry{m_fd, true, false, false, false};
        if (platform::net::waitReady(&entry, 1, iWaitMs) <= 0)
            return {};
        Bytes bytes(2048);
        Vexmar::qUnsignedInt32 address = 0;
        Vexmar::qUnsignedInt16 port = 0;
        const int n = platform::net::recvFrom(m_fd, bytes.data(), static_cast<int>(bytes.size()), address, port);
        // A failed read and a datagram of no bytes both come back empty, just like a timeout.
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
    Vexmar::SocketAddress Address() const { return Vexmar::SocketAddress::FromHost(kLoopback, m_uiPort); }
    Vexmar::qUnsignedInt16 Port() const { return m_uiPort; }

private:
    int m_fd;
    Vexmar::qUnsignedInt16 m_uiPort = 0;
};

class UDPTransportTest : public TransportTest {
protected:
    using Log = std::vector<std::pair<int, RecordingStream::Received>>;

    UDPTransportTest()
    {
        // The Network gives the back-end stream types RC4 with the configured default key.
        EXPECT_TRUE(Vexmar::RC4Encryption::SetDefaultKeyHex(zvtest::sdkTestValue("rc4DefaultKey").c_str()));
        m_pNetwork = Vexmar::Network::CreateInstance();
        m_pTransport = m_pNetwork->GetTransport();
        // Different owners, because a second Listen on port 0 by the same owner would share the
        // first socket.
        EXPECT_TRUE(m_pTransport->Listen(0, &m_uiPortA, false, 1));
        EXPECT_TRUE(m_pTransport->Listen(0, &m_uiPortB, false, 2));
        // Discards the traces of the set-up, so that a test finds its own lines only.
        m_log.take();
    }
    ~UDPTransportTest() override
    {
        for (auto& [key, stream] : m_streams) {
            // The key is the virtual port, type above and port in the low four bits, so 0x23 gives
            // back port 3.
            m_pTransport->GetStreamManager().Unregister(stream->GetStreamType(), key & 0x0F);
            delete stream;
        }
        m_pNetwork->Release();
        // The default key and the trace mask are not part of the Network, so they are put back
        // separately for the next test.
        Vexmar::RC4Encryption::ClearDefaultKey();
        Vexmar::TraceLog::GetInstance()->SetMask(Vexmar::TRACE_ALWAYS);
    }

    // The fixture keeps the stream and deletes it at the end; the returned pointer is for looking
    // at it or changing m_bTake.
    RecordingStream* AddStream(Vexmar::qUnsignedInt32 uiType, Vexmar::qUnsignedInt32 uiPort, int iName)
    {
        auto* pStream = new RecordingStream(uiType, &m_received, iName);
        EXPECT_TRUE(m_pTransport->GetStreamManager().Register(pStream, uiPort, nullptr));
        m_streams.push_back({Vexmar::TransportStreamManager::VirtualPort(uiType, uiPort), pStream});
        return pStream;
    }

    // Runs the transport's job until nothing more completes, as the scheduler would.
    void Pump()
    {
        // A fixed four runs of the job, with no check for work left over; a test that needs more
        // calls Pump again.
        for (int pass = 0; pass < 4; ++pass)
            m_pTransport->TransportJobMethod();
    }

    // Sends a packet of a stream from a local port to the peer.
    void SendPacket(Vexmar::qUnsignedInt16 uiLocalPort, Vexmar::qByte byType, Vexmar::qByte idSource,
                    Vexmar::qByte idDestination, const Vexmar::SocketAddress& oTo, Vexmar::qUnsignedInt16 uiSequence)
    {
        Fields f;
        f.m_byType = Vexmar::Packet::TYPE_DATA;
        f.m_uiSequenceID = uiSequence;
        f.m_payload = Bytes{1, 2, 3};
        Vexmar::PacketOut* pPacket = NewPacket(f);
        pPacket->m_oPeerAddress = oTo;
        m_pTransport->Send(uiLocalPort, byType, idSource, idDestination, pPacket, false);
        // The packet may still be waiting behind others here, so the queue has to hold a reference
        // of its own.
        pPacket->Release();
    }

    bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
    {
        // Finds the text anywhere in a line and not just at its start, so whatever precedes it
        // does not matter.
        for (const std::string& line : lines)
            if (line.find(prefix) != std::string::npos)
                return true;
        return false;
    }

    Vexmar::Network* m_pNetwork = nullptr;
    Vexmar::UDPTransport* m_pTransport = nullptr;
    Vexmar::qUnsignedInt16 m_uiPortA = 0;
    Vexmar::qUnsignedInt16 m_uiPortB = 0;
    Log m_received;
    // Each stream with its virtual port, which the destructor needs to unregister it.
    std::vector<std::pair<Vexmar::qByte, RecordingStream*>> m_streams;
};

} // namespace vxtransporttest
