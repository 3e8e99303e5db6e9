// Datagrams from the wire to the reliable datagram endpoint: each input is a run of datagrams,
// each a u16 length (little-endian) and that many bytes, read as if they came from one of two
// peers. The endpoint holds sockets bound, listening, connecting and connected; every datagram
// goes through the header, the port look-up, the acceptance checks and the receive handlers:
// acknowledgement records, opens, closes, pings, negative acknowledgements and data of every
// transmission type into the receive queues, clock-synchronisation packets and bandwidth probes.
// Every socket has a clock synchroniser (clients on ports 1 and 3, servers announcing on 2 and
// 4) and a QoS calculator (the connecting socket probing, the connected one waiting for its
// turn). After each datagram the timers of the next 120 ms fire (delayed and negative
// acknowledgements, first resends), after the last one those of the next seconds: resends, pings,
// synchronisation requests and probe trains.
// Nothing leaves the process: a send hook takes every datagram the endpoint sends, answering as the
// system does for a destination it will not send to (port 0, where the listening socket's
// synchroniser announces), and each input starts with all four sockets bound in their states.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/io/kzIODispatcher.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzRDP.h"
#include "kz/network/kzRDPSocket.h"
#include "platform/net/netUdp.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kz::network;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

// A socket put in the state it is to have on the wire.
class FuzzSocket : public RDPSocket {
public:
    FuzzSocket(RDP* endpoint, const SocketSettings& settings)
        : RDPSocket(endpoint, ProtocolSettings::DescRUDP, ProtocolSettings(), settings)
    {
    }
    void enter(uint8_t state, const SocketAddress& remote)
    {
        setSocketState(state);
        setRemoteAddress(remote);
    }
};

bool takeDatagram(void*, int, const void*, int length, uint32_t, uint16_t port, int& result)
{
    result = port == 0 ? -EINVAL : length;
    return true;
}

SocketAddress peer(uint16_t udpPort, uint16_t virtualPort)
{
    SocketAddress a(ProtocolSettings::DescUDP);
    a.setAddress(platform::net::kLoopback);
    a.setPort(udpPort);
    a.setVirtualPort(virtualPort);
    return a;
}

const SocketSettings& settings()
{
    static const SocketSettings s = [] {
        SocketSettings made;
        const int32_t options[][2] = {
            {SocketSettings::OptionMTU, 1384},           {SocketSettings::OptionSendBufferSize, 1 << 16},
            {SocketSettings::OptionSendWindowSize, 1 << 16}, {SocketSettings::OptionMaxNumRetries, 5},
            {SocketSettings::OptionMinResendPeriod, 100}, {SocketSettings::OptionMaxResendPeriod, 1600},
            {SocketSettings::OptionAckPeriod, 50},        {SocketSettings::OptionSendTimeout, 30000},
            {SocketSettings::OptionPingPeriod, 1000},     {SocketSettings::OptionRecvBufferSize, 1 << 14},
            {SocketSettings::OptionRecvWindowSize, 1 << 14}, {SocketSettings::OptionNAckPeriod, 100},
        };
        for (const auto& option : options)
            made.m_options.at(option[0]).set(option[1]);
        return made;
    }();
    return s;
}

// Virtual ports 1 to 4: bound, listening, connecting and connected, the connected one with two
// reliable datagrams waiting for their acknowledgement and expecting reliable and ordered data
// from number 100 on (its incoming ring small enough to fill). Made afresh for every input, since the
// handlers move the sockets on (closes, errors).
struct Sockets {
    explicit Sockets(RDP& rdp)
    {
        SocketAddress local(ProtocolSettings::DescRUDP);
        local.setAddress(platform::net::kLoopback);
        for (uint16_t port = 1; port <= 4; ++port) {
            sockets.push_back(std::make_unique<FuzzSocket>(&rdp, settings()));
            sockets.back()->init();
            SocketAddress address = local;
            address.setVirtualPort(port);
            sockets.back()->bind(address);
        }
        sockets[1]->listenInternal(3);
        sockets[2]->enter(Socket::StateConnecting, peer(1000, 7));
        sockets[2]->getReliableSendQueue().setSequence(100);
        sockets[3]->enter(Socket::StateConnected, peer(1000, 8));
        sockets[3]->getReliableSendQueue().setSequence(100);
        sockets[3]->getOrderedSendQueue().setSequence(100);
        sockets[3]->getReliableRecvQueue().init(99);
        sockets[3]->getOrderedRecvQueue().init(100);
        for (int i = 0; i < 2; ++i)
            sockets[3]->write("ab", 2);
        for (size_t i = 0; i < sockets.size(); ++i) {
            if ((i & 1) != 0)
                sockets[i]->startTimeSynchronizer(0);
            else
                sockets[i]->attachTimeSynchronizer();
        }
        sockets[2]->getQoSCalculator().start(sockets[2].get(), peer(1000, 7));
        sockets[2]->getQoSCalculator().begin(true);
        sockets[3]->getQoSCalculator().start(sockets[3].get(), peer(1000, 8));
        sockets[3]->getQoSCalculator().begin(false);
    }

    std::vector<std::unique_ptr<FuzzSocket>> sockets;
};

RDP& endpoint()
{
    static RDP* rdp = [] {
        kz::setLogSink(&quiet);
        platform::net::setSendHook(&takeDatagram, nullptr);
        auto* io = kz::io::IOSubSystem::createInstance();
        io->getIOSettings().m_dispatcher.m_options.at(kz::io::IODispatcher::Settings::OptionMessageBufferSize).set(1 << 16);
        io->applySettings();
        io->init();
        // Its registry hands the sockets their clock synchronisers.
        kz::network::NetworkSubSystem::createInstance();
        return new RDP();
    }();
    return *rdp;
}

// The timers due within the next milliseconds, from now on.
void runTimers(uint32_t milliseconds)
{
    kz::io::IOSubSystem* io = kz::io::IOSubSystem::getInstance();
    io->getDeviceDispatcher().dispatchAll();
    io->poll(kz::time::getMilliseconds32() + milliseconds);
    io->getDeviceDispatcher().dispatchAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::setLogSink(&quiet);
    RDP& rdp = endpoint();
    Sockets sockets(rdp);
    kz::io::IOSubSystem::getInstance()->getDeviceDispatcher().dispatchAll();
    // A set-up that lost a socket would test nothing past the port look-up.
    static const uint8_t states[] = {Socket::StateBound, Socket::StateListening, Socket::StateConnecting,
                                     Socket::StateConnected};
    for (uint16_t port = 1; port <= 4; ++port)
        if (rdp.findSocket(port) != sockets.sockets[port - 1].get() ||
            sockets.sockets[port - 1]->getState() != states[port - 1])
            std::abort();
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
        rdp.readDatagram(packet);
        // Pending opens are refused, so that the backlog keeps room.
        while (sockets.sockets[1]->reject()) {
        }
        // The timers of the next 120 ms (delayed and negative acknowledgements, the first
        // resends): timers of seconds would fail the connections before the next datagram.
        runTimers(120);
    }
    // After the last one, those of the next seconds: resends to the end, pings, synchronisation
    // requests and probe trains.
    runTimers(4000);
    return 0;
}
