#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzSpinCriticalSection.h"
#include "kz/io/kzIOEventListener.h"
#include "kz/network/kzRDPHeader.h"
#include "kz/network/kzSocketAddress.h"

#include <atomic>
#include <cstdint>

namespace kz::network {

class IncomingPacket;
class RDPSocket;
class Socket;

// The endpoint of the reliable datagram protocol: one UDP socket carrying many virtual
// connections. It hands out virtual ports, keeps the bound sockets by port and the remote
// addresses that have a connection, and takes every datagram that arrives: the header is read,
// the socket of the destination port found, the packet checked against the socket's state and
// handed to the handler of its low flag bits.
//
// Binding runs on the main thread and the look-ups on the I/O thread; one spin lock guards both
// tables. A port leaves the table only on the I/O thread, and the UDP socket is dropped there:
// a socket found by the I/O thread stays bound, and alive, while that thread handles its
// datagram.
class RDP : public io::IOEventListener {
public:
    using Handler = void (*)(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet);

    // Registers the endpoint as the process's and the reliable sockets' driver with the I/O
    // subsystem.
    RDP();
    // Drops the UDP socket (deleted when the endpoint made it).
    ~RDP() override;
    RDP(const RDP&) = delete;
    RDP& operator=(const RDP&) = delete;

    // A new first automatic port from the shared random state, then the UDP socket bound at the
    // address (made through the connection factory when the network subsystem has one, else by
    // the endpoint). True when a bound socket is held.
    bool init(const SocketAddress& address);
    // The socket takes a virtual port: the address's own, or the next free automatic one when it
    // has none (never 0). The address receives the UDP address, port and virtual port. False
    // when the port is taken or no UDP socket can be bound.
    bool bind(RDPSocket* socket, SocketAddress& address);
    // Frees the address's virtual port, on the I/O thread.
    // False, logged, when the I/O thread did not take the change: the port stays bound.
    bool unbind(const SocketAddress& local);
    void forgetRemote(const SocketAddress& remote);
    void markConnected(const SocketAddress& remote);
    bool isConnected(const SocketAddress& remote);
    RDPSocket* findSocket(uint16_t virtualPort);

    // Data events read the datagrams; control events carry the UDP socket's errors.
    void onEvent(const io::IOMessage& message) override;
    void readDataIO(const io::IOMessage& message);
    void readControlIO(const io::IOMessage& message);
    // One datagram, as the data events hand it on.
    void readDatagram(IncomingPacket& packet);

    // The receive handler of a dispatch index (0 to 31); null leaves the index unhandled.
    void setHandler(uint32_t index, Handler handler);
    Handler getHandler(uint32_t index) const { return index < RDPHeader::kDispatchCount ? m_handlers[index] : nullptr; }

    Socket* getUdpSocket() const { return m_udp.load(); }
    uint16_t getNextAutomaticPort() const { return m_nextPort; }
    int getBoundCount();

    // The endpoint made last, or null.
    static RDP* getInstance();

    // The table's drop handler: the malformed packets.
    static void dropMalformed(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet);

private:
    static uint64_t remoteKey(const SocketAddress& address);
    bool takePortLocked(RDPSocket* socket, SocketAddress& address);
    // On the I/O thread: the UDP socket's listeners go back to the default, then the socket is
    // deleted (when the endpoint made it) or reset.
    void dropSocket();

    // Set by the binding thread, read by the I/O thread's sends.
    std::atomic<Socket*> m_udp{nullptr};
    bool m_ownsUdp = false;
    uint16_t m_nextPort = 0;
    HashMap<uint16_t, RDPSocket*> m_ports;
    HashMap<uint64_t, uint8_t> m_connections;
    thread::SpinCriticalSection m_lock;
    Handler m_handlers[RDPHeader::kDispatchCount] = {};
};

} // namespace kz::network
