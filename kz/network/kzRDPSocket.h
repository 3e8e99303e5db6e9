#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzSpinCriticalSection.h"
#include "kz/io/kzIODriver.h"
#include "kz/network/kzConnectedSocket.h"
#include "kz/network/kzRDPHeader.h"

#include <cstdint>

namespace kz::network {

class IncomingPacket;
class RDP;

// One virtual connection of the reliable datagram protocol: a virtual port of the endpoint's one
// UDP socket.
class RDPSocket : public ConnectedSocket {
public:
    // Serves the reliable sockets' interrupts: data interrupts take the I/O layer's default
    // handling, control interrupts go to the socket.
    class Driver : public io::IODriver {
    public:
        Handler getHandler(uint8_t category) override;
        void onSocketInterrupt(io::IOInterrupt& interrupt);
        // The one driver of the process.
        static Driver& instance();
    };

    // The room a packet keeps in front of its data: the header and two acknowledgement records.
    static constexpr int32_t kHeadroom = 16;

    RDPSocket(RDP* endpoint, uint32_t transport, const ProtocolSettings& protocol, const Settings& settings);
    // Leaves the endpoint's tables.
    ~RDPSocket() override;

    // Keeps the headroom in option 3, then the base init.
    bool init() override;
    // Takes a virtual port of the endpoint (the address's own, or a free one when it has none);
    // the endpoint's UDP address and port become the socket's. True when bound.
    bool bind(const SocketAddress& address) override;
    using Socket::bind;
    // Gives the virtual port back and forgets the peer at the endpoint.
    void unbind();
    // Binds when needed, then accepts opens into a backlog of that many entries (one stays free).
    bool listen(const SocketAddress& address, uint32_t backlog) override;
    using ConnectedSocket::listen;
    // The control interrupts of the socket.
    virtual void onInterrupt(io::IOInterrupt& interrupt);

    // Whether the packet may reach the socket in its present state; rejections are logged.
    bool validatePacket(const RDPHeader& header, const IncomingPacket& packet);
    // The rejection line for a packet that failed validation.
    void readPacket(const RDPHeader& header, const IncomingPacket& packet);

    // A pending open from the address; false when the backlog is full.
    bool addToBacklog(const SocketAddress& address);
    int getBacklogCount();
    uint32_t getBacklogCapacity() const { return m_backlogCapacity; }

    RDP* getEndpoint() const { return m_endpoint; }
    uint32_t getLastReceiveTime() const { return m_lastReceiveTime; }
    void setLastReceiveTime(uint32_t time) { m_lastReceiveTime = time; }

protected:
    void setRemoteAddress(const SocketAddress& address) { m_remoteAddress = address; }

private:
    bool isInBacklogLocked(const SocketAddress& address) const;
    // "<local address>: " for the socket's log lines.
    void prefix(String& out) const;

    RDP* m_endpoint;
    uint32_t m_lastReceiveTime = 0;
    uint32_t m_backlogCapacity = 0;
    DynamicArray<SocketAddress> m_backlog;
    thread::SpinCriticalSection m_backlogLock;
};

} // namespace kz::network
