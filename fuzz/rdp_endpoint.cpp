// Datagrams from the wire to the reliable datagram endpoint: each input is a run of datagrams,
// each a u16 length (little-endian) and that many bytes, read as if they came from one of two
// peers. The endpoint holds sockets bound, listening, connecting and connected; every datagram
// goes through the header, the port look-up, the acceptance checks and the receive handlers.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzRDP.h"
#include "kz/network/kzRDPSocket.h"
#include "platform/net/netUdp.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace kz::network;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

// A socket put in the state it is to have on the wire.
class FuzzSocket : public RDPSocket {
public:
    explicit FuzzSocket(RDP* endpoint) : RDPSocket(endpoint, ProtocolSettings::DescRUDP, ProtocolSettings(), SocketSettings()) {}
    void enter(uint8_t state, const SocketAddress& remote)
    {
        setSocketState(state);
        setRemoteAddress(remote);
    }
};

SocketAddress peer(uint16_t udpPort, uint16_t virtualPort)
{
    SocketAddress a(ProtocolSettings::DescUDP);
    a.setAddress(platform::net::kLoopback);
    a.setPort(udpPort);
    a.setVirtualPort(virtualPort);
    return a;
}

struct Endpoint {
    Endpoint()
    {
        SocketAddress local(ProtocolSettings::DescRUDP);
        local.setAddress(platform::net::kLoopback);
        // Virtual ports 1 to 4: bound, listening, connecting, connected.
        for (uint16_t port = 1; port <= 4; ++port) {
            sockets.push_back(new FuzzSocket(&rdp));
            SocketAddress address = local;
            address.setVirtualPort(port);
            sockets.back()->bind(address);
        }
        sockets[1]->listenInternal(3);
        sockets[2]->enter(Socket::StateConnecting, peer(1000, 7));
        sockets[3]->enter(Socket::StateConnected, peer(1000, 8));
    }

    RDP rdp;
    std::vector<FuzzSocket*> sockets;
};

Endpoint& endpoint()
{
    static Endpoint* e = [] {
        kz::setLogSink(&quiet);
        kz::io::IOSubSystem::createInstance()->init();
        return new Endpoint();
    }();
    return *e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::setLogSink(&quiet);
    Endpoint& e = endpoint();
    kz::ByteReader in(data, static_cast<int>(size), kz::ByteOrder::Little);
    uint8_t buffer[4096];
    int index = 0;
    while (in.remaining() >= 2) {
        const uint16_t length = in.u16();
        const uint32_t take = length < in.remaining() ? length : static_cast<uint32_t>(in.remaining());
        const uint8_t* bytes = data + (size - static_cast<size_t>(in.remaining()));
        const uint32_t stored = take < sizeof(buffer) ? take : static_cast<uint32_t>(sizeof(buffer));
        for (uint32_t i = 0; i < stored; ++i)
            buffer[i] = bytes[i];
        in.skip(static_cast<int>(take));
        IncomingPacket packet(buffer, sizeof(buffer));
        packet.setSize(stored);
        // Alternate the two peers' UDP ports so that both acceptance paths are reached.
        packet.getAddress() = peer((index++ & 1) != 0 ? 1000 : 1001, 0);
        e.rdp.readDatagram(packet);
        // A listening socket's backlog is filled by the open handler; keep it from clogging.
        if (e.sockets[1]->getBacklogCount() > 0)
            e.sockets[1]->listen(4);
    }
    return 0;
}
