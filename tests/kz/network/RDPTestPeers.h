#pragma once

#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzRDP.h"
#include "kz/network/kzRDPHeader.h"
#include "kz/network/kzRDPSocket.h"
#include "platform/net/netUdp.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdint>
#include <vector>

namespace rdptest {

using kz::network::IncomingPacket;
using kz::network::ProtocolSettings;
using kz::network::RDP;
using kz::network::RDPHeader;
using kz::network::RDPSocket;
using kz::network::Socket;
using kz::network::SocketAddress;
using kz::network::SocketSettings;

// A reliable socket whose state and peer a test sets directly.
class StateSocket : public RDPSocket {
public:
    explicit StateSocket(RDP* endpoint) : RDPSocket(endpoint, ProtocolSettings::DescRUDP, ProtocolSettings(), SocketSettings()) {}

    // Binds to 127.0.0.1 with the virtual port (0: automatic).
    bool bindLoopback(uint16_t virtualPort = 0)
    {
        SocketAddress address(ProtocolSettings::DescRUDP);
        address.setAddress(platform::net::kLoopback);
        address.setVirtualPort(virtualPort);
        return bind(address);
    }
    void enter(uint8_t state, const SocketAddress& remote = SocketAddress())
    {
        setSocketState(state);
        setRemoteAddress(remote);
    }
};

// A plain UDP descriptor on 127.0.0.1 that sends hand-made datagrams.
class RawPeer {
public:
    RawPeer()
    {
        m_fd = platform::net::udpOpen(false);
        EXPECT_EQ(platform::net::bindTo(m_fd, platform::net::kLoopback, 0), 0);
        platform::net::setNonBlocking(m_fd, true);
        uint32_t address = 0;
        platform::net::localAddress(m_fd, address, m_port);
    }
    ~RawPeer() { platform::net::udpClose(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // The peer's address with a virtual port.
    SocketAddress address(uint16_t virtualPort) const
    {
        SocketAddress a(ProtocolSettings::DescRUDP);
        a.setAddress(platform::net::kLoopback);
        a.setPort(m_port);
        a.setVirtualPort(virtualPort);
        return a;
    }
    void sendBytes(const std::vector<uint8_t>& bytes, uint16_t udpPort)
    {
        ASSERT_TRUE(trySend(bytes, udpPort));
    }
    // False when the system did not take the datagram (its buffers full).
    bool trySend(const std::vector<uint8_t>& bytes, uint16_t udpPort)
    {
        return platform::net::sendTo(m_fd, bytes.data(), static_cast<int>(bytes.size()), platform::net::kLoopback,
                                     udpPort) == static_cast<int>(bytes.size());
    }
    void send(const RDPHeader& header, uint16_t udpPort, std::vector<uint8_t> payload = {})
    {
        std::vector<uint8_t> bytes(RDPHeader::kSize);
        header.write(bytes.data());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        sendBytes(bytes, udpPort);
    }
    uint16_t port() const { return m_port; }

    // Every datagram that has arrived, oldest first; waits a little for the first one when
    // wanted.
    std::vector<std::vector<uint8_t>> receive(bool waitForOne = true)
    {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buffer[4096];
        for (;;) {
            uint32_t address = 0;
            uint16_t port = 0;
            const int n = platform::net::recvFrom(m_fd, buffer, sizeof(buffer), address, port);
            if (n >= 0) {
                got.emplace_back(buffer, buffer + n);
                continue;
            }
            if (!waitForOne || !got.empty())
                return got;
            pollfd readable{m_fd, POLLIN, 0};
            if (::poll(&readable, 1, 500) <= 0)
                return got;
            waitForOne = false;
        }
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

inline RDPHeader header(uint16_t flags, uint16_t destination, uint16_t source, uint16_t sequence = 0)
{
    RDPHeader h;
    h.m_sequence = sequence;
    h.m_flags = flags;
    h.m_destination = destination;
    h.m_source = source;
    return h;
}

// Finds the state before x: the engine's random step run backwards, so that the next step
// gives x.
inline uint32_t previousRandomState(uint32_t x)
{
    const uint32_t a = 1664525u;
    uint32_t inverse = a;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - a * inverse;
    return (x - 1013904223u) * inverse;
}

// What the recording handler saw.
struct Seen {
    RDPSocket* socket;
    uint16_t flags;
    uint16_t sequence;
    uint16_t size;
    bool urgent;
    SocketAddress from;
};

inline std::vector<Seen>& seen()
{
    static std::vector<Seen> s;
    return s;
}

inline void record(RDPSocket& socket, const RDPHeader& h, IncomingPacket& packet)
{
    seen().push_back(Seen{&socket, h.m_flags, h.m_sequence, packet.getSize(),
                          (packet.m_flags & kz::network::Packet::kFlagUrgent) != 0, packet.getAddress()});
}

// Every index but the malformed ones records, in place of the socket's handlers.
inline void recordAll(RDP& endpoint)
{
    for (uint32_t i = 0; i < RDPHeader::kDispatchCount; ++i)
        if (endpoint.getHandler(i) != &RDP::dropMalformed)
            endpoint.setHandler(i, &record);
}

} // namespace rdptest
